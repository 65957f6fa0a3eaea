#include "db/engines/jet/OfficeCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engines/jet/Rc4.h"

namespace vt::db::engines::jet {
namespace {

using Bytes = std::vector<unsigned char>;
using Kind = CryptoError::Kind;

[[noreturn]] void Fail(Kind kind, const std::string& what) { throw CryptoError(kind, what); }
[[noreturn]] void Malformed() { Fail(Kind::Damaged, "加密信息不完整或已损坏"); }

// Key material is wiped when it goes.
struct Secret {
  Bytes bytes;
  Secret() = default;
  explicit Secret(Bytes b) : bytes(std::move(b)) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& o) noexcept : bytes(std::move(o.bytes)) {}
  Secret& operator=(Secret&& o) noexcept {
    Wipe();
    bytes = std::move(o.bytes);
    return *this;
  }
  ~Secret() { Wipe(); }
  void Wipe() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// Passwords are hashed as UTF-16LE.
Secret PasswordBytes(const std::string& password) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(password);
  Secret out;
  out.bytes.reserve(static_cast<std::size_t>(u.length()) * 2);
  for (int i = 0; i < u.length(); ++i) {
    const char16_t c = u.charAt(i);
    out.bytes.push_back(static_cast<unsigned char>(c & 0xFF));
    out.bytes.push_back(static_cast<unsigned char>(c >> 8));
  }
  return out;
}

class Digest {
 public:
  explicit Digest(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) throw std::bad_alloc();
  }
  ~Digest() { EVP_MD_CTX_free(ctx_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  std::size_t size() const { return static_cast<std::size_t>(EVP_MD_size(md_)); }

  // The hash of the parts one after another.
  Bytes operator()(std::initializer_list<std::pair<const unsigned char*, std::size_t>> parts) {
    Bytes out(size());
    unsigned int n = 0;
    bool ok = EVP_DigestInit_ex(ctx_, md_, nullptr) == 1;
    for (const auto& [p, len] : parts) ok = ok && EVP_DigestUpdate(ctx_, p, len) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx_, out.data(), &n) == 1;
    if (!ok) Fail(Kind::Unsupported, "本系统的加密库不能计算所需的散列");
    return out;
  }
  Bytes operator()(const Bytes& a, const Bytes& b) { return (*this)({{a.data(), a.size()}, {b.data(), b.size()}}); }

 private:
  const EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

std::pair<const unsigned char*, std::size_t> Part(const Bytes& b) { return {b.data(), b.size()}; }

// Cut to size, or filled up with pad.
Bytes Fit(Bytes b, std::size_t size, unsigned char pad) {
  b.resize(size, pad);
  return b;
}

// H(i as 4 bytes little-endian + H) spin times over H(salt + password).
Secret IteratedHash(Digest& h, const Bytes& salt, const Secret& password, std::uint32_t spin) {
  Secret x(h({Part(salt), Part(password.bytes)}));
  for (std::uint32_t i = 0; i < spin; ++i) {
    const unsigned char le[4] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                                 static_cast<unsigned char>(i >> 16), static_cast<unsigned char>(i >> 24)};
    x = Secret(h({{le, 4}, Part(x.bytes)}));
  }
  return x;
}

// AES without padding, in place; iv null for ECB.
void AesDecrypt(const Bytes& key, const unsigned char* iv, unsigned char* data, std::size_t size) {
  const EVP_CIPHER* cipher = nullptr;
  switch (key.size()) {
    case 16:
      cipher = iv ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
      break;
    case 24:
      cipher = iv ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
      break;
    case 32:
      cipher = iv ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
      break;
    default:
      Fail(Kind::Unsupported, "AES 密钥长度无效");
  }
  if (size % 16 != 0) Malformed();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) throw std::bad_alloc();
  int out = 0, last = 0;
  const bool ok = EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_DecryptUpdate(ctx, data, &out, data, static_cast<int>(size)) == 1 &&
                  EVP_DecryptFinal_ex(ctx, data + out, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) Fail(Kind::Unsupported, "本系统的加密库不能进行 AES 解密");
}

bool SameBytes(const unsigned char* a, const unsigned char* b, std::size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

// ---- the binary EncryptionInfo of RC4 CryptoAPI and standard encryption ----

class Reader {
 public:
  Reader(const unsigned char* p, std::size_t n) : p_(p), n_(n) {}
  std::uint32_t U32() {
    Need(4);
    const unsigned char* q = p_ + at_;
    at_ += 4;
    return static_cast<std::uint32_t>(q[0]) | static_cast<std::uint32_t>(q[1]) << 8 |
           static_cast<std::uint32_t>(q[2]) << 16 | static_cast<std::uint32_t>(q[3]) << 24;
  }
  Bytes Take(std::size_t n) {
    Need(n);
    Bytes b(p_ + at_, p_ + at_ + n);
    at_ += n;
    return b;
  }
  void Skip(std::size_t n) {
    Need(n);
    at_ += n;
  }
  std::size_t left() const { return n_ - at_; }

 private:
  void Need(std::size_t n) const {
    if (n > n_ - at_) Malformed();
  }
  const unsigned char* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

constexpr std::uint32_t kFlagCryptoApi = 0x04, kFlagExternal = 0x10, kFlagAes = 0x20;
constexpr std::uint32_t kAlgRc4 = 0x6801, kAlgAes128 = 0x660E, kAlgAes192 = 0x660F, kAlgAes256 = 0x6610;
constexpr std::uint32_t kHashSha1 = 0x8004;

struct Verifier {
  Bytes salt, encryptedVerifier, encryptedHash;
  std::uint32_t hashSize = 0;
};

Verifier ReadVerifier(Reader& r, std::size_t encryptedHashSize) {
  Verifier v;
  const std::uint32_t saltSize = r.U32();
  if (saltSize != 16) Malformed();
  v.salt = r.Take(saltSize);
  v.encryptedVerifier = r.Take(16);
  v.hashSize = r.U32();
  if (v.hashSize != 20) Malformed();  // SHA-1
  v.encryptedHash = r.Take(encryptedHashSize);
  return v;
}

class Rc4CryptoApi : public OfficeDecryptor {
 public:
  Rc4CryptoApi(const Verifier& v, std::size_t keyBits, const Secret& password)
      : base_(Digest(EVP_sha1())({Part(v.salt), Part(password.bytes)})), keyBytes_(keyBits / 8) {
    // The verifier and its hash are one RC4 stream under the key of block 0.
    Bytes check = v.encryptedVerifier;
    check.insert(check.end(), v.encryptedHash.begin(), v.encryptedHash.end());
    const unsigned char zero[4] = {0, 0, 0, 0};
    Secret key = Key(zero);
    Rc4(key.bytes.data(), key.bytes.size(), check.data(), check.size());
    const Bytes expected = Digest(EVP_sha1())({{check.data(), 16}});
    if (!SameBytes(expected.data(), check.data() + 16, 20)) Fail(Kind::WrongPassword, "密码无效");
  }
  void Decrypt(const unsigned char* blockKey, unsigned char* data, std::size_t size) const override {
    Secret key = Key(blockKey);
    Rc4(key.bytes.data(), key.bytes.size(), data, size);
  }

 private:
  Secret Key(const unsigned char* blockKey) const {
    Digest sha1(EVP_sha1());
    Secret k(Fit(sha1({Part(base_.bytes), {blockKey, 4}}), keyBytes_, 0));
    // A 40-bit key is used as 128 bits with the rest zero, as CryptoAPI does.
    if (keyBytes_ == 5) k.bytes.resize(16, 0);
    return k;
  }
  Secret base_;
  std::size_t keyBytes_;
};

class StandardAes : public OfficeDecryptor {
 public:
  StandardAes(const Verifier& v, std::size_t keyBits, const Secret& password) : keyBytes_(keyBits / 8) {
    Digest sha1(EVP_sha1());
    iterated_ = IteratedHash(sha1, v.salt, password, 50000);
    const unsigned char zero[4] = {0, 0, 0, 0};
    Secret key = Key(zero);
    Bytes verifier = v.encryptedVerifier, hash = v.encryptedHash;
    AesDecrypt(key.bytes, nullptr, verifier.data(), verifier.size());
    AesDecrypt(key.bytes, nullptr, hash.data(), hash.size());
    const Bytes expected = sha1({Part(verifier)});
    if (!SameBytes(expected.data(), hash.data(), 20)) Fail(Kind::WrongPassword, "密码无效");
  }
  void Decrypt(const unsigned char* blockKey, unsigned char* data, std::size_t size) const override {
    Secret key = Key(blockKey);
    AesDecrypt(key.bytes, nullptr, data, size);
  }

 private:
  // SHA-1 of the block's hash XOR 0x36 and XOR 0x5C, each filled to 64 bytes, one after the other.
  Secret Key(const unsigned char* blockKey) const {
    Digest sha1(EVP_sha1());
    Secret final(sha1({Part(iterated_.bytes), {blockKey, 4}}));
    Secret x1(Bytes(64, 0x36)), x2(Bytes(64, 0x5C));
    for (std::size_t i = 0; i < final.bytes.size(); ++i) {
      x1.bytes[i] ^= final.bytes[i];
      x2.bytes[i] ^= final.bytes[i];
    }
    Secret k(sha1({Part(x1.bytes)}));
    Secret k2(sha1({Part(x2.bytes)}));
    k.bytes.insert(k.bytes.end(), k2.bytes.begin(), k2.bytes.end());
    k.bytes.resize(keyBytes_);
    return k;
  }
  Secret iterated_;
  std::size_t keyBytes_;
};

std::unique_ptr<OfficeDecryptor> OpenBinary(Reader& r, const Secret& password) {
  const std::uint32_t flags = r.U32();
  const std::uint32_t headerSize = r.U32();
  if (headerSize < 32 || headerSize > r.left()) Malformed();
  const Bytes header = r.Take(headerSize);
  Reader h(header.data(), header.size());
  const std::uint32_t headerFlags = h.U32();
  h.Skip(4);  // sizeExtra
  std::uint32_t alg = h.U32();
  std::uint32_t hashAlg = h.U32();
  std::uint32_t keyBits = h.U32();
  if ((flags | headerFlags) & kFlagExternal) Fail(Kind::Unsupported, "外部加密程序的加密");
  if (!(headerFlags & kFlagCryptoApi)) Malformed();
  if (alg == 0) alg = headerFlags & kFlagAes ? kAlgAes128 : kAlgRc4;
  if (hashAlg == 0) hashAlg = kHashSha1;
  if (hashAlg != kHashSha1) Fail(Kind::Unsupported, "散列算法 " + std::to_string(hashAlg));
  if (alg == kAlgRc4) {
    if (keyBits == 0) keyBits = 40;
    if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0) Malformed();
    const Verifier v = ReadVerifier(r, 20);
    return std::make_unique<Rc4CryptoApi>(v, keyBits, password);
  }
  const std::uint32_t aesBits = alg == kAlgAes128 ? 128 : alg == kAlgAes192 ? 192 : alg == kAlgAes256 ? 256 : 0;
  if (aesBits == 0) Fail(Kind::Unsupported, "加密算法 " + std::to_string(alg));
  if (keyBits == 0) keyBits = aesBits;
  if (keyBits != aesBits) Malformed();
  const Verifier v = ReadVerifier(r, 32);
  return std::make_unique<StandardAes>(v, keyBits, password);
}

// ---- agile encryption: an XML description ----

// One start tag of the description: its attributes by name (without namespace prefix).
struct Element {
  std::size_t end = std::string_view::npos;  // just past the tag
  std::vector<std::pair<std::string, std::string>> attributes;
  std::optional<std::string> Get(std::string_view name) const {
    for (const auto& [n, v] : attributes)
      if (n == name) return v;
    return std::nullopt;
  }
};

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
         c == '-' || c == '.';
}

std::string_view LocalName(std::string_view qname) {
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The first start tag at or after from whose local name is name. The values the description holds
// (numbers, names, base64) need no entity decoding.
std::optional<Element> FindElement(std::string_view xml, std::string_view name, std::size_t from) {
  for (std::size_t at = xml.find('<', from); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    std::size_t p = at + 1;
    std::size_t q = p;
    while (q < xml.size() && IsNameChar(xml[q])) ++q;
    if (LocalName(xml.substr(p, q - p)) != name) continue;
    Element e;
    p = q;
    for (;;) {
      while (p < xml.size() && (xml[p] == ' ' || xml[p] == '\t' || xml[p] == '\r' || xml[p] == '\n')) ++p;
      if (p >= xml.size()) Malformed();
      if (xml[p] == '>' || xml[p] == '/') {
        const auto close = xml.find('>', p);
        if (close == std::string_view::npos) Malformed();
        e.end = close + 1;
        return e;
      }
      q = p;
      while (q < xml.size() && IsNameChar(xml[q])) ++q;
      if (q == p) Malformed();
      const std::string attr(LocalName(xml.substr(p, q - p)));
      p = q;
      while (p < xml.size() && xml[p] == ' ') ++p;
      if (p + 1 >= xml.size() || xml[p] != '=') Malformed();
      ++p;
      while (p < xml.size() && xml[p] == ' ') ++p;
      if (p >= xml.size() || (xml[p] != '"' && xml[p] != '\'')) Malformed();
      const auto endQuote = xml.find(xml[p], p + 1);
      if (endQuote == std::string_view::npos) Malformed();
      e.attributes.emplace_back(attr, std::string(xml.substr(p + 1, endQuote - p - 1)));
      p = endQuote + 1;
    }
  }
  return std::nullopt;
}

Bytes Base64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) Malformed();
  Bytes out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) Malformed();
  std::size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string Attr(const Element& e, std::string_view name) {
  auto v = e.Get(name);
  if (!v) Malformed();
  return *v;
}

std::size_t Number(const Element& e, std::string_view name, std::size_t max) {
  const std::string v = Attr(e, name);
  if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) Malformed();
  const std::size_t n = std::stoul(v);
  if (n > max) Malformed();
  return n;
}

// The hash and cipher an element names; Office writes AES with CBC and the SHA family.
struct Algorithms {
  const EVP_MD* md = nullptr;
  std::size_t keyBytes = 0, blockSize = 0;
  Bytes salt;
};

Algorithms ReadAlgorithms(const Element& e) {
  Algorithms a;
  const std::string hash = Attr(e, "hashAlgorithm");
  if (hash == "SHA1") a.md = EVP_sha1();
  else if (hash == "SHA256") a.md = EVP_sha256();
  else if (hash == "SHA384") a.md = EVP_sha384();
  else if (hash == "SHA512") a.md = EVP_sha512();
  else Fail(Kind::Unsupported, "散列算法 " + hash);
  const std::string cipher = Attr(e, "cipherAlgorithm");
  if (cipher != "AES") Fail(Kind::Unsupported, "加密算法 " + cipher);
  const std::string chaining = Attr(e, "cipherChaining");
  if (chaining != "ChainingModeCBC") Fail(Kind::Unsupported, "加密链接方式 " + chaining);
  const std::size_t keyBits = Number(e, "keyBits", 256);
  if (keyBits != 128 && keyBits != 192 && keyBits != 256) Malformed();
  a.keyBytes = keyBits / 8;
  a.blockSize = Number(e, "blockSize", 64);
  if (a.blockSize != 16) Malformed();
  if (Number(e, "hashSize", 64) != static_cast<std::size_t>(EVP_MD_size(a.md))) Malformed();
  a.salt = Base64(Attr(e, "saltValue"));
  if (a.salt.size() != Number(e, "saltSize", 65536) || a.salt.empty()) Malformed();
  return a;
}

class Agile : public OfficeDecryptor {
 public:
  Agile(std::string_view xml, const Secret& password) {
    const auto keyData = FindElement(xml, "keyData", 0);
    if (!keyData) Malformed();
    data_ = ReadAlgorithms(*keyData);

    // The password's key encryptor; a file whose key only a certificate opens takes no password.
    std::optional<Element> encryptedKey;
    for (auto e = FindElement(xml, "keyEncryptor", 0); e; e = FindElement(xml, "keyEncryptor", e->end)) {
      if (e->Get("uri") == "http://schemas.microsoft.com/office/2006/keyEncryptor/password") {
        encryptedKey = FindElement(xml, "encryptedKey", e->end);
        break;
      }
    }
    if (!encryptedKey) Fail(Kind::Unsupported, "只能用证书打开的加密");
    const Algorithms pk = ReadAlgorithms(*encryptedKey);
    const std::size_t spin = Number(*encryptedKey, "spinCount", 10000000);

    Digest h(pk.md);
    const Secret iterated = IteratedHash(h, pk.salt, password, static_cast<std::uint32_t>(spin));
    const Bytes iv = Fit(pk.salt, pk.blockSize, 0x36);
    // Each of the three values is decrypted with a key of its own fixed block.
    auto open = [&](std::initializer_list<unsigned char> block, const char* attr) {
      const Bytes b(block);
      const Secret key(Fit(h(iterated.bytes, b), pk.keyBytes, 0x36));
      Bytes value = Base64(Attr(*encryptedKey, attr));
      AesDecrypt(key.bytes, iv.data(), value.data(), value.size());
      return Secret(std::move(value));
    };
    const Secret input = open({0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79}, "encryptedVerifierHashInput");
    const Secret value = open({0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e}, "encryptedVerifierHashValue");
    if (input.bytes.size() < pk.salt.size() || value.bytes.size() < h.size()) Malformed();
    const Bytes expected = h({{input.bytes.data(), pk.salt.size()}});
    if (!SameBytes(expected.data(), value.bytes.data(), expected.size())) Fail(Kind::WrongPassword, "密码无效");
    key_ = open({0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6}, "encryptedKeyValue");
    if (key_.bytes.size() < data_.keyBytes) Malformed();
    key_.bytes.resize(data_.keyBytes);
  }
  void Decrypt(const unsigned char* blockKey, unsigned char* data, std::size_t size) const override {
    Digest h(data_.md);
    const Bytes iv = Fit(h({Part(data_.salt), {blockKey, 4}}), data_.blockSize, 0x36);
    AesDecrypt(key_.bytes, iv.data(), data, size);
  }

 private:
  Algorithms data_;
  Secret key_;
};

}  // namespace

std::unique_ptr<OfficeDecryptor> OpenOfficeEncryption(const unsigned char* info, std::size_t size,
                                                      const std::string& password) {
  Reader r(info, size);
  const std::uint32_t version = r.U32();
  const unsigned major = version & 0xFFFF, minor = version >> 16;
  const Secret pwd = PasswordBytes(password);
  if (major == 4 && minor == 4) {
    if (r.U32() != 0x40) Malformed();
    const Bytes xml = r.Take(r.left());
    return std::make_unique<Agile>(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()), pwd);
  }
  if ((major == 2 || major == 3 || major == 4) && minor == 2) return OpenBinary(r, pwd);
  if ((major == 3 || major == 4) && minor == 3) Fail(Kind::Unsupported, "外部加密程序的加密");
  Fail(Kind::Unsupported, "加密信息版本 " + std::to_string(major) + "." + std::to_string(minor));
}

}  // namespace vt::db::engines::jet
