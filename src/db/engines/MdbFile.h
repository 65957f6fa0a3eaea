#pragma once
// Access files from Windows (Jet 3 and Jet 4 .mdb, ACE .accdb) read through mdbtools' libmdb, read-only.
// Rows are streamed table by table: reading one table touches only that table's pages.

#include <cstdint>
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
  // A reader over the table's rows; nullptr when there is no such table.
  std::unique_ptr<MdbTableReader> Read(const std::string& table) const;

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
  void ReadCatalog();
  const Entry* Find(const std::string& table) const;
  std::vector<unsigned char> Page(std::uint32_t number) const;
  std::vector<unsigned char> RowAt(std::uint32_t pageRow) const;
  void CheckTable(std::uint32_t defPage) const;
  std::unique_ptr<MdbTableReader> ReadAt(std::uint32_t defPage, const std::string& table) const;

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
  std::shared_ptr<const MdbFile> file_;
  std::unique_ptr<State> state_;
  std::vector<ColumnInfo> columns_;
};

}  // namespace vt::db::engines
