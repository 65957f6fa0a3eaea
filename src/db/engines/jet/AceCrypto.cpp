#include "db/engines/jet/AceCrypto.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/engines/jet/OfficeCrypto.h"
#include "db/engines/jet/Rc4.h"

namespace vt::db::engines::jet {
namespace {

using Kind = CryptoError::Kind;

constexpr std::size_t kInfoOffset = 0x299;  // length (2 bytes), then the EncryptionInfo
constexpr std::size_t kKeyOffset = 0x3E;

[[noreturn]] void IoFailed(const std::string& what) {
  throw CryptoError(Kind::Io, what + ": " + std::strerror(errno));
}

// Decrypted pages are wiped from memory when they go.
struct WipedBuffer {
  std::vector<unsigned char> bytes;
  explicit WipedBuffer(std::size_t n) : bytes(n) {}
  ~WipedBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

void ReadAt(int fd, unsigned char* p, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) IoFailed("文件无法读取");
    if (got == 0) throw CryptoError(Kind::Damaged, "文件不完整");
    p += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
}

void WriteAll(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) IoFailed("无法写入临时文件");
    p += put;
    n -= static_cast<std::size_t>(put);
  }
}

}  // namespace

void ToggleHeaderMask(unsigned char* page, bool jet3) {
  static const unsigned char key[4] = {0xC7, 0xDA, 0x39, 0x6B};
  Rc4(key, sizeof key, page + 0x18, jet3 ? 126 : 128);
}

std::uint32_t HeaderKey(const unsigned char* header) {
  const unsigned char* p = header + kKeyOffset;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::unique_ptr<DecryptedCopy> DecryptedCopy::Make(const std::string& path, const std::string& password) {
  Fd src;
  src.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (src.fd < 0) IoFailed("文件无法读取");
  struct stat st {};
  if (::fstat(src.fd, &st) != 0) IoFailed("文件无法读取");
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size < 3 * kAcePageSize || size % kAcePageSize != 0) throw CryptoError(Kind::Damaged, "文件不完整");
  const std::size_t pages = size / kAcePageSize;

  std::vector<unsigned char> header(kAcePageSize);
  ReadAt(src.fd, header.data(), header.size(), 0);
  ToggleHeaderMask(header.data(), false);
  const std::uint32_t key = HeaderKey(header.data());
  const std::size_t infoSize = header[kInfoOffset] | header[kInfoOffset + 1] << 8;
  if (key == 0 || kInfoOffset + 2 + infoSize > kAcePageSize)
    throw CryptoError(Kind::Damaged, "文件头中的加密信息已损坏");
  // A wrong password stops here, before anything is written.
  auto decryptor = OpenOfficeEncryption(header.data() + kInfoOffset + 2, infoSize, password);

  std::unique_ptr<DecryptedCopy> copy(new DecryptedCopy());
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltrane-access-XXXXXX";
  copy->fd_ = ::mkostemp(name.data(), O_CLOEXEC);  // created for the owner only
  if (copy->fd_ < 0) IoFailed("无法在临时文件夹中建立文件");
  copy->name_ = name;
  copy->openPath_ = name;
  const std::string byFd = "/proc/self/fd/" + std::to_string(copy->fd_);
  struct stat mine {}, seen {};
  if (::fstat(copy->fd_, &mine) == 0 && ::stat(byFd.c_str(), &seen) == 0 && mine.st_ino == seen.st_ino &&
      mine.st_dev == seen.st_dev && ::unlink(name.c_str()) == 0) {
    copy->name_.clear();
    copy->openPath_ = byFd;
  }

  // The header as stored, less its key, so that the copy reads as a plain file.
  std::fill(header.begin() + kKeyOffset, header.begin() + kKeyOffset + 4, 0);
  ToggleHeaderMask(header.data(), false);
  WriteAll(copy->fd_, header.data(), header.size());

  constexpr std::size_t kBatch = 256;
  WipedBuffer batch(kBatch * kAcePageSize);
  auto& buf = batch.bytes;
  for (std::size_t first = 1; first < pages; first += kBatch) {
    const std::size_t count = std::min(kBatch, pages - first);
    ReadAt(src.fd, buf.data(), count * kAcePageSize, static_cast<off_t>(first * kAcePageSize));
    for (std::size_t i = 0; i < count; ++i) {
      const auto number = static_cast<std::uint32_t>(first + i);
      const std::uint32_t k = key ^ number;
      const unsigned char block[4] = {static_cast<unsigned char>(k), static_cast<unsigned char>(k >> 8),
                                      static_cast<unsigned char>(k >> 16), static_cast<unsigned char>(k >> 24)};
      unsigned char* page = buf.data() + i * kAcePageSize;
      decryptor->Decrypt(block, page, kAcePageSize);
      // Page 2 is the table of the database's objects; anything else means the pages are not what the
      // header says.
      if (number == 2 && (page[0] != 0x02 || page[1] != 0x01))
        throw CryptoError(Kind::Damaged, "解密后的数据页不是Access数据库页");
    }
    WriteAll(copy->fd_, buf.data(), count * kAcePageSize);
  }
  return copy;
}

DecryptedCopy::~DecryptedCopy() {
  if (!name_.empty()) ::unlink(name_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vt::db::engines::jet
