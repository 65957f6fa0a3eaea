// The ODBC driver against a real ODBC driver (Debian's SQLite one) and the FreeTDS key mapping.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "TestDir.h"
#include "db/Connection.h"
#include "db/Error.h"
#include "db/Query.h"
#include "db/engines/Odbc.h"

namespace fs = std::filesystem;
using namespace vt::db;

namespace {

const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class OdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSqliteDriver)) GTEST_SKIP() << "libsqliteodbc is not installed";
    dir_ = vt_test::FreshTestDir("odbc");
    file_ = (dir_ / "data.db").string();
    con_ = std::make_unique<Connection>(std::make_shared<EngineSettings>());
    con_->SetConnectionString(std::string("Provider=MSDASQL;Driver=") + kSqliteDriver + ";Database=" + file_);
  }
  void TearDown() override {
    con_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string file_;
  std::unique_ptr<Connection> con_;
};

TEST_F(OdbcTest, ListsTablesAndViewsAndColumnsInTheirOrder) {
  con_->Execute(
      "CREATE TABLE [Orders] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT, [客户] VARCHAR(20), [Amount] DOUBLE)");
  con_->Execute("CREATE TABLE [a_b] ([x] INTEGER, [y] INTEGER)");
  con_->Execute("CREATE TABLE [axb] ([z] INTEGER)");
  con_->Execute("CREATE VIEW [Big] AS SELECT * FROM [Orders] WHERE [Amount] > 100");
  con_->Execute("INSERT INTO [Orders] ([客户]) VALUES ('甲')");  // creates sqlite_sequence, a system table

  auto tables = con_->TableNames();
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"Big", "Orders", "a_b", "axb"}));
  EXPECT_EQ(con_->ColumnNames("Orders"), (std::vector<std::string>{"ID", "客户", "Amount"}));
  // '_' is a wildcard to the catalog functions: a_b must not pick up axb's columns.
  EXPECT_EQ(con_->ColumnNames("a_b"), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(con_->ColumnNames("Missing").empty());
}

TEST_F(OdbcTest, FieldKindsFollowTheColumnTypes) {
  con_->Execute(
      "CREATE TABLE [T] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT, [i] INTEGER, [s] SMALLINT, [b] BIGINT, [f] "
      "DOUBLE,"
      " [v] VARCHAR(12), [m] TEXT, [d] DATETIME, [ok] BIT, [img] LONGVARBINARY, [bin] VARBINARY(10))");
  Query q(*con_);
  q.SetSql("select * from [T] where [ID] = -1");
  q.Open();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecordCount(), 0);
  struct Case {
    const char* field;
    const char* kind;
  } cases[] = {{"ID", "TAutoIncField"}, {"i", "TIntegerField"},   {"s", "TSmallintField"},
               {"b", "TLargeintField"}, {"f", "TFloatField"},     {"v", "TStringField"},
               {"m", "TMemoField"},     {"d", "TDateTimeField"},  {"ok", "TBooleanField"},
               {"img", "TBlobField"},   {"bin", "TVarBytesField"}};
  for (const auto& c : cases) EXPECT_STREQ(q.FieldByName(c.field).KindName(), c.kind) << c.field;
  EXPECT_EQ(q.FieldByName("v").Size(), 12);
}

// A table's design through the catalog functions: what the full-schema copy from an ODBC source reads.
TEST_F(OdbcTest, ReadsKeysIndexesForeignKeysRequiredColumnsAndDefaults) {
  con_->Execute("CREATE TABLE [P] ([a] INTEGER NOT NULL, [b] VARCHAR(10) NOT NULL, PRIMARY KEY ([a], [b]))");
  con_->Execute("CREATE TABLE [Q] ([id] INTEGER PRIMARY KEY)");
  con_->Execute(
      "CREATE TABLE [C] ([id] INTEGER PRIMARY KEY, [pa] INTEGER, [pb] VARCHAR(10), "
      "[note] VARCHAR(20) NOT NULL, [n] INTEGER DEFAULT 0, "
      "FOREIGN KEY ([pa], [pb]) REFERENCES [P] ([a], [b]) ON DELETE CASCADE, "
      "FOREIGN KEY ([n]) REFERENCES [Q] ([id]) ON UPDATE CASCADE)");
  con_->Execute("CREATE UNIQUE INDEX [ix_note] ON [C] ([note] DESC)");
  con_->Execute("CREATE INDEX [ix_n] ON [C] ([n], [pa])");

  const TableDesign c = con_->session().Design("C");
  ASSERT_EQ(c.columns.size(), 5u);
  EXPECT_EQ(c.columns[3].name, "note");
  EXPECT_FALSE(c.columns[3].nullable);
  EXPECT_EQ(c.columns[3].size, 20);
  EXPECT_EQ(c.columns[4].defaultText, "0");
  EXPECT_TRUE(c.columns[1].nullable);
  EXPECT_TRUE(c.columns[1].defaultText.empty());

  ASSERT_FALSE(c.indexes.empty());
  EXPECT_TRUE(c.indexes[0].primary);
  EXPECT_EQ(c.indexes[0].columns, (std::vector<std::string>{"id"}));
  auto index = [&](const std::string& name) -> const IndexDesign* {
    for (const auto& ix : c.indexes)
      if (ix.name == name) return &ix;
    return nullptr;
  };
  ASSERT_NE(index("ix_note"), nullptr);
  EXPECT_TRUE(index("ix_note")->unique);
  ASSERT_NE(index("ix_n"), nullptr);
  EXPECT_FALSE(index("ix_n")->unique);
  EXPECT_EQ(index("ix_n")->columns, (std::vector<std::string>{"n", "pa"}));

  ASSERT_EQ(c.foreignKeys.size(), 2u);
  for (const auto& fk : c.foreignKeys) {
    if (fk.refTable == "P") {
      EXPECT_EQ(fk.columns, (std::vector<std::string>{"pa", "pb"}));
      EXPECT_EQ(fk.refColumns, (std::vector<std::string>{"a", "b"}));
      EXPECT_TRUE(fk.cascadeDelete);
      EXPECT_FALSE(fk.cascadeUpdate);
    } else {
      EXPECT_EQ(fk.refTable, "Q");
      EXPECT_EQ(fk.columns, (std::vector<std::string>{"n"}));
      EXPECT_TRUE(fk.cascadeUpdate);
      EXPECT_FALSE(fk.cascadeDelete);
    }
  }

  const TableDesign p = con_->session().Design("P");
  ASSERT_FALSE(p.indexes.empty());
  EXPECT_TRUE(p.indexes[0].primary);
  EXPECT_EQ(p.indexes[0].columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(p.columns[1].nullable);
  EXPECT_THROW(con_->session().Design("Missing"), DbError);
}

TEST_F(OdbcTest, AppendsAndEditsWithParametersAndReadsBackEveryValue) {
  con_->Execute(
      "CREATE TABLE [T] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT, [名称] VARCHAR(40), [n] INTEGER, [f] DOUBLE,"
      " [d] DATETIME, [ok] BIT, [memo] TEXT, [img] LONGVARBINARY)");
  std::string longText(100000, 'x');
  longText += "尾";
  Bytes blob(70000);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);

  Query q(*con_);
  q.SetSql("select Top 1 * from [T]");
  EXPECT_THROW(q.Open(), DbError);  // statements go to the driver as written: SQLite has no TOP
  q.SetSql("select * from [T]");
  q.Open();
  q.Append();
  q.FieldByName("名称").SetValue("O'Brien; 张三");
  q.FieldByName("n").SetValue(42);
  q.FieldByName("f").SetValue(2.5);
  q.FieldByName("d").SetValue(DateTime::FromParts(1899, 12, 29, 6, 30));
  q.FieldByName("ok").SetValue(true);
  q.FieldByName("memo").SetValue(longText);
  q.FieldByName("img").SetValue(blob);
  q.Post();
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 1);  // the identity the engine gave the row
  q.Append();
  q.FieldByName("名称").SetValue("second");
  q.Post();
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);

  Query r(*con_);
  r.SetSql("select * from [T] order by [ID]");
  r.Open();
  ASSERT_EQ(r.RecordCount(), 2);
  EXPECT_EQ(r.FieldByName("名称").AsString(), "O'Brien; 张三");
  EXPECT_EQ(r.FieldByName("n").AsInteger(), 42);
  EXPECT_EQ(r.FieldByName("f").AsFloat(), 2.5);
  EXPECT_EQ(r.FieldByName("d").AsDateTime(), DateTime::FromParts(1899, 12, 29, 6, 30));
  EXPECT_TRUE(r.FieldByName("ok").AsBoolean());
  EXPECT_EQ(r.FieldByName("memo").AsString(), longText);
  EXPECT_EQ(r.FieldByName("img").Value(), Variant(blob));
  r.Next();
  EXPECT_TRUE(r.FieldByName("n").IsNull());
  EXPECT_TRUE(r.FieldByName("memo").IsNull());

  // Edit finds the row by its key and changes only it.
  r.Edit();
  r.FieldByName("n").SetValue(7);
  r.FieldByName("名称").Clear();
  r.Post();
  Query check(*con_);
  check.SetSql("select [ID], [名称], [n] from [T] order by [ID]");
  check.Open();
  EXPECT_EQ(check.FieldByName("n").AsInteger(), 42);
  check.Next();
  EXPECT_EQ(check.FieldByName("n").AsInteger(), 7);
  EXPECT_TRUE(check.FieldByName("名称").IsNull());
}

TEST_F(OdbcTest, StreamsRowsWithTheCountKnownAtOpenAndStartsAgain) {
  con_->Execute("CREATE TABLE [T] ([k] INTEGER)");
  con_->Execute(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 500) "
      "INSERT INTO [T] SELECT x FROM c");
  Query q(*con_);
  q.SetSql("select [k] from [T] where [k] > 100 order by [k]");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 400);
  std::int64_t expected = 101, seen = 0;
  for (; !q.Eof(); q.Next(), ++expected, ++seen) ASSERT_EQ(q.FieldAt(0).AsInteger(), expected);
  EXPECT_EQ(seen, 400);
  q.First();
  EXPECT_EQ(q.FieldAt(0).AsInteger(), 101);
  // A count is read, never written back.
  Query count(*con_);
  count.SetSql("select count(*) from [T]");
  count.Open();
  EXPECT_EQ(count.FieldAt(0).AsInteger(), 500);
  EXPECT_THROW(count.Append(), DbError);
  EXPECT_EQ(con_->Execute("DELETE FROM [T] WHERE [k] <= 10"), 10);
}

// Manual-commit mode: rows stay on commit and go on rollback; a refused row undoes only itself.
TEST_F(OdbcTest, TransactionsCommitAndRollBack) {
  con_->Execute("CREATE TABLE [K] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT, [code] VARCHAR(10) NOT NULL UNIQUE)");
  auto count = [this] {
    Query c(*con_);
    c.SetSql("select count(*) from [K]");
    c.Open();
    return c.FieldAt(0).AsInteger();
  };
  Query q(*con_);
  q.SetSql("select * from [K] where 1 = 0");
  q.Open();
  auto post = [&q](const char* code) {
    q.Append();
    q.FieldByName("code").SetValue(code);
    q.Post();
  };
  EXPECT_EQ(con_->BeginTrans(), 1);
  EXPECT_THROW(con_->BeginTrans(), DbError);
  post("a");
  EXPECT_THROW(post("a"), DbError);
  q.Cancel();
  post("b");
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 2);
  con_->CommitTrans();
  EXPECT_FALSE(con_->InTransaction());
  EXPECT_EQ(count(), 2);

  con_->BeginTrans();
  post("c");
  con_->RollbackTrans();
  EXPECT_EQ(count(), 2);
  post("d");  // back in autocommit mode
  con_->Close();
  EXPECT_EQ(count(), 3);
  EXPECT_THROW(con_->CommitTrans(), DbError);
}

// Rows kept back go many per INSERT; a refused row among them is refused alone, inside a transaction too.
TEST_F(OdbcTest, QueuedRowsGoManyPerStatementAndARefusedOneAlone) {
  con_->Execute("CREATE TABLE [K] ([ID] INTEGER PRIMARY KEY AUTOINCREMENT, [code] VARCHAR(10) NOT NULL UNIQUE)");
  Query q(*con_);
  q.SetSql("select * from [K] where 1 = 0");
  q.Open();
  con_->BeginTrans();
  constexpr int kRows = 450;
  for (int i = 1; i <= kRows; ++i) {
    q.Append();
    q.FieldByName("code").SetValue(i == 150 || i == 420 ? std::string("c1") : "c" + std::to_string(i));
    q.Queue();
  }
  const auto refused = q.WriteQueued();
  con_->CommitTrans();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].index, 149u);
  EXPECT_EQ(refused[1].index, 419u);
  EXPECT_NE(refused[0].reason.find("UNIQUE"), std::string::npos) << refused[0].reason;
  Query read(*con_);
  read.SetSql("select [code] from [K] order by [ID]");
  read.Open();
  for (int i = 1; i <= kRows; ++i) {
    if (i == 150 || i == 420) continue;
    ASSERT_FALSE(read.Eof());
    EXPECT_EQ(read.FieldAt(0).AsString(), "c" + std::to_string(i));
    read.Next();
  }
  EXPECT_TRUE(read.Eof());
}

TEST_F(OdbcTest, EngineErrorsReachTheCaller) {
  EXPECT_THROW(con_->Execute("CREATE TABLE [T] (oops"), DbError);
  con_->Execute("CREATE TABLE [K] ([k] INTEGER PRIMARY KEY)");
  EXPECT_EQ(con_->Execute("INSERT INTO [K] VALUES (1)"), 1);
  EXPECT_THROW(con_->Execute("INSERT INTO [K] VALUES (1)"), DbError);
  Query q(*con_);
  q.SetSql("select * from [Nowhere]");
  EXPECT_THROW(q.Open(), DbError);
}

// A loopback listener that speaks just enough TDS for FreeTDS: it answers the pre-login without
// encryption and keeps the password of the first LOGIN7 packet. When it accepts logins it then answers
// every batch with "3 rows changed", except a WAITFOR, which it leaves waiting until the client gives up.
class FakeTdsServer {
 public:
  explicit FakeTdsServer(bool acceptLogin) : acceptLogin_(acceptLogin) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeTdsServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::optional<std::u16string> password() {
    std::lock_guard lock(mutex_);
    return password_;
  }
  std::vector<std::u16string> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  static bool ReadExact(int fd, unsigned char* buf, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      ssize_t r = ::recv(fd, buf + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  static void Reply(int c, std::vector<unsigned char> tokens) {
    std::size_t n = tokens.size() + 8;
    std::vector<unsigned char> packet = {
        0x04, 0x01, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n), 0, 0, 1, 0};
    packet.insert(packet.end(), tokens.begin(), tokens.end());
    ::send(c, packet.data(), packet.size(), MSG_NOSIGNAL);
  }
  static std::vector<unsigned char> Done(unsigned status, unsigned rows) {
    return {
        0xFD, static_cast<unsigned char>(status), 0, 0, 0, static_cast<unsigned char>(rows), 0, 0, 0, 0, 0, 0,
        0};
  }
  static std::u16string Ucs2(const unsigned char* p, std::size_t chars) {
    std::u16string out;
    for (std::size_t i = 0; i < chars; ++i) out += static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
    return out;
  }
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      while (!stop_) {
        unsigned char head[8];
        if (!ReadExact(c, head, 8)) break;
        std::size_t length = static_cast<std::size_t>(head[2] << 8 | head[3]);
        if (length < 8) break;
        std::vector<unsigned char> body(length - 8);
        if (!ReadExact(c, body.data(), body.size())) break;
        if (head[0] == 0x12) {  // pre-login: version 15.0, encryption not supported
          Reply(c, {0x00, 0x00, 11, 0x00, 6, 0x01, 0x00, 17, 0x00, 1, 0xFF, 0x0F, 0x00, 0x07, 0xD0, 0x00,
                    0x00, 0x02});
        } else if (head[0] == 0x10 && body.size() >= 48) {  // LOGIN7: the password is nibble-swapped, XOR A5
          std::size_t at = static_cast<std::size_t>(body[44] | body[45] << 8);
          std::size_t chars = static_cast<std::size_t>(body[46] | body[47] << 8);
          if (at + 2 * chars > body.size()) break;
          for (std::size_t i = at; i < at + 2 * chars; ++i) {
            body[i] ^= 0xA5;
            body[i] = static_cast<unsigned char>((body[i] >> 4) | (body[i] << 4));
          }
          {
            std::lock_guard lock(mutex_);
            if (!password_) password_ = Ucs2(body.data() + at, chars);
          }
          if (!acceptLogin_) break;
          // LOGINACK (T-SQL, TDS 7.4, "Microsoft SQL Server" 15.0) and DONE.
          const std::string product = "Microsoft SQL Server";
          std::vector<unsigned char> ack = {
              0xAD, static_cast<unsigned char>(10 + 2 * product.size()), 0, 1, 0x74, 0x00, 0x00,
              0x04, static_cast<unsigned char>(product.size())};
          for (char ch : product) ack.insert(ack.end(), {static_cast<unsigned char>(ch), 0});
          ack.insert(ack.end(), {15, 0, 0x07, 0xD0});
          auto done = Done(0, 0);
          ack.insert(ack.end(), done.begin(), done.end());
          Reply(c, ack);
        } else if (head[0] == 0x01) {  // SQL batch: ALL_HEADERS, then the text
          std::size_t skip = body.size() >= 4 ? (body[0] | body[1] << 8 | body[2] << 16 | body[3] << 24) : 0;
          if (skip > body.size()) skip = body.size();
          std::u16string text = Ucs2(body.data() + skip, (body.size() - skip) / 2);
          {
            std::lock_guard lock(mutex_);
            batches_.push_back(text);
          }
          if (text.find(u"SECOND_FAILS") != std::u16string::npos) {
            // The first statement of the batch changes a row, the second raises an error.
            auto tokens = Done(0x11, 1);
            const std::u16string msg = u"second statement failed";
            const std::size_t len = 4 + 1 + 1 + 2 + 2 * msg.size() + 1 + 1 + 4;
            tokens.insert(tokens.end(), {0xAA, static_cast<unsigned char>(len), 0, 0x50, 0xC3, 0, 0, 1, 16,
                                         static_cast<unsigned char>(msg.size()), 0});
            for (char16_t ch : msg) tokens.insert(tokens.end(), {static_cast<unsigned char>(ch), 0});
            tokens.insert(tokens.end(), {0, 0, 2, 0, 0, 0});
            auto done = Done(0x02, 0);
            tokens.insert(tokens.end(), done.begin(), done.end());
            Reply(c, tokens);
          } else if (text.find(u"WAITFOR") == std::u16string::npos) {
            Reply(c, Done(0x10, 3));
          }
        } else if (head[0] == 0x06) {  // attention: the client gave up waiting
          Reply(c, Done(0x20, 0));
        } else {
          Reply(c, Done(0, 0));
        }
      }
      ::close(c);
    }
  }

  bool acceptLogin_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::optional<std::u16string> password_;
  std::vector<std::u16string> batches_;
};

bool FreeTdsRegistered() {
  SQLHENV env;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[256], attrs[1024];
  SQLSMALLINT nl, al;
  bool found = false;
  for (SQLUSMALLINT dir = SQL_FETCH_FIRST;
       SQL_SUCCEEDED(SQLDrivers(env, dir, name, sizeof name, &nl, attrs, sizeof attrs, &al));
       dir = SQL_FETCH_NEXT)
    found = found || std::string(reinterpret_cast<char*>(name)) == "FreeTDS";
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

TEST(OdbcFreeTds, APasswordWithSemicolonAndBraceReachesTheServerWholeAndStaysOutOfMessages) {
  if (!FreeTdsRegistered()) GTEST_SKIP() << "FreeTDS is not registered with unixODBC";
  FakeTdsServer server(false);
  const std::string password = "p;w}d={x} ";
  auto provider = vt::db::engines::MakeOdbcProvider(true, "FreeTDS");
  ConnectionString cs;
  cs.Set("Provider", "SQLOLEDB.1");
  cs.Set("Password", password);
  cs.Set("Persist Security Info", "True");
  cs.Set("User ID", "sa");
  cs.Set("Initial Catalog", "pubs");
  cs.Set("Data Source", "127.0.0.1," + std::to_string(server.port()));
  cs.Set("Connect Timeout", "5");
  try {
    provider->Connect(ConnectionString::Parse(cs.ToText()), ProviderContext{});
    ADD_FAILURE() << "connected to a server that hung up";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()).find("p;w}d"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("连接数据库失败"), std::string::npos) << e.what();
  }
  ASSERT_TRUE(server.password().has_value());
  EXPECT_EQ(*server.password(), u"p;w}d={x} ");
}

TEST(OdbcFreeTds, EngineOdbcSendsStatementsAsWrittenAndHonoursTheCommandTimeout) {
  if (!FreeTdsRegistered()) GTEST_SKIP() << "FreeTDS is not registered with unixODBC";
  FakeTdsServer server(true);
  auto settings = std::make_shared<EngineSettings>();
  settings->sqlServerEngine = "odbc";
  settings->odbcDriver = "FreeTDS";
  Connection con(settings);
  con.SetConnectionString(
      "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;"
      "Initial Catalog=pubs;Data Source=127.0.0.1," +
      std::to_string(server.port()));
  const std::string statement = "UPDATE [人员] SET [状态] = N'在职' WHERE [ID] > 0";
  EXPECT_EQ(con.Execute(statement), 3);
  auto batches = server.batches();
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.back(), u"UPDATE [人员] SET [状态] = N'在职' WHERE [ID] > 0");
  // Long values are asked for whole when the session starts.
  EXPECT_NE(std::find(batches.begin(), batches.end(), u"SET TEXTSIZE 2147483647"), batches.end());
  EXPECT_EQ(*server.password(), u"secret");

  // An error of a later statement in a batch is not lost behind the first statement's count.
  try {
    con.Execute("UPDATE [人员] SET [状态] = 1; SELECT SECOND_FAILS");
    ADD_FAILURE() << "the batch's error was lost";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("second statement failed"), std::string::npos) << e.what();
  }

  con.SetCommandTimeout(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(con.Execute("WAITFOR DELAY '00:01:00'"), DbError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST(OdbcSqlServerMapping, MapsTheOleDbKeysForFreeTds) {
  struct Case {
    const char* oledb;
    const char* odbc;
  } cases[] = {
      {"Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;Initial Catalog=pubs;Data "
       "Source=db1",
       "Driver={FreeTDS};Server=db1;Database=pubs;UID=sa;PWD=secret;ClientCharset=UTF-8"},
      {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=人事;Data "
       "Source=(local)",
       "Driver={FreeTDS};Server=localhost;Database=人事;Trusted_Connection=Yes;ClientCharset=UTF-8"},
      {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=pubs;Data Source=tcp:10.0.0.5,1533",
       "Driver={FreeTDS};Server=10.0.0.5;Port=1533;Database=pubs;Trusted_Connection=Yes;ClientCharset=UTF-8"},
      {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=pubs;Data Source=.\\SQLEXPRESS",
       "Driver={FreeTDS};Server=localhost\\SQLEXPRESS;Database=pubs;Trusted_Connection=Yes;ClientCharset=UTF-"
       "8"},
      // A password holding ';', '}' or blanks at its ends goes whole, between braces with '}' doubled.
      {"Provider=SQLOLEDB.1;Password=\"a;b}c \";User ID=sa;Initial Catalog=pubs;Data Source=db1",
       "Driver={FreeTDS};Server=db1;Database=pubs;UID=sa;PWD={a;b}}c };ClientCharset=UTF-8"},
      {"Provider=SQLOLEDB.1;Password='{x=y}';User ID= sa ;Initial Catalog=pubs;Data Source=db1",
       "Driver={FreeTDS};Server=db1;Database=pubs;UID=sa;PWD={{x=y}}};ClientCharset=UTF-8"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vt::db::engines::SqlServerOdbcString(ConnectionString::Parse(c.oledb), "FreeTDS"), c.odbc)
        << c.oledb;

  // Another driver takes the port inside the server name and no FreeTDS-only keys.
  EXPECT_EQ(vt::db::engines::SqlServerOdbcString(
                ConnectionString::Parse("Integrated Security=SSPI;Initial Catalog=pubs;Data Source=db1,1500"),
                "ODBC Driver 18 for SQL Server"),
            "Driver={ODBC Driver 18 for SQL Server};Server=db1,1500;Database=pubs;Trusted_Connection=Yes");
  EXPECT_THROW(
      vt::db::engines::SqlServerOdbcString(ConnectionString::Parse("Data Source=db1,abc"), "FreeTDS"),
      DbError);

  // A driver that reads braced values as they stand (FreeTDS up to 1.3) gets '}' undoubled; "};" cannot
  // be passed to it at all and is refused rather than cut.
  using vt::db::engines::BraceRule;
  EXPECT_EQ(vt::db::engines::SqlServerOdbcString(
                ConnectionString::Parse("Password=\"a;b}c \";User ID=sa;Data Source=db1"), "FreeTDS",
                BraceRule::Verbatim),
            "Driver={FreeTDS};Server=db1;UID=sa;PWD={a;b}c };ClientCharset=UTF-8");
  EXPECT_THROW(
      vt::db::engines::SqlServerOdbcString(ConnectionString::Parse("Password=\"x};y\";Data Source=db1"),
                                           "FreeTDS", BraceRule::Verbatim),
      DbError);
}

}  // namespace
