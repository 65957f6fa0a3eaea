// The Jet 4 writer, read back by independent readers: mdbtools (libmdb and its command-line tools) and the
// npm mdb-reader; the catalog compared with the empty databases Access itself made.
#include "db/engines/jet/Jet4Writer.h"

#include <gtest/gtest.h>
#include <mdbtools.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestDir.h"
#include "db/engines/MdbFile.h"

namespace fs = std::filesystem;
using namespace vt::db;
using namespace vt::db::engines;
using jet::ColumnDef;
using jet::ColumnType;
using jet::Jet4Writer;
using jet::TableDef;

namespace {

const fs::path kPeer = fs::path(VT_FIXTURES) / "access-peer";
const fs::path kPeerTool = fs::path(VT_FIXTURES).parent_path() / "db" / "peer";

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : line) {
    if (ch == '\t') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  out.push_back(cur);
  return out;
}

// mdb-export's rows of a table, tab-separated, no quotes, binary as hex, dates ISO.
std::vector<std::vector<std::string>> Export(const fs::path& file, const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : Lines(Shell("mdb-export -H -Q -d '\\t' -b hex -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' '" +
                                    file.string() + "' '" + table + "'")))
    rows.push_back(Fields(line));
  return rows;
}

struct ColumnShape {
  std::string name;
  int type, size, fixed, autoLong;
  bool operator==(const ColumnShape&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ColumnShape& c) {
  return os << c.name << " type " << c.type << " size " << c.size << " fixed " << c.fixed << " auto " << c.autoLong;
}

// A table's columns as libmdb reads them from the definition, by name.
std::map<std::string, ColumnShape> Shapes(const fs::path& file, const std::string& table) {
  std::map<std::string, ColumnShape> out;
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (!mdb) return out;
  mdb_read_catalog(mdb, MDB_ANY);
  MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb, table.c_str());
  if (entry) {
    MdbTableDef* t = mdb_read_table(entry);
    mdb_read_columns(t);
    for (unsigned i = 0; i < t->num_cols; ++i) {
      auto* c = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
      out[c->name] = {c->name, c->col_type, c->col_size, c->is_fixed, c->is_long_auto};
    }
    mdb_free_tabledef(t);
  }
  mdb_close(mdb);
  return out;
}

fs::path WriteEmpty(const fs::path& dir) {
  fs::path file = dir / "empty.mdb";
  Jet4Writer w(file.string(), DateTime::FromParts(2024, 5, 6, 7, 8, 9).serial);
  w.Finish();
  return file;
}

const char* const kCatalogTables[] = {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"};

}  // namespace

TEST(Jet4Writer, EmptyDatabaseHasTheCatalogAccessMakes) {
  const fs::path dir = vt_test::FreshTestDir("jet4");
  const fs::path ours = WriteEmpty(dir);
  EXPECT_EQ(SniffDatabaseFile(ours.string()), FileFormat::Jet4);
  EXPECT_EQ(Shell("mdb-ver '" + ours.string() + "'"), "JET4\n");

  for (const char* access : {"data_V2000_empty.mdb", "data_V2003_empty.mdb"}) {
    SCOPED_TRACE(access);
    const fs::path theirs = kPeer / access;
    for (const char* table : kCatalogTables) {
      SCOPED_TRACE(table);
      auto a = Shapes(theirs, table), b = Shapes(ours, table);
      ASSERT_FALSE(a.empty());
      EXPECT_EQ(a.size(), b.size());
      for (const auto& [name, shape] : a) EXPECT_EQ(b[name], shape);
    }

    // The rows Jet itself keeps in MSysObjects, field by field; ids, dates and the owner's security id
    // (kept per workgroup) aside, parents by name.
    auto byId = [](const std::vector<std::vector<std::string>>& rows) {
      std::map<std::string, std::string> names;
      for (const auto& r : rows) names[r[0]] = r[2];
      return names;
    };
    const auto theirRows = Export(theirs, "MSysObjects"), ourRows = Export(ours, "MSysObjects");
    const auto theirNames = byId(theirRows), ourNames = byId(ourRows);
    ASSERT_EQ(ourRows.size(), 8u);
    for (const auto& ours1 : ourRows) {
      SCOPED_TRACE(ours1[2]);
      const std::vector<std::string>* match = nullptr;
      for (const auto& r : theirRows)
        if (r[2] == ours1[2]) match = &r;
      ASSERT_TRUE(match);
      ASSERT_EQ(match->size(), ours1.size());
      const std::string theirParent = theirNames.count((*match)[1]) ? theirNames.at((*match)[1]) : (*match)[1];
      const std::string ourParent = ourNames.count(ours1[1]) ? ourNames.at(ours1[1]) : ours1[1];
      EXPECT_EQ(ourParent, theirParent);
      for (std::size_t f = 3; f < ours1.size(); ++f) {
        if (f == 4 || f == 5 || f == 6) continue;  // DateCreate, DateUpdate, Owner
        if (ours1[2] == "MSysDb" && f == 14) continue;  // LvProp: the properties Access sets
        EXPECT_EQ(ours1[f], (*match)[f]) << "field " << f;
      }
    }
  }
}

TEST(Jet4Writer, EmptyDatabaseOpensInEveryReader) {
  const fs::path dir = vt_test::FreshTestDir("jet4");
  const fs::path file = WriteEmpty(dir);
  auto mdb = engines::MdbFile::Open(file.string(), "");
  EXPECT_EQ(mdb->format(), FileFormat::Jet4);
  EXPECT_EQ(mdb->codePage(), 936);
  EXPECT_TRUE(mdb->Tables().empty());
  EXPECT_EQ(Shell("mdb-tables -1 '" + file.string() + "'"), "");
  EXPECT_EQ(Shell("node '" + (kPeerTool / "dump.mjs").string() + "' '" + file.string() + "'"), "{\"tables\":[]}");
}
