// Whether the structure upgrade is due: the INI's change date against the executable's last write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <stdexcept>

#include "TestDir.h"
#include "framework/Veltrane.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "schema/ChangeDetection.h"
#include "text/IniFile.h"

namespace vt_test {
namespace {

using namespace vt::schema;
using vt::platform::CivilTime;

// Sets a file's access and write times to a local time.
void Touch(const std::string& path, int y, int mo, int d, int h, int mi, int s) {
  // Fields are converted to what mktime expects: years from 1900 and months from 0, so 2026 and 12
  // become 126 and 11.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // With -1, mktime works out itself whether daylight saving applies on that date. The 0 left by
  // tm{} would assert standard time and could move a summer time by an hour.
  tm.tm_isdst = -1;
  timespec times[2];
  // Access time and write time get the same value, which is why LASTREAD and LASTWRITE are
  // expected to agree further down.
  times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ChangeDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("change");
    ini_ = (dir_ / "app.ini").string();
    exe_ = (dir_ / "app").string();
    std::ofstream(ini_) << "[PARAM]\nX=1\n";
    std::ofstream(exe_) << "program";
    // Touch must follow the write above, which would set the time to the present. The odd second
    // is deliberate input for the packing test, where 3 becomes 2.
    Touch(exe_, 2026, 12, 10, 12, 0, 3);
    app_.SetShortDateFormat("yyyy/M/d");
    ports_.application = &app_;
    ports_.clock = &clock_;
    v_ = std::make_unique<vt::framework::TVeltrane>(ports_);
    v_->SetIni_IniFilePath(ini_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Stored() { return vt::text::IniFile(ini_).ReadString("STRUCTURE", "CHANGEDATE", "<none>"); }

  std::filesystem::path dir_;
  std::string ini_, exe_;
  // ports_ points at app_ and clock_, and v_ is built from ports_. Members are destroyed in
  // reverse order, so v_ has to stay declared last.
  vt::platform::HeadlessApplication app_;
  vt::platform::FixedClock clock_{{2026, 12, 16, 8, 5, 9, 0}};
  vt::framework::VeltranePorts ports_;
  std::unique_ptr<vt::framework::TVeltrane> v_;
};

// An entry that is missing or is no valid date, such as February 30, counts as due and is replaced
// by 2000-01-01. A valid entry keeps its spelling, and one dated the same day as the executable is
// still due.
TEST_F(ChangeDetection, DueUnlessTheChangeDateIsLaterThanTheExecutable) {
  struct Case {
    const char* stored;  // nullptr: no entry
    bool due;
    const char* after;  // the entry afterwards
  } cases[] = {
      {nullptr, true, "2000-01-01"},       {"", true, "2000-01-01"},
      {"abc", true, "2000-01-01"},         {"2026/12/10", true, "2026/12/10"},
      {"2026/12/9", true, "2026/12/9"},    {"2026/12/11", false, "2026/12/11"},
      {"2026-12-11", false, "2026-12-11"}, {"2026/12/11 08:00", false, "2026/12/11 08:00"},
      {"2026/2/30", true, "2000-01-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    // Opening the stream truncates the file, which removes the entry of the previous case.
    std::ofstream(ini_) << "[PARAM]\nX=1\n";
    if (c.stored) vt::text::IniFile(ini_).WriteString("STRUCTURE", "CHANGEDATE", c.stored);
    // Each case needs its own component, because a component keeps the first change date it reads.
    vt::framework::TVeltrane v(ports_);
    v.SetIni_IniFilePath(ini_);
    EXPECT_EQ(StructureUpgradeDue(v, exe_), c.due);
    EXPECT_EQ(Stored(), c.after);
    EXPECT_EQ(v.StructureChangeDate, c.after);
  }
}

TEST_F(ChangeDetection, TheEntryIsReadOncePerComponent) {
  vt::text::IniFile(ini_).WriteString("STRUCTURE", "CHANGEDATE", "2026/12/1");
  EXPECT_TRUE(StructureUpgradeDue(*v_, exe_));
  // This later date would make the upgrade not due if the entry were read again; the unchanged
  // answer shows that the kept date is used.
  vt::text::IniFile(ini_).WriteString("STRUCTURE", "CHANGEDATE", "2099/1/1");
  EXPECT_TRUE(StructureUpgradeDue(*v_, exe_));
  // The upgrade records today.
  RecordStructureChange(*v_);
  EXPECT_EQ(Stored(), "2026/12/16");
  // Recording also renews the kept date: December 16 is now later than the executable's December
  // 10.
  EXPECT_FALSE(StructureUpgradeDue(*v_, exe_));
  // The executable's time is read on each call, so a new write on the recorded day makes the
  // upgrade due again.
  Touch(exe_, 2026, 12, 16, 7, 0, 0);
  EXPECT_TRUE(StructureUpgradeDue(*v_, exe_));
}

TEST_F(ChangeDetection, NoIniFileRaises) {
  vt::framework::TVeltrane v(ports_);
  v.SetIni_IniFilePath((dir_ / "missing.ini").string());
  try {
    StructureUpgradeDue(v, exe_);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), vt::framework::kIniMissing);
  }
}

TEST_F(ChangeDetection, IsDateTimeTextFollowsTheShortDateFormat) {
  for (const char* yes : {"2026/1/5", "2026-01-05", "2026/1/5 10:00", "2026/01/05 23:59:59"})
    EXPECT_TRUE(IsDateTimeText(*v_, yes)) << yes;
  // Either separator is accepted, but the order of the parts must follow the format and the hour
  // must stay below 24.
  for (const char* no : {"", "abc", "5/1/2026", "2026/1/5 24:00", "2026年1月5日"})
    EXPECT_FALSE(IsDateTimeText(*v_, no)) << no;
  // The format changes after v_ was built and still takes effect, so it is looked up when the text
  // is checked.
  app_.SetShortDateFormat("yyyy年M月d日");
  EXPECT_TRUE(IsDateTimeText(*v_, "2026年1月5日"));
}

TEST_F(ChangeDetection, FileTimeOfPacksLikeDos) {
  // This is the fallback, returned for a missing file and for an unknown kind of time.
  const CivilTime now{2030, 1, 2, 3, 4, 5, 0};
  auto tuple = [](const CivilTime& t) {
    return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
  };
  EXPECT_EQ(tuple(FileTimeOf(exe_, "lastwrite", now)), std::make_tuple(2026, 12, 10, 12, 0, 2));
  EXPECT_EQ(tuple(FileTimeOf(exe_, "LASTREAD", now)), std::make_tuple(2026, 12, 10, 12, 0, 2));
  EXPECT_EQ(tuple(FileTimeOf((dir_ / "none").string(), "LASTWRITE", now)), tuple(now));
  EXPECT_EQ(tuple(FileTimeOf(exe_, "MODIFIED", now)), tuple(now));
  // Touch cannot set a creation time, so only a lower bound can be checked.
  EXPECT_GE(FileTimeOf(exe_, "CREATE", now).year, 2026);
  // DOS dates start in 1980, so an earlier time is raised to the first moment of that year.
  Touch(exe_, 1975, 6, 1, 0, 0, 0);
  EXPECT_EQ(tuple(FileTimeOf(exe_, "LASTWRITE", now)), std::make_tuple(1980, 1, 1, 0, 0, 0));
}

}  // namespace
}  // namespace vt_test
