#include "db/engines/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/Error.h"

namespace vt::db::engines {

RunLock::RunLock(const std::string& dbPath, RunClaim claim, bool readOnly) : path_(dbPath + "-run") {
  const bool exclusive = claim == RunClaim::Exclusive;
  for (;;) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (readOnly && (errno == EACCES || errno == EPERM || errno == EROFS)) return;
      throw DbError("无法建立文件 '" + path_ + "': " + std::strerror(errno));
    }
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err != EWOULDBLOCK) throw DbError("无法锁定文件 '" + path_ + "': " + std::strerror(err));
      throw DatabaseInUse(exclusive ? "另一个程序正在向数据库 '" + dbPath + "' 导入数据或正在格式化它, 不能同时进行; 请等它结束后再试"
                                    : "另一个程序正在格式化数据库 '" + dbPath + "', 不能同时进行; 请等格式化结束后再试");
    }
    // The last holder of a claim may have removed the file between our open and our lock: then the lock
    // is on a file nobody else will find, and it is taken again on the file the path names now.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

RunLock::~RunLock() {
  if (fd_ < 0) return;
  // Only a holder that can have the file alone removes it; another holder's claim keeps it.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace vt::db::engines
