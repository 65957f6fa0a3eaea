#pragma once
// Real Jet 4 files (.mdb of Access 2000-2003) made from an embedded Access database: the tables with their
// columns as the embedded catalog declares them, every row, the primary keys, indexes and relationships
// (those Jet 4 can hold with keys the writer encodes exactly; the others are reported).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/Provider.h"

namespace vt::db::engines {

// What became of one table.
struct Jet4TableResult {
  std::string table;
  std::int64_t rowsRead = 0;
  std::int64_t rowsWritten = 0;
  // Rows the Jet 4 format could not hold (for the operator, in Chinese; the first few only).
  std::vector<std::string> problems;
  // Parts of the design not written (an index whose keys cannot be encoded exactly, a relationship without
  // its indexes …), each with why.
  std::vector<std::string> notCarried;
  std::string failure;  // the table could not be written at all; empty when it was
};

// A new Jet 4 file built while a run writes into an embedded Access database, the work database. The
// design (tables, columns, keys, indexes, relationships) is made in the work database through SQL as for
// any Access target. The rows appended to its tables through the data-access layer (Query Append and Queue,
// on any connection to the work database while the build lives) go into the file instead, as they come,
// each table's rows together: a row the format cannot hold is refused as the engine refuses one. Finish
// writes what the work database has besides: the indexes and relationships made after the rows (built
// from the rows in the file, relationships checked against them), and the tables whose rows the work
// database holds itself (those SQL statements inserted).
class Jet4Build {
 public:
  // Creates target (which must not exist; made 0600). created: the creation time as a day serial. Raises
  // when the file cannot be made.
  Jet4Build(const std::string& work, const std::string& target, double created);
  // Appends to the work database go there again. An unfinished file is no database: the caller removes it.
  ~Jet4Build();
  Jet4Build(const Jet4Build&) = delete;
  Jet4Build& operator=(const Jet4Build&) = delete;

  // Writes the rest, the catalog and the header and syncs the file; what became of each table of the work
  // database, in its order (the rows counted are those the work database held itself). Raises when the
  // file cannot be written or the work database read.
  std::vector<Jet4TableResult> Finish();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The session for a connection to the embedded Access database at path: `session` itself, or on the work
// database of a Jet 4 build one whose appends go into the build.
std::unique_ptr<Session> WithJet4Build(const std::string& path, std::unique_ptr<Session> session);

// A new Jet 4 file with no user tables at `target` (which must not exist).
void CreateEmptyJet4(const std::string& target, double created);

// The user tables of a Jet 4 file; raises DbError when the file is no Access database.
std::vector<std::string> Jet4UserTables(const std::string& path);

}  // namespace vt::db::engines
