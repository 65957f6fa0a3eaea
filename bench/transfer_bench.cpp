// transfer_bench: a table of mixed types converted from the embedded Access engine to the embedded SQL Server
// engine by TransferDatabase, against the same rows copied by SQLite itself (INSERT … SELECT between two
// attached files), in one run. Then the same measured for the reverse direction (SQL Server → Access) and for
// the ODBC target path (Debian's SQLite ODBC driver, with the calls the transfer makes) and for a real Jet 4
// target (the reverse transfer with its rows going straight into the .mdb while its work database takes the
// design, then the file finished: indexes, catalog, sync, rename), each on its own line. Last line: ratio=<ours ÷ SQLite's rows per second, Access → SQL Server> peak_rss_mb=<N>.
//
//   transfer_bench [ROWS] [--forward-only]     (200000 rows by default; --forward-only stops after the
//   Access → SQL Server transfer, to profile it alone)

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/EngineSettings.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "db/engines/MdbFile.h"
#include "platform/EventPump.h"
#include "tool/ConnectionStrings.h"
#include "tool/Jet4Target.h"
#include "tool/Transfer.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor seconds of this process so far: on a busy machine they show what a step costs when the wall
// clock mostly shows the wait for a processor.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::int64_t Count(vt::db::Connection& c, const std::string& table) {
  vt::db::Query q(c);
  q.SetSql("select * from [" + table + "]");
  q.Open();
  return q.RecordCount();
}

// Seed rows, then doubling with the values changed each round, then the rest to reach `rows` exactly.
void Fill(vt::db::Connection& access, std::int64_t rows) {
  access.Execute(
      "CREATE TABLE [明细] ([ID] Counter PRIMARY KEY, [名称] Text(50), [数量] Long, [金额] Currency, [比率] Double, "
      "[日期] DateTime, [标志] YesNo, [备注] Memo, [AddDateTime] DateTime, [AddOperator] Text(20))");
  const char* names[] = {"办公用品", "差旅费", "设备维修", "客户招待", "培训费", "通讯费", "房租", "水电费"};
  for (int i = 0; i < 8; ++i)
    access.Execute(std::string("INSERT INTO [明细] ([名称], [数量], [金额], [比率], [日期], [标志], [备注], "
                               "[AddDateTime], [AddOperator]) VALUES ('") +
                   names[i] + "', " + std::to_string(i * 3 + 1) + ", " + std::to_string(100 + i * 37) + ".25, " +
                   std::to_string(0.125 * i) + ", #2024-0" + std::to_string(i + 1) + "-1" + std::to_string(i) +
                   " 08:30:00#, " + (i % 2 ? "True" : "False") + ", '第" + std::to_string(i) +
                   "条的备注,写得长一些以便像真的备注。', #2024-01-01#, '管理员')");
  const std::string copy =
      " [名称], [数量] + [ID], [金额] + 1, [比率] + 0.5, [日期] + 1, NOT [标志], [备注], [AddDateTime], [AddOperator] "
      "FROM [明细]";
  const std::string into =
      "INSERT INTO [明细] ([名称], [数量], [金额], [比率], [日期], [标志], [备注], [AddDateTime], [AddOperator]) SELECT";
  std::int64_t have = 8;
  while (have < rows) {
    const std::int64_t add = std::min(have, rows - have);
    access.Execute(into + (add < have ? " TOP " + std::to_string(add) : std::string()) + copy);
    have += add;
  }
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The same rows copied by SQLite: the source file attached to a new plain SQLite file.
double SqliteCopy(const std::string& sourceFile, const std::string& plainFile, std::int64_t& copied, double& cpuSeconds) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(plainFile.c_str(), &db), db, "open");
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> hold(db, sqlite3_close);
  auto exec = [db](const std::string& sql) { Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str()); };
  exec("ATTACH DATABASE '" + sourceFile + "' AS src");
  exec("CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, 名称 TEXT, 数量 INTEGER, 金额 INTEGER, 比率 REAL, "
       "日期 REAL, 标志 INTEGER, 备注 TEXT, AddDateTime REAL, AddOperator TEXT)");
  auto start = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  exec("INSERT INTO t (名称, 数量, 金额, 比率, 日期, 标志, 备注, AddDateTime, AddOperator) "
       "SELECT 名称, 数量, 金额, 比率, 日期, 标志, 备注, AddDateTime, AddOperator FROM src.\"明细\"");
  const double seconds = Seconds(start);
  cpuSeconds = CpuSeconds() - cpu;
  copied = sqlite3_changes64(db);
  return seconds;
}

const char* kSqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The ODBC target path: the rows through the ODBC driver into a plain SQLite file, with the calls the
// transfer makes (Append, SetValue, Queue, WriteQueued; a transaction per batch). The transfer's own
// target query ("select Top 1 …") is T-SQL, which the SQLite driver does not speak, so the loop runs here.
double OdbcCopy(vt::db::Connection& source, const std::string& file, std::int64_t& copied) {
  vt::db::Connection target(std::make_shared<vt::db::EngineSettings>());
  target.SetConnectionString(std::string("Provider=MSDASQL;Driver=") + kSqliteOdbcDriver + ";Database=" + file);
  target.Execute(
      "CREATE TABLE [明细] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT, [名称] VARCHAR(255), [数量] DOUBLE, [金额] "
      "DECIMAL(19,4), [比率] DOUBLE, [日期] TIMESTAMP, [标志] BIT, [备注] TEXT, [AddDateTime] TIMESTAMP, "
      "[AddOperator] VARCHAR(255))");
  auto start = std::chrono::steady_clock::now();
  vt::db::Query from(source), to(target);
  from.SetSql("select * from [明细]");
  from.Open();
  to.SetSql("select * from [明细] where 1 = 0");
  to.Open();
  std::vector<std::pair<vt::db::Field*, vt::db::Field*>> pairs;
  for (std::size_t i = 0; i < from.FieldCount(); ++i) {
    vt::db::Field& f = from.FieldAt(i);
    vt::db::Field* t = to.FindField(f.Name());
    if (t && f.Kind() != vt::db::FieldKind::AutoInc && t->Kind() != vt::db::FieldKind::AutoInc) pairs.emplace_back(&f, t);
  }
  std::int64_t n = 0;
  auto write = [&to] {
    if (!to.WriteQueued().empty()) throw std::runtime_error("the ODBC target refused rows");
  };
  target.BeginTrans();
  for (; !from.Eof(); from.Next()) {
    to.Append();
    for (auto& [f, t] : pairs)
      if (!f->IsNull()) t->SetValue(f->Value());
    to.Queue();
    if (to.Queued() >= 256) write();
    if (++n % vt::tool::kBatchRows == 0) {
      write();
      target.CommitTrans();
      target.BeginTrans();
    }
  }
  write();
  target.CommitTrans();
  const double seconds = Seconds(start);
  vt::db::Query count(target);
  count.SetSql("select count(*) from [明细]");
  count.Open();
  copied = count.FieldAt(0).AsInteger();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 200000;
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("transfer-bench-" + std::to_string(rd()));
  fs::create_directories(dir / "servers");
  try {
    auto settings = std::make_shared<vt::db::EngineSettings>();
    settings->sqlServerRoot = (dir / "servers").string();
    vt::db::SetDefaultEngineSettings(settings);
    vt::db::engines::CreateSqlServer(settings->sqlServerRoot, "(local)");
    const std::string accessFile = (dir / "source.mdb").string();
    vt::db::engines::CreateAccessDatabase(accessFile, "");

    vt::tool::SqlServerLogin local;
    local.server = "(local)";
    vt::db::Connection access, sqlServer;
    access.SetConnectionString(vt::tool::AccessConnectionString(accessFile, ""));
    auto start = std::chrono::steady_clock::now();
    Fill(access, rows);
    std::cerr << "filled " << rows << " rows in " << Seconds(start) << " s, peak " << PeakRssKb() / 1024 << " MB\n";
    {
      vt::db::Connection master;
      master.SetConnectionString(vt::tool::TestConnectionString(local));
      master.Execute("CREATE DATABASE [Bench]");
    }
    sqlServer.SetConnectionString(vt::tool::WorkConnectionString(local, "Bench"));

    vt::platform::CountingEventPump events;
    vt::tool::TDataTransfer transfer(access, sqlServer, "Bench", {nullptr, &events, nullptr});
    start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    transfer.TransferDatabase(1);
    const double ours = Seconds(start), oursCpu = CpuSeconds() - cpu;
    std::cerr << "transferred in " << ours << " s (cpu " << oursCpu << " s), peak " << PeakRssKb() / 1024
              << " MB\n";
    if (argc > 2 && std::string(argv[2]) == "--forward-only") {
      fs::remove_all(dir);
      return 0;
    }
    const std::int64_t oursRows = Count(sqlServer, "明细");
    if (oursRows != rows || !transfer.Report().Clean())
      throw std::runtime_error("the transfer did not copy every row:\n" + vt::tool::ReportText(transfer.Report()));
    access.Close();
    sqlServer.Close();

    std::int64_t sqliteRows = 0;
    double theirsCpu = 0, theirsBackCpu = 0;
    const double theirs = SqliteCopy(accessFile, (dir / "plain.sqlite").string(), sqliteRows, theirsCpu);
    if (sqliteRows != rows) throw std::runtime_error("SQLite copied " + std::to_string(sqliteRows) + " rows");

    // Back the other way, into a new Access file, against SQLite copying out of the SQL Server file.
    const std::string backFile = (dir / "back.mdb").string();
    vt::db::engines::CreateAccessDatabase(backFile, "");
    vt::db::Connection back;
    back.SetConnectionString(vt::tool::AccessConnectionString(backFile, ""));
    vt::tool::TDataTransfer reverse(back, sqlServer, "Bench", {nullptr, &events, nullptr});
    start = std::chrono::steady_clock::now();
    cpu = CpuSeconds();
    reverse.TransferDatabase(2);
    const double oursBack = Seconds(start), oursBackCpu = CpuSeconds() - cpu;
    if (Count(back, "明细") != rows || !reverse.Report().Clean())
      throw std::runtime_error("the reverse transfer did not copy every row:\n" + vt::tool::ReportText(reverse.Report()));
    back.Close();
    sqlServer.Close();
    std::cerr << "reverse transferred, peak " << PeakRssKb() / 1024 << " MB\n";
    const double theirsBack =
        SqliteCopy((dir / "servers" / "(local)" / "Bench.sqlite").string(), (dir / "plain-back.sqlite").string(), sqliteRows,
                   theirsBackCpu);

    // The same reverse run into a real Jet 4 file: the transfer (its rows into the file), then the file
    // finished and renamed over the target ("written out").
    const std::string jet4File = (dir / "back-jet4.mdb").string();
    double jet4 = 0, jet4Cpu = 0, jet4Export = 0;
    {
      vt::tool::Jet4Target target(jet4File);
      vt::db::Connection work;
      work.SetConnectionString(vt::tool::AccessConnectionString(target.WorkDatabase(), ""));
      vt::tool::TDataTransfer toJet4(work, sqlServer, "Bench", {nullptr, &events, nullptr});
      start = std::chrono::steady_clock::now();
      cpu = CpuSeconds();
      toJet4.TransferDatabase(2);
      work.Close();
      vt::tool::TransferReport report = toJet4.Report();
      const auto exportStart = std::chrono::steady_clock::now();
      target.Commit(report);
      jet4Export = Seconds(exportStart);
      jet4 = Seconds(start);
      jet4Cpu = CpuSeconds() - cpu;
      sqlServer.Close();
      if (!report.Clean()) throw std::runtime_error("the Jet 4 run did not copy every row:\n" + vt::tool::ReportText(report));
    }
    if (vt::db::engines::MdbFile::Open(jet4File, "")->Read("明细")->RowCount() != rows)
      throw std::runtime_error("the Jet 4 file does not hold every row");
    std::cerr << "Jet 4 target written, peak " << PeakRssKb() / 1024 << " MB\n";

    std::int64_t odbcRows = 0;
    double odbc = 0;
    double odbcCpu = 0;
    if (fs::exists(kSqliteOdbcDriver)) {
      cpu = CpuSeconds();
      odbc = OdbcCopy(access, (dir / "odbc.sqlite").string(), odbcRows);
      odbcCpu = CpuSeconds() - cpu;
      access.Close();
      std::cerr << "ODBC path done, peak " << PeakRssKb() / 1024 << " MB\n";
      if (odbcRows != rows) throw std::runtime_error("the ODBC path copied " + std::to_string(odbcRows) + " rows");
    }

    const double oursRate = rows / ours, theirRate = rows / theirs;
    std::printf("rows=%lld\n", static_cast<long long>(rows));
    std::printf("transfer_database: %.3f s (cpu %.3f s), %.0f rows/s\n", ours, oursCpu, oursRate);
    std::printf("sqlite_insert_select: %.3f s (cpu %.3f s), %.0f rows/s\n", theirs, theirsCpu, theirRate);
    std::printf("reverse_transfer_database: %.3f s (cpu %.3f s), %.0f rows/s\n", oursBack, oursBackCpu, rows / oursBack);
    std::printf("reverse_sqlite_insert_select: %.3f s (cpu %.3f s), %.0f rows/s\n", theirsBack, theirsBackCpu,
                rows / theirsBack);
    std::printf("reverse_ratio=%.4f\n", theirsBack / oursBack);
    std::printf("jet4_target: %.3f s (cpu %.3f s; the file written out in %.3f s), %.0f rows/s\n", jet4, jet4Cpu,
                jet4Export, rows / jet4);
    std::printf("jet4_ratio=%.4f\n", theirsBack / jet4);
    if (odbc > 0) {
      std::printf("odbc_target: %.3f s (cpu %.3f s), %.0f rows/s\n", odbc, odbcCpu, rows / odbc);
      std::printf("odbc_ratio=%.4f\n", theirs / odbc);
    } else {
      std::printf("odbc_ratio=skipped (%s is not installed)\n", kSqliteOdbcDriver);
    }
    std::printf("ratio=%.4f peak_rss_mb=%ld\n", oursRate / theirRate, (PeakRssKb() + 512) / 1024);
  } catch (const std::exception& e) {
    std::cerr << "transfer_bench: " << e.what() << "\n";
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
