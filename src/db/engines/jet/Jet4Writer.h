#pragma once
// Writes a new Jet 4 database file (.mdb of Access 2000-2003) from nothing: header page, the Jet system
// catalog, table definitions, data and long-value pages, usage maps, indexes and relationships. It makes new
// files only; it never opens or changes an existing one.
//
// Tables are written one after the other: BeginTable, AddRow for every row, EndTable. Rows are streamed to
// the file as pages fill, so memory stays small however many rows a table has. Indexes are built from the
// rows as written (read back from the file, one index at a time): those of the definition when the table
// ends, more with AddIndexes later. Relationships are added once their tables are written. Finish writes
// the catalog and the header and flushes the file to disk; a file whose writer did not finish is not a
// database.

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

struct IndexDef {
  std::string name;
  std::vector<int> columns;      // positions in the table's columns, 1 to 10 of them
  std::vector<bool> descending;  // per column; missing: ascending
  bool unique = false;
  bool primary = false;  // the table's primary key (unique; its columns may hold no NULL)
  // Kept only for the relationships the table's columns refer from (Jet indexes them): no index of its own
  // in the table's design.
  bool relationshipOnly = false;
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<IndexDef> indexes;
};

// A relationship with referential integrity: `table`'s columns refer to `refTable`'s, which a primary key or
// unique index of refTable covers; `table`'s columns must be an index of the table (relationshipOnly does).
struct RelationshipDef {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  std::string refTable;
  std::vector<std::string> refColumns;
  bool cascadeUpdate = false;
  bool cascadeDelete = false;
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
  // 64 characters, a duplicate column, an index over no or unknown columns, …).
  void BeginTable(const TableDef& table);
  // One row, a value per column (NULL for none; an autonumber column must have a value). Raises ValueError
  // when a value does not fit or the row's primary key is NULL or repeats one written before; then nothing
  // of the row was written.
  void AddRow(const std::vector<Variant>& values);
  // Writes the table's indexes. An index whose keys cannot be encoded exactly (a column type or a text whose
  // sort key is not known, a unique index whose values repeat under Jet's comparison) is left out: the
  // messages say which and why (for the operator, in Chinese).
  std::vector<std::string> EndTable();
  // More indexes of a table already ended, written as EndTable writes them (the same messages for those
  // left out). Raises std::invalid_argument for a definition Jet 4 cannot hold (a name the table has …).
  std::vector<std::string> AddIndexes(const std::string& table, const std::vector<IndexDef>& indexes);
  // After both tables are written; raises std::invalid_argument (and writes nothing of it) when the
  // relationship cannot be kept: a table or column unknown, no unique index over the referenced columns, no
  // index over the referring ones, columns of different types at the two ends, a referring row whose key
  // the referenced table does not have, a name whose sort key is not known.
  void AddRelationship(const RelationshipDef& relationship);
  // Writes the catalog and the header and syncs the file. Nothing may be added afterwards.
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::db::engines::jet
