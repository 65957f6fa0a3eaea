#include "tool/Migrello.h"

#include <exception>
#include <filesystem>

#include "db/Error.h"
#include "db/engines/MdbFile.h"
#include "framework/Veltrane.h"
#include "platform/Dialogs.h"
#include "text/Encoding.h"
#include "tool/Schema.h"

namespace vt::tool {

using framework::TVeltrane;

using text::Trim;

// ---- MemoryMigrelloView ----

std::string MemoryMigrelloView::Text(const std::string& control) const {
  for (const auto& [k, v] : texts_)
    if (k == control) return v;
  return {};
}

void MemoryMigrelloView::SetText(const std::string& control, const std::string& text) {
  for (auto& [k, v] : texts_)
    if (k == control) {
      v = text;
      return;
    }
  texts_.emplace_back(control, text);
}

bool MemoryMigrelloView::Checked(const std::string& radio) const {
  for (const auto& [k, v] : checked_)
    if (k == radio) return v;
  return false;
}

void MemoryMigrelloView::SetChecked(const std::string& radio, bool on) {
  for (auto& [k, v] : checked_)
    if (k == radio) {
      v = on;
      return;
    }
  checked_.emplace_back(radio, on);
}

// ---- TMigrelloController ----

// Marks a handler as running for its whole length, also when it raises.
class TMigrelloController::BusyScope {
 public:
  explicit BusyScope(TMigrelloController& c) : c_(c) {
    c_.busy_ = true;
    c_.view_.SetBusy(true);
  }
  ~BusyScope() {
    c_.busy_ = false;
    c_.view_.SetBusy(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TMigrelloController& c_;
};

namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

TMigrelloController::TMigrelloController(MigrelloView& view, MigrelloPorts ports) : view_(view), ports_(ports) {}

TMigrelloController::~TMigrelloController() = default;

void TMigrelloController::LoadProgramList(const std::string& exeDir) {
  programNames_.clear();
  sqlDatabaseNames_.clear();
  std::string dir = exeDir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  IniIo1.SetIniFilePath(dir + "param/Migrello.ini");
  const int count = IniIo1.ReadInteger("SOFTWARELIST", "LISTNUM");
  const int selected = IniIo1.ReadInteger("SOFTWARELIST", "LISTINDEX");
  AccessPassword = IniIo1.ReadString("DATABASE", "ACCESSPWD");
  unicodeText_ = IniIo1.ReadInteger("Options", "UnicodeText") == 1;
  fullSchema_ = IniIo1.ReadInteger("Options", "FullSchema") == 1;
  if (auto format = ParseAccessFormat(IniIo1.ReadString("Options", "AccessFormat"))) accessFormat_ = *format;
  for (int n = 1; n <= count; ++n) {
    const std::string name = Trim(IniIo1.ReadString("SOFTWARELIST", "SOFTNAME" + std::to_string(n)));
    view_.AddProgram(name);
    if (n == selected) view_.SetCurrentProgram(n - 1);
    programNames_.push_back(name);
    sqlDatabaseNames_.push_back(Trim(IniIo1.ReadString("SOFTWARELIST", "SQLDATANAME" + std::to_string(n))));
  }
}

void TMigrelloController::SetPrograms(const std::vector<std::string>& names, const std::vector<std::string>& databases,
                                      int current) {
  programNames_.clear();
  sqlDatabaseNames_.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    view_.AddProgram(Trim(names[i]));
    programNames_.push_back(Trim(names[i]));
    sqlDatabaseNames_.push_back(i < databases.size() ? Trim(databases[i]) : std::string());
  }
  view_.SetCurrentProgram(current);
}

SqlServerLogin TMigrelloController::Login(int direction) const {
  const std::string p = direction == 1 ? "1" : "2";
  SqlServerLogin login;
  login.integrated = view_.Checked("R" + p + "_01");
  login.server = view_.Text("CB" + p);
  login.user = view_.Text("E" + p + "_01");
  login.password = view_.Text("E" + p + "_02");
  return login;
}

bool TMigrelloController::TestSqlServerConnection(int direction) { return tool::TestSqlServerConnection(Login(direction)); }

void TMigrelloController::Show(const Outcome& o) {
  if (!o.ran || o.message.empty()) return;
  if (o.ok)
    ports_.dialogs->Information(o.message);
  else  // the engine's own message under the fixed one, so that the operator sees the cause
    ports_.dialogs->Error(o.detail.empty() ? o.message : o.message + "\n" + o.detail);
  if (!o.focus.empty()) view_.FocusSelectAll(o.focus);
}

void TMigrelloController::Fail(const std::string& message, const std::string& focus) {
  ports_.dialogs->Error(message);
  view_.FocusSelectAll(focus);
}

void TMigrelloController::ChooseAccessFile(const std::string& edit) {
  if (busy_) return;
  auto file = ports_.dialogs->OpenFile(kOpenTitle, kOpenFilter, view_.Text(edit));
  if (file) view_.SetText(edit, Trim(*file));
}

std::optional<std::string> TMigrelloController::ChosenDatabase(Outcome& refusal) {
  const int i = view_.CurrentProgram();
  const bool chosen = i >= 0 && static_cast<std::size_t>(i) < sqlDatabaseNames_.size();
  const std::string name = chosen ? Trim(sqlDatabaseNames_[static_cast<std::size_t>(i)]) : std::string();
  if (!name.empty()) return name;
  refusal = {false, false, chosen ? kNoDatabase : kNoProgram, {}, "ComboBox1"};
  Fail(refusal.message, refusal.focus);
  return std::nullopt;
}

Outcome TMigrelloController::RunTest(int direction) {
  if (busy_) return {};
  BusyScope busy(*this);
  bool ok = false;
  try {
    ok = TestSqlServerConnection(direction);
  } catch (const std::exception&) {
    ok = false;
  }
  return {true, ok, ok ? kTestOk : kTestFailed, {}, {}};
}

namespace {

// A run's claims on its databases across programs: a transfer shares its source and target with other
// transfers, formatting holds its target alone, so that a format never empties a table a transfer is
// filling or reading. Released when the run ends; the connections stay open after it.
class RunClaims {
 public:
  RunClaims() = default;
  RunClaims(const RunClaims&) = delete;
  RunClaims& operator=(const RunClaims&) = delete;
  ~RunClaims() {
    for (db::Connection* c : held_) {
      try {
        c->ReleaseRun();
      } catch (const std::exception&) {
        // Closing the connection releases it as well.
      }
    }
  }
  void Claim(db::Connection& connection, db::RunClaim claim) {
    connection.ClaimRun(claim);
    held_.push_back(&connection);
  }

 private:
  std::vector<db::Connection*> held_;
};

}  // namespace

Outcome TMigrelloController::RunTransfer(int direction) {
  if (busy_) return {};
  BusyScope busy(*this);
  Outcome refusal;
  const auto database = ChosenDatabase(refusal);
  if (!database) return refusal;
  if (direction == 2 && accessFormat_ == AccessFormat::Jet4) return RunJet4Transfer(*database);
  const std::string edit = direction == 1 ? "Edit1" : "Edit2";
  const std::string combo = direction == 1 ? "CB1" : "CB2";

  auto checkPath = [&] {
    if (Trim(view_.Text(edit)).empty()) Fail(kAccessPathEmpty, edit);
    if (!FileExists(view_.Text(edit))) Fail(kAccessPathWrong, edit);
  };
  auto checkServer = [&] {
    if (!TestSqlServerConnection(direction)) Fail(kServerUnreachable, combo);
  };
  if (direction == 1) {
    checkPath();
    checkServer();
  } else {
    checkServer();
    checkPath();
  }

  OpenConnections(direction, view_.Text(edit), AccessPassword, *database);

  TDataTransfer transfer(AccessCon, SqlServerCon, *database, {ports_.progress, ports_.events, ports_.dialogs});
  transfer.SetUnicodeText(unicodeText_);
  transfer.SetFullSchema(fullSchema_);
  Outcome outcome{true, true, kImportDone, {}, {}};
  RunClaims claims;
  try {
    claims.Claim(AccessCon, db::RunClaim::Shared);
    claims.Claim(SqlServerCon, db::RunClaim::Shared);
    transfer.TransferDatabase(direction);
  } catch (const std::exception& e) {
    outcome = {true, false, kImportFailed, e.what(), {}};
  }
  lastReport_ = transfer.Report();
  lastReport_.runError = outcome.detail;
  view_.ShowReport(lastReport_);
  return outcome;
}

void TMigrelloController::OpenConnections(int direction, const std::string& accessFile, const std::string& password,
                                          const std::string& database) {
  const std::string edit = direction == 1 ? "Edit1" : "Edit2";
  AccessCon.Close();
  try {
    AccessCon.SetConnectionString(AccessConnectionString(accessFile, password));
    AccessCon.Open();
  } catch (const std::exception&) {
    Fail(kAccessConnectFailed, edit);
  }
  SqlServerCon.Close();
  try {
    SqlServerCon.SetConnectionString(WorkConnectionString(Login(direction), database));
    SqlServerCon.Open();
  } catch (const std::exception&) {
    Fail(kServerConnectFailed, direction == 1 ? "CB1" : "CB2");
  }
}

Outcome TMigrelloController::RunJet4Transfer(const std::string& database) {
  // The embedded run's checks, except that a target file that does not exist yet is written anew.
  if (!TestSqlServerConnection(2)) Fail(kServerUnreachable, "CB2");
  const std::string target = Trim(view_.Text("Edit2"));
  if (target.empty()) {
    Fail(kAccessPathEmpty, "Edit2");
    return {false, false, kAccessPathEmpty, {}, "Edit2"};
  }
  if (auto why = Jet4TargetRefusal(target)) {
    Fail(*why, "Edit2");
    return {false, false, *why, {}, "Edit2"};
  }
  std::unique_ptr<Jet4Target> work;
  try {
    work = std::make_unique<Jet4Target>(target);
  } catch (const std::exception& e) {
    return {true, false, kImportFailed, e.what(), "Edit2"};
  }
  OpenConnections(2, work->WorkDatabase(), {}, database);

  TDataTransfer transfer(AccessCon, SqlServerCon, database, {ports_.progress, ports_.events, ports_.dialogs});
  transfer.SetFullSchema(fullSchema_);
  Outcome outcome{true, true, kImportDone, {}, {}};
  {
    RunClaims claims;
    try {
      claims.Claim(SqlServerCon, db::RunClaim::Shared);
      transfer.TransferDatabase(2);
    } catch (const std::exception& e) {
      outcome = {true, false, kImportFailed, e.what(), {}};
    }
  }
  lastReport_ = transfer.Report();
  AccessCon.Close();  // the work database goes with the folder
  if (outcome.ok) {
    try {
      work->Commit(lastReport_);
    } catch (const std::exception& e) {
      outcome = {true, false, kImportFailed, std::string("没有写成 Jet 4 文件: ") + e.what(), {}};
    }
  }
  lastReport_.runError = outcome.detail;
  view_.ShowReport(lastReport_);
  return outcome;
}

Outcome TMigrelloController::RunFormatJet4() {
  if (!TestSqlServerConnection(2)) Fail(kServerUnreachable, "CB2");
  const std::string target = Trim(view_.Text("Edit2"));
  if (target.empty()) {
    Fail(kAccessPathEmpty, "Edit2");
    return {false, false, kAccessPathEmpty, {}, "Edit2"};
  }
  // Only a Jet 4 file (with or without tables) is replaced: any other file at that path is kept.
  const auto format = db::engines::SniffDatabaseFile(target);
  if (format != db::engines::FileFormat::Missing && format != db::engines::FileFormat::Jet4) {
    Fail(kJet4TargetNotJet4, "Edit2");
    return {false, false, kJet4TargetNotJet4, {}, "Edit2"};
  }
  AccessCon.Close();
  try {
    FormatJet4Target(target);
    return {true, true, kFormatDone, {}, {}};
  } catch (const std::exception& e) {
    return {true, false, kAccessConnectFailed, e.what(), "Edit2"};
  }
}

Outcome TMigrelloController::RunFormatSqlServer() {
  if (busy_) return {};
  BusyScope busy(*this);
  Outcome refusal;
  const auto database = ChosenDatabase(refusal);
  if (!database) return refusal;
  if (!ports_.dialogs->Confirm(kFormatConfirm)) return {};
  if (!TestSqlServerConnection(1)) Fail(kServerUnreachable, "CB1");

  const SqlServerLogin login = Login(1);
  SqlServerCon.Close();
  RunClaims claims;
  try {
    SqlServerCon.SetConnectionString(WorkConnectionString(login, *database));
    SqlServerCon.Open();
    claims.Claim(SqlServerCon, db::RunClaim::Exclusive);
    for (const auto& t : SqlServerCon.TableNames())
      SqlServerCon.Execute("delete from " + TVeltrane::BracketName(Trim(t)));
    return {true, true, kFormatDone, {}, {}};
  } catch (const db::DatabaseInUse& e) {
    return {true, false, kFormatInUse, e.what(), "CB1"};
  } catch (const std::exception& first) {
    // The program's database cannot be opened (or emptied): create it on the server instead.
    try {
      SqlServerCon.SetConnectionString(TestConnectionString(login));
      SqlServerCon.Open();
      SqlServerCon.Execute("CREATE DATABASE " + TVeltrane::BracketName(*database));
      return {true, true, kFormatDone, {}, {}};
    } catch (const std::exception& second) {
      return {true, false, kServerConnectFailed, std::string(first.what()) + "; " + second.what(), "CB1"};
    }
  }
}

Outcome TMigrelloController::RunFormatAccess() {
  if (busy_) return {};
  BusyScope busy(*this);
  // The Access file is all this format needs: no program has to be chosen.
  if (!ports_.dialogs->Confirm(kFormatConfirm)) return {};
  if (accessFormat_ == AccessFormat::Jet4) return RunFormatJet4();
  if (!TestSqlServerConnection(2)) Fail(kServerUnreachable, "CB2");
  if (Trim(view_.Text("Edit2")).empty()) Fail(kAccessPathEmpty, "Edit2");
  if (!FileExists(view_.Text("Edit2"))) Fail(kAccessPathWrong, "Edit2");

  AccessCon.Close();
  RunClaims claims;
  try {
    AccessCon.SetConnectionString(AccessConnectionString(view_.Text("Edit2"), AccessPassword));
    AccessCon.Open();
    claims.Claim(AccessCon, db::RunClaim::Exclusive);
    for (const auto& t : AccessCon.TableNames())
      AccessCon.Execute("delete from " + TVeltrane::BracketName(Trim(t)));
    return {true, true, kFormatDone, {}, {}};
  } catch (const db::DatabaseInUse& e) {
    return {true, false, kFormatInUse, e.what(), "Edit2"};
  } catch (const std::exception& e) {
    return {true, false, kAccessConnectFailed, e.what(), "Edit2"};
  }
}

}  // namespace vt::tool
