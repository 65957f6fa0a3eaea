#pragma once
// Writes a new Jet 4 database file (.mdb of Access 2000-2003) from nothing: header page, the Jet system
// catalog, table definitions, data and long-value pages, usage maps and primary key indexes. It makes new
// files only; it never opens or changes an existing one.
//
// Tables are written one after the other: BeginTable, AddRow for every row, EndTable. Rows are streamed to
// the file as pages fill, so memory stays small however many rows a table has (only the primary key's
// entries are kept until the table ends). Finish writes the catalog and the header and flushes the file to
// disk; a file whose writer did not finish is not a database.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Variant.h"
#include "db/engines/jet/Values.h"

namespace vt::db::engines::jet {

struct ColumnDef {
  std::string name;
  ColumnType type = kText;  // one of the types Jet 4 has: not the ACE types (complex, 64-bit, extended date)
  int size = 255;           // Text: characters (1-255); Binary: bytes (1-255); ignored for the others
  bool autoNumber = false;  // Long only
  int precision = 18;       // Numeric
  int scale = 0;            // Numeric
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  int primaryKey = -1;  // index of a Long column that is the table's primary key, -1 for none
};

// A value the format cannot hold (text longer than its column, a date outside the years 100-9999, a row
// larger than a page …); the row was not written. The message is for the operator.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The day serial range Jet keeps dates in: 100-01-01 up to the end of 9999-12-31.
inline constexpr double kFirstJetDate = -657434.0;
inline constexpr double kEndJetDate = 2958466.0;

class Jet4Writer {
 public:
  // Creates path (which must not exist) with mode 0600. created: the creation time as a day serial, kept in
  // the header and on every catalog row. Raises std::runtime_error when the file cannot be made.
  Jet4Writer(const std::string& path, double created);
  ~Jet4Writer();
  Jet4Writer(const Jet4Writer&) = delete;
  Jet4Writer& operator=(const Jet4Writer&) = delete;

  // Starts a table; raises std::invalid_argument for a definition Jet 4 cannot hold (a name longer than
  // 64 characters, a duplicate column, a key that is not a Long column, …).
  void BeginTable(const TableDef& table);
  // One row, a value per column (NULL for none; an autonumber column must have a value). Raises ValueError
  // when a value does not fit; then nothing of the row was written.
  void AddRow(const std::vector<Variant>& values);
  void EndTable();
  // Writes the catalog and the header and syncs the file. Nothing may be added afterwards.
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::db::engines::jet
