#include "db/engines/SqliteCursor.h"

#include <cmath>

#include "db/sql/ColumnTypes.h"
#include "db/sql/SqliteValues.h"

namespace vt::db::engines {

namespace {

// FromStorage(ColumnValue(…)) straight from the column for what each kind stores, and without a new
// string for each text read.
void ReadColumn(sqlite3_stmt* st, int i, FieldKind kind, Variant& into) {
  const sql::ValueType type = sql::ValueTypeOf(kind);
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
      into = Variant();
      return;
    case SQLITE_INTEGER:
      if (type == sql::ValueType::Int) return void(into = Variant(std::int64_t{sqlite3_column_int64(st, i)}));
      if (type == sql::ValueType::Bool) return void(into = Variant(sqlite3_column_int64(st, i) != 0));
      if (type == sql::ValueType::Currency) return void(into = Variant(Currency{sqlite3_column_int64(st, i)}));
      break;
    case SQLITE_FLOAT:
      // An infinity (an overflowed computation) is left to FromStorage, which refuses it.
      if (type == sql::ValueType::Float && std::isfinite(sqlite3_column_double(st, i)))
        return void(into = Variant(sqlite3_column_double(st, i)));
      if (type == sql::ValueType::DateTime && sqlite3_column_double(st, i) >= -657434.0 &&
          sqlite3_column_double(st, i) < 2958466.0)  // outside years 100 to 9999 FromStorage refuses it
        return void(into = Variant(DateTime{sqlite3_column_double(st, i)}));
      break;
    case SQLITE_TEXT:
      if (type == sql::ValueType::Text) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        into.SetText(text, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
        return;
      }
      break;
    default:
      break;
  }
  into = sql::FromStorage(sql::ColumnValue(st, i), kind);
}

Decimal DecimalOf(Currency m, int precision, int scale) {
  Decimal d;
  d.unscaled = m.scaled;
  for (int s = scale; s < 4; ++s) d.unscaled /= 10;
  d.precision = precision;
  d.scale = scale;
  return d;
}

}  // namespace

SqliteCursor::SqliteCursor(std::shared_ptr<SqliteDb> db, sql::CompiledSelect compiled, int timeout)
    : db_(std::move(db)), c_(std::move(compiled)), timeout_(timeout) {
  db_->Arm(timeout_);
  try {
    Stmt count(*db_, "SELECT COUNT(*) FROM (" + c_.sql + ")");
    int rc = sqlite3_step(count.get());
    if (rc != SQLITE_ROW) db_->Fail(rc);
    count_ = sqlite3_column_int64(count.get(), 0);
    stmt_ = Stmt(*db_, c_.sql);
  } catch (...) {
    db_->Disarm();
    throw;
  }
  db_->Disarm();
}

bool SqliteCursor::Next(std::vector<Variant>& row) {
  if (done_) return false;
  int rc = SQLITE_ROW;
  if (ahead_ != SQLITE_OK) {
    rc = ahead_;
    ahead_ = SQLITE_OK;
  } else {
    db_->Arm(timeout_);
    rc = sqlite3_step(stmt_.get());
    db_->Disarm();
  }
  if (rc != SQLITE_ROW) {
    done_ = true;
    if (rc != SQLITE_DONE) db_->Fail(rc);
    return false;
  }
  row.resize(c_.columns.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const ColumnInfo& c = c_.columns[i];
    ReadColumn(stmt_.get(), static_cast<int>(i), c.kind, row[i]);
    // A decimal column (of a real Access file) kept as money where money holds it exactly: its decimal again.
    if (c.precision > 0 && sql::DecimalFitsMoney(c.precision, c.scale))
      if (const Currency* m = row[i].get<Currency>()) row[i] = Variant(DecimalOf(*m, c.precision, c.scale));
  }
  if (c_.rowid) rowid_ = sqlite3_column_int64(stmt_.get(), static_cast<int>(row.size()));
  // Once the rows counted are read, the statement is run to its end: an unfinished statement keeps a read
  // snapshot, and a write on this connection from a snapshot another connection has since changed fails at
  // once instead of waiting for its turn. A row beyond the count (added meanwhile) waits for the next call.
  if (++returned_ >= count_) {
    db_->Arm(timeout_);
    ahead_ = sqlite3_step(stmt_.get());
    db_->Disarm();
    if (ahead_ == SQLITE_DONE) {
      done_ = true;
      sqlite3_reset(stmt_.get());
    }
  }
  return true;
}

std::vector<std::pair<std::string, Variant>> SqliteCursor::RowLocator() const {
  if (!c_.rowid) return {};
  return {{"rowid", Variant(rowid_)}};
}

}  // namespace vt::db::engines
