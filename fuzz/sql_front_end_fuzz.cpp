// libFuzzer target for both dialects' tokenizer, parser, type pass, generator and native functions: the
// first byte picks the dialect, the rest is the statement, run on an in-memory embedded database with a
// few small tables; every change is rolled back so each input starts from the same database. Each value of
// the first rows is turned into text. Built with
// VT_FUZZ_DIALECT_ACCESS defined (1 or 0), the whole input is a statement of that one dialect.
//
//   cmake -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVT_FUZZ=ON \
//         -DVT_BUILD_UI=OFF -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF
//   cmake --build build-fuzz --target sql_front_end_fuzz
//   build-fuzz/bin/sql_front_end_fuzz -max_total_time=300

#include <cstdint>
#include <memory>
#include <string>

#include "db/Error.h"
#include "db/engines/EmbeddedSession.h"
#include "db/sql/Dialect.h"

using namespace vt::db;

namespace {

struct Engine {
  std::shared_ptr<engines::EmbeddedDb> db;
  std::unique_ptr<engines::EmbeddedSession> session;
};

Engine Make(const sql::Dialect& dialect, const char* engine) {
  Engine e;
  e.db = std::make_shared<engines::EmbeddedDb>(":memory:", true, dialect, nullptr);
  engines::SqliteCatalog::Initialise(e.db->db, engine);
  sql::RegisterNativeFunctions(e.db->db.handle(), &e.db->native);
  e.session = std::make_unique<engines::EmbeddedSession>(e.db, dialect, nullptr);
  e.session->SetCommandTimeout(1);
  bool access = dialect.IsAccess();
  e.session->Execute(
      access
          ? "CREATE TABLE [T]([ID] Counter PRIMARY KEY, [s] Text(20), [d] DateTime Default now(), [b] YesNo)"
          : "CREATE TABLE [T]([ID] int IDENTITY PRIMARY KEY, [s] nvarchar(20), [d] datetime DEFAULT "
            "getdate(), [b] bit)");
  e.session->Execute(access ? "CREATE TABLE [客户]([编号] Long, [名称] Memo, [金额] Currency)"
                            : "CREATE TABLE [客户]([编号] int, [名称] ntext, [金额] money)");
  e.session->Execute(access ? "ALTER TABLE [T] ADD [n] Double, [m] Currency"
                            : "ALTER TABLE [T] ADD [n] float, [m] money");
  e.session->Execute(access ? "CREATE TABLE [u]([ID] Long, [s] Text(20), [n] Double, [p] Decimal(20,6))"
                            : "CREATE TABLE [u]([ID] int, [s] nvarchar(20), [n] float, [p] decimal(20,6))");
  if (!access)
    e.session->Execute(
        "CREATE FUNCTION [dbo].[VT_TOPY_SHORT](@str nvarchar(4000)) returns nvarchar(4000) as begin return "
        "@str end");
  e.session->Execute("insert into [T]([s], [b], [n], [m]) values ('a', 1, 2.5, 3.25)");
  e.session->Execute("insert into [T]([s]) values (NULL)");
  e.session->Execute("insert into [u]([ID], [s], [n], [p]) values (1, 'x', -1.5, 12345678901234.123456)");
  e.session->Execute("insert into [客户] values (1, 'x', 2.5)");
  return e;
}

void Run(Engine& e, const std::string& text) {
  e.db->db.Exec("BEGIN");
  try {
    auto cursor = e.session->Open(text);
    std::vector<Variant> row;
    std::size_t printed = 0;
    for (int i = 0; i < 100 && cursor->Next(row); ++i) {
      // Every value is printed as veltrane sql prints it, so a value that cannot be shown is found too.
      for (const Variant& v : row)
        if (!v.IsNull()) printed += v.AsText().size();
    }
    (void)printed;
  } catch (const DbError&) {
    try {
      e.session->Execute(text);
    } catch (const DbError&) {
    }
  }
  e.db->db.Exec("ROLLBACK");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef VT_FUZZ_DIALECT_ACCESS
  static Engine e = VT_FUZZ_DIALECT_ACCESS ? Make(sql::AccessDialect(), "access")
                                           : Make(sql::SqlServerDialect(), "sqlserver");
  Run(e, std::string(reinterpret_cast<const char*>(data), size));
#else
  static Engine access = Make(sql::AccessDialect(), "access");
  static Engine tsql = Make(sql::SqlServerDialect(), "sqlserver");
  if (size == 0) return 0;
  Run((data[0] & 1) ? tsql : access, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
#endif
  return 0;
}
