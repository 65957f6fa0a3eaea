#pragma once
// Encrypted ACE files (Access 2007 and later with a database password): every page after the header is
// encrypted with an Office encryption whose EncryptionInfo the header keeps at 0x299; a page's block key is
// the header's 4-byte key XOR the page number.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vt::db::engines::jet {

constexpr std::size_t kAcePageSize = 4096;

// Jet and ACE keep the header's bytes from 0x18 RC4-masked with a fixed key; masking again unmasks.
void ToggleHeaderMask(unsigned char* page, bool jet3);

// The key at 0x3E of an unmasked header: an encoded Jet 4 file's RC4 key, an encrypted ACE file's page key;
// 0 when the pages are plain.
std::uint32_t HeaderKey(const unsigned char* header);

// A copy of an encrypted ACE file with its pages decrypted and its header key cleared, in an owner-only
// temporary file in TMPDIR, for a reader that opens files by path. Where /proc/self/fd reaches it, the copy
// loses its name before anything is written to it, so nothing decrypted outlives the open descriptors, even
// when the program is killed; elsewhere the name goes with this object.
class DecryptedCopy {
 public:
  // path: an ACE file whose header key is set; password: UTF-8. Raises CryptoError; nothing is left in
  // TMPDIR then.
  static std::unique_ptr<DecryptedCopy> Make(const std::string& path, const std::string& password);
  ~DecryptedCopy();
  DecryptedCopy(const DecryptedCopy&) = delete;
  DecryptedCopy& operator=(const DecryptedCopy&) = delete;

  // Opens the copy while this object lives.
  const std::string& path() const { return openPath_; }
  int fd() const { return fd_; }

 private:
  DecryptedCopy() = default;
  int fd_ = -1;
  std::string name_;  // its own name, while it has one
  std::string openPath_;
};

}  // namespace vt::db::engines::jet
