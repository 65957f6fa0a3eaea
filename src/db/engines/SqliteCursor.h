#pragma once
// The rows of one compiled SELECT read through SQLite, as both embedded engines return them.

#include <memory>

#include "db/Provider.h"
#include "db/engines/SqliteDb.h"
#include "db/sql/Compiler.h"

namespace vt::db::engines {

class SqliteCursor : public Cursor {
 public:
  // db keeps the connection (and whatever owns it) alive while the cursor lives; the count and every
  // step run under the command time-out in seconds.
  SqliteCursor(std::shared_ptr<SqliteDb> db, sql::CompiledSelect compiled, int timeout);

  const std::vector<ColumnInfo>& Columns() const override { return c_.columns; }
  std::int64_t RecordCount() override { return count_; }
  bool Next(std::vector<Variant>& row) override;
  // Offered even by a read-only engine, so that posting says why it cannot be done.
  std::string UpdatableTable() const override { return c_.updatableTable; }
  std::vector<std::pair<std::string, Variant>> RowLocator() const override;

 private:
  std::shared_ptr<SqliteDb> db_;
  sql::CompiledSelect c_;
  int timeout_;
  Stmt stmt_;
  std::int64_t count_ = 0;
  std::int64_t rowid_ = 0;
  std::int64_t returned_ = 0;
  int ahead_ = SQLITE_OK;  // the result of a step taken ahead, when not yet handed out
  bool done_ = false;
};

}  // namespace vt::db::engines
