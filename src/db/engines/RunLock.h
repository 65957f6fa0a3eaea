#pragma once
// A run's claim on an embedded database file across programs: an flock on a side file beside it
// ("<file>-run"), shared by transfers and held alone by formatting. The last holder removes the side file.

#include <string>

#include "db/Provider.h"

namespace vt::db::engines {

class RunLock {
 public:
  // Never waits: raises DatabaseInUse when another program holds a claim that conflicts. A file that
  // cannot be written (read-only media) takes no claim: no run can change it.
  RunLock(const std::string& dbPath, RunClaim claim, bool readOnly);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace vt::db::engines
