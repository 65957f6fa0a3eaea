#pragma once
// A real SMTP server for a test (tests/messaging/smtp_server.py on Debian's aiosmtpd), listening on a
// free loopback port for as long as the object lives, and what it recorded.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt_test {

struct SmtpServerOptions {
  std::string tls = "none";  // "none", "implicit" or "starttls"
  std::filesystem::path cert, key;
  std::string auth;  // "USER:PASSWORD" accepted by AUTH LOGIN; empty: every login refused
  bool refuseEhlo = false;
  std::vector<std::string> refuseRecipients;
  std::string stall = "none";  // "mail": MAIL FROM never answered; "data-end": the stored message never answered
};

class SmtpTestServer {
 public:
  // Records into dir (created if missing). Fails the test when the server does not come up.
  SmtpTestServer(const std::filesystem::path& dir, const SmtpServerOptions& options = {});
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  int Port() const { return port_; }
  // One line per command received ("EHLO …", "STARTTLS", "AUTH LOGIN", "MAIL FROM:<…> tls=1", …).
  std::vector<std::string> Protocol() const;
  // What the e-mail parser read from the n-th message (1-based); empty when there is none.
  std::map<std::string, std::string> Message(int n) const;
  std::string RawMessage(int n) const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// A self-signed certificate and its key for the host names and addresses in subjectAltName form
// ("IP:127.0.0.1,DNS:localhost"), made with openssl.
void MakeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key,
                     const std::string& subjectAltNames);

// One certificate for 127.0.0.1 and one for another host (mail.other.example), made once per test program.
struct Certificates {
  std::filesystem::path dir, cert, key, otherCert, otherKey;
  Certificates();
  ~Certificates();
};
const Certificates& Certs();

}  // namespace vt_test
