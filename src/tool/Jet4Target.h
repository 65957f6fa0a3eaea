#pragma once
// The Access target of direction 2 as a real Jet 4 file (.mdb of Access 2000-2003) instead of an embedded
// database. The transfer itself runs unchanged into an embedded database in a private folder beside the
// target, which takes the design, while the rows it appends go straight into a new Jet 4 file beside it
// (db::engines::Jet4Build). When the run has completed, the file is finished (the indexes and relationships
// made after the rows) and renamed over the target. A run that does not complete leaves the target as it
// was.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engines/Jet4Export.h"
#include "tool/Transfer.h"

namespace vt::tool {

enum class AccessFormat { Embedded, Jet4 };

// "embedded" or "jet4", without regard to case; nothing for any other text.
std::optional<AccessFormat> ParseAccessFormat(const std::string& text);

inline constexpr const char* kJet4TargetHasTables =
    "目标Access文件中已经有数据表。Jet 4 格式只写新文件,不修改已有的数据库,请先格式化导入目的数据库";
inline constexpr const char* kJet4TargetNotJet4 =
    "目标文件不是 Jet 4 格式(Access 2000-2003 .mdb)的数据库,不能写成 Jet 4 文件";

// Why the file cannot be the target of a Jet 4 run (it holds tables, or is no Jet 4 database), or nothing
// when it can: a missing file, or a Jet 4 file without user tables.
std::optional<std::string> Jet4TargetRefusal(const std::string& target);

class Jet4Target {
 public:
  // Makes the private folder beside target and an empty embedded Access database in it; raises on failure.
  explicit Jet4Target(std::string target);
  // Removes the folder with everything still in it.
  ~Jet4Target();
  Jet4Target(const Jet4Target&) = delete;
  Jet4Target& operator=(const Jet4Target&) = delete;

  // The embedded database the transfer writes into; rows appended to it go into the new file.
  const std::string& WorkDatabase() const { return work_; }
  // Finishes the Jet 4 file and renames it over the target; raises (leaving the target as it was) when it
  // cannot. What the format could not hold goes into the report's tables.
  void Commit(TransferReport& report);

 private:
  std::string target_;
  std::string folder_;
  std::string work_;
  std::unique_ptr<db::engines::Jet4Build> build_;
};

// Replaces target with a new Jet 4 database without user tables (written beside it, then renamed).
void FormatJet4Target(const std::string& target);

}  // namespace vt::tool
