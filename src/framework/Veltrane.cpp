#include "framework/Veltrane.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>

#include "db/Connection.h"
#include "db/Query.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Progress.h"
#include "platform/Timer.h"
#include "text/Encoding.h"
#include "text/IniFile.h"

namespace vt::framework {
namespace {

// The headless platform for components given no ports: shared by every such component.
struct HeadlessPorts {
  platform::TerminalDialogs dialogs;
  platform::CountingEventPump events;
  platform::ManualTimerFactory timers;
  platform::HeadlessApplication application;
  platform::TerminalProgressWindows progress{std::cerr};
};

HeadlessPorts& Headless() {
  static HeadlessPorts ports;
  return ports;
}

bool IsAccess(const std::string& dialect) { return text::AsciiLower(dialect) == "access"; }

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

TVeltrane::TVeltrane(VeltranePorts ports)
    : dialogs_(ports.dialogs ? ports.dialogs : &Headless().dialogs),
      events_(ports.events ? ports.events : &Headless().events),
      timers_(ports.timers ? ports.timers : &Headless().timers),
      application_(ports.application ? ports.application : &Headless().application),
      clock_(ports.clock),
      progress_(ports.progress ? ports.progress : &Headless().progress),
      vt_(std::make_unique<TVT>(*this)),
      reminderTimer_(timers_->CreateTimer()) {
  reminderTimer_->SetEnabled(false);
  reminderTimer_->SetInterval(RealTimeInterval);
  reminderTimer_->SetOnTimer([this] { OnReminderTimer(); });
}

TVeltrane::~TVeltrane() {
  ini_.reset();
  if (reminderTimer_) reminderTimer_->SetOnTimer(nullptr);
}

const platform::Clock& TVeltrane::Clock() const { return clock_ ? *clock_ : platform::ProcessClock(); }

void TVeltrane::OnReminderTimer() {
  if (reminderHandler_) reminderHandler_();
}

// ---- Dialect ----

std::string TVeltrane::DateQuoteFor(const std::string& dialect) { return IsAccess(dialect) ? "#" : "'"; }
std::string TVeltrane::StringQuoteFor(const std::string& dialect) { return IsAccess(dialect) ? "\"" : "'"; }
std::string TVeltrane::TrueLiteralFor(const std::string& dialect) { return IsAccess(dialect) ? "True" : "1"; }
std::string TVeltrane::FalseLiteralFor(const std::string& dialect) {
  return IsAccess(dialect) ? "False" : "0";
}

std::string TVeltrane::DialectLetter() const {
  return text::AsciiUpper(FSys_DatabaseClass) == "ACCESS" ? "A" : "S";
}

// ---- Helpers ----

std::string TVeltrane::NewGuidText() {
  static std::mt19937_64 engine{std::random_device{}()};
  std::uint64_t hi = engine(), lo = engine();
  hi = (hi & ~0xF000ULL) | 0x4000ULL;                         // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return buf;
}

std::vector<std::string> TVeltrane::InputMethodList() const { return application_->InputMethods(); }

bool TVeltrane::TableExists(db::Connection* connection, const std::string& name) {
  if (!connection || name.empty()) return false;
  std::string want = text::AsciiLower(name);
  for (const auto& table : connection->TableNames())
    if (text::AsciiLower(table) == want) return true;
  return false;
}

int TVeltrane::CreateIdTableOn(db::Connection* connection, const std::string& dialect, bool withId,
                               const std::string& name) {
  if (TableExists(connection, name)) return 1;
  const std::string create = "CREATE TABLE " + BracketName(text::Trim(name));
  if (!connection) return 2;
  if (!withId || text::AsciiUpper(dialect) == "ACCESS") {
    try {
      connection->Execute(create + (withId ? "(ID Counter PRIMARY KEY)" : ""));
      return 0;
    } catch (const std::exception&) {
      return 2;
    }
  }
  platform::CivilTime t = Clock().Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  // The key is named after the second, and constraint names are unique per database: a table created in
  // the same second as another takes the first free name with a counter instead of failing.
  const std::string base = std::string("ID_BK_") + stamp;
  for (int n = 1; n <= 100; ++n) {
    const std::string key = n == 1 ? base : base + "_" + std::to_string(n);
    try {
      connection->Execute(create + "(ID Bigint IDENTITY NOT NULL CONSTRAINT " + key + " PRIMARY KEY)");
      return 0;
    } catch (const std::exception& e) {
      if (std::string(e.what()).find(key) == std::string::npos) return 2;
    }
  }
  return 2;
}

int TVeltrane::CreateIdTable(const std::string& name, bool withId) {
  return CreateIdTableOn(FSys_AdoConnection, FSys_DatabaseClass, withId, name);
}

bool TVeltrane::QueryHasField(db::Query& query, const std::string& name) {
  std::string n = name;
  if (!n.empty() && n.front() == '[' && n.back() == ']') {
    auto dot = n.find('.');
    if (dot != std::string::npos) n = n.substr(dot + 1);
    n = n.size() >= 2 ? n.substr(1, n.size() - 2) : std::string();
  }
  std::string want = text::AsciiUpper(n);
  for (std::size_t i = 0; i < query.FieldCount(); ++i)
    if (text::AsciiUpper(query.FieldAt(i).Name()) == want) return true;
  return false;
}

void TVeltrane::ExecSql(const std::string& sql, bool catchErrors, std::string& errorText,
                        db::Connection* connection, int timeout) {
  if (sql.empty()) {
    errorText = "EMPTY SQLTEXT";
    return;
  }
  db::Connection* c = connection ? connection : SysConnection();
  try {
    if (!c) throw std::runtime_error("没有数据库连接");
    // The connection is shared by every service: its own time-out comes back even when the statement fails.
    struct TimeoutGuard {
      db::Connection* c;
      int saved;
      bool active;
      ~TimeoutGuard() {
        if (active) c->SetCommandTimeout(saved);
      }
    } guard{c, c->CommandTimeout(), timeout != 0};
    if (timeout != 0) c->SetCommandTimeout(timeout);
    c->Execute(sql);
    events_->ProcessMessages();
    errorText.clear();
  } catch (const std::exception& e) {
    if (!catchErrors) throw;
    errorText = e.what();
  }
}

// ---- INI ----

void TVeltrane::SetIni_IniFilePath(const std::string& path) {
  FIni_IniFilePath = path;
  std::string trimmed = text::Trim(path);
  if (FileExists(trimmed)) {
    ini_.reset();
    ini_ = std::make_unique<text::IniFile>(trimmed);
  }
}

bool TVeltrane::IniFileReady() const { return FileExists(text::Trim(FIni_IniFilePath)); }

text::IniFile& TVeltrane::Ini() {
  if (!IniFileReady()) throw std::runtime_error(kIniMissing);
  // The file may have appeared after the path was set, or been changed by another program since: every
  // access reads what is on disk now, as the Windows profile calls do.
  std::string path = text::Trim(FIni_IniFilePath);
  if (!ini_ || ini_->Path() != path)
    ini_ = std::make_unique<text::IniFile>(path);
  else
    ini_->Reload();
  return *ini_;
}

bool TVeltrane::IniReadBool(const std::string& section, const std::string& key) {
  return Ini().ReadBool(section, key, false);
}
int TVeltrane::IniReadInteger(const std::string& section, const std::string& key) {
  return Ini().ReadInteger(section, key, -1);
}
std::string TVeltrane::IniReadString(const std::string& section, const std::string& key) {
  return Ini().ReadString(section, key, "");
}
void TVeltrane::IniWriteBool(const std::string& section, const std::string& key, bool value) {
  Ini().WriteBool(section, key, value);
}
void TVeltrane::IniWriteInteger(const std::string& section, const std::string& key, int value) {
  Ini().WriteInteger(section, key, value);
}
void TVeltrane::IniWriteString(const std::string& section, const std::string& key, const std::string& value) {
  Ini().WriteString(section, key, value);
}

bool TVeltrane::IniReadBoolOrWrite(const std::string& section, const std::string& key, bool def) {
  if (!IniReadString(section, key).empty()) return Ini().ReadBool(section, key, def);
  IniWriteBool(section, key, def);
  return def;
}
int TVeltrane::IniReadIntegerOrWrite(const std::string& section, const std::string& key, int def) {
  // Text that is no whole number reads as the default and stays as the user wrote it.
  if (!IniReadString(section, key).empty()) return Ini().ReadInteger(section, key, def);
  IniWriteInteger(section, key, def);
  return def;
}

}  // namespace vt::framework
