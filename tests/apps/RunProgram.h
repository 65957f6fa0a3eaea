#pragma once
// Runs one of the built programs as a user would, with standard input given and both outputs captured;
// and the fixture of the veltrane command-line tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "TestDir.h"

namespace vt::testing {

struct ProgramResult {
  int exitCode = -1;
  std::string out, err;
};

// program: a name under the build's bin folder; args without the program name.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdinText = "");

// A program started without waiting for it, so that several run at the same time.
struct StartedProgram {
  int pid = -1;
  std::filesystem::path dir;  // its input and outputs
};
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& stdinText = "");
// Waits for it to end and collects its outputs.
ProgramResult FinishProgram(const StartedProgram& started);

// veltrane in a folder of the test's own whose Engines.ini keeps the embedded SQL Server in it.
class EmbeddedCliTest : public ::testing::Test {
 protected:
  explicit EmbeddedCliTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    dir_ = vt_test::FreshTestDir(prefix_, std::filesystem::temp_directory_path());
    std::ofstream(EnginesIni()) << "[SQLOLEDB.1]\nEngine=embedded\nRoot=" << (dir_ / "servers").string()
                                << "\n";
  }
  void TearDown() override {
    // A test may have taken the owner's rights to the folder away.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::string EnginesIni() const { return (dir_ / "Engines.ini").string(); }
  ProgramResult Run(std::vector<std::string> args, const std::string& in = "") {
    args.insert(args.begin(), {"--engines", EnginesIni()});
    return RunProgram("veltrane", args, in);
  }
  StartedProgram Start(std::vector<std::string> args, const std::string& in = "") {
    args.insert(args.begin(), {"--engines", EnginesIni()});
    return StartProgram("veltrane", args, in);
  }
  std::string Access(const std::string& file = "a.mdb") const {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + (dir_ / file).string();
  }
  std::string Server(const std::string& db = "pubs") const {
    return "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=" + db + ";Data Source=(local)";
  }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

}  // namespace vt::testing
