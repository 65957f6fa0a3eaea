// Type labels, the statements of the schema synchronisation, the connection strings and the settings reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "db/ConnectionString.h"
#include "db/FieldKind.h"
#include "text/Encoding.h"
#include "tool/ConnectionStrings.h"
#include "tool/IniIo.h"
#include "tool/Schema.h"

namespace fs = std::filesystem;
using namespace vt::tool;

TEST(FieldTypeLabel, GroupsInOrderAndSuiteLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"TIntegerField", "数字型"},   {"TBCDField", "数字型"},        {"TAutoIncField", "数字型"},
      {"TLargeintField", "数字型"},  {"TFloatField", "数字型"},      {"TSmallintField", "数字型"},
      {"货币型", "数字型"},          {"数字型", "数字型"},           {"TDateTimeField", "时间型"},
      {"日期型", "时间型"},          {"时间型", "时间型"},           {"TBooleanField", "布尔型"},
      {"是否型", "布尔型"},          {"TBlobField", "OLE型"},        {"OLE型", "OLE型"},
      {"TWideStringField", "文本型"}, {"TMemoField", "文本型"},       {"TStringField", "文本型"},
      {"TBytesField", "文本型"},     {"TVarBytesField", "文本型"},   {"  tdatetimefield \t", "时间型"},
      {"TBOOLEANFIELD", "布尔型"},   {"TGuidField", "文本型"},       {"", "文本型"},
      {"Integer", "文本型"},  // only whole names between the slashes match
      {"ole型", "OLE型"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(FieldTypeLabel(name), label) << name;
}

TEST(SchemaStatements, ConstraintNamesAndTypeParts) {
  EXPECT_EQ(ConstraintName("Db", "T", "Price(1)"), "VT_Db_T_Price_1_");
  EXPECT_EQ(ConstraintName(" 人事 ", " 表(a) ", " (x)"), "VT_人事_表_a___x_");

  struct Case {
    int direction;
    const char* column;
    const char* kind;
    const char* statement;
    bool unicodeText = false;
    int precision = 0, scale = 0;
    int textLength = 0;
  };
  const Case cases[] = {
      {1, "Price(1)", "TBCDField", "Alter Table [T] Add [Price(1)] money CONSTRAINT [VT_Db_T_Price_1_] Default(0)"},
      {1, "n", "TAutoIncField", "Alter Table [T] Add [n] Float CONSTRAINT [VT_Db_T_n] Default(0)"},
      {1, "m", "TMemoField", "Alter Table [T] Add [m] NText CONSTRAINT [VT_Db_T_m] Default('')"},
      {1, "s", "TWideStringField", "Alter Table [T] Add [s] Varchar(255) CONSTRAINT [VT_Db_T_s] Default('')"},
      {1, "x", "TSomethingElse", "Alter Table [T] Add [x] Varchar(255) CONSTRAINT [VT_Db_T_x] Default('')"},
      {1, " AddDateTime ", "TDateTimeField",
       "Alter Table [T] Add [AddDateTime] DateTime CONSTRAINT [VT_Db_T_AddDateTime] Default((GetDate()))"},
      {1, "LastModDateTime", "TDateTimeField",
       "Alter Table [T] Add [LastModDateTime] DateTime CONSTRAINT [VT_Db_T_LastModDateTime] Default((GetDate()))"},
      {1, "adddatetime", "TDateTimeField", "Alter Table [T] Add [adddatetime] DateTime "},
      {1, "b", "TBooleanField", "Alter Table [T] Add [b] Bit CONSTRAINT [VT_Db_T_b] Default(0)"},
      {1, "o", "TBlobField", "Alter Table [T] Add [o] Image "},
      // Beyond the label groups: 64-bit integers whole, binary data as binary, text kept whole on request.
      {1, "big", "TLargeintField", "Alter Table [T] Add [big] bigint CONSTRAINT [VT_Db_T_big] Default(0)"},
      {1, "by", "TBytesField", "Alter Table [T] Add [by] varbinary(max) "},
      {1, "vb", "TVarBytesField", "Alter Table [T] Add [vb] varbinary(max) "},
      {1, "s", "TWideStringField", "Alter Table [T] Add [s] nVarchar(255) CONSTRAINT [VT_Db_T_s] Default('')", true},
      {1, "m", "TMemoField", "Alter Table [T] Add [m] NText CONSTRAINT [VT_Db_T_m] Default('')", true},
      {2, "big", "TLargeintField", "Alter Table [T] Add [big] BigInt Default 0 "},
      {2, "by", "TBytesField", "Alter Table [T] Add [by] Image "},
      {2, "vb", "TVarBytesField", "Alter Table [T] Add [vb] Image "},
      {2, "s", "TStringField", "Alter Table [T] Add [s] nVarchar(255) ", true},
      // Decimals money holds stay money; wider ones keep their size (Jet's at most 28 digits).
      {1, "c", "TBCDField", "Alter Table [T] Add [c] money CONSTRAINT [VT_Db_T_c] Default(0)", false, 19, 4},
      {1, "d", "TBCDField", "Alter Table [T] Add [d] decimal(18,6) CONSTRAINT [VT_Db_T_d] Default(0)", false, 18, 6},
      {1, "e", "TBCDField", "Alter Table [T] Add [e] decimal(38,0) CONSTRAINT [VT_Db_T_e] Default(0)", false, 38, 0},
      {2, "c", "TBCDField", "Alter Table [T] Add [c] money Default 0 ", false, 10, 2},
      {2, "d", "TBCDField", "Alter Table [T] Add [d] Decimal(20,2) Default 0 ", false, 20, 2},
      {2, "e", "TBCDField", "Alter Table [T] Add [e] Decimal(28,10) Default 0 ", false, 38, 10},
      {2, "Price(1)", "TBCDField", "Alter Table [T] Add [Price(1)] money Default 0 "},
      {2, "n", "TIntegerField", "Alter Table [T] Add [n] Double Default 0 "},
      {2, "m", "TMemoField", "Alter Table [T] Add [m] Memo Default \"\" "},
      {2, "s", "TStringField", "Alter Table [T] Add [s] nVarchar(255) "},
      {2, "d", "TDateTimeField", "Alter Table [T] Add [d] DateTime Default \"\" "},
      {2, "b", "TBooleanField", "Alter Table [T] Add [b] logical Default False "},
      {2, "o", "TBlobField", "Alter Table [T] Add [o] Image "},
      // A known text length (the full design): SQL Server takes it; Access a Text(n) of at most 255.
      {1, "s", "TWideStringField", "Alter Table [T] Add [s] Varchar(40) CONSTRAINT [VT_Db_T_s] Default('')", false, 0, 0, 40},
      {2, "s", "TWideStringField", "Alter Table [T] Add [s] Text(40) ", false, 0, 0, 40},
      {2, "s", "TStringField", "Alter Table [T] Add [s] nVarchar(255) ", false, 0, 0, 4000},
      // A name holding ']' stays one identifier.
      {2, "a]b", "TStringField", "Alter Table [T] Add [a]]b] nVarchar(255) "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddColumnStatement(c.direction, "Db", "T", c.column, c.kind, c.unicodeText, c.precision, c.scale,
                                 c.textLength),
              c.statement)
        << c.column;

  // The field kinds of a table with its ID column (in any letter case) and of one without.
  EXPECT_EQ(FieldKindsStatement(" T ", {"Name", "ID"}), "select * from [T] where [ID] = -1");
  EXPECT_EQ(FieldKindsStatement("T", {"id", "Name"}), "select * from [T] where [ID] = -1");
  EXPECT_EQ(FieldKindsStatement("Order Details", {"OrderID", "IDX"}), "select * from [Order Details] where 1=0");

  EXPECT_EQ(CreateTableStatement(1, " 员工 "),
            "CREATE TABLE [员工]([ID] Bigint IDENTITY NOT NULL CONSTRAINT [VT_员工_ID] PRIMARY KEY)");
  EXPECT_EQ(CreateTableStatement(2, "员工"), "CREATE TABLE [员工]([ID] Counter PRIMARY KEY)");
  EXPECT_EQ(CreateTableStatement(2, "x]; drop table y"), "CREATE TABLE [x]]; drop table y]([ID] Counter PRIMARY KEY)");
}

// Defaults cross only where the value is the same on both sides; the rest is left to the report.
TEST(SchemaStatements, DefaultsTranslateConstantsAndTheCurrentDateOnly) {
  using vt::db::FieldKind;
  const struct {
    int direction;
    const char* source;
    FieldKind kind;
    const char* target;  // nullptr: cannot be carried
  } cases[] = {
      {1, "=Date()", FieldKind::DateTime, "dateadd(day, datediff(day, 0, getdate()), 0)"},
      {1, " now ( ) ", FieldKind::DateTime, "getdate()"},
      {1, "'a(b)'", FieldKind::WideString, "N'a(b)'"},
      {1, "\"say \"\"hi\"\"\"", FieldKind::WideString, "N'say \"hi\"'"},
      {1, "\"a\" & \"b\"", FieldKind::WideString, nullptr},
      {1, "-1", FieldKind::Boolean, "1"},
      {1, "Yes", FieldKind::Integer, "-1"},
      {1, "+2.5e3", FieldKind::Float, "2.5e3"},
      {1, "#2020-01-02#", FieldKind::DateTime, "'2020-01-02'"},
      {1, "#1/2/2020#", FieldKind::DateTime, nullptr},
      {1, "Null", FieldKind::Integer, ""},
      {1, "Date() + 1", FieldKind::DateTime, nullptr},
      {2, "((0))", FieldKind::Boolean, "False"},
      {2, "(N'it''s')", FieldKind::WideString, "\"it's\""},
      {2, "('2020-01-02 03:04')", FieldKind::DateTime, "#2020-01-02 03:04#"},
      {2, "('')", FieldKind::DateTime, ""},
      {2, "(CURRENT_TIMESTAMP)", FieldKind::DateTime, "Now()"},
      {2, "('a')+('b')", FieldKind::WideString, nullptr},
      {2, "(newid())", FieldKind::String, nullptr},
      {2, "((-1))", FieldKind::Float, "-1"},
  };
  for (const auto& c : cases) {
    const auto got = TranslateDefault(c.direction, c.source, c.kind);
    if (!c.target) {
      EXPECT_FALSE(got) << c.source << " → " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("<none>"), c.target) << c.source;
    }
  }
}

TEST(ConnectionStrings, AsTheWindowBuildsThem) {
  SqlServerLogin integrated{true, "  (local) ", " sa ", " pw "};
  SqlServerLogin user{false, "  db.example ", " sa ", "secret"};
  EXPECT_EQ(TestConnectionString(integrated),
            "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=pubs;"
            "Data Source=(local)");
  EXPECT_EQ(WorkConnectionString(integrated, " VT_RS "),
            "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=VT_RS;"
            "Data Source=(local)");
  EXPECT_EQ(TestConnectionString(user),
            "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;Initial Catalog=pubs;"
            "Data Source=db.example");
  EXPECT_EQ(WorkConnectionString(user, "VT_RS"),
            "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;Initial Catalog=VT_RS;"
            "Data Source=db.example");
  EXPECT_EQ(AccessConnectionString(" /data/人事.mdb ", "NULL"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/人事.mdb;Persist Security Info=False;"
            "Jet OLEDB:Database Password=NULL");

  // A value that would change the string is quoted and stays one value; blanks around a password are kept.
  user.password = " a;Initial Catalog=master ";
  const auto parsed = vt::db::ConnectionString::Parse(WorkConnectionString(user, "VT_RS"));
  EXPECT_EQ(parsed.Get("Password"), " a;Initial Catalog=master ");
  EXPECT_EQ(parsed.Get("Initial Catalog"), "VT_RS");
  EXPECT_EQ(vt::db::ConnectionString::Parse(AccessConnectionString("/x;Mode=Share Deny None.mdb", "p'w"))
                .Get("Data Source"),
            "/x;Mode=Share Deny None.mdb");
}

TEST(IniIo, ReadsWithItsMarkersAndRefusesWithoutAFile) {
  fs::path dir = fs::path(VT_TEST_TMP) / "tool_iniio";
  fs::create_directories(dir);
  fs::path file = dir / "Migrello.ini";
  std::ofstream(file, std::ios::binary) << vt::text::Utf8ToGbk(
      "[SOFTWARELIST]\r\nLISTNUM= 3 \r\nBAD=3x\r\nNEG=-2\r\nHEX=$10\r\nEMPTY=\r\nSOFTNAME1=  人事  \r\n");
  TIniIo ini;
  EXPECT_FALSE(ini.FileReady());
  EXPECT_THROW(
      {
        try {
          ini.ReadInteger("SOFTWARELIST", "LISTNUM");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "INI文件不存在,请先指定要访问的INI文件");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(ini.ReadString("A", "B"), std::runtime_error);

  ini.SetIniFilePath(file.string());
  ASSERT_TRUE(ini.FileReady());
  EXPECT_EQ(ini.ReadInteger("softwarelist", "listnum"), 3);
  EXPECT_EQ(ini.ReadInteger("SOFTWARELIST", "BAD"), -1);
  EXPECT_EQ(ini.ReadInteger("SOFTWARELIST", "NEG"), -2);
  EXPECT_EQ(ini.ReadInteger("SOFTWARELIST", "HEX"), 16);
  EXPECT_EQ(ini.ReadInteger("SOFTWARELIST", "EMPTY"), -1);
  EXPECT_EQ(ini.ReadInteger("SOFTWARELIST", "MISSING"), -1);
  EXPECT_EQ(ini.ReadString("SOFTWARELIST", "SOFTNAME1"), "人事");
  EXPECT_EQ(ini.ReadString("SOFTWARELIST", "EMPTY"), "");
  EXPECT_EQ(ini.ReadString("SOFTWARELIST", "MISSING"), "NULL");
  EXPECT_EQ(ini.ReadString("NOSECTION", "X"), "NULL");

  // A path with blanks around it: the file is found only when it exists at the path as given.
  ini.SetIniFilePath("  " + file.string() + "  ");
  EXPECT_FALSE(ini.FileReady());
  EXPECT_THROW(ini.ReadString("SOFTWARELIST", "SOFTNAME1"), std::runtime_error);
  ini.SetIniFilePath("   ");
  EXPECT_FALSE(ini.FileReady());
  fs::remove_all(dir);
}
