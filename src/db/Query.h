#pragma once
// A query over one connection: rows streamed forward with First() to start again, fields by position and
// name, appending and editing rows, client-side Sort and Filter.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"

namespace vt::db {

class Query;

class Field {
 public:
  const std::string& Name() const { return info_.name; }
  FieldKind Kind() const { return info_.kind; }
  // "TIntegerField" …
  const char* KindName() const { return FieldKindName(info_.kind); }
  int Size() const { return info_.size; }
  // Whether the column takes NULL.
  bool Nullable() const { return info_.nullable; }
  // All the column tells: also a decimal's precision and scale, and whether it is a complex column.
  const ColumnInfo& Info() const { return info_; }

  bool IsNull() const;
  const Variant& Value() const;
  // Typed reads; NULL reads as 0, false, empty text, as the Windows fields do.
  std::string AsString() const;
  std::int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  DateTime AsDateTime() const;

  // Only while the query is appending or editing. Converts to the column's type; a value that cannot be
  // converted raises ConversionError and leaves the field as it was.
  void SetValue(const Variant& value);
  void Clear() { SetValue(Variant()); }

 private:
  friend class Query;
  Field(Query* owner, std::size_t index, ColumnInfo info) : owner_(owner), index_(index), info_(std::move(info)) {}
  Query* owner_;
  std::size_t index_;
  ColumnInfo info_;
};

class Query {
 public:
  enum class State { Closed, Browse, Insert, Edit };

  explicit Query(Connection& connection);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  void SetSql(std::string sql) { sql_ = std::move(sql); }
  const std::string& Sql() const { return sql_; }

  // Runs the statement and stands on the first row; raises DbError.
  void Open();
  void Close();
  bool Active() const { return state_ != State::Closed; }
  State state() const { return state_; }

  bool Eof() const { return eof_; }
  void Next();
  // Back to the first row (runs the statement again unless the rows are held for Sort).
  void First();
  // Rows of the result (after Filter when filtered), known right after Open.
  std::int64_t RecordCount() const;

  std::size_t FieldCount() const { return fields_.size(); }
  Field& FieldAt(std::size_t i) { return fields_.at(i); }
  // By name without regard to case; raises DbError when there is none.
  Field& FieldByName(const std::string& name);
  // nullptr when there is none.
  Field* FindField(const std::string& name);

  // A new, empty row to fill; Post stores it, Cancel discards it.
  void Append();
  // Changes the current row; Post stores the changes.
  void Edit();
  // Raises DbError when the engine refuses the row; the row stays pending so that Cancel can discard it.
  void Post();
  void Cancel();
  // Appending many rows: Queue ends an Append like Post but keeps the row back; WriteQueued appends the
  // rows kept, in their order (several per statement where the engine can), and returns those the engine
  // refused by their place among them, each refused alone. Rows kept are not read back and the current
  // row stays as it was; a TransactionLost raises with every kept row dropped, and so does Close.
  void Queue();
  std::size_t Queued() const;
  std::vector<RefusedRow> WriteQueued();

  // "[显示序号] ASC", "[行位] ASC, [列位] DESC": rows ordered on the client, stable; text without regard
  // to case, NULL first. Empty text restores the statement's order. Rows already held for a sort or filter
  // are ordered again where they are; a query streaming its rows runs its statement again to hold them.
  void SetSort(const std::string& sort);
  const std::string& Sort() const { return sort_; }
  // ADO filter text: "[名称] = 'x' AND [数量] > 3", "名称 LIKE 'a*'", OR, parentheses, IS NULL. Applies while
  // Filtered is true; raises DbError on text it cannot read.
  void SetFilter(const std::string& filter);
  const std::string& Filter() const { return filter_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }

 private:
  friend class Field;
  struct Impl;
  void Load();
  void Fetch();
  void CheckBrowse(const char* what) const;
  void StartChange(State state);
  RowAppender& Appender();
  Connection& connection_;
  std::string sql_;
  std::string sort_;
  std::string filter_;
  bool filtered_ = false;
  State state_ = State::Closed;
  bool eof_ = true;
  std::vector<Field> fields_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::db
