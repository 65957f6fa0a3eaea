#pragma once
// Access files from Windows (Jet 3 and Jet 4 .mdb, ACE .accdb) read through mdbtools' libmdb, read-only.
// Rows are streamed table by table: reading one table touches only that table's pages.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Provider.h"

namespace vt::db::engines {

enum class FileFormat { Missing, Unknown, Sqlite, Jet3, Jet4, Ace };

// What the first bytes of a file say it holds; Unknown also for a file too short to tell.
FileFormat SniffDatabaseFile(const std::string& path);

// The operator's message for a change to a file of this kind.
extern const char* const kAccessReadOnlyMessage;

class MdbTableReader;

class MdbFile : public std::enable_shared_from_this<MdbFile> {
 public:
  // Opens the file read-only after checking its header. password: the connection string's database
  // password; a file protected by one opens only with it (an encrypted .accdb is read from a decrypted
  // copy in TMPDIR that has no name, see jet/AceCrypto.h). Raises DbError with a message for the operator
  // on a file that is not an Access database, is truncated or corrupt, or on a wrong password.
  static std::shared_ptr<MdbFile> Open(const std::string& path, const std::string& password);
  ~MdbFile();
  MdbFile(const MdbFile&) = delete;
  MdbFile& operator=(const MdbFile&) = delete;

  FileFormat format() const { return format_; }
  int codePage() const { return codePage_; }

  // User tables, no system tables, ordered by name as the Jet provider lists them.
  std::vector<std::string> Tables() const;
  // Columns in the file's order with their field kinds; nullopt when there is no such table.
  std::optional<std::vector<ColumnInfo>> Columns(const std::string& table) const;
  // The table's columns (Required ones not nullable), its indexes and the enforced relationships in which it
  // is the referencing table; nullopt when there is no such table.
  std::optional<TableDesign> Design(const std::string& table) const;
  // The saved queries, ordered by name, without the hidden ones Access keeps for forms and reports ("~sq_…"):
  // each one's kind, and for select, parameter and union queries its Jet SQL rebuilt from MSysQueries.
  std::vector<SavedQuery> SavedQueries() const;
  // A reader over the table's rows; nullptr when there is no such table.
  std::unique_ptr<MdbTableReader> Read(const std::string& table) const;

  // What a complex column (attachment, multi-value, version history) holds, row by row in the table's
  // order; see ComplexRow. Raises DbError for a missing table or column or one that is not complex.
  std::vector<ComplexRow> ComplexValues(const std::string& table, const std::string& column) const;

  // Text of the file's code page (Jet 3) or Unicode (Jet 4, ACE) as UTF-8.
  std::string DecodeText(const unsigned char* data, std::size_t size) const;

 private:
  MdbFile() = default;
  struct Handle;
  struct Entry {
    std::string name;
    std::uint32_t page;  // of the table definition
    std::vector<std::uint8_t> props;  // MSysObjects.LvProp: the columns' properties
  };
  std::vector<ForeignKeyDesign> RelationshipsOf(const std::string& table) const;
  // Where a complex column keeps its values: a hidden table with a row per value, which carries the
  // column's key of the row it belongs to.
  struct ComplexInfo {
    std::uint32_t tablePage = 0;
    std::string column;
    ComplexColumn kind = ComplexColumn::None;
    std::uint32_t flatPage = 0, typePage = 0;
    std::string flatName;
    std::size_t key = 0, order = 0;  // in the hidden table: the parent row's key, the value's own number
    std::size_t value = 0;           // file name, the value, or the text
    std::size_t type = 0, data = 0;  // attachments: file type and data; version history: the date in `type`
  };
  void ReadCatalog();
  const Entry* Find(const std::string& table) const;
  std::string NameOf(std::uint32_t defPage) const;
  // The properties kept with a table (its LvProp), per column.
  std::map<std::string, std::map<std::string, std::vector<unsigned char>>> Properties(std::uint32_t defPage) const;
  std::vector<unsigned char> Page(std::uint32_t number) const;
  std::vector<unsigned char> RowAt(std::uint32_t pageRow) const;
  // Checks what libmdb will follow and returns the definition, its pages joined.
  std::vector<unsigned char> CheckTable(std::uint32_t defPage) const;
  std::unique_ptr<MdbTableReader> ReadAt(std::uint32_t defPage, const std::string& table) const;
  const ComplexInfo& Complex(std::uint32_t tablePage, const std::string& table, const std::string& column) const;
  // Per complex key, the hidden table's rows in the order of their own numbers, as `fn` reads them.
  template <class T, class Fn>
  std::map<std::int64_t, std::vector<T>> ComplexRows(const ComplexInfo& info, Fn fn) const;

  friend class MdbTableReader;
  std::string path_;
  FileFormat format_ = FileFormat::Unknown;
  int codePage_ = 0;
  std::string iconvName_;  // Jet 3 text
  std::unique_ptr<Handle> handle_;
  std::size_t pageSize_ = 0;
  std::uint32_t pages_ = 0;
  std::uint32_t dbKey_ = 0;  // of an encoded database
  std::size_t rowCountOffset_ = 0, usageMapOffset_ = 0, freeMapOffset_ = 0;
  std::vector<Entry> tables_;
  std::uint32_t relationshipsPage_ = 0;  // MSysRelationships; 0 when the file has none
  std::uint32_t queriesPage_ = 0;        // MSysQueries; 0 when the file has none
  struct QueryEntry {
    std::string name;
    std::int64_t id = 0;     // MSysObjects Id, which MSysQueries rows name
    std::int64_t flags = 0;  // MSysObjects Flags: the kind of query in its high bits
  };
  std::vector<QueryEntry> queries_;
  std::vector<Entry> systemTables_;
  mutable std::optional<std::vector<ComplexInfo>> complex_;  // read when a table first needs it
};

// One table's rows in the file's order, one row at a time.
class MdbTableReader {
 public:
  ~MdbTableReader();
  const std::vector<ColumnInfo>& Columns() const { return columns_; }
  // The row count the table's definition keeps.
  std::int64_t RowCount() const;
  // Moves to the next row; false at the end. Raises DbError on a damaged row.
  bool Advance();
  // A value of the row Advance moved to, decoded only when asked for.
  Variant Value(std::size_t column) const;
  // Advance and every value.
  bool Next(std::vector<Variant>& row);
  // Back to the first row.
  void Rewind();

 private:
  friend class MdbFile;
  struct State;
  MdbTableReader(std::shared_ptr<const MdbFile> file, std::unique_ptr<State> state);
  // Raises the error for a damaged row, naming the file and the table.
  [[noreturn]] void Damaged(const std::string& why) const;
  // The bytes of a long value (memo, OLE object) whose 12-byte reference is at p.
  std::string LongValue(const unsigned char* p, std::size_t n) const;
  // The key a complex column holds in the current row; nullopt when NULL.
  std::optional<std::int64_t> ComplexKey(std::size_t column) const;
  // The text a complex column shows for the current row.
  Variant ComplexText(std::size_t column) const;
  std::shared_ptr<const MdbFile> file_;
  std::unique_ptr<State> state_;
  std::vector<ColumnInfo> columns_;
};

}  // namespace vt::db::engines
