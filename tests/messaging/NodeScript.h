#pragma once
// Test servers written for Node (tests/messaging/gateway): started on a free loopback port, stopped with
// the object, their records read back.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt_test {

class NodeScript {
 public:
  // script: a file of tests/messaging/gateway; waits until it prints "PORT n". Fails the test (throws)
  // when Node or the installed npm packages are missing or the script does not come up.
  NodeScript(const std::string& script, const std::vector<std::string>& args);
  ~NodeScript();
  NodeScript(const NodeScript&) = delete;
  NodeScript& operator=(const NodeScript&) = delete;

  int Port() const { return port_; }
  // Closes its standard input and waits for it to end.
  void Stop();

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  int port_ = 0;
};

// One record per line of a script's record file: key → value.
using Record = std::map<std::string, std::string>;
std::vector<Record> ReadRecords(const std::filesystem::path& file);
// Only the records of one kind ("pdu" = kind).
std::vector<Record> RecordsOf(const std::vector<Record>& records, const std::string& pdu);

// A loopback port nothing listens on (bound, then released).
int ClosedPort();

}  // namespace vt_test
