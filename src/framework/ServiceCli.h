#pragma once
// What the veltrane commands of the framework's services share: reading a command's words, and the
// options that point a TVeltrane at a database and an INI file (--connection, --dialect, --ini,
// --operator, --unit).

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/Veltrane.h"

namespace vt::db {
class Connection;
}

namespace vt::framework {

// A command's words: "--name VALUE" options, repeatable options, flags, then positional words ("--" ends
// the options, so a positional word may start with "--"). "--help"/"-h" prints the usage.
class ArgReader {
 public:
  explicit ArgReader(std::string usage) : usage_(std::move(usage)) {}

  ArgReader& Value(const std::string& name, std::string* target);
  ArgReader& Values(const std::string& name, std::vector<std::string>* target);  // may repeat
  ArgReader& Int(const std::string& name, int* target);
  ArgReader& Flag(const std::string& name, bool* target);
  // Positional words: at least min, at most max.
  ArgReader& Positional(std::vector<std::string>* target, std::size_t min, std::size_t max);

  // nullopt when the command goes on; otherwise the exit code to return: 0 after printing the usage on
  // `out` for --help, 1 after a message and the usage on `err` for a usage error.
  std::optional<int> Parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

  const std::string& Usage() const { return usage_; }

 private:
  enum class Kind { Value, Values, Int, Flag };
  struct Option {
    std::string name;
    Kind kind;
    void* target;
  };
  const Option* Find(const std::string& name) const;

  std::string usage_;
  std::vector<Option> options_;
  std::vector<std::string>* positional_ = nullptr;
  std::size_t minPositional_ = 0, maxPositional_ = 0;
};

// The value of a --connection option: "-" reads the first line of `in`, so that a password need not
// appear in the process list. Raises std::runtime_error when that line is missing or blank.
std::string ConnectionOptionValue(const std::string& value, std::istream& in);

// The shared options of the framework's service commands and the component they set up. The component's
// dialect follows the connection's provider (Jet/ACE → "access", any other → "sqlserver") unless
// --dialect names one; --unit turns on multi-unit mode with that unit.
class ServiceSession {
 public:
  // The help text of those options, for a command's usage.
  static const char* const kOptionsHelp;
  // Declares --connection, --dialect, --ini, --operator and --unit on the reader.
  explicit ServiceSession(ArgReader& reader);
  ~ServiceSession();
  ServiceSession(const ServiceSession&) = delete;
  ServiceSession& operator=(const ServiceSession&) = delete;

  // After a successful Parse: builds the component on the ports and opens the connection when one was
  // given. Raises std::runtime_error (bad --dialect, unreadable standard input) or the engine's error.
  TVeltrane& Start(VeltranePorts ports = {}, std::istream* in = nullptr);

  // Whether Start will open a connection (a --connection was given).
  bool HasConnection() const { return !connectionOption_.empty(); }
  TVeltrane& Component() { return *component_; }
  db::Connection* Connection() { return connection_.get(); }

 private:
  std::string connectionOption_, dialect_, ini_, operatorName_, unit_;
  std::unique_ptr<db::Connection> connection_;
  std::unique_ptr<TVeltrane> component_;
};

// "access" for a Jet or ACE provider, "sqlserver" for any other.
std::string DialectForConnectionString(const std::string& connectionString);

}  // namespace vt::framework
