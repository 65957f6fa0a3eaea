// The once-a-day marks of the reminder runs and the reminder timer's tick, on both engines with the clock
// fixed and a manual timer.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ComponentDb.h"
#include "messaging/ReminderTimer.h"
#include "platform/Timer.h"

using namespace vt;
using messaging::ReminderChannel;

namespace {

class ReminderTimerTest : public vt_test::ComponentDbTest {
 protected:
  void SetUp() override {
    // The factory must be in the ports before the base SetUp uses them; Timer() can find only a
    // timer that was created through this factory.
    ports_.timers = &timers_;
    ComponentDbTest::SetUp();
    // Two units in each table make the difference between marking all rows and marking one
    // visible. The apostrophe in the second name, doubled here for SQL, tests the quoting of the
    // unit in the update.
    for (const char* table : {"邮件参数", "短信参数"}) {
      connection_->Execute(std::string("CREATE TABLE [") + table + "]([所属单位] " + TextType() +
                           ", [系统提醒_最后发件日期] " + TextType() + ")");
      connection_->Execute(std::string("INSERT INTO [") + table + "]([所属单位]) VALUES ('总部')");
      connection_->Execute(std::string("INSERT INTO [") + table + "]([所属单位]) VALUES ('O''Neil分店')");
    }
  }

  // Takes the first timer the factory handed out. Calling it before one has been created would
  // read the front of an empty list.
  platform::ManualTimer& Timer() { return *timers_.created().front(); }
  void Today(int y, int m, int d) { clock_.Set(platform::CivilTime{y, m, d, 9, 30, 0, 0}); }
  // The table's marks by unit, "总部=…;O'Neil分店=…".
  std::string TableMarks(const std::string& table) {
    std::string out;
    // A mark that was never set reads as \N in these rows, so "总部=\N;" means that the unit has not
    // been marked.
    for (auto& row : Rows("select [所属单位],[系统提醒_最后发件日期] from [" + table + "]"))
      out += row[0] + "=" + row[1] + ";";
    return out;
  }

  // Runs that pass the day's guard the way the real runs do, count what got past it, and may fail after it.
  messaging::ReminderRuns CountingRuns(bool emailFails = false) {
    return {[this, emailFails](framework::TVeltrane& v) {
              ++emailCalls_;
              if (messaging::MarkReminderDay(v, ReminderChannel::Email)) ++emailRuns_;
              // Thrown after the day is marked, as when a real run fails on its rules; the tests
              // for retrying depend on this order.
              if (emailFails) throw std::runtime_error("数据表提醒 不存在");
            },
            [this](framework::TVeltrane& v) {
              ++smsCalls_;
              if (messaging::MarkReminderDay(v, ReminderChannel::Sms)) ++smsRuns_;
            }};
  }

  platform::ManualTimerFactory timers_;
  int emailCalls_ = 0, emailRuns_ = 0, smsCalls_ = 0, smsRuns_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Dialects, ReminderTimerTest, ::testing::Values("access", "sqlserver"));

TEST_P(ReminderTimerTest, TheDayIsMarkedInTheIniThenInTheTableOnce) {
  Today(2024, 6, 15);
  EXPECT_TRUE(messaging::MarkReminderDay(*v_, ReminderChannel::Email));
  EXPECT_EQ(v_->LastEmailDate, "2024-06-15");
  EXPECT_EQ(v_->Mail_LastSendDate, "2024-06-15");
  EXPECT_NE(IniText().find("LastEmailDate=2024-06-15"), std::string::npos) << IniText();
  // Outside multi-unit mode the mark goes into the rows of both units.
  EXPECT_EQ(TableMarks("邮件参数"), "总部=2024-06-15;O'Neil分店=2024-06-15;");
  EXPECT_EQ(TableMarks("短信参数"), "总部=\\N;O'Neil分店=\\N;");  // the channels keep separate marks
  EXPECT_FALSE(messaging::MarkReminderDay(*v_, ReminderChannel::Email));

  // Multi-unit mode marks the current unit's row only.
  v_->MultiUnitMode = true;
  v_->CurrentUnit = "O'Neil分店";
  EXPECT_TRUE(messaging::MarkReminderDay(*v_, ReminderChannel::Sms));
  EXPECT_EQ(v_->LastNoteDate, "2024-06-15");
  EXPECT_EQ(TableMarks("短信参数"), "总部=\\N;O'Neil分店=2024-06-15;");
  EXPECT_NE(IniText().find("LastNoteDate=2024-06-15"), std::string::npos);

  // A new day opens the guard again. Multi-unit mode is still on, so 总部 keeps the 15th and only
  // the current unit moves to the 16th.
  Today(2024, 6, 16);
  EXPECT_TRUE(messaging::MarkReminderDay(*v_, ReminderChannel::Email));
  EXPECT_EQ(TableMarks("邮件参数"), "总部=2024-06-15;O'Neil分店=2024-06-16;");
}

// The ini mark is per workstation and the table mark is shared. The ini file is written first,
// then the loaded table date stops the run, so this workstation will not ask again today and the
// table is left as it was.
TEST_P(ReminderTimerTest, AnotherWorkstationsTableMarkStopsTheRunAfterTheIniMark) {
  Today(2024, 6, 15);
  v_->Mail_LastSendDate = "2024-06-15";  // loaded after another workstation's run today
  EXPECT_FALSE(messaging::MarkReminderDay(*v_, ReminderChannel::Email));
  EXPECT_EQ(v_->LastEmailDate, "2024-06-15");
  EXPECT_NE(IniText().find("LastEmailDate=2024-06-15"), std::string::npos);
  EXPECT_EQ(TableMarks("邮件参数"), "总部=\\N;O'Neil分店=\\N;");
}

TEST_P(ReminderTimerTest, WithoutAnIniFileTheRunStopsBeforeAnyRule) {
  Today(2024, 6, 15);
  v_->SetIni_IniFilePath((dir_ / "missing.ini").string());
  // The failure comes before the table is written, so the day remains open in the database.
  EXPECT_THROW(messaging::MarkReminderDay(*v_, ReminderChannel::Email), std::runtime_error);
  EXPECT_EQ(TableMarks("邮件参数"), "总部=\\N;O'Neil分店=\\N;");
}

TEST_P(ReminderTimerTest, ANewComponentNeverTicks) {
  messaging::InstallReminderTimer(*v_, CountingRuns());
  // With both channels switched on, the disabled timer is the only thing left that can keep the
  // runs from being called.
  v_->AutoEmailOnRealTime = v_->AutoSmsOnRealTime = true;
  EXPECT_FALSE(Timer().Enabled());
  EXPECT_EQ(Timer().Interval(), 100000);
  EXPECT_FALSE(Timer().Fire());
  EXPECT_EQ(emailCalls_ + smsCalls_, 0);
}

TEST_P(ReminderTimerTest, TheFirstTickOfADayRunsEachEnabledChannelOnce) {
  messaging::InstallReminderTimer(*v_, CountingRuns());
  v_->RealTimeInterval = 60000;  // the settings' interval leaves the timer as the host set it
  Timer().SetEnabled(true);
  EXPECT_EQ(Timer().Interval(), 100000);
  Today(2024, 6, 15);

  // Fire tells whether the timer ticked, not whether a run took place: it is true here although
  // nothing was called.
  EXPECT_TRUE(Timer().Fire());  // both flags off: nothing, whatever the dates
  EXPECT_EQ(emailCalls_ + smsCalls_, 0);

  v_->AutoEmailOnRealTime = true;
  // The second tick leaves emailCalls_ at 1, so the tick itself compares the dates and does not
  // even call the run. Were it left to MarkReminderDay, the count would be 2.
  Timer().Fire();
  Timer().Fire();
  EXPECT_EQ(emailCalls_, 1);
  EXPECT_EQ(emailRuns_, 1);
  EXPECT_EQ(smsCalls_, 0);

  v_->AutoSmsOnRealTime = true;
  Timer().Fire();
  Timer().Fire();
  EXPECT_EQ(emailCalls_, 1);
  EXPECT_EQ(smsCalls_, 1);

  // On the next day each channel runs once more, which makes two calls per channel and four in
  // all.
  Today(2024, 6, 16);
  Timer().Fire();
  Timer().Fire();
  EXPECT_EQ(emailRuns_, 2);
  EXPECT_EQ(smsRuns_, 2);
  EXPECT_EQ(emailCalls_ + smsCalls_, 4);
}

TEST_P(ReminderTimerTest, AFailingEmailRunDoesNotStopTheSmsRunNorIsItRetried) {
  messaging::InstallReminderTimer(*v_, CountingRuns(/*emailFails=*/true));
  v_->AutoEmailOnRealTime = v_->AutoSmsOnRealTime = true;
  Timer().SetEnabled(true);
  Today(2024, 6, 15);
  // The tick swallows the exception of the mail run and still goes on to the texts.
  EXPECT_NO_THROW(Timer().Fire());
  EXPECT_EQ(smsRuns_, 1);
  // The failed run had already marked the day, so this tick starts neither channel. A failure is
  // not tried again before the next day.
  Timer().Fire();
  EXPECT_EQ(emailCalls_, 1);
  EXPECT_EQ(smsCalls_, 1);
}

}  // namespace
