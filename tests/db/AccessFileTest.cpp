// "Microsoft.Jet.OLEDB.4.0" on real Access files through Connection and Query: the Access dialect over
// the file's rows, read-only, and the file deciding which engine opens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "TestDir.h"
#include "JetHeader.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "db/engines/Embedded.h"
#include "db/engines/MdbFile.h"

namespace fs = std::filesystem;
using namespace vt::db;
using namespace jet_test;

namespace {

const fs::path kFixtures = fs::path(VT_FIXTURES) / "access";

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class AccessFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vt_test::FreshTestDir("access");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A connection to a copy of a fixture, with the password part the tool always writes.
  std::unique_ptr<Connection> Open(const std::string& fixture, const std::string& as = {}) {
    auto to = dir_ / (as.empty() ? fixture : as);
    fs::copy_file(kFixtures / fixture, to);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return Connect(to.string());
  }
  std::unique_ptr<Connection> Connect(const std::string& path) {
    auto con = std::make_unique<Connection>(std::make_shared<EngineSettings>());
    con->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path +
                             ";Persist Security Info=False;Jet OLEDB:Database Password=NULL");
    return con;
  }

  static std::vector<std::vector<Variant>> Rows(Connection& con, const std::string& sql,
                                                Query* keep = nullptr) {
    Query own(con);
    Query& q = keep ? *keep : own;
    q.SetSql(sql);
    q.Open();
    std::vector<std::vector<Variant>> rows;
    for (; !q.Eof(); q.Next()) {
      rows.emplace_back();
      for (std::size_t i = 0; i < q.FieldCount(); ++i) rows.back().push_back(q.FieldAt(i).Value());
    }
    return rows;
  }

  fs::path dir_;
};

TEST_F(AccessFileTest, Jet3FileListsAndQueriesInTheAccessDialect) {
  auto con = Open("nwind.mdb");
  auto tables = con->TableNames();
  EXPECT_EQ(tables.size(), 9u);
  EXPECT_NE(std::find(tables.begin(), tables.end(), "Umsätze"), tables.end());
  auto columns = con->ColumnNames("Orders");
  ASSERT_EQ(columns.size(), 14u);
  EXPECT_EQ(columns.front(), "OrderID");
  EXPECT_EQ(columns.back(), "ShipCountry");
  EXPECT_TRUE(con->ColumnNames("Nowhere").empty());

  struct Case {
    const char* sql;
    std::size_t rows;
  } cases[] = {
      {"select * from [Orders]", 830},
      {"select * from [Order Details]", 2155},
      {"select * from [Umsätze]", 830},
      {"select * from [Orders] where [OrderID] = -1", 0},
      {"select Top 1 * from [Order Details]", 1},
      {"select * from [Orders] where [ShipCountry] = 'france' and [Freight] > 100", 13},
      {"select * from [Orders] where [OrderDate] >= #1996-01-01# and [ShipRegion] is null", 198},
      {"select * from [Customers] where [CompanyName] like 'A%'", 4},
  };
  for (const auto& c : cases) {
    Query q(*con);
    q.SetSql(c.sql);
    q.Open();
    EXPECT_EQ(q.RecordCount(), static_cast<std::int64_t>(c.rows)) << c.sql;
    std::size_t n = 0;
    for (; !q.Eof(); q.Next()) ++n;
    EXPECT_EQ(n, c.rows) << c.sql;
  }

  EXPECT_EQ(Rows(*con, "select count(*) from [Orders]")[0][0], Variant(830));
  auto top = Rows(
      *con,
      "select Top 2 [OrderID], [OrderDate], [Freight], [ShipRegion] from [Orders] order by [Freight] desc");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0][0], Variant(10540));
  EXPECT_EQ(top[0][1], Variant(DateTime::FromParts(1995, 6, 19)));
  EXPECT_EQ(top[0][2], Variant(Currency{10076400}));
  EXPECT_TRUE(top[0][3].IsNull());
  EXPECT_EQ(top[1][3], Variant("SP"));

  // Field kinds of the table, as the schema step reads them.
  Query q(*con);
  q.SetSql("select * from [Employees] where [EmployeeID] = -1");
  q.Open();
  struct Kind {
    const char* field;
    const char* kind;
  } kinds[] = {{"EmployeeID", "TAutoIncField"}, {"LastName", "TWideStringField"},
               {"BirthDate", "TDateTimeField"}, {"Photo", "TBlobField"},
               {"Notes", "TMemoField"},         {"ReportsTo", "TIntegerField"}};
  for (const auto& k : kinds) EXPECT_STREQ(q.FieldByName(k.field).KindName(), k.kind) << k.field;
  EXPECT_EQ(q.FieldByName("LastName").Size(), 20);

  auto notes = Rows(*con, "select [Notes], [Photo] from [Employees] where [EmployeeID] = 2");
  EXPECT_EQ(notes[0][0].AsText().size(), 448u);
  EXPECT_EQ(notes[0][1].get<vt::db::Bytes>()->size(), 21626u);
}

TEST_F(AccessFileTest, Jet4AndAceValuesThroughQueries) {
  auto dates = Open("DateTestDatabase.mdb");
  auto rows =
      Rows(*dates, "select [IDCol], [DateTimeCol], [LongTextCol] from [DateTest] order by [DateTimeCol]");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0][1], Variant(DateTime::FromParts(632, 1, 1)));
  EXPECT_EQ(rows[1][1], Variant(DateTime::FromParts(1898, 1, 1)));
  EXPECT_EQ(rows[5][1], Variant(DateTime::FromParts(9999, 1, 1)));
  auto memo = Rows(*dates, "select [LongTextCol] from [DateTest] where [IDCol] = 6");
  EXPECT_EQ(memo[0][0], Variant("New line\r\nin field"));
  EXPECT_EQ(Rows(*dates, "select count(*) from [DateTest] where [DateCol] < #1900-01-01#")[0][0], Variant(2));

  auto assets = Open("ASampleDatabase.accdb");
  EXPECT_EQ(assets->TableNames(), std::vector<std::string>{"Asset Items"});
  Connection ace(std::make_shared<EngineSettings>());
  ace.SetConnectionString("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" +
                          (dir_ / "ASampleDatabase.accdb").string());
  EXPECT_EQ(ace.ColumnNames("Asset Items").size(), 13u);
  Query q(*assets);
  auto all = Rows(*assets, "select * from [Asset Items]", &q);
  EXPECT_EQ(all.size(), 65u);
  EXPECT_STREQ(q.FieldByName("Cost").KindName(), "TBCDField");
  EXPECT_STREQ(q.FieldByName("Comments").KindName(), "TMemoField");
  auto costly =
      Rows(*assets, "select Top 1 [Asset No], [Cost] from [Asset Items] order by [Cost] desc, [Asset No]");
  EXPECT_EQ(costly[0][1].get<Currency>()->scaled % 100, 0);  // to the cent, no float residue
  EXPECT_EQ(Rows(*assets, "select count(*) from [Asset Items] where [Comments] is null")[0][0], Variant(65));
}

TEST_F(AccessFileTest, WritesAreRefusedAndTheFileStaysAsItWas) {
  auto con = Open("nwind.mdb");
  const std::string path = (dir_ / "nwind.mdb").string();
  const std::string before = Bytes(path);
  const std::string readOnly = vt::db::engines::kAccessReadOnlyMessage;
  for (const char* sql :
       {"delete from [Orders]", "update [Orders] set [Freight] = 0",
        "insert into [Shippers] ([CompanyName]) values ('x')", "CREATE TABLE [New]([ID] Counter PRIMARY KEY)",
        "Alter Table [Orders] Add [X] Double Default 0 ", "DROP TABLE [Orders]"}) {
    try {
      con->Execute(sql);
      ADD_FAILURE() << sql;
    } catch (const DbError& e) {
      EXPECT_EQ(e.what(), readOnly) << sql;
    }
  }
  Query q(*con);
  q.SetSql("select Top 1 * from [Shippers]");
  q.Open();
  q.Append();
  q.FieldByName("CompanyName").SetValue("Neu");
  try {
    q.Post();
    ADD_FAILURE() << "append posted";
  } catch (const DbError& e) {
    EXPECT_EQ(e.what(), readOnly);
  }
  q.Cancel();
  q.Edit();
  q.FieldByName("Phone").SetValue("1");
  EXPECT_THROW(q.Post(), DbError);
  q.Cancel();
  // Nothing can change, so no transaction can begin; the calls that end one find none.
  try {
    con->BeginTrans();
    ADD_FAILURE() << "a transaction began";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(readOnly, 0), 0u) << e.what();
  }
  EXPECT_FALSE(con->InTransaction());
  EXPECT_THROW(con->CommitTrans(), DbError);
  EXPECT_THROW(con->RollbackTrans(), DbError);
  con->Close();
  EXPECT_EQ(Bytes(path), before);
}

TEST_F(AccessFileTest, TheDatabasePasswordOfTheConnectionStringMustMatch) {
  auto con = Open("DateTestDatabase.mdb");
  const std::string path = (dir_ / "DateTestDatabase.mdb").string();
  SetPassword(path, u"人事;}", false);
  EXPECT_THROW(con->Open(), DbError);  // the tool's "NULL" is not the password
  Connection right(std::make_shared<EngineSettings>());
  ConnectionString cs;
  cs.Set("Provider", "Microsoft.Jet.OLEDB.4.0");
  cs.Set("Data Source", path);
  cs.Set("Jet OLEDB:Database Password", "人事;}");
  right.SetConnectionString(cs.ToText());
  EXPECT_EQ(right.TableNames(), std::vector<std::string>{"DateTest"});
}

TEST_F(AccessFileTest, TheFileDecidesTheEngine) {
  // An embedded-engine file keeps opening with the embedded engine, which can change it.
  std::string embedded = (dir_ / "own.mdb").string();
  vt::db::engines::CreateAccessDatabase(embedded, "");
  auto con = Connect(embedded);
  con->Execute("CREATE TABLE [T]([ID] Counter PRIMARY KEY, [名称] nVarchar(20))");
  con->Execute("insert into [T] ([名称]) values ('甲')");
  EXPECT_EQ(con->TableNames(), std::vector<std::string>{"T"});

  // The same real file under a backup's name is still read through libmdb.
  auto backup = Open("nwind.mdb", "nwind.vtbak");
  EXPECT_EQ(backup->TableNames().size(), 9u);

  std::ofstream(dir_ / "note.mdb") << "not a database at all, only words in a file named like one";
  for (const auto& path : {(dir_ / "note.mdb").string(), (dir_ / "none.mdb").string()}) {
    auto bad = Connect(path);
    try {
      bad->Open();
      ADD_FAILURE() << path;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace

// The file's own design: declared lengths, Required columns, indexes and enforced relationships.
TEST_F(AccessFileTest, Jet3DesignReadsKeysIndexesAndRelationships) {
  auto con = Open("nwind.mdb");
  con->Open();
  TableDesign details = con->session().Design("Order Details");
  ASSERT_FALSE(details.indexes.empty());
  auto primary = std::find_if(details.indexes.begin(), details.indexes.end(), [](const IndexDesign& i) { return i.primary; });
  ASSERT_NE(primary, details.indexes.end());
  EXPECT_EQ(primary->columns, (std::vector<std::string>{"OrderID", "ProductID"}));
  EXPECT_TRUE(primary->unique);
  // Required as the file's column properties say (the key column OrderID is not).
  for (const ColumnInfo& c : details.columns) EXPECT_EQ(c.nullable, c.name == "OrderID") << c.name;
  ASSERT_EQ(details.foreignKeys.size(), 2u);
  EXPECT_EQ(details.foreignKeys[0].name, "OrdersOrder Details");
  EXPECT_EQ(details.foreignKeys[0].refTable, "Orders");
  EXPECT_EQ(details.foreignKeys[0].columns, std::vector<std::string>{"OrderID"});
  EXPECT_TRUE(details.foreignKeys[0].cascadeDelete);
  EXPECT_FALSE(details.foreignKeys[0].cascadeUpdate);
  EXPECT_EQ(details.foreignKeys[1].refTable, "Products");

  TableDesign categories = con->session().Design("Categories");
  auto name = std::find_if(categories.indexes.begin(), categories.indexes.end(),
                           [](const IndexDesign& i) { return i.columns == std::vector<std::string>{"CategoryName"}; });
  ASSERT_NE(name, categories.indexes.end());
  EXPECT_TRUE(name->unique);
  EXPECT_FALSE(name->primary);
  for (const ColumnInfo& c : categories.columns) {
    if (c.name == "CategoryName") {
      EXPECT_EQ(c.size, 15);
      EXPECT_FALSE(c.nullable);
    }
    if (c.name == "Description") {
      EXPECT_TRUE(c.nullable);
    }
  }
  TableDesign orders = con->session().Design("Orders");
  ASSERT_EQ(orders.foreignKeys.size(), 3u);
  EXPECT_EQ(orders.foreignKeys[0].name, "CustomersOrders");
  EXPECT_TRUE(orders.foreignKeys[0].cascadeUpdate);
  EXPECT_EQ(orders.foreignKeys[2].refColumns, std::vector<std::string>{"ShipperID"});
  EXPECT_GE(orders.indexes.size(), 6u);
  EXPECT_THROW(con->session().Design("Nope"), DbError);
}

// The saved queries are rebuilt from the file's query definitions with their aliases, joins, grouping,
// order, DISTINCTROW and TOP, each with its kind; a select query reads like a table, also through the
// queries it reads.
TEST_F(AccessFileTest, SavedQueriesAreRebuiltFromTheFileAndReadLikeTables) {
  auto con = Open("nwind.mdb");
  const auto queries = con->SavedQueries();
  ASSERT_EQ(queries.size(), 22u);
  std::map<std::string, SavedQuery> byName;
  for (const auto& q : queries) byName[q.name] = q;
  using K = SavedQuery::Kind;
  struct Case {
    const char* name;
    K kind;
    const char* sql;  // the whole text, or its start when it ends with "…"
  } cases[] = {
      {"Ten Most Expensive Products", K::Select,
       "SELECT DISTINCTROW TOP 10 Products.ProductName AS [TenMostExpensiveProducts], Products.UnitPrice FROM "
       "[Products] ORDER BY Products.UnitPrice DESC"},
      {"Current Product List", K::Select,
       "SELECT [Product List].ProductID, [Product List].ProductName FROM [Products] AS [Product List] WHERE "
       "((([Product List].Discontinued)=No)) ORDER BY [Product List].ProductName"},
      {"Category Sales for 1995", K::Select,
       "SELECT DISTINCTROW [Product Sales for 1995].CategoryName, Sum([Product Sales for 1995].ProductSales) AS "
       "[CategorySales] FROM [Product Sales for 1995] GROUP BY [Product Sales for 1995].CategoryName"},
      {"Quarterly Orders", K::Select,
       "SELECT DISTINCTROW Customers.CustomerID, Customers.CompanyName, Customers.City, Customers.Country FROM "
       "[Customers] RIGHT JOIN [Orders] ON Customers.CustomerID = Orders.CustomerID WHERE (((Orders.OrderDate) "
       "Between #1/1/95# And #12/31/95#))"},
      {"Alphabetical List of Products", K::Select,
       "SELECT DISTINCTROW Products.*, Categories.CategoryName FROM [Categories] INNER JOIN [Products] ON "
       "Categories.CategoryID = Products.CategoryID WHERE (((Products.Discontinued)=No))"},
      {"Invoices", K::Select,
       "…FROM (((([Orders] INNER JOIN [Customers] ON Customers.CustomerID = Orders.CustomerID) INNER JOIN "
       "[Employees] ON Employees.EmployeeID = Orders.EmployeeID) INNER JOIN [Order Details] ON Orders.OrderID = "
       "[Order Details].OrderID) INNER JOIN [Shippers] ON Shippers.ShipperID = Orders.ShipVia) INNER JOIN [Products] "
       "ON Products.ProductID = [Order Details].ProductID"},
      {"Product Sales for 1995", K::Select,
       "…FROM (([Categories] INNER JOIN [Products] ON Categories.CategoryID = Products.CategoryID) INNER JOIN [Order "
       "Details] ON Products.ProductID = [Order Details].ProductID) INNER JOIN [Orders] ON Orders.OrderID = [Order "
       "Details].OrderID WHERE …"},
      {"Employee Sales by Country", K::Parameter,
       "PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime;\r\nSELECT DISTINCTROW Employees.Country, …"},
      {"Invoices Filter", K::Parameter, "SELECT DISTINCTROW Invoices.* FROM [Invoices] WHERE …"},
      {"Quarterly Orders by Product", K::Crosstab, ""},
      {"Customers and Suppliers by City", K::Union,
       "SELECT City, CompanyName, ContactName, \"Customers\" AS [Relationship] \r\nFROM Customers UNION SELECT City, "
       "CompanyName, ContactName, \"Suppliers\"\r\nFROM Suppliers ORDER BY City, CompanyName"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(byName.count(c.name)) << c.name;
    const SavedQuery& q = byName[c.name];
    EXPECT_EQ(q.kind, c.kind) << c.name;
    std::string want = c.sql;
    const std::string dots = "…";
    const bool lead = want.compare(0, dots.size(), dots) == 0;
    if (lead) want = want.substr(dots.size());
    const bool trail = want.size() >= dots.size() && want.compare(want.size() - dots.size(), dots.size(), dots) == 0;
    if (trail) want.resize(want.size() - dots.size());
    if (lead) {
      EXPECT_NE(q.sql.find(want), std::string::npos) << c.name << ": " << q.sql;
    } else if (trail) {
      EXPECT_EQ(q.sql.substr(0, want.size()), want) << c.name;
    } else {
      EXPECT_EQ(q.sql, want) << c.name;
    }
  }
  // Six tables joined over the file's rows without indexes take a while on a busy machine.
  con->SetCommandTimeout(0);
  int selects = 0;
  for (const auto& q : queries) {
    if (q.kind != K::Select) continue;
    ++selects;
    EXPECT_NO_THROW(Rows(*con, q.sql)) << q.name << ": " << q.sql;
  }
  EXPECT_EQ(selects, 17);
  // A query read by name gives the rows of its SQL; one built on another query reads through it.
  EXPECT_EQ(Rows(*con, "select * from [Order Subtotals] order by OrderID"),
            Rows(*con, byName["Order Subtotals"].sql + " ORDER BY [Order Details].OrderID"));
  EXPECT_EQ(Rows(*con, "select count(*) from [Ten Most Expensive Products]")[0][0], Variant(10));
  EXPECT_FALSE(Rows(*con, "select * from [Sales by Category]").empty());
  // The union query too: every customer and supplier once.
  EXPECT_EQ(Rows(*con, "select count(*) from [Customers and Suppliers by City]")[0][0],
            Variant(static_cast<std::int64_t>(Rows(*con, byName["Customers and Suppliers by City"].sql).size())));
  EXPECT_THROW(Rows(*con, "select * from [Invoices Filter]"), DbError);  // names a form's control
}

// Access 2007 and later keep no type row in MSysQueries: a query's kind comes from its catalog entry.
TEST_F(AccessFileTest, AceSavedQueriesTakeTheirKindFromTheCatalog) {
  auto con = Open("ASampleDatabase.accdb");
  std::map<std::string, SavedQuery> byName;
  for (const auto& q : con->SavedQueries()) byName[q.name] = q;
  ASSERT_EQ(byName.size(), 3u);
  for (const char* name : {"qryComputerHardwareInOwnerOrder", "qryCostsSummedByOwner", "qryGSTCalculations"}) {
    ASSERT_TRUE(byName.count(name)) << name;
    EXPECT_EQ(byName[name].kind, SavedQuery::Kind::Select) << name;
  }
  EXPECT_EQ(byName["qryCostsSummedByOwner"].sql,
            "SELECT [Asset Items].[Owner], [Asset Items].[Asset Category], Sum([Asset Items].[Cost]) AS [SumOfCost] "
            "FROM [Asset Items] GROUP BY [Asset Items].[Owner], [Asset Items].[Asset Category]");
  EXPECT_EQ(Rows(*con, "select count(*) from [qryComputerHardwareInOwnerOrder]"),
            Rows(*con, "select count(*) from [Asset Items] where [Asset Category] = 'Computer Hardware'"));
}

// DISTINCTROW leaves out repeated records: over one table every row is its own record.
TEST_F(AccessFileTest, DistinctRowOverOneTableKeepsEveryRow) {
  auto con = Open("nwind.mdb");
  const auto all = Rows(*con, "select count(*) from [Customers]")[0][0];
  EXPECT_EQ(Rows(*con, "select distinctrow Country from [Customers]").size(), static_cast<std::size_t>(all.AsInt()));
  EXPECT_LT(Rows(*con, "select distinct Country from [Customers]").size(), static_cast<std::size_t>(all.AsInt()));
}
