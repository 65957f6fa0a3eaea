// The Jet 4 writer, read back by independent readers: mdbtools (libmdb and its command-line tools) and the
// npm mdb-reader; the catalog compared with the empty databases Access itself made.
#include "db/engines/jet/Jet4Writer.h"

#include <gtest/gtest.h>
#include <mdbtools.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Shell.h"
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

using vt_test::ShellOutput;
using vt_test::Lines;

const fs::path kPeer = fs::path(VT_FIXTURES) / "access-peer";
const fs::path kPeerTool = fs::path(VT_FIXTURES).parent_path() / "db" / "peer";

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
  for (const auto& line : Lines(ShellOutput("mdb-export -H -Q -d '\\t' -b hex -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' '" +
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

struct IndexShape {
  std::vector<int> columns;  // 1-based, negative when descending
  int flags, type;
  bool operator==(const IndexShape&) const = default;
};

std::ostream& operator<<(std::ostream& os, const IndexShape& s) {
  os << "flags " << s.flags << " type " << s.type << " columns";
  for (int c : s.columns) os << " " << c;
  return os;
}

// A table's indexes as libmdb reads them, by name, with the keys of each one's entries (the entry without
// its row pointer) when the index is a single leaf page.
std::map<std::string, std::pair<IndexShape, std::set<std::string>>> Indexes(const fs::path& file, const std::string& table) {
  std::map<std::string, std::pair<IndexShape, std::set<std::string>>> out;
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (!mdb) return out;
  mdb_read_catalog(mdb, MDB_ANY);
  std::ifstream in(file, std::ios::binary);
  if (MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb, table.c_str())) {
    MdbTableDef* t = mdb_read_table(entry);
    mdb_read_columns(t);
    mdb_read_indices(t);
    for (unsigned i = 0; i < t->num_idxs; ++i) {
      auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(t->indices, i));
      IndexShape shape{{}, idx->flags, idx->index_type};
      for (unsigned k = 0; k < idx->num_keys; ++k)
        shape.columns.push_back(idx->key_col_order[k] == MDB_DESC ? -idx->key_col_num[k] : idx->key_col_num[k]);
      std::set<std::string> keys;
      std::string page(4096, '\0');
      in.seekg(static_cast<std::streamoff>(idx->first_pg) * 4096);
      in.read(page.data(), 4096);
      if (page[0] == 0x04) {
        std::vector<std::size_t> starts{0x1E0};
        for (std::size_t bit = 1; bit < (0x1E0 - 0x1B) * 8; ++bit)
          if (static_cast<unsigned char>(page[0x1B + bit / 8]) & (1 << (bit % 8))) starts.push_back(0x1E0 + bit);
        for (std::size_t k = 0; k + 1 < starts.size(); ++k) keys.insert(page.substr(starts[k], starts[k + 1] - starts[k] - 4));
      }
      out[idx->name] = {shape, keys};
    }
    mdb_free_tabledef(t);
  }
  mdb_close(mdb);
  return out;
}

jet::IndexDef PrimaryKey(int column) {
  jet::IndexDef ix;
  ix.name = "PrimaryKey";
  ix.columns = {column};
  ix.unique = ix.primary = true;
  return ix;
}

}  // namespace

TEST(Jet4Writer, EmptyDatabaseHasTheCatalogAccessMakes) {
  const fs::path dir = vt_test::FreshTestDir("jet4");
  const fs::path ours = WriteEmpty(dir);
  EXPECT_EQ(SniffDatabaseFile(ours.string()), FileFormat::Jet4);
  EXPECT_EQ(ShellOutput("mdb-ver '" + ours.string() + "'"), "JET4\n");

  for (const char* access : {"data_V2000_empty.mdb", "data_V2003_empty.mdb"}) {
    SCOPED_TRACE(access);
    const fs::path theirs = kPeer / access;
    for (const char* table : kCatalogTables) {
      SCOPED_TRACE(table);
      auto a = Shapes(theirs, table), b = Shapes(ours, table);
      ASSERT_FALSE(a.empty());
      EXPECT_EQ(a.size(), b.size());
      for (const auto& [name, shape] : a) EXPECT_EQ(b[name], shape);
      // The indexes Jet keeps on its catalog, and the keys of those it keeps on MSysObjects: the text keys
      // of names in Jet's sort order as Access wrote them.
      auto ia = Indexes(theirs, table), ib = Indexes(ours, table);
      EXPECT_EQ(ia.size(), ib.size());
      for (const auto& [name, index] : ia) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ib.count(name));
        EXPECT_EQ(ib[name].first, index.first);
        if (std::string(table) == "MSysObjects") {
          EXPECT_EQ(ib[name].second.size(), 8u);
          for (const auto& key : ib[name].second) EXPECT_TRUE(index.second.count(key)) << ::testing::PrintToString(key);
        }
      }
    }

    // The rows Jet itself keeps in MSysObjects, field by field; ids and dates aside, parents by name.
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
        if (f == 4 || f == 5) continue;  // DateCreate, DateUpdate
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
  EXPECT_EQ(ShellOutput("mdb-tables -1 '" + file.string() + "'"), "");
  EXPECT_EQ(ShellOutput("node '" + (kPeerTool / "dump.mjs").string() + "' '" + file.string() + "'"), "{\"tables\":[]}");
}

namespace {

TableDef EveryType() {
  TableDef t;
  t.name = "全部类型";
  auto col = [&](const char* name, ColumnType type, int size = 255) {
    ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = size;
    t.columns.push_back(c);
  };
  col("ID", ColumnType::kLong);
  t.columns.back().autoNumber = true;
  t.indexes = {PrimaryKey(0)};
  col("文本", ColumnType::kText, 20);
  col("备注", ColumnType::kMemo);
  col("图片", ColumnType::kOle);
  col("字节", ColumnType::kByte);
  col("整数", ColumnType::kInteger);
  col("长整数", ColumnType::kLong);
  col("单精度", ColumnType::kFloat);
  col("双精度", ColumnType::kDouble);
  col("货币", ColumnType::kMoney);
  col("日期", ColumnType::kDateTime);
  col("是否", ColumnType::kBoolean);
  col("编号", ColumnType::kGuid);
  col("小数", ColumnType::kNumeric);
  t.columns.back().precision = 18;
  t.columns.back().scale = 4;
  col("二进制", ColumnType::kBinary, 8);
  return t;
}

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

Currency Money(const char* text) {
  Currency c;
  Currency::FromDecimalText(text, c);
  return c;
}

Decimal Dec(const char* text) {
  Decimal d;
  Decimal::FromText(text, d);
  return d;
}

// Rows that reach every way a value is kept: inline, on one long-value page and on a chain of them,
// compressed and plain text, NULL, empty, Yes and No.
std::vector<std::vector<Variant>> EveryTypeRows() {
  const std::string chinese4000 = Repeat("中文备注", 1000);
  const std::string latin4000 = Repeat("Abcd", 1000);
  return {
      {Variant(1), Variant("Latin text"), Variant(chinese4000), Variant(Pattern(10000)), Variant(255), Variant(-32768),
       Variant(-2147483647 - 1), Variant(1.5), Variant(3.25), Variant(Money("12.3456")),
       Variant(DateTime::FromParts(2024, 2, 29, 13, 45, 10)), Variant(true),
       Variant("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"), Variant(Dec("-12345.6789")), Variant(Bytes{1, 2, 3})},
      {Variant(2), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(),
       Variant(), Variant(false), Variant(), Variant(), Variant()},
      {Variant(3), Variant(""), Variant(""), Variant(Bytes{}), Variant(0), Variant(32767), Variant(2147483647),
       Variant(-0.25), Variant(-1e300), Variant(Money("-922337203685477.5808")),
       Variant(DateTime::FromParts(100, 1, 1)), Variant(-1), Variant(), Variant(Dec("0.0001")), Variant(Bytes{})},
      {Variant(7), Variant("中文汉字"), Variant(latin4000), Variant(Pattern(3000)), Variant(), Variant(), Variant(),
       Variant(), Variant(), Variant(), Variant(DateTime::FromParts(9999, 12, 31, 23, 59, 59)), Variant(0), Variant(),
       Variant(Dec("99999999999999.9999")), Variant()},
      {Variant(9), Variant("Ünïcödé ü"), Variant(Repeat("x", 100)), Variant(Pattern(64)), Variant(), Variant(),
       Variant(), Variant(), Variant(), Variant(), Variant(DateTime::FromParts(1950, 6, 15, 12, 30, 0)), Variant(true),
       Variant(), Variant(), Variant()},
  };
}

}  // namespace

TEST(Jet4Writer, EveryTypeReadsBackInEveryReader) {
  const fs::path dir = vt_test::FreshTestDir("jet4");
  const fs::path file = dir / "types.mdb";
  const auto rows = EveryTypeRows();
  {
    Jet4Writer w(file.string(), DateTime::FromParts(2024, 5, 6).serial);
    w.BeginTable(EveryType());
    for (const auto& r : rows) w.AddRow(r);
    w.EndTable();
    TableDef numbers;  // fixed columns only: rows without a variable part
    numbers.name = "Numbers";
    numbers.columns = {ColumnDef{"ID", ColumnType::kLong, 0, true}, ColumnDef{"X", ColumnType::kDouble},
                       ColumnDef{"Yes", ColumnType::kBoolean}};
    numbers.indexes = {PrimaryKey(0)};
    w.BeginTable(numbers);
    w.AddRow({Variant(1), Variant(2.5), Variant(true)});
    w.AddRow({Variant(2), Variant(), Variant(false)});
    w.EndTable();
    TableDef empty;
    empty.name = "Empty";
    empty.columns = {ColumnDef{"ID", ColumnType::kLong, 0, true}, ColumnDef{"Name", ColumnType::kText, 10}};
    empty.indexes = {PrimaryKey(0)};
    w.BeginTable(empty);
    w.EndTable();
    w.Finish();
  }

  // Our own reader (libmdb underneath) gives back every value exactly.
  auto mdb = engines::MdbFile::Open(file.string(), "");
  ASSERT_EQ(mdb->Tables(), (std::vector<std::string>{"Empty", "Numbers", "全部类型"}));
  auto reader = mdb->Read("全部类型");
  const auto& cols = reader->Columns();
  ASSERT_EQ(cols.size(), 15u);
  EXPECT_EQ(cols[0].kind, FieldKind::AutoInc);
  EXPECT_EQ(cols[1].kind, FieldKind::WideString);
  EXPECT_EQ(cols[1].size, 20);
  EXPECT_EQ(cols[2].kind, FieldKind::Memo);
  EXPECT_EQ(cols[3].kind, FieldKind::Blob);
  EXPECT_EQ(cols[11].kind, FieldKind::Boolean);
  EXPECT_EQ(reader->RowCount(), 5);
  std::vector<Variant> got;
  for (const auto& want : rows) {
    ASSERT_TRUE(reader->Next(got));
    SCOPED_TRACE(want[0].AsText());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(cols[i].name);
      if (i == 11) {
        EXPECT_EQ(got[i], Variant(want[i].AsBool()));
      } else if (i == 13 && !want[i].IsNull()) {  // the reader gives decimals as numbers
        EXPECT_DOUBLE_EQ(got[i].AsDouble(), want[i].AsDecimal().ToDouble());
      } else if ((i == 4 || i == 5 || i == 6) && !want[i].IsNull()) {
        EXPECT_EQ(got[i].AsInt(), want[i].AsInt());
      } else {
        EXPECT_EQ(got[i], want[i]);
      }
    }
  }
  EXPECT_FALSE(reader->Next(got));
  EXPECT_TRUE(mdb->Read("Empty")->Columns().size() == 2);

  // mdbtools: the schema with its types and the primary key; rows as mdb-export prints them.
  const std::string schema = ShellOutput("mdb-schema '" + file.string() + "' access");
  for (const char* want : {"[ID]\t\t\tLong Integer", "[文本]\t\t\tText (20)", "[备注]\t\t\tMemo/Hyperlink",
                           "[图片]\t\t\tOLE", "[字节]\t\t\tByte", "[整数]\t\t\tInteger", "[单精度]\t\t\tSingle",
                           "[双精度]\t\t\tDouble", "[货币]\t\t\tCurrency", "[日期]\t\t\tDateTime",
                           "[是否]\t\t\tBoolean", "[编号]\t\t\tReplication ID", "[小数]\t\t\tNumeric (18, 4)",
                           "[二进制]\t\t\tBinary"})
    EXPECT_NE(schema.find(want), std::string::npos) << want << "\n" << schema;
  const std::string keys = ShellOutput("mdb-schema --indexes '" + file.string() + "' mysql");
  EXPECT_NE(keys.find("ALTER TABLE `全部类型` ADD PRIMARY KEY (`ID`);"), std::string::npos) << keys;
  EXPECT_NE(keys.find("ALTER TABLE `Empty` ADD PRIMARY KEY (`ID`);"), std::string::npos) << keys;
  const auto exported = Export(file, "全部类型");
  ASSERT_EQ(exported.size(), 5u);
  EXPECT_EQ(exported[0], (std::vector<std::string>{"1", "Latin text", Repeat("中文备注", 1000), exported[0][3], "255",
                                                   "-32768", "-2147483648", "1.5", "3.25", "12.3456",
                                                   "2024-02-29 13:45:10", "1", exported[0][12], "-12345.6789",
                                                   "010203"}));
  EXPECT_EQ(exported[1], (std::vector<std::string>{"2", "", "", "", "", "", "", "", "", "", "", "0", "", "", ""}));
  EXPECT_EQ(exported[2][9], "-922337203685477.5808");
  EXPECT_EQ(exported[2][13], "0.0001");
  EXPECT_EQ(exported[3][1], "中文汉字");
  EXPECT_EQ(exported[3][2], Repeat("Abcd", 1000));
  EXPECT_EQ(exported[3][13], "99999999999999.9999");
  EXPECT_EQ(exported[4][1], "Ünïcödé ü");
  EXPECT_TRUE(Export(file, "Empty").empty());
  EXPECT_EQ(Export(file, "Numbers"), (std::vector<std::vector<std::string>>{{"1", "2.5", "1"}, {"2", "", "0"}}));

  // mdb-reader: the same tables, columns and values.
  const std::string json = ShellOutput("node '" + (kPeerTool / "dump.mjs").string() + "' '" + file.string() + "'");
  auto hex = [](const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto v : b) (s += d[v >> 4]) += d[v & 15];
    return s;
  };
  for (const std::string& want :
       {std::string(R"({"name":"小数","type":"numeric","size":17,"precision":18,"scale":4})"),
        std::string(R"({"name":"文本","type":"text","size":40,"precision":null,"scale":null})"),
        std::string(R"({"name":"备注","type":"memo")"), std::string(R"({"name":"图片","type":"ole")"),
        std::string(R"({"name":"编号","type":"repid")"), std::string(R"({"name":"是否","type":"boolean")"),
        std::string(R"({"name":"Empty","columns":[{"name":"ID","type":"long")"),
        std::string(R"("rows":[[1,2.5,true],[2,null,false]])"),
        "[1,\"Latin text\",\"" + Repeat("中文备注", 1000) + "\",\"" + hex(Pattern(10000)) +
            R"(",255,-32768,-2147483648,1.5,3.25,"12.3456","2024-02-29T13:45:10.000Z",true,"12345678-9abc-def0-1234-56789abcdef0","-12345.6789","010203"])",
        std::string(R"([2,null,null,null,null,null,null,null,null,null,null,false,null,null,null])"),
        std::string(
            R"([3,"","","",0,32767,2147483647,-0.25,-1e+300,"-922337203685477.5808","0100-01-01T00:00:00.000Z",true,null,"0.0001",""])"),
        "[7,\"中文汉字\",\"" + Repeat("Abcd", 1000) + "\",\"" + hex(Pattern(3000)) +
            R"(",null,null,null,null,null,null,"9999-12-31T23:59:59.000Z",false,null,"99999999999999.9999",null])",
        "[9,\"Ünïcödé ü\",\"" + Repeat("x", 100) + "\",\"" + hex(Pattern(64)) +
            R"(",null,null,null,null,null,null,"1950-06-15T12:30:00.000Z",true,null,null,null])"})
    EXPECT_NE(json.find(want), std::string::npos) << want.substr(0, 200);
}

TEST(Jet4Writer, ManyRowsSpanPagesAndTheKeyIndexWalksInOrder) {
  const fs::path dir = vt_test::FreshTestDir("jet4");
  const fs::path file = dir / "big.mdb";
  const int n = 3000;  // several data pages, leaf pages under a node page
  {
    Jet4Writer w(file.string(), DateTime::FromParts(2024, 5, 6).serial);
    TableDef t;
    t.name = "Big";
    t.columns = {ColumnDef{"ID", ColumnType::kLong, 0, true}, ColumnDef{"Name", ColumnType::kText, 50},
                 ColumnDef{"Note", ColumnType::kMemo}};
    t.indexes = {PrimaryKey(0)};
    w.BeginTable(t);
    for (int i = n; i >= 1; --i)  // written in reverse: the index is sorted, not the rows
      w.AddRow({Variant(i * 3 - 5000), Variant("名称" + std::to_string(i)), Variant(Repeat("m", i % 200))});
    w.EndTable();
    w.Finish();
  }
  EXPECT_EQ(Export(file, "Big").size(), static_cast<std::size_t>(n));
  const std::string json = ShellOutput("node '" + (kPeerTool / "dump.mjs").string() + "' '" + file.string() + "'");
  EXPECT_NE(json.find(R"([-4997,"名称1","m"])"), std::string::npos);
  EXPECT_NE(json.find(R"([4000,"名称3000",""])"), std::string::npos);

  // libmdb's own index walk: from the root node page down to the first leaf, its entries in key order
  // pointing at their rows (libmdb 1.0 goes no further than the first leaf below a node page).
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  ASSERT_TRUE(mdb);
  mdb_read_catalog(mdb, MDB_TABLE);
  MdbTableDef* t = mdb_read_table(mdb_get_catalogentry_by_name(mdb, "Big"));
  ASSERT_TRUE(t);
  mdb_read_columns(t);
  mdb_read_indices(t);
  ASSERT_EQ(t->num_idxs, 1u);
  auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(t->indices, 0));
  EXPECT_EQ(idx->index_type, 1);  // primary key
  std::vector<std::pair<guint32, guint16>> where;
  MdbIndexChain chain{};
  guint32 pg = 0;
  guint16 row = 0;
  while (mdb_index_find_next(mdb, idx, &chain, &pg, &row)) where.emplace_back(pg, row);
  ASSERT_GE(where.size(), 401u);
  char value[MDB_BIND_SIZE];
  int len = 0;
  mdb_bind_column(t, 1, value, &len);
  for (int i = 0; i < static_cast<int>(where.size()); ++i) {
    mdb_read_pg(mdb, where[static_cast<std::size_t>(i)].first);
    ASSERT_TRUE(mdb_read_row(t, where[static_cast<std::size_t>(i)].second));
    ASSERT_EQ(std::string(value, static_cast<std::size_t>(len)), std::to_string((i + 1) * 3 - 5000));
  }
  mdb_free_tabledef(t);
  mdb_close(mdb);
}

TEST(Jet4Writer, ValuesTheFormatCannotHoldAreRefusedAndLeaveNothing) {
  const fs::path dir = vt_test::FreshTestDir("jet4");
  const fs::path file = dir / "refused.mdb";
  TableDef t;
  t.name = "T";
  t.columns = {ColumnDef{"ID", ColumnType::kLong, 0, true}, ColumnDef{"Short", ColumnType::kText, 5},
               ColumnDef{"When", ColumnType::kDateTime}, ColumnDef{"B", ColumnType::kByte},
               ColumnDef{"I", ColumnType::kInteger}, ColumnDef{"D", ColumnType::kNumeric}};
  for (int k = 0; k < 10; ++k) t.columns.push_back(ColumnDef{"Wide" + std::to_string(k), ColumnType::kText, 255});
  t.indexes = {PrimaryKey(0)};
  const std::string chinese = [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "汉";
    return s;
  }();
  struct Case {
    int column;
    Variant value;
    const char* says;
  };
  const std::vector<Case> cases = {
      {1, Variant("abcdef"), "超过列的长度"},
      {2, Variant(DateTime::FromParts(99, 12, 31)), "超出 100 到 9999 年"},
      {2, Variant(DateTime{jet::kEndJetDate + 1}), "超出 100 到 9999 年"},
      {3, Variant(256), "超出范围"},
      {4, Variant(40000), "超出范围"},
      {5, Variant(Dec("1e20")), "超出精度"},
      {0, Variant(), "自动编号列不能为空"},
      {6, Variant(chinese), "超过 Jet 4 一行最多"},
      // Keys written so far: 1 to 8, rising; a key below the last one, then a key among them.
      {0, Variant(1), "主键的值与前面的行重复"},
      {0, Variant(5), "主键的值与前面的行重复"},
  };
  Jet4Writer w(file.string(), DateTime::FromParts(2024, 5, 6).serial);
  w.BeginTable(t);
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<Variant> row(t.columns.size());
    row[0] = Variant(id);
    if (c.column == 6)
      for (int k = 6; k < 16; ++k) row[static_cast<std::size_t>(k)] = Variant(chinese);
    else
      row[static_cast<std::size_t>(c.column)] = c.value;
    try {
      w.AddRow(row);
      ADD_FAILURE() << "accepted";
    } catch (const jet::ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    std::vector<Variant> good(t.columns.size());
    good[0] = Variant(id++);
    good[1] = Variant("ok");
    w.AddRow(good);
  }
  w.EndTable();
  w.Finish();
  const auto rows = Export(file, "T");
  ASSERT_EQ(rows.size(), cases.size());
  for (const auto& r : rows) EXPECT_EQ(r[1], "ok");
}

// Each key type's bytes order the rows as the values order, ascending or descending, NULLs first (last when
// descending): libmdb walks each index's entries and the rows come in the values' order.
TEST(Jet4Writer, IndexKeysOrderRowsAsTheirValues) {
  const fs::path dir = vt_test::FreshTestDir("jet4");
  const fs::path file = dir / "keys.mdb";
  struct Case {
    ColumnDef column;
    bool descending;
    std::vector<Variant> values;  // in the order the index must give them, one per row
  };
  const Variant null;
  const std::vector<Case> cases = {
      {{"Byte", ColumnType::kByte}, true, {Variant(255), Variant(128), Variant(127), Variant(1), Variant(0), null}},
      {{"Integer", ColumnType::kInteger}, false, {null, Variant(-32768), Variant(-1), Variant(0), Variant(1), Variant(32767)}},
      {{"Long", ColumnType::kLong}, true, {Variant(2147483647), Variant(256), Variant(0), Variant(-1), Variant(-256), null}},
      {{"Money", ColumnType::kMoney}, false,
       {null, Variant(Dec("-922337203685477.5808")), Variant(Dec("-0.0001")), Variant(Dec("0")), Variant(Dec("0.0001")),
        Variant(Dec("12.5"))}},
      {{"Single", ColumnType::kFloat}, true, {Variant(3e38), Variant(1.0), Variant(0.0), Variant(-0.5), Variant(-2.0), null}},
      {{"Double", ColumnType::kDouble}, false,
       {null, Variant(-1e300), Variant(-2.25), Variant(0.0), Variant(1e-300), Variant(1.5e300)}},
      {{"Date", ColumnType::kDateTime}, true,
       {Variant(DateTime::FromParts(9999, 12, 31)), Variant(DateTime::FromParts(2024, 1, 2, 3, 4, 5)),
        Variant(DateTime::FromParts(1899, 12, 30)), Variant(DateTime::FromParts(1899, 12, 29, 12)),
        Variant(DateTime::FromParts(100, 1, 1)), null}},
      {{"Decimal", ColumnType::kNumeric, 255, false, 18, 4}, false,
       {null, Variant(Dec("-99999999999999.9999")), Variant(Dec("-1.5")), Variant(Dec("0")), Variant(Dec("0.0001")),
        Variant(Dec("2"))}},
      {{"Decimal2", ColumnType::kNumeric, 255, false, 18, 4}, true,
       {Variant(Dec("2")), Variant(Dec("0.0001")), Variant(Dec("0")), Variant(Dec("-1.5")),
        Variant(Dec("-99999999999999.9999")), null}},
      {{"YesNo", ColumnType::kBoolean}, false, {Variant(true), Variant(true), Variant(true), Variant(false), Variant(false), Variant(false)}},
      {{"Text", ColumnType::kText, 20}, false,
       {null, Variant(""), Variant("a"), Variant("Alpha"), Variant("bravo"), Variant("Charlie1")}},
      {{"Text2", ColumnType::kText, 20}, true,
       {Variant("yes"), Variant("Xray"), Variant("alpha"), Variant("Al"), Variant(""), null}},
  };
  const std::size_t rows = cases[0].values.size();
  // Row r holds, for each case, the value at (r * 5) % rows of its order: the rows are written shuffled.
  auto place = [&](std::size_t r) { return (r * 5) % rows; };
  {
    Jet4Writer w(file.string(), DateTime::FromParts(2024, 5, 6).serial);
    TableDef t;
    t.name = "Keys";
    t.columns.push_back(ColumnDef{"Seq", ColumnType::kLong});
    for (const auto& c : cases) {
      t.columns.push_back(c.column);
      jet::IndexDef ix;
      ix.name = c.column.name;
      ix.columns = {static_cast<int>(t.columns.size() - 1)};
      ix.descending = {c.descending};
      t.indexes.push_back(ix);
    }
    w.BeginTable(t);
    for (std::size_t r = 0; r < rows; ++r) {
      std::vector<Variant> row{Variant(static_cast<int>(place(r)))};
      for (const auto& c : cases) row.push_back(c.values[place(r)]);
      w.AddRow(row);
    }
    EXPECT_TRUE(w.EndTable().empty());
    w.Finish();
  }
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  ASSERT_TRUE(mdb);
  mdb_read_catalog(mdb, MDB_TABLE);
  MdbTableDef* t = mdb_read_table(mdb_get_catalogentry_by_name(mdb, "Keys"));
  ASSERT_TRUE(t);
  mdb_read_columns(t);
  mdb_read_indices(t);
  char value[MDB_BIND_SIZE];
  int len = 0;
  mdb_bind_column(t, 1, value, &len);
  ASSERT_EQ(t->num_idxs, cases.size());
  for (unsigned i = 0; i < t->num_idxs; ++i) {
    auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(t->indices, i));
    SCOPED_TRACE(idx->name);
    std::vector<std::string> seq;
    MdbIndexChain chain{};
    guint32 pg = 0;
    guint16 row = 0;
    while (mdb_index_find_next(mdb, idx, &chain, &pg, &row)) {
      mdb_read_pg(mdb, pg);
      ASSERT_TRUE(mdb_read_row(t, row));
      seq.emplace_back(value, static_cast<std::size_t>(len));
    }
    // Equal keys (YesNo) go by row: rows were written holding 0, 5, 4, 3, 2, 1. A descending decimal index
    // of Jet 4 puts the negative values before the others (Microsoft fixed that order only in Access 2007's
    // format): Jet 4 searches its indexes in the order it writes them.
    const std::string name = idx->name;
    EXPECT_EQ(seq, name == "YesNo"      ? (std::vector<std::string>{"0", "2", "1", "5", "4", "3"})
                   : name == "Decimal2" ? (std::vector<std::string>{"3", "4", "0", "1", "2", "5"})
                                        : (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  }
  mdb_free_tabledef(t);
  mdb_close(mdb);
}

// A relationship: a row per column in MSysRelationships, an index of type 2 at each end, and the cases Jet
// cannot keep refused with nothing written.
TEST(Jet4Writer, RelationshipsKeepAnIndexAtEachEndOrAreRefused) {
  const fs::path dir = vt_test::FreshTestDir("jet4");
  const fs::path file = dir / "rel.mdb";
  Jet4Writer w(file.string(), DateTime::FromParts(2024, 5, 6).serial);
  TableDef parent;
  parent.name = "Parent";
  parent.columns = {ColumnDef{"ID", ColumnType::kLong}, ColumnDef{"Part", ColumnType::kInteger},
                    ColumnDef{"Note", ColumnType::kText, 10}};
  jet::IndexDef key;
  key.name = "PrimaryKey";
  key.columns = {0, 1};
  key.unique = key.primary = true;
  parent.indexes = {key};
  w.BeginTable(parent);
  w.AddRow({Variant(1), Variant(2), Variant("x")});
  EXPECT_TRUE(w.EndTable().empty());
  TableDef child;
  child.name = "Child";
  child.columns = {ColumnDef{"ID", ColumnType::kLong}, ColumnDef{"P", ColumnType::kLong}, ColumnDef{"Q", ColumnType::kInteger}};
  jet::IndexDef refers;
  refers.name = "ForParent";
  refers.columns = {1, 2};
  refers.relationshipOnly = true;
  child.indexes = {refers};
  w.BeginTable(child);
  w.AddRow({Variant(1), Variant(1), Variant(2)});
  EXPECT_TRUE(w.EndTable().empty());
  // Its row refers to no row of Parent; R is no Integer as Part is.
  TableDef stray;
  stray.name = "Stray";
  stray.columns = {ColumnDef{"P", ColumnType::kLong}, ColumnDef{"Q", ColumnType::kInteger}, ColumnDef{"R", ColumnType::kLong}};
  stray.indexes = {jet::IndexDef{"S1", {0, 1}, {}, false, false, true}, jet::IndexDef{"S2", {0, 2}, {}, false, false, true}};
  w.BeginTable(stray);
  w.AddRow({Variant(9), Variant(9), Variant(2)});
  EXPECT_TRUE(w.EndTable().empty());

  jet::RelationshipDef good{"ParentChild", "Child", {"P", "Q"}, "Parent", {"ID", "Part"}, true, false};
  struct Refused {
    jet::RelationshipDef r;
    const char* says;
  };
  const std::vector<Refused> refused = {
      {{"Other", "Child", {"P", "Q"}, "Missing", {"ID", "Part"}}, "的表不在文件中"},
      {{"Other", "Child", {"P"}, "Parent", {"ID"}}, "被引用的列没有主键或唯一索引"},
      {{"Other", "Child", {"Q", "P"}, "Parent", {"Part", "ID"}}, "被引用的列没有主键或唯一索引"},
      {{"Parent_Child", "Child", {"P", "Q"}, "Parent", {"ID", "Part"}}, "含有 Jet 排序键未知的字符"},
      {{"Other", "Parent", {"ID", "Note"}, "Parent", {"ID", "Part"}}, "引用的列没有索引"},
      {{"Other", "Child", {"P", "Nope"}, "Parent", {"ID", "Part"}}, "没有列“Nope”"},
      {{"Other", "Stray", {"P", "Q"}, "Parent", {"ID", "Part"}}, "表“Stray”的第 1 行引用的值在表“Parent”中没有"},
      {{"Other", "Stray", {"P", "R"}, "Parent", {"ID", "Part"}}, "类型不同"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    try {
      w.AddRelationship(c.r);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  w.AddRelationship(good);
  EXPECT_THROW(w.AddRelationship(good), std::invalid_argument);  // the same name twice
  w.Finish();

  const auto rows = Export(file, "MSysRelationships");
  ASSERT_EQ(rows.size(), 2u);
  // szRelationship, grbit (cascading updates), ccolumn, icolumn, szObject, szColumn, szReferencedObject, …
  EXPECT_EQ(rows[0], (std::vector<std::string>{"ParentChild", "256", "2", "0", "Child", "P", "Parent", "ID"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"ParentChild", "256", "2", "1", "Child", "Q", "Parent", "Part"}));
  auto parentIndexes = Indexes(file, "Parent"), childIndexes = Indexes(file, "Child");
  ASSERT_TRUE(parentIndexes.count("ParentChild"));
  ASSERT_TRUE(childIndexes.count("ParentChild"));
  EXPECT_EQ(parentIndexes["ParentChild"].first.type, 2);
  EXPECT_EQ(childIndexes["ParentChild"].first.type, 2);
  EXPECT_EQ(childIndexes.size(), 1u);  // the index kept for the relationship has no name of its own
  auto design = vt::db::engines::MdbFile::Open(file.string(), "")->Design("Child");
  ASSERT_TRUE(design);
  ASSERT_EQ(design->foreignKeys.size(), 1u);
  EXPECT_EQ(design->foreignKeys[0].columns, (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(design->foreignKeys[0].refColumns, (std::vector<std::string>{"ID", "Part"}));
  EXPECT_TRUE(design->foreignKeys[0].cascadeUpdate);
  EXPECT_FALSE(design->foreignKeys[0].cascadeDelete);
  EXPECT_TRUE(design->indexes.empty());
}
