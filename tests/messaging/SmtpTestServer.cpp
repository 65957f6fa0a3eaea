#include "SmtpTestServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vt_test {

namespace {

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

int Spawn(const std::vector<std::string>& args, pid_t& pid, int in, int out, int err = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&fa, err, 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc;
}

}  // namespace

SmtpTestServer::SmtpTestServer(const std::filesystem::path& dir, const SmtpServerOptions& o) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  std::vector<std::string> args = {
      "/usr/bin/python3", VT_SMTP_SERVER_SCRIPT, "--dir", dir_.string(), "--tls", o.tls};
  if (!o.cert.empty()) args.insert(args.end(), {"--cert", o.cert.string(), "--key", o.key.string()});
  if (!o.auth.empty()) args.insert(args.end(), {"--auth", o.auth});
  if (o.refuseEhlo) args.push_back("--refuse-ehlo");
  for (const auto& r : o.refuseRecipients) args.insert(args.end(), {"--refuse-rcpt", r});
  args.insert(args.end(), {"--stall", o.stall});

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  int rc = Spawn(args, pid_, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  if (rc != 0) {
    ADD_FAILURE() << "cannot start the SMTP server";
    pid_ = -1;
    close(out[0]);
    return;
  }
  // The first line is "PORT n".
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[128];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
  if (port_ == 0) ADD_FAILURE() << "the SMTP server did not start: " << line;
}

SmtpTestServer::~SmtpTestServer() {
  if (stdin_ >= 0) close(stdin_);  // the server ends when its input closes
  if (pid_ <= 0) return;
  for (int i = 0; i < 100; ++i) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::vector<std::string> SmtpTestServer::Protocol() const {
  std::vector<std::string> lines;
  std::ifstream f(dir_ / "protocol.log");
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> SmtpTestServer::Message(int n) const {
  std::map<std::string, std::string> m;
  std::ifstream f(dir_ / ("msg-" + std::to_string(n) + ".txt"));
  for (std::string line; std::getline(f, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = Unescape(line.substr(eq + 1));
    if (m.count(key)) value = m[key] + "\n" + value;  // several recipients
    m[key] = value;
  }
  return m;
}

std::string SmtpTestServer::RawMessage(int n) const {
  std::ifstream f(dir_ / ("msg-" + std::to_string(n) + ".eml"), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void MakeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key,
                     const std::string& subjectAltNames) {
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid;
  int rc = Spawn({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out", cert.string(),
                  "-days", "2", "-subj", "/CN=mail test", "-addext", "subjectAltName=" + subjectAltNames},
                 pid, -1, devnull, devnull);
  close(devnull);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  ASSERT_TRUE(rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "openssl req failed";
}

Certificates::Certificates() {
  dir = std::filesystem::path(VT_TEST_TMP) / ("mail-certs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  cert = dir / "cert.pem", key = dir / "key.pem", otherCert = dir / "other.pem",
  otherKey = dir / "other-key.pem";
  MakeCertificate(cert, key, "IP:127.0.0.1,DNS:localhost");
  MakeCertificate(otherCert, otherKey, "DNS:mail.other.example");
}

Certificates::~Certificates() { std::filesystem::remove_all(dir); }

const Certificates& Certs() {
  static Certificates certs;
  return certs;
}

}  // namespace vt_test
