/*
 * Password-protects a database file in place. EncryptAce hashes the password with a fixed salt,
 * and its blockKey lambda turns that hash and a block number into a cipher key. Block 0 keys the
 * verifier that goes into page 0 with the salt, and page n is encrypted under block key ^ n. The
 * two ciphers share this path and differ in the hashing rounds, the key derivation and how the
 * verifier is encrypted. The input must be unencrypted, since a second run would encrypt the pages
 * again.
 */
#pragma once
// Encrypts a copy of a plain ACE file the way Access does, for the encryptions no fixture file carries:
// Office's standard encryption (AES-128 with a SHA-1 key, 50,000 rounds, ECB) and RC4 CryptoAPI with the
// 40-bit key of Access 2007's default provider. Written here with OpenSSL apart from the reader's code, so
// that the tests check it.
#include <openssl/evp.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "JetHeader.h"

namespace jet_test {

using ByteVec = std::vector<unsigned char>;

// Hashes a followed by b as one message; with b left empty the second update adds nothing, so the
// result is the plain digest of a.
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

// Low byte first whatever the host's byte order: 0x01020304 gives 04 03 02 01.
inline ByteVec Le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

// Encrypts in place. Padding is off so that the output keeps its length, which means size must be
// a multiple of the 16-byte block.
inline void AesEcbEncrypt(const ByteVec& key, unsigned char* data, std::size_t size) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int out = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, data, &out, data, static_cast<int>(size));
  EVP_CIPHER_CTX_free(ctx);
}

// The key schedule and stream start afresh on each call, so data that shares one stream has to be
// passed in one call. The XOR works in place and keeps the length.
inline void Rc4Bytes(const ByteVec& key, unsigned char* data, std::size_t len) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (std::size_t i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 255;
    std::swap(s[i], s[j]);
  }
  for (std::size_t k = 0, i = 0, j = 0; k < len; ++k) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    data[k] ^= s[(s[i] + s[j]) & 255];
  }
}

enum class AceEncryption { StandardAes128, Rc4CryptoApi40 };

// password: as UTF-16; key: the header's page key (not 0).
inline void EncryptAce(const std::string& path, const std::u16string& password, std::uint32_t key,
                       AceEncryption how) {
  const bool aes = how == AceEncryption::StandardAes128;
  ByteVec pwd;
  // Two bytes per UTF-16 unit, low byte first and with no terminator: U+4E2D becomes 2D 4E.
  for (char16_t c : password) {
    pwd.push_back(static_cast<unsigned char>(c & 0xFF));
    pwd.push_back(static_cast<unsigned char>(c >> 8));
  }
  const ByteVec salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ByteVec h = Sha1(salt, pwd);
  // Here the counter goes before the hash, while blockKey puts the block number after it. Swapping
  // either order gives different keys.
  if (aes)
    for (std::uint32_t i = 0; i < 50000; ++i) h = Sha1(Le32(i), h);
  auto blockKey = [&](std::uint32_t block) {
    if (!aes) {  // RC4: 40 bits of the hash, then zeros to 128 bits
      ByteVec k = Sha1(h, Le32(block));
      // Cuts the 20-byte digest to 5 bytes, then pads with zeros. The padding matters because
      // Rc4Bytes repeats the key by its length, so 5 bytes alone would give another stream.
      k.resize(5);
      k.resize(16, 0);
      return k;
    }
    const ByteVec final = Sha1(h, Le32(block));
    // The 20 digest bytes change only the start of each 64-byte block; the other 44 keep the fill
    // value. The two digests make 40 bytes, of which the first 16 become the key.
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

  // EncryptionInfo: version 4.2, the flags (fCryptoAPI, fAES), the header, the verifier. The RC4 header
  // leaves the key size 0, the provider's default.
  const std::uint32_t flags = aes ? 0x24 : 0x04;
  ByteVec info;
  auto put = [&](const ByteVec& b) { info.insert(info.end(), b.begin(), b.end()); };
  ByteVec header;
  for (std::uint32_t v : {flags, 0u, aes ? 0x660Eu : 0x6801u, 0x8004u, aes ? 128u : 0u, aes ? 0x18u : 1u, 0u, 0u}) {
    const ByteVec b = Le32(v);
    header.insert(header.end(), b.begin(), b.end());
  }
  for (char c : std::string(aes ? "Microsoft Enhanced RSA and AES Cryptographic Provider"
                                : "Microsoft Base Cryptographic Provider v1.0")) {
    header.push_back(static_cast<unsigned char>(c));
    header.push_back(0);
  }
  // The two zero bytes end the UTF-16 provider name. With eight 4-byte fields before it, the AES
  // header is 32 + 106 + 2 = 140 bytes.
  header.insert(header.end(), {0, 0});
  ByteVec verifier = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
  ByteVec verifierHash = Sha1(verifier);
  const ByteVec key0 = blockKey(0);
  if (aes) {
    // A 20-byte digest is not a whole number of AES blocks, so zeros fill it to 32.
    verifierHash.resize(32, 0);
    AesEcbEncrypt(key0, verifier.data(), verifier.size());
    AesEcbEncrypt(key0, verifierHash.data(), verifierHash.size());
  } else {  // one RC4 stream over both
    ByteVec both = verifier;
    both.insert(both.end(), verifierHash.begin(), verifierHash.end());
    Rc4Bytes(key0, both.data(), both.size());
    verifier.assign(both.begin(), both.begin() + 16);
    verifierHash.assign(both.begin() + 16, both.end());
  }
  put({4, 0, 2, 0});
  put(Le32(flags));
  put(Le32(static_cast<std::uint32_t>(header.size())));
  put(header);
  put(Le32(16));
  put(salt);
  put(verifier);
  // The digest's real length, 20, even for AES, where 32 encrypted bytes follow.
  put(Le32(20));
  put(verifierHash);

  // Page 0 carries the page key and the record, with a two-byte length before it, low byte first.
  // For AES the record is 224 bytes, stored as E0 00.
  EditHeader(path, false, [&](std::vector<unsigned char>& page) {
    const ByteVec k = Le32(key);
    std::copy(k.begin(), k.end(), page.begin() + 0x3E);
    page[0x299] = static_cast<unsigned char>(info.size());
    page[0x29A] = static_cast<unsigned char>(info.size() >> 8);
    std::copy(info.begin(), info.end(), page.begin() + 0x29B);
  });
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<unsigned char> page(4096);
  // Starts at 1 because page 0 must stay readable, and ends at the first page that can't be read
  // in full.
  for (std::uint32_t n = 1; f.seekg(static_cast<std::streamoff>(n) * 4096),
                     f.read(reinterpret_cast<char*>(page.data()), 4096);
       ++n) {
    if (aes) AesEcbEncrypt(blockKey(key ^ n), page.data(), page.size());
    else Rc4Bytes(blockKey(key ^ n), page.data(), page.size());
    // The read moved the position to the next page, so it has to go back before the page is
    // overwritten.
    f.seekp(static_cast<std::streamoff>(n) * 4096);
    f.write(reinterpret_cast<const char*>(page.data()), 4096);
  }
}

}  // namespace jet_test
