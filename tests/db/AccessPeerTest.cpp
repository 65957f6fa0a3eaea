// The Access file reader against an independent reader (mdb-reader), value by value, on every fixture
// (the protected ones with their password), and the column types only ACE files carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fstream>
#include <iterator>

#include "PeerReader.h"
#include "TestDir.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "db/engines/MdbFile.h"
#include "db/engines/jet/Values.h"

namespace fs = std::filesystem;
using namespace vt::db;
using namespace vt::db::engines;

namespace {

const fs::path kFixtures(VT_FIXTURES);

// Writes two lowercase digits for each byte, high half first, so 0x0A becomes "0a". Differs
// compares this text directly with the peer's, so the case of the digits matters.
std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A decimal text without a plus sign, leading zeros or trailing decimal zeros: "042.500" → "42.5".
std::string PlainDecimal(std::string t) {
  // The sign is remembered and cut off first, so that the zero stripping below sees only digits.
  bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.erase(0, 1);
  // Trailing zeros go only when there is a point; without this test "100" would shrink to "1". The
  // loop inside stops at the point at the latest, so "0.00" ends as "0".
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  while (t.size() > 1 && t[0] == '0' && t[1] != '.') t.erase(0, 1);
  // Zero is returned before the sign is put back, so "-0.00" and "0" come out equal.
  if (t.empty() || t == "0") return "0";
  return (negative ? "-" : "") + t;
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Empty when our value is what the peer read for a column of its type; otherwise what differs.
std::string Differs(const peer::Json& theirs, const std::string& type, const Variant& ours) {
  // Every failed comparison below returns this text; an empty result means the values agree, so a
  // new branch must never return an empty string for a difference.
  auto show = [&](const std::string& mine) { return "peer " + theirs.text + ", ours " + mine; };
  // NULL is settled on both sides before any typed comparison: a NULL from the peer needs a NULL
  // from us, and the next check catches the reverse. The branches below can then count on two real
  // values.
  if (theirs.type == peer::Json::Type::Null) return ours.IsNull() ? "" : show(ours.AsText());
  if (ours.IsNull()) return show("NULL");
  if (type == "boolean") return ours.AsBool() == theirs.boolean ? "" : show(ours.AsText());
  if (type == "complex") {  // attachments: shown by their file names
    std::string names;
    for (const auto& a : theirs.items) names += (names.empty() ? "" : "; ") + a["name"].text;
    return ours.AsText() == names ? "" : show(ours.AsText()) + " (names " + names + ")";
  }
  if (type == "datetime") {  // to the second
    // Nineteen characters are ten of date, a separator and eight of time, so fractions of a second
    // and any zone are cut. The separator is overwritten with a space to match our text; the
    // peer's text must have at least eleven characters for that write.
    std::string when = theirs.text.substr(0, 19);
    when[10] = ' ';
    return ours.AsDateTime().ToText().substr(0, 19) == when ? "" : show(ours.AsText());
  }
  if (type == "binary" || type == "ole") return Hex(ours.AsBytes()) == theirs.text ? "" : show(Hex(ours.AsBytes()));
  if (type == "repid") {  // GUIDs without their braces
    // Letter case and braces are ways of writing the same GUID, so both sides lose them: "{ab…}"
    // and "AB…" compare equal.
    std::string t = Upper(theirs.text), o = Upper(ours.AsText());
    for (auto* s : {&t, &o}) s->erase(std::remove_if(s->begin(), s->end(), [](char c) { return c == '{' || c == '}'; }), s->end());
    return t == o ? "" : show(ours.AsText());
  }
  if (type == "float" || type == "double") {
    // The peer's text is parsed back to a double and compared for exact equality, with no
    // tolerance, so a value off by its last bit is reported.
    return std::stod(theirs.text) == ours.AsDouble() ? "" : show(ours.AsText());
  }
  // Whole numbers and exact decimals are compared as text, not through a double, which would hide
  // differences in the last digits of long values. PlainDecimal evens out the scale, so "1.5000"
  // equals "1.5".
  if (theirs.type == peer::Json::Type::Number || type == "bigint" || type == "currency" || type == "numeric") {
    const std::string mine = ours.type() == Variant::Type::Currency ? ours.get<Currency>()->ToText() : ours.AsText();
    return PlainDecimal(mine) == PlainDecimal(theirs.text) ? "" : show(mine);
  }
  return ours.AsText() == theirs.text ? "" : show(ours.AsText());
}

// Every fixture with the password it opens with (the protected ones: "password").
std::vector<std::pair<fs::path, std::string>> Fixtures() {
  std::vector<std::pair<fs::path, std::string>> out;
  for (const char* dir : {"access", "access-peer"})
    for (const auto& e : fs::directory_iterator(kFixtures / dir)) {
      // The file name alone decides whether a password is used: rfind with position 0 tests for a
      // prefix. A new protected fixture must follow one of these two prefixes, or it is opened
      // without its password.
      const std::string name = e.path().filename().string();
      const bool locked = name.rfind("password_", 0) == 0 || name.rfind("encryption_", 0) == 0;
      out.emplace_back(e.path(), locked ? "password" : "");
    }
  // A directory is listed in no fixed order; sorting makes each run visit the files in the same
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

std::unique_ptr<Connection> Connect(const fs::path& path, const std::string& password = {}) {
  // Only the connection string is set here and Open is not called on the connection; callers go
  // straight to a Query or to ComplexValues. An empty password is written as the word NULL.
  auto con = std::make_unique<Connection>(std::make_shared<EngineSettings>());
  con->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string() +
                           ";Persist Security Info=False;Jet OLEDB:Database Password=" +
                           (password.empty() ? "NULL" : password));
  return con;
}

// Every table of the file as the peer reads it: the table list, the columns, and each value both as the
// file reader gives it and as `select * from [T]` does.
void ExpectSameAsPeer(const fs::path& path, const std::string& password = {}) {
  SCOPED_TRACE(path.filename().string());
  const peer::Json expected = peer::Read(path, password);
  auto file = MdbFile::Open(path.string(), password);
  auto con = Connect(path, password);
  std::vector<std::string> theirTables;
  for (const auto& t : expected["tables"].items) theirTables.push_back(t["name"].text);
  auto ourTables = file->Tables();
  // Both lists are sorted because only the set of tables is compared, not the order in which each
  // reader lists them.
  std::sort(theirTables.begin(), theirTables.end());
  std::sort(ourTables.begin(), ourTables.end());
  EXPECT_EQ(ourTables, theirTables);

  for (const auto& table : expected["tables"].items) {
    const std::string name = table["name"].text;
    SCOPED_TRACE(name);
    const auto& columns = table["columns"].items;
    auto reader = file->Read(name);
    // An ASSERT leaves this helper only: the remaining tables of this file are skipped, but the
    // calling test goes on, in the first test with the next fixture.
    ASSERT_NE(reader, nullptr);
    Query q(*con);
    q.SetSql("select * from [" + name + "]");
    q.Open();
    // Both counts must be settled before the loops below, which use one index for the peer's
    // columns, the reader's row and the query's fields.
    ASSERT_EQ(reader->Columns().size(), columns.size());
    ASSERT_EQ(q.FieldCount(), columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      EXPECT_EQ(reader->Columns()[c].name, columns[c]["name"].text);
      EXPECT_EQ(q.FieldAt(c).Kind(), reader->Columns()[c].kind) << columns[c]["name"].text;
    }
    EXPECT_EQ(q.RecordCount(), static_cast<std::int64_t>(table["rows"].items.size()));
    // The same vector is handed to the reader for every row, so its values are good only until the
    // following Next.
    std::vector<Variant> row;
    std::size_t n = 0, mismatches = 0;
    for (const auto& theirs : table["rows"].items) {
      // The peer's rows, the file reader and the query advance in step, so the order of rows is
      // part of what is checked. A source that ends early stops the helper here, before its values
      // are touched.
      ASSERT_TRUE(reader->Next(row)) << "row " << n << " missing";
      ASSERT_FALSE(q.Eof()) << "row " << n << " missing from the query";
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::string& type = columns[c]["type"].text;
        // Both of our values go through the same comparison. The cast gives the two list elements
        // one pointer type, and the address later tells which source a failure came from.
        for (const Variant* ours : {static_cast<const Variant*>(&row[c]), &q.FieldAt(c).Value()}) {
          const std::string d = Differs(theirs.items[c], type, *ours);
          // The count rises only for a real difference, since && skips the increment otherwise.
          // The first five of a table are reported in detail, the rest only counted, and the check
          // after the loop gives the total.
          if (!d.empty() && ++mismatches <= 5)
            ADD_FAILURE() << "row " << n << " column " << columns[c]["name"].text << ": " << d
                          << (ours == &row[c] ? " (file reader)" : " (query)");
        }
      }
      q.Next();
      ++n;
    }
    // Having passed the peer's last row, both sources must be at their end; otherwise surplus rows
    // would go unnoticed.
    EXPECT_FALSE(reader->Next(row)) << "more rows than the peer read";
    EXPECT_TRUE(q.Eof()) << "more rows than the peer read";
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(AccessPeerTest, EveryTableReadsAsThePeerReadsIt) {
  for (const auto& [path, password] : Fixtures()) ExpectSameAsPeer(path, password);
}

// Copies of fixtures with bytes changed as Access would have written other values.
class AccessPeerCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vt_test::FreshTestDir("access-peer"); }
  void TearDown() override { fs::remove_all(dir_); }

  // A copy of a file in which every occurrence of `from` is replaced by `to` (same length).
  fs::path Patched(const fs::path& source, const std::vector<unsigned char>& from,
                   const std::vector<unsigned char>& to) {
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string f(from.begin(), from.end()), t(to.begin(), to.end());
    std::size_t count = 0;
    // Equal lengths keep every offset in the file where it was. The search resumes one byte after
    // each hit, so it also looks through bytes just written.
    for (auto at = bytes.find(f); at != std::string::npos; at = bytes.find(f, at + 1), ++count) bytes.replace(at, f.size(), t);
    // A pattern that is not found would leave an unchanged copy, and tests comparing it with the
    // peer could pass without testing anything.
    EXPECT_GT(count, 0u) << source;
    // The counter keeps copies of one source apart, and copies of copies too: "1-x.mdb" patched
    // again becomes "2-1-x.mdb".
    const fs::path out = dir_ / (std::to_string(++copies_) + "-" + source.filename().string());
    // The stream is a temporary, closed at the end of this statement, so the copy is complete on
    // disk before its path is returned.
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
  }

  fs::path dir_;
  int copies_ = 0;
};

// Builds 17 bytes: a sign byte, then four 32-bit words with the highest word first but each word's
// lowest byte first. For 4 that is thirteen zero bytes, then 04 00 00 00.
std::vector<unsigned char> DecimalBytes(bool negative, UInt128 magnitude) {
  std::vector<unsigned char> out{static_cast<unsigned char>(negative ? 0x80 : 0)};
  for (int word = 3; word >= 0; --word) {
    const auto w = static_cast<std::uint32_t>(magnitude >> (32 * word));
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(w >> (8 * k)));
  }
  return out;
}

TEST(AccessPeerTest, ALargeNumberIsA64BitInteger) {
  const auto path = kFixtures / "access-peer/data_V2016_bigint.accdb";
  auto con = Connect(path);
  Query q(*con);
  q.SetSql("select [Numeric] from [Table]");
  q.Open();
  ASSERT_FALSE(q.Eof());
  // The value alone would also match a narrower integer column; the field class checked next shows
  // that the column is a 64-bit one.
  EXPECT_EQ(q.FieldAt(0).Value(), Variant(42));
  EXPECT_STREQ(q.FieldAt(0).KindName(), "TLargeintField");
}

TEST_F(AccessPeerCopyTest, DecimalsKeepEveryDigit) {
  // col5 of the fixture holds 4 as Decimal(18, 0); the copy declares it Decimal(18, 6) and stores the
  // digits of 102030405060.654321, then of its negative.
  const std::vector<unsigned char> descriptor{0x10, 0x59, 0x06, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x04, 0x00, 0x12, 0x00};
  auto scaled = descriptor;
  // Byte 12 of the descriptor is the scale and byte 11 the precision, where 0x12 is 18.
  scaled[12] = 6;
  const auto declared = Patched(kFixtures / "access-peer/data_V2000_numeric.mdb", descriptor, scaled);
  // The digits are stored without a point; the declared scale of 6 places it, giving
  // 102030405060.654321. Eighteen digits are more than a double holds reliably, so a detour
  // through one would show.
  const UInt128 digits = 102030405060654321u;
  struct Case {
    bool negative;
    const char* text;
  } cases[] = {{false, "102030405060.654321"}, {true, "-102030405060.654321"}};
  for (const auto& c : cases) {
    // Each case starts again from the declared copy, because the bytes of 4 that are searched for
    // are gone once a case has replaced them.
    const auto path = Patched(declared, DecimalBytes(false, 4), DecimalBytes(c.negative, digits));
    ExpectSameAsPeer(path);
    auto con = Connect(path);
    Query q(*con);
    q.SetSql("select col5 from test");
    q.Open();
    EXPECT_EQ(q.FieldAt(0).Value().type(), Variant::Type::Decimal);
    EXPECT_EQ(q.FieldAt(0).Value().AsText(), c.text);
    EXPECT_STREQ(q.FieldAt(0).KindName(), "TBCDField");
    EXPECT_EQ(q.FieldAt(0).Info().precision, 18);
    EXPECT_EQ(q.FieldAt(0).Info().scale, 6);
    // Every digit takes part in expressions, conditions and order too.
    Query sum(*con);
    sum.SetSql("select col5 + 1 from test");
    sum.Open();
    EXPECT_EQ(sum.FieldAt(0).Value().AsText(), c.negative ? "-102030405059.654321" : "102030405061.654321");
    Query where(*con);
    where.SetSql("select col1 from test where col5 > 0 order by col5");
    where.Open();
    // The condition keeps the row only when the stored number is positive, so the result is empty
    // exactly in the negative case.
    EXPECT_EQ(where.Eof(), c.negative);
  }

  // A Decimal(10, 2) column, negative, reads and reckons the same way.
  auto narrow = descriptor;
  narrow[11] = 10;
  narrow[12] = 2;
  const auto path = Patched(Patched(kFixtures / "access-peer/data_V2000_numeric.mdb", descriptor, narrow),
                            DecimalBytes(false, 4), DecimalBytes(true, 123456));
  ExpectSameAsPeer(path);
  auto con = Connect(path);
  Query q(*con);
  // The magnitude 123456 at scale 2 is -1234.56, just one hundredth below the limit, so the row is
  // found only if the comparison keeps the decimals.
  q.SetSql("select col5, col5 * 2 from test where col5 < -1234.55");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldAt(0).Value().type(), Variant::Type::Decimal);
  EXPECT_EQ(q.FieldAt(0).Value().AsText(), "-1234.56");
  EXPECT_EQ(q.FieldAt(1).Value().AsText(), "-2469.12");
}

TEST(AccessPeerTest, AttachmentsComeWithTheirFilesBytes) {
  const auto path = kFixtures / "access-peer/data_V2016_attachments.accdb";
  auto con = Connect(path);
  Query q(*con);
  q.SetSql("select * from Table1 where ID = 3");
  q.Open();
  ASSERT_FALSE(q.Eof());
  const Field& column = q.FieldByName("Attachments");
  EXPECT_EQ(column.Value(), Variant("attachment1.txt; attachment2.txt; attachment3.txt"));
  EXPECT_EQ(column.Info().complex, ComplexColumn::Attachment);

  // A table row without files still gets an entry, hence the counts 0, 1 and 3 below.
  const auto rows = con->ComplexValues("Table1", "Attachments");
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::size_t> counts;
  for (const auto& r : rows) {
    counts.push_back(r.files.size());
    ASSERT_EQ(r.key.size(), 1u);
    EXPECT_EQ(r.key[0].first, "ID");
    // Rows are numbered from 0 while the IDs start at 1, so rows[2] below is the record with ID 3
    // queried above.
    EXPECT_EQ(r.key[0].second, Variant(r.row + 1));
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 1, 3}));
  for (std::size_t i = 0; i < 3; ++i) {
    const Attachment& a = rows[2].files[i];
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(a.name, "attachment" + n + ".txt");
    EXPECT_EQ(a.type, "txt");
    const std::string content = "Attachment " + n;
    EXPECT_EQ(a.data, Bytes(content.begin(), content.end()));
  }
  // A name that yields no attachment column raises an error instead of returning an empty list.
  EXPECT_THROW(con->ComplexValues("Table1", "Comment"), DbError);
  EXPECT_THROW(con->ComplexValues("Table1", "Missing"), DbError);
}

TEST_F(AccessPeerCopyTest, EmptyIsNotNull) {
  // The memo "Hello" of the first row kept as an empty memo, and an employee's photo as an empty OLE
  // object: both read as empty, not NULL, as the peer reads them; a NULL memo stays NULL.
  const auto memo = Patched(kFixtures / "access/DateTestDatabase.mdb", {0x07, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 'H'},
                            {0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 'H'});
  // The patch changes only the leading 0x07 and leaves the old letters in place, so a reader that
  // ignored that count would still return text.
  ExpectSameAsPeer(memo);
  auto file = MdbFile::Open(memo.string(), "");
  auto dates = file->Read("DateTest");
  std::vector<Variant> row;
  ASSERT_TRUE(dates->Next(row));
  EXPECT_EQ(row[4], Variant(""));

  const auto photo = Patched(kFixtures / "access/nwind.mdb", {0x7A, 0x54, 0x00, 0x00, 0x00, 0xBB, 0x00, 0x00},
                             {0x00, 0x00, 0x00, 0x80, 0x00, 0xBB, 0x00, 0x00});
  ExpectSameAsPeer(photo);
  file = MdbFile::Open(photo.string(), "");
  auto employees = file->Read("Employees");
  // Each comparison adds 0 or 1. Just one employee may have an empty photo; a higher count would
  // mean that other photos were lost too.
  std::size_t empty = 0;
  while (employees->Next(row)) empty += row[14] == Variant(Bytes{});
  EXPECT_EQ(empty, 1u);

  file = MdbFile::Open((kFixtures / "access/ASampleDatabase.accdb").string(), "");
  auto assets = file->Read("Asset Items");
  ASSERT_TRUE(assets->Next(row));
  EXPECT_TRUE(row[12].IsNull());
}

TEST_F(AccessPeerCopyTest, AColumnOfAnUnknownTypeIsAnErrorNamingIt) {
  // Only the first byte changes, from 0x13 to 0x17, which turns the type of the column Numeric
  // into one the reader does not know.
  const auto path = Patched(kFixtures / "access-peer/data_V2016_bigint.accdb", {0x13, 0x59, 0x06, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01},
                            {0x17, 0x59, 0x06, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01});
  auto con = Connect(path);
  Query q(*con);
  q.SetSql("select * from [Table]");
  // A try block is used instead of EXPECT_THROW because the message itself is checked: it must
  // name both the table and the column, in curly quotes.
  try {
    q.Open();
    ADD_FAILURE() << "opened";
  } catch (const DbError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("“Table”"), std::string::npos) << m;
    EXPECT_NE(m.find("“Numeric”"), std::string::npos) << m;
  }
}

}  // namespace
