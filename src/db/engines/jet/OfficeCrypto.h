#pragma once
// Office's password-based encryptions, as Access keeps them for an encrypted .accdb: RC4 CryptoAPI, the
// standard AES encryption, and the agile encryption (XML description, AES with SHA-2 keys). Each turns a
// password into a key, checks it against the verifier the encryption keeps, and decrypts blocks whose key
// or IV is derived from a 4-byte block key.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace vt::db::engines::jet {

// Why an encrypted file does not open; what() is a short Chinese text for the operator.
class CryptoError : public std::runtime_error {
 public:
  enum class Kind { WrongPassword, Unsupported, Damaged, Io };
  CryptoError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class OfficeDecryptor {
 public:
  virtual ~OfficeDecryptor() = default;
  // Decrypts data in place with the key (and IV) of blockKey (4 bytes); size: a multiple of 16.
  virtual void Decrypt(const unsigned char* blockKey, unsigned char* data, std::size_t size) const = 0;
};

// info: an EncryptionInfo structure from its version numbers on; password: UTF-8. Raises CryptoError:
// WrongPassword when the password does not match the verifier, Unsupported for an encryption that no
// password opens (certificates, extensible providers) or an algorithm outside what Office writes, Damaged
// for a structure cut short or malformed.
std::unique_ptr<OfficeDecryptor> OpenOfficeEncryption(const unsigned char* info, std::size_t size,
                                                      const std::string& password);

}  // namespace vt::db::engines::jet
