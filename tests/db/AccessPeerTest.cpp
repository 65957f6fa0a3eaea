// The Access file reader against an independent reader (mdb-reader), value by value, on every
// unprotected fixture, and the column types only ACE files carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "PeerReader.h"
#include "db/Error.h"
#include "db/engines/MdbFile.h"

namespace fs = std::filesystem;
using namespace vt::db;
using namespace vt::db::engines;

namespace {

const fs::path kFixtures(VT_FIXTURES);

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
  bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.erase(0, 1);
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  while (t.size() > 1 && t[0] == '0' && t[1] != '.') t.erase(0, 1);
  if (t.empty() || t == "0") return "0";
  return (negative ? "-" : "") + t;
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Empty when our value is what the peer read for a column of its type; otherwise what differs.
std::string Differs(const peer::Json& theirs, const std::string& type, const Variant& ours) {
  auto show = [&](const std::string& mine) { return "peer " + theirs.text + ", ours " + mine; };
  if (theirs.type == peer::Json::Type::Null) return ours.IsNull() ? "" : show(ours.AsText());
  if (ours.IsNull()) return show("NULL");
  if (type == "boolean") return ours.AsBool() == theirs.boolean ? "" : show(ours.AsText());
  if (type == "complex") {  // attachments: shown by their file names
    std::string names;
    for (const auto& a : theirs.items) names += (names.empty() ? "" : "; ") + a["name"].text;
    return ours.AsText() == names ? "" : show(ours.AsText()) + " (names " + names + ")";
  }
  if (type == "datetime") {  // to the second
    std::string when = theirs.text.substr(0, 19);
    when[10] = ' ';
    return ours.AsDateTime().ToText().substr(0, 19) == when ? "" : show(ours.AsText());
  }
  if (type == "binary" || type == "ole") return Hex(ours.AsBytes()) == theirs.text ? "" : show(Hex(ours.AsBytes()));
  if (type == "repid") {  // GUIDs without their braces
    std::string t = Upper(theirs.text), o = Upper(ours.AsText());
    for (auto* s : {&t, &o}) s->erase(std::remove_if(s->begin(), s->end(), [](char c) { return c == '{' || c == '}'; }), s->end());
    return t == o ? "" : show(ours.AsText());
  }
  if (type == "float" || type == "double") {
    return std::stod(theirs.text) == ours.AsDouble() ? "" : show(ours.AsText());
  }
  if (theirs.type == peer::Json::Type::Number || type == "bigint" || type == "currency" || type == "numeric") {
    const std::string mine = ours.type() == Variant::Type::Currency ? ours.get<Currency>()->ToText() : ours.AsText();
    return PlainDecimal(mine) == PlainDecimal(theirs.text) ? "" : show(mine);
  }
  return ours.AsText() == theirs.text ? "" : show(ours.AsText());
}

std::vector<fs::path> UnprotectedFixtures() {
  std::vector<fs::path> out;
  for (const char* dir : {"access", "access-peer"})
    for (const auto& e : fs::directory_iterator(kFixtures / dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("password_", 0) == 0 || name.rfind("encryption_", 0) == 0) continue;  // read with a password
      out.push_back(e.path());
    }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AccessPeerTest, EveryTableReadsAsThePeerReadsIt) {
  for (const auto& path : UnprotectedFixtures()) {
    SCOPED_TRACE(path.filename().string());
    const peer::Json expected = peer::Read(path);
    auto file = MdbFile::Open(path.string(), "");
    std::vector<std::string> theirTables;
    for (const auto& t : expected["tables"].items) theirTables.push_back(t["name"].text);
    auto ourTables = file->Tables();
    std::sort(theirTables.begin(), theirTables.end());
    std::sort(ourTables.begin(), ourTables.end());
    EXPECT_EQ(ourTables, theirTables);

    for (const auto& table : expected["tables"].items) {
      const std::string name = table["name"].text;
      SCOPED_TRACE(name);
      auto reader = file->Read(name);
      ASSERT_NE(reader, nullptr);
      const auto& columns = table["columns"].items;
      ASSERT_EQ(reader->Columns().size(), columns.size());
      for (std::size_t c = 0; c < columns.size(); ++c) EXPECT_EQ(reader->Columns()[c].name, columns[c]["name"].text);
      std::vector<Variant> row;
      std::size_t n = 0, mismatches = 0;
      for (const auto& theirs : table["rows"].items) {
        ASSERT_TRUE(reader->Next(row)) << "row " << n << " missing";
        for (std::size_t c = 0; c < columns.size(); ++c) {
          const std::string d = Differs(theirs.items[c], columns[c]["type"].text, row[c]);
          if (!d.empty() && ++mismatches <= 5) ADD_FAILURE() << "row " << n << " column " << columns[c]["name"].text << ": " << d;
        }
        ++n;
      }
      EXPECT_FALSE(reader->Next(row)) << "more rows than the peer read";
      EXPECT_EQ(mismatches, 0u);
    }
  }
}

}  // namespace
