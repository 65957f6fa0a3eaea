/*
 * Runs a program with its three standard streams tied to files in a temporary folder of its own.
 * StartProgram writes the input file, spawns the program and hands back its process id and folder;
 * FinishProgram waits for that id, reads both outputs and deletes the folder, so it must be called
 * once for each start. Files instead of pipes let a program write any amount while nobody reads,
 * which is what allows several to run side by side.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vt::testing {

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdinText) {
  return FinishProgram(StartProgram(program, args, stdinText));
}

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& stdinText) {
  namespace fs = std::filesystem;
  static int counter = 0;
  StartedProgram started;
  started.dir = fs::temp_directory_path() / ("vt-run-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
  const fs::path& dir = started.dir;
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the input is complete on disk
  // before the program starts.
  std::ofstream(dir / "in") << stdinText;
  std::string exe = std::string(VT_BIN_DIR) + "/" + program;
  std::vector<char*> argv;
  argv.push_back(exe.data());
  // argv needs writable char pointers; this copy and exe own the text and must outlive the spawn
  // call.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (dir / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + exe);
  started.pid = pid;
  return started;
}

ProgramResult FinishProgram(const StartedProgram& started) {
  namespace fs = std::filesystem;
  int status = 0;
  waitpid(started.pid, &status, 0);
  ProgramResult r;
  // A program ended by a signal reports 128 plus its number, as shells do: signal 9 gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  r.out = slurp(started.dir / "out");
  r.err = slurp(started.dir / "err");
  fs::remove_all(started.dir);
  return r;
}

}  // namespace vt::testing
