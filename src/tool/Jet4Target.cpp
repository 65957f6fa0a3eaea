#include "tool/Jet4Target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "db/Variant.h"
#include "db/engines/Embedded.h"
#include "db/engines/MdbFile.h"
#include "platform/Clock.h"
#include "text/Encoding.h"

namespace vt::tool {

namespace fs = std::filesystem;

namespace {

double Now() {
  const platform::CivilTime t = platform::ProcessClock().Now();
  return db::DateTime::FromParts(t.year, t.month, t.day, t.hour, t.minute, t.second + t.msec / 1000.0).serial;
}

// A folder of our own beside the target (0700), so that the finished file is renamed within one file system.
std::string PrivateFolder(const std::string& target) {
  const fs::path t(target);
  const fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
  std::string pattern = (dir / ("." + t.filename().string() + ".jet4-XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("无法在“" + dir.string() + "”中建立临时文件夹: " + std::strerror(errno));
  return pattern;
}

void RemoveFolder(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Renames the finished file over the target and makes the rename itself durable.
void Replace(const std::string& finished, const std::string& target) {
  if (::rename(finished.c_str(), target.c_str()) != 0)
    throw std::runtime_error("无法把新的Access文件写到“" + target + "”: " + std::strerror(errno));
  const fs::path dir = fs::path(target).parent_path().empty() ? fs::path(".") : fs::path(target).parent_path();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::optional<AccessFormat> ParseAccessFormat(const std::string& text) {
  const std::string t = text::AsciiLower(text::Trim(text));
  if (t == "embedded") return AccessFormat::Embedded;
  if (t == "jet4") return AccessFormat::Jet4;
  return std::nullopt;
}

std::optional<std::string> Jet4TargetRefusal(const std::string& target) {
  const auto format = db::engines::SniffDatabaseFile(target);
  if (format == db::engines::FileFormat::Missing) return std::nullopt;
  if (format != db::engines::FileFormat::Jet4) return std::string(kJet4TargetNotJet4);
  try {
    if (!db::engines::Jet4UserTables(target).empty()) return std::string(kJet4TargetHasTables);
  } catch (const std::exception& e) {  // damaged, or protected by a password: not a file to write over
    return std::string("无法读取目标文件,不能写成 Jet 4 文件: ") + e.what();
  }
  return std::nullopt;
}

Jet4Target::Jet4Target(std::string target) : target_(std::move(target)) {
  folder_ = PrivateFolder(target_);
  work_ = folder_ + "/work.sqlite";
  try {
    db::engines::CreateAccessDatabase(work_, "");
    build_ = std::make_unique<db::engines::Jet4Build>(work_, folder_ + "/out.mdb", Now());
  } catch (...) {
    RemoveFolder(folder_);
    throw;
  }
}

Jet4Target::~Jet4Target() {
  build_.reset();
  RemoveFolder(folder_);
}

void Jet4Target::Commit(TransferReport& report) {
  const std::string out = folder_ + "/out.mdb";
  const auto results = build_->Finish();
  for (const auto& r : results) {
    TableReport* t = nullptr;
    for (auto& x : report.tables)
      if (x.table == r.table) t = &x;
    if (!t) {
      report.tables.emplace_back();
      t = &report.tables.back();
      t->table = r.table;
      t->rowsRead = r.rowsRead;
      t->rowsPosted = r.rowsRead;
    }
    for (const auto& note : r.notCarried) report.schemaFailures.push_back({"表“" + r.table + "”", note});
    if (!r.failure.empty()) {
      t->failed = true;
      t->failReason = "没有写入 Jet 4 文件: " + r.failure;
      continue;
    }
    const std::int64_t lost = r.rowsRead - r.rowsWritten;
    t->rowsPosted -= lost;
    t->rowsCancelled += lost;
    t->reasons.insert(t->reasons.end(), r.problems.begin(), r.problems.end());
  }
  // What the work database got of the full design but the file cannot keep: the writer writes neither
  // defaults, nor required columns, nor saved queries.
  for (auto& t : report.tables) {
    std::vector<std::string> kept;
    for (auto& item : t.designMade) {
      if (item.starts_with(kDefaultItem) || item.starts_with(kRequiredItem))
        t.designMissing.push_back(item + ": Jet 4 文件的写入不写默认值和必填列");
      else
        kept.push_back(std::move(item));
    }
    t.designMade = std::move(kept);
  }
  for (auto& q : report.queries) {
    if (!q.created) continue;
    q.created = false;
    q.reason = "Jet 4 文件的写入不写保存的查询";
  }
  Replace(out, target_);
}

void FormatJet4Target(const std::string& target) {
  const std::string folder = PrivateFolder(target);
  try {
    const std::string out = folder + "/out.mdb";
    db::engines::CreateEmptyJet4(out, Now());
    Replace(out, target);
  } catch (...) {
    RemoveFolder(folder);
    throw;
  }
  RemoveFolder(folder);
}

}  // namespace vt::tool
