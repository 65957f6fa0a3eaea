#pragma once
// Blocking TCP with deadlines, and the three proxy handshakes, for the gateway client library.

#include <cstddef>
#include <cstdint>
#include <string>

namespace msdp {

// A connected socket, closed with the object.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool Open() const { return fd_ >= 0; }
  void Close();
  // Whole buffers or nothing within the time-out (milliseconds); false on error, time-out or a closed peer.
  bool SendAll(const void* data, std::size_t size, int timeoutMs);
  bool ReceiveExact(void* data, std::size_t size, int timeoutMs);

 private:
  int fd_ = -1;
};

// A TCP connection to host:port (any address family the name resolves to, in order). false when none answers.
bool ConnectTcp(const std::string& host, int port, int timeoutMs, Socket& out);

enum class ProxyResult { Ok, Unreachable, Refused };

// Asks the proxy at the other end of `proxy` for a tunnel to host:port.
ProxyResult HttpConnect(Socket& proxy, const std::string& host, int port, const std::string& user,
                        const std::string& password, int timeoutMs);
ProxyResult Socks4Connect(Socket& proxy, const std::string& host, int port, const std::string& user, int timeoutMs);
ProxyResult Socks5Connect(Socket& proxy, const std::string& host, int port, const std::string& user,
                          const std::string& password, int timeoutMs);

}  // namespace msdp
