/*
 * Runs a Node script as a child process with pipes on its standard input and output, and reads
 * back what it recorded. The constructor spawns the child, waits for its "PORT n" line and keeps
 * the number; Stop closes the child's input, reaps it and closes the output pipe, and serves the
 * destructor as well as the constructor's failure paths. ReadRecords turns a tab-separated record
 * file into maps, which RecordsOf then filters by kind. ClosedPort works on its own.
 */
#include "NodeScript.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vt_test {

namespace {

const std::filesystem::path kGatewayDir = std::filesystem::path(VT_SOURCE_DIR) / "tests/messaging/gateway";

// Undoes backslash escapes: \t and \n become the control characters, and any other escaped
// character stands for itself. A lone backslash at the end is kept.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

NodeScript::NodeScript(const std::string& script, const std::vector<std::string>& args) {
  if (!std::filesystem::exists(kGatewayDir / "node_modules/smpp"))
    throw std::runtime_error("the npm packages of " + kGatewayDir.string() + " are missing: run scripts/install-deps.sh");
  // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 copies on 0 and 1 lose
  // the flag and survive. If the child inherited in[1], closing stdin_ would not give it end of
  // file.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> words{"node", (kGatewayDir / script).string()};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers refer to the strings in words, so words must stay unchanged until the spawn
  // returns.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int r = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  // A throwing constructor runs no destructor, so Stop has to release the pipes here; pid_ = -1
  // makes it skip the wait.
  if (r != 0) {
    pid_ = -1;
    Stop();
    throw std::runtime_error("cannot start node (is Node.js installed?)");
  }
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The line may arrive in pieces, so chunks are gathered until a newline. Polling in 200 ms
  // slices lets the deadline be checked while the script is silent.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{stdout_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(stdout_, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  if (line.rfind("PORT ", 0) != 0) {
    Stop();
    throw std::runtime_error(script + " did not start: " + line);
  }
  port_ = std::stoi(line.substr(5));
}

NodeScript::~NodeScript() { Stop(); }

void NodeScript::Stop() {
  if (stdin_ >= 0) ::close(stdin_);
  stdin_ = -1;
  if (pid_ > 0) {
    int status = 0;
    bool ended = false;
    // Allows 100 waits of 50 ms, about five seconds, before killing the child and reaping it.
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
  if (stdout_ >= 0) ::close(stdout_);
  stdout_ = -1;
}

std::vector<Record> ReadRecords(const std::filesystem::path& file) {
  std::vector<Record> records;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    Record r;
    std::size_t from = 0;
    // The split comes before unescaping, so an escaped tab stays inside its value. Fields without
    // '=' are dropped, and an empty line gives an empty record.
    while (from <= line.size()) {
      std::size_t tab = line.find('\t', from);
      if (tab == std::string::npos) tab = line.size();
      const std::string field = line.substr(from, tab - from);
      const std::size_t eq = field.find('=');
      if (eq != std::string::npos) r[field.substr(0, eq)] = Unescape(field.substr(eq + 1));
      from = tab + 1;
    }
    records.push_back(r);
  }
  return records;
}

std::vector<Record> RecordsOf(const std::vector<Record>& records, const std::string& pdu) {
  std::vector<Record> out;
  for (const auto& r : records)
    if (r.count("pdu") && r.at("pdu") == pdu) out.push_back(r);
  return out;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace vt_test
