#pragma once
// Encrypts a copy of a plain ACE file the way Access does with Office's standard encryption (AES-128 with
// a SHA-1 key, 50,000 rounds, ECB), for the encryption no fixture file carries. Written here with OpenSSL
// apart from the reader's code, so that the tests check it.
#include <openssl/evp.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "JetHeader.h"

namespace jet_test {

using ByteVec = std::vector<unsigned char>;

inline ByteVec Sha1(const ByteVec& a, const ByteVec& b = {}) {
  ByteVec out(20);
  unsigned int n = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, out.data(), &n);
  EVP_MD_CTX_free(ctx);
  return out;
}

inline ByteVec Le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

inline void AesEcbEncrypt(const ByteVec& key, unsigned char* data, std::size_t size) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int out = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, data, &out, data, static_cast<int>(size));
  EVP_CIPHER_CTX_free(ctx);
}

// password: as UTF-16; key: the header's page key (not 0).
inline void EncryptStandard(const std::string& path, const std::u16string& password, std::uint32_t key) {
  ByteVec pwd;
  for (char16_t c : password) {
    pwd.push_back(static_cast<unsigned char>(c & 0xFF));
    pwd.push_back(static_cast<unsigned char>(c >> 8));
  }
  const ByteVec salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ByteVec h = Sha1(salt, pwd);
  for (std::uint32_t i = 0; i < 50000; ++i) h = Sha1(Le32(i), h);
  auto blockKey = [&](std::uint32_t block) {
    const ByteVec final = Sha1(h, Le32(block));
    ByteVec x1(64, 0x36), x2(64, 0x5C);
    for (std::size_t i = 0; i < final.size(); ++i) {
      x1[i] ^= final[i];
      x2[i] ^= final[i];
    }
    ByteVec k = Sha1(x1);
    const ByteVec k2 = Sha1(x2);
    k.insert(k.end(), k2.begin(), k2.end());
    k.resize(16);
    return k;
  };

  // EncryptionInfo: version 4.2, flags fCryptoAPI | fAES, the header, the verifier.
  ByteVec info;
  auto put = [&](const ByteVec& b) { info.insert(info.end(), b.begin(), b.end()); };
  ByteVec header;
  for (std::uint32_t v : {0x24u, 0u, 0x660Eu, 0x8004u, 128u, 0x18u, 0u, 0u}) {
    const ByteVec b = Le32(v);
    header.insert(header.end(), b.begin(), b.end());
  }
  for (char c : std::string("Microsoft Enhanced RSA and AES Cryptographic Provider")) {
    header.push_back(static_cast<unsigned char>(c));
    header.push_back(0);
  }
  header.insert(header.end(), {0, 0});
  ByteVec verifier = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
  ByteVec verifierHash = Sha1(verifier);
  verifierHash.resize(32, 0);
  const ByteVec key0 = blockKey(0);
  AesEcbEncrypt(key0, verifier.data(), verifier.size());
  AesEcbEncrypt(key0, verifierHash.data(), verifierHash.size());
  put({4, 0, 2, 0});
  put(Le32(0x24));
  put(Le32(static_cast<std::uint32_t>(header.size())));
  put(header);
  put(Le32(16));
  put(salt);
  put(verifier);
  put(Le32(20));
  put(verifierHash);

  EditHeader(path, false, [&](std::vector<unsigned char>& page) {
    const ByteVec k = Le32(key);
    std::copy(k.begin(), k.end(), page.begin() + 0x3E);
    page[0x299] = static_cast<unsigned char>(info.size());
    page[0x29A] = static_cast<unsigned char>(info.size() >> 8);
    std::copy(info.begin(), info.end(), page.begin() + 0x29B);
  });
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<unsigned char> page(4096);
  for (std::uint32_t n = 1; f.seekg(static_cast<std::streamoff>(n) * 4096),
                     f.read(reinterpret_cast<char*>(page.data()), 4096);
       ++n) {
    AesEcbEncrypt(blockKey(key ^ n), page.data(), page.size());
    f.seekp(static_cast<std::streamoff>(n) * 4096);
    f.write(reinterpret_cast<const char*>(page.data()), 4096);
  }
}

}  // namespace jet_test
