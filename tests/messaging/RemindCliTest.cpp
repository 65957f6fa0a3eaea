// `veltrane remind` as a user and a service manager run it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "TestDir.h"
#include "apps/RunProgram.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vt::testing::RunProgram;

// Gives each test a new Access database made by the program itself, and an INI file with real-time
// e-mail reminders switched on.
class RemindCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vt_test::FreshTestDir("remind-cli");
    ASSERT_EQ(RunProgram("veltrane", {"create-access", Db().string()}).exitCode, 0);
    std::ofstream(Ini()) << "[WARING]\nIsAutoEmailOnRealTime=1\nRealTimeInterval=1000\n";
  }
  fs::path Db() const { return dir_ / "remind.mdb"; }
  fs::path Ini() const { return dir_ / "remind.ini"; }
  std::string Connection() const { return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Db().string(); }
  // Opens the file anew on each call, so a polling test sees what the running program has written
  // since.
  std::string IniText() const {
    std::ifstream in(Ini());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(RemindCli, UsageAndUsageErrors) {
  auto help = RunProgram("veltrane", {"remind", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* sub : {"email", "sms", "query", "watch"}) {
    EXPECT_NE(help.out.find(std::string("  ") + sub), std::string::npos) << sub;
    auto r = RunProgram("veltrane", {"remind", sub, "--help"});
    EXPECT_EQ(r.exitCode, 0) << sub;
    EXPECT_NE(r.out.find(std::string("veltrane remind ") + sub), std::string::npos) << sub;
    EXPECT_EQ(RunProgram("veltrane", {"remind", sub}).exitCode, 1) << sub;  // no --connection
  }
  EXPECT_EQ(RunProgram("veltrane", {"remind"}).exitCode, 1);
  EXPECT_EQ(RunProgram("veltrane", {"remind", "fax"}).exitCode, 1);
  // With the connection given, the missing INI option is what remains to complain about, and the
  // message must name it.
  auto noIni = RunProgram("veltrane", {"remind", "email", "--connection", Connection()});
  EXPECT_EQ(noIni.exitCode, 1);
  EXPECT_NE(noIni.err.find("--ini"), std::string::npos) << noIni.err;
}

TEST_F(RemindCli, ARunOnADayAlreadyDoneSaysSoAndSendsNothing) {
  // Opening the stream truncates the file, so this replaces the settings from SetUp. The marked
  // day equals the --now date below, which makes the run a repeat.
  std::ofstream(Ini()) << "[WARING]\nLastEmailDate=2024-06-15\n";
  auto r = RunProgram("veltrane", {"--now", "2024-06-15 09:00:00", "remind", "email", "--connection",
                                   Connection(), "--ini", Ini().string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The notice belongs on standard error; standard output stays empty.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("今天(2024-06-15)已经运行过邮件提醒"), std::string::npos) << r.err;
}

// Runs the program in the background, since it has to be signalled while it works. The INI file
// shows that a tick has happened, and the exit status and error output show how it ended.
TEST_F(RemindCli, WatchTicksAndStopsCleanlyOnSigterm) {
  const std::string bin = VT_BIN_DIR "/veltrane";
  const std::string errFile = (dir_ / "watch.err").string();
  std::vector<std::string> args{bin,          "--now", "2024-06-15 09:00:00",
                                "remind",     "watch", "--connection",
                                Connection(), "--ini", Ini().string()};
  // The pointers refer to the strings in args, which must outlive the spawn call.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error goes to a file so that it can be read after the program ends, with no pipe to
  // drain meanwhile.
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The first tick (after one interval) runs the e-mail channel: without a rule table it fails, the day
  // stays marked and the program goes on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (IniText().find("LastEmailDate=2024-06-15") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(IniText().find("LastEmailDate=2024-06-15"), std::string::npos);
  // With WNOHANG, 0 means the child exists and has not changed state. A child that had already
  // ended would return its pid.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);  // still running

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Tells a handled SIGTERM from the default one: without a handler the signal would end the
  // process and WIFEXITED would be false.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Read after waitpid, when the program can write no more to it.
  std::ifstream in(errFile);
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(err.find("实时提醒已停止"), std::string::npos) << err;
}

}  // namespace
