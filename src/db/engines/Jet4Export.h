#pragma once
// An embedded Access database written out as a real Jet 4 file (.mdb of Access 2000-2003): the tables with
// their columns as the embedded catalog declares them, every row, the primary keys, indexes and relationships
// (those Jet 4 can hold with keys this writer encodes exactly; the others are reported).

#include <cstdint>
#include <string>
#include <vector>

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

// Writes every table of the embedded Access database `embedded` into a new Jet 4 file `target` (which must
// not exist; made 0600 and synced). created: the creation time as a day serial. Rows are read through the
// data-access layer. Raises when the file cannot be written or the database read; the caller removes it then.
std::vector<Jet4TableResult> ExportToJet4(const std::string& embedded, const std::string& target, double created);

// A new Jet 4 file with no user tables at `target` (which must not exist).
void CreateEmptyJet4(const std::string& target, double created);

// The user tables of a Jet 4 file; raises DbError when the file is no Access database.
std::vector<std::string> Jet4UserTables(const std::string& path);

}  // namespace vt::db::engines
