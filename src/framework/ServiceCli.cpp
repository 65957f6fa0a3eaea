#include "framework/ServiceCli.h"

#include <iostream>
#include <stdexcept>

#include "db/Connection.h"
#include "db/ConnectionString.h"
#include "text/Encoding.h"

namespace vt::framework {

ArgReader& ArgReader::Value(const std::string& name, std::string* target) {
  options_.push_back({name, Kind::Value, target});
  return *this;
}

ArgReader& ArgReader::Values(const std::string& name, std::vector<std::string>* target) {
  options_.push_back({name, Kind::Values, target});
  return *this;
}

ArgReader& ArgReader::Int(const std::string& name, int* target) {
  options_.push_back({name, Kind::Int, target});
  return *this;
}

ArgReader& ArgReader::Flag(const std::string& name, bool* target) {
  options_.push_back({name, Kind::Flag, target});
  return *this;
}

ArgReader& ArgReader::Positional(std::vector<std::string>* target, std::size_t min, std::size_t max) {
  positional_ = target;
  minPositional_ = min;
  maxPositional_ = max;
  return *this;
}

const ArgReader::Option* ArgReader::Find(const std::string& name) const {
  for (const auto& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

std::optional<int> ArgReader::Parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto usageError = [&](const std::string& message) {
    err << message << "\n" << usage_;
    return 1;
  };
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      if (!optionsEnded && a == "-h") {
        out << usage_;
        return 0;
      }
      words.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help") {
      out << usage_;
      return 0;
    }
    const Option* option = Find(a);
    if (!option) return usageError("未知选项: " + a);
    if (option->kind == Kind::Flag) {
      *static_cast<bool*>(option->target) = true;
      continue;
    }
    if (i + 1 >= args.size()) return usageError("选项 " + a + " 缺少值");
    const std::string& value = args[++i];
    switch (option->kind) {
      case Kind::Value:
        *static_cast<std::string*>(option->target) = value;
        break;
      case Kind::Values:
        static_cast<std::vector<std::string>*>(option->target)->push_back(value);
        break;
      case Kind::Int: {
        std::size_t used = 0;
        int number = 0;
        try {
          number = std::stoi(value, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != value.size()) return usageError("选项 " + a + " 的值必须是整数: " + value);
        *static_cast<int*>(option->target) = number;
        break;
      }
      case Kind::Flag:
        break;
    }
  }
  if (words.size() < minPositional_) return usageError("缺少参数");
  if (words.size() > maxPositional_) return usageError("多余的参数: " + words[maxPositional_]);
  if (positional_) *positional_ = std::move(words);
  return std::nullopt;
}

std::string ConnectionOptionValue(const std::string& value, std::istream& in) {
  if (value != "-") return value;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (text::Trim(line).empty()) throw std::runtime_error("--connection - 需要从标准输入读到连接字符串,但第一行是空的");
  return line;
}

std::string DialectForConnectionString(const std::string& connectionString) {
  const std::string provider = text::AsciiLower(db::ConnectionString::Parse(connectionString).GetOr("Provider", ""));
  const bool access = provider.rfind("microsoft.jet.oledb", 0) == 0 || provider.rfind("microsoft.ace.oledb", 0) == 0;
  return access ? "access" : "sqlserver";
}

const char* const ServiceSession::kOptionsHelp =
    "公共选项:\n"
    "  --connection CONNSTR  数据库连接字符串; - 表示从标准输入的第一行读取\n"
    "  --dialect access|sqlserver  SQL 方言(默认由连接的 Provider 决定)\n"
    "  --ini FILE            组件的 INI 文件\n"
    "  --operator NAME       操作员\n"
    "  --unit NAME           多单位模式下的当前单位\n";

ServiceSession::ServiceSession(ArgReader& reader) {
  reader.Value("--connection", &connectionOption_)
      .Value("--dialect", &dialect_)
      .Value("--ini", &ini_)
      .Value("--operator", &operatorName_)
      .Value("--unit", &unit_);
}

ServiceSession::~ServiceSession() = default;

TVeltrane& ServiceSession::Start(VeltranePorts ports, std::istream* in) {
  std::string dialect = text::AsciiLower(dialect_);
  if (!dialect.empty() && dialect != "access" && dialect != "sqlserver")
    throw std::runtime_error("--dialect 必须是 access 或 sqlserver: " + dialect_);
  component_ = std::make_unique<TVeltrane>(ports);
  if (!connectionOption_.empty()) {
    const std::string text = ConnectionOptionValue(connectionOption_, in ? *in : std::cin);
    if (dialect.empty()) dialect = DialectForConnectionString(text);
    connection_ = std::make_unique<db::Connection>();
    connection_->SetConnectionString(text);
    connection_->Open();
    component_->SetSys_AdoConnection(connection_.get());
  }
  if (!dialect.empty()) component_->SetSys_DatabaseClass(dialect);
  if (!ini_.empty()) component_->SetIni_IniFilePath(ini_);
  if (!operatorName_.empty()) component_->OperatorName = operatorName_;
  if (!unit_.empty()) {
    component_->MultiUnitMode = true;
    component_->CurrentUnit = unit_;
  }
  return *component_;
}

}  // namespace vt::framework
