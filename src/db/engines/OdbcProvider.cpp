// The ODBC driver: sessions and cursors over unixODBC.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>

#include "db/EngineSettings.h"
#include "db/Error.h"
#include "db/engines/Odbc.h"
#include "db/sql/Decimals.h"
#include "text/Encoding.h"

namespace vt::db::engines {
namespace {

using text::EqualsNoCase;

// What a connection's handles and secrets share with the cursors opened on it, so that a cursor left open
// after its session keeps the connection alive.
struct OdbcLink {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  std::vector<std::string> secrets;  // never shown in a message
  std::string dbms;                  // SQL_DBMS_NAME
  bool staticCursors = false;
  std::string escape;  // search-pattern escape of the catalog functions
  bool inTransaction = false;  // manual-commit mode, between BeginTransaction and its end (rolled back with the session)
  bool probing = false;        // asking the server whether the transaction survived an error

  ~OdbcLink() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  std::string Scrub(std::string text) const {
    for (const auto& s : secrets) {
      if (s.empty()) continue;
      for (auto pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos + 3))
        text.replace(pos, s.size(), "***");
    }
    return text;
  }

  // The driver's diagnostics, joined; passwords replaced.
  std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) const {
    std::string out;
    for (SQLSMALLINT i = 1;; ++i) {
      SQLCHAR state[6] = {0};
      SQLCHAR msg[2048] = {0};
      SQLINTEGER native = 0;
      SQLSMALLINT len = 0;
      SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, msg, sizeof msg, &len);
      if (!SQL_SUCCEEDED(rc)) break;
      if (!out.empty()) out += "\n";
      out += reinterpret_cast<char*>(msg);
    }
    return Scrub(out.empty() ? std::string("ODBC 驱动程序报告了错误,但没有说明") : out);
  }

  bool IsSqlServer() const { return text::AsciiLower(dbms).find("sql server") != std::string::npos; }
  bool IsSqlite() const { return EqualsNoCase(dbms.substr(0, 6), "SQLite"); }
};

[[noreturn]] void Fail(const OdbcLink& link, SQLSMALLINT type, SQLHANDLE handle, const std::string& context) {
  throw DbError(context + link.Diagnostics(type, handle));
}

// A statement handle freed with its owner.
class Stmt {
 public:
  Stmt(std::shared_ptr<OdbcLink> link, int timeout) : link_(std::move(link)) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, link_->dbc, &h_)))
      Fail(*link_, SQL_HANDLE_DBC, link_->dbc, "");
    SQLSetStmtAttr(h_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)),
                   0);
  }
  ~Stmt() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  SQLHSTMT get() const { return h_; }
  void Check(SQLRETURN rc) const {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Raise();
  }

 private:
  [[noreturn]] void Raise() const;

  std::shared_ptr<OdbcLink> link_;
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// SQL Server ends a statement that fails with its own undo, but some errors (a deadlock, a batch-ending
// conversion error) undo the whole transaction: asked after each failure inside one, so that the caller
// learns its earlier work is gone.
void Stmt::Raise() const {
  std::string message = link_->Diagnostics(SQL_HANDLE_STMT, h_);
  OdbcLink& link = *link_;
  if (link.inTransaction && link.IsSqlServer() && !link.probing) {
    link.probing = true;
    SQLBIGINT count = 1;
    try {
      Stmt probe(link_, 0);
      std::string q = "SELECT @@TRANCOUNT";
      SQLLEN ind = 0;
      if (SQL_SUCCEEDED(SQLExecDirect(probe.get(), reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS)) &&
          SQL_SUCCEEDED(SQLFetch(probe.get())))
        SQLGetData(probe.get(), 1, SQL_C_SBIGINT, &count, 0, &ind);
    } catch (const DbError&) {
    }
    link.probing = false;
    if (count == 0) {
      link.inTransaction = false;
      SQLEndTran(SQL_HANDLE_DBC, link.dbc, SQL_ROLLBACK);
      SQLSetConnectAttr(link.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      throw TransactionLost(message + " (数据库已撤销整个事务)");
    }
  }
  throw DbError(message);
}

std::string Bracket(const std::string& name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

FieldKind KindOf(SQLSMALLINT type, bool autoIncrement) {
  switch (type) {
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_SMALLINT:
    case SQL_TINYINT:
      if (autoIncrement) return FieldKind::AutoInc;
      return type == SQL_INTEGER  ? FieldKind::Integer
             : type == SQL_BIGINT ? FieldKind::Largeint
                                  : FieldKind::Smallint;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return FieldKind::Float;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return autoIncrement ? FieldKind::AutoInc : FieldKind::BCD;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case -154:  // SQL Server time
    case -155:  // SQL Server datetimeoffset
      return FieldKind::DateTime;
    case SQL_BIT:
      return FieldKind::Boolean;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_GUID:
      return FieldKind::String;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      return FieldKind::WideString;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      return FieldKind::Memo;
    case SQL_BINARY:
      return FieldKind::Bytes;
    case SQL_VARBINARY:
      return FieldKind::VarBytes;
    case SQL_LONGVARBINARY:
      return FieldKind::Blob;
    default:
      return FieldKind::WideString;
  }
}

// A column as the driver describes it: text and binary columns keep their length, decimal and numeric ones
// their precision and scale (money and smallmoney are money).
ColumnInfo DescribedColumn(std::string name, SQLSMALLINT sqlType, bool autoIncrement, SQLULEN size, SQLSMALLINT digits,
                           const std::string& typeName) {
  ColumnInfo c;
  c.name = std::move(name);
  c.kind = KindOf(sqlType, autoIncrement);
  const bool sized = c.kind == FieldKind::String || c.kind == FieldKind::WideString || c.kind == FieldKind::Bytes ||
                     c.kind == FieldKind::VarBytes;
  c.size = sized && size < 1u << 30 ? static_cast<int>(size) : 0;
  if (c.kind == FieldKind::BCD) {
    const std::string tn = text::AsciiLower(typeName);
    if (tn.find("money") == std::string::npos && tn.find("currency") == std::string::npos && size >= 1) {
      const int precision = static_cast<int>(std::min<SQLULEN>(size, 38));
      c.size = sql::DecimalSize({precision, std::clamp<int>(digits, 0, precision)});
    }
  }
  return c;
}

// "123.4500" → Currency exactly when it has at most four decimals and fits; nullopt otherwise.
std::optional<Currency> ParseCurrency(const std::string& s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  std::int64_t whole = 0;
  int decimals = -1;
  std::int64_t frac = 0;
  bool digits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    if (decimals >= 0) {
      if (decimals == 4) {
        if (c != '0') return std::nullopt;
        continue;
      }
      frac = frac * 10 + (c - '0');
      ++decimals;
    } else {
      if (whole > (std::numeric_limits<std::int64_t>::max() / 10000 - 9) / 10) return std::nullopt;
      whole = whole * 10 + (c - '0');
    }
  }
  if (!digits) return std::nullopt;
  while (decimals < 4) {
    frac *= 10;
    decimals = decimals < 0 ? 1 : decimals + 1;
  }
  std::int64_t scaled = whole * 10000 + frac;
  return Currency{neg ? -scaled : scaled};
}

// Reads a long value in pieces: text (without the terminators) or bytes.
bool ReadChunks(const Stmt& st, SQLUSMALLINT col, SQLSMALLINT ctype, std::string& out) {
  out.clear();
  char buf[8192];
  const SQLLEN room = ctype == SQL_C_CHAR ? sizeof buf - 1 : sizeof buf;
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(st.get(), col, ctype, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;
    st.Check(rc);
    if (ind == SQL_NULL_DATA) return false;
    if (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > room)) {
      out.append(buf, room);
      continue;
    }
    out.append(buf, static_cast<std::size_t>(ind));
    break;
  }
  return true;
}

class OdbcCursor : public Cursor {
 public:
  OdbcCursor(std::shared_ptr<OdbcLink> link, const std::string& sql, int timeout)
      : link_(link), stmt_(link, timeout) {
    SQLHSTMT h = stmt_.get();
    if (link_->staticCursors) {
      SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
      SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    }
    auto run = [&] {
      SQLRETURN rc = SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
      stmt_.Check(rc);
      SQLSMALLINT n = 0;
      if (rc != SQL_NO_DATA) stmt_.Check(SQLNumResultCols(h, &n));
      return n;
    };
    SQLSMALLINT n = run();
    SQLULEN type = SQL_CURSOR_FORWARD_ONLY;
    SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    scrollable_ = type != SQL_CURSOR_FORWARD_ONLY;
    if (!scrollable_ && n > 0) {
      // No static cursor for this statement: count over a first run, closed before the rows are read
      // so that drivers with one active statement per connection cope.
      std::int64_t rows = 0;
      SQLRETURN rc;
      while (SQL_SUCCEEDED(rc = SQLFetch(h))) ++rows;
      stmt_.Check(rc);
      SQLCloseCursor(h);
      count_ = rows;
      n = run();
    }
    std::string base;
    bool oneBase = true;
    for (SQLUSMALLINT i = 1; i <= n; ++i) {
      SQLCHAR name[512] = {0};
      SQLSMALLINT nameLen = 0, sqlType = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      stmt_.Check(SQLDescribeCol(h, i, name, sizeof name, &nameLen, &sqlType, &size, &digits, &nullable));
      SQLLEN autoUnique = 0;
      SQLColAttribute(h, i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique);
      SQLCHAR table[512] = {0};
      SQLSMALLINT tableLen = 0;
      if (!SQL_SUCCEEDED(
              SQLColAttribute(h, i, SQL_DESC_BASE_TABLE_NAME, table, sizeof table, &tableLen, nullptr)))
        table[0] = 0;
      std::string t = reinterpret_cast<char*>(table);
      if (i == 1)
        base = t;
      else if (!EqualsNoCase(base, t))
        oneBase = false;
      SQLCHAR typeName[128] = {0};
      if (!SQL_SUCCEEDED(SQLColAttribute(h, i, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, nullptr, nullptr)))
        typeName[0] = 0;
      ColumnInfo c = DescribedColumn(reinterpret_cast<char*>(name), sqlType, autoUnique == SQL_TRUE, size, digits,
                                     reinterpret_cast<char*>(typeName));
      c.nullable = nullable != SQL_NO_NULLS;
      columns_.push_back(c);
      types_.push_back(sqlType);
      digits_.push_back(digits);
    }
    table_ = oneBase && !base.empty() ? base : SingleTableOf(sql);
  }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }

  std::int64_t RecordCount() override {
    if (count_) return *count_;
    if (columns_.empty()) return *(count_ = 0);
    if (scrollable_) {
      SQLHSTMT h = stmt_.get();
      SQLRETURN rc = SQLFetchScroll(h, SQL_FETCH_LAST, 0);
      stmt_.Check(rc);
      SQLLEN last = 0;
      if (rc != SQL_NO_DATA) {
        stmt_.Check(SQLGetStmtAttr(h, SQL_ATTR_ROW_NUMBER, &last, 0, nullptr));
        if (last <= 0) {  // the driver does not number its rows: walk them
          last = 0;
          for (rc = SQLFetchScroll(h, SQL_FETCH_FIRST, 0); rc != SQL_NO_DATA;
               rc = SQLFetchScroll(h, SQL_FETCH_NEXT, 0)) {
            stmt_.Check(rc);
            ++last;
          }
        }
      }
      count_ = static_cast<std::int64_t>(last);
      // Back to where the reader stands.
      if (delivered_ == 0) {
        pending_ = last > 0 && SQL_SUCCEEDED(SQLFetchScroll(h, SQL_FETCH_FIRST, 0));
        ended_ = last == 0;
      } else if (!ended_) {
        stmt_.Check(SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(delivered_)));
      }
      return *count_;
    }
    return *(count_ = 0);
  }

  bool Next(std::vector<Variant>& row) override {
    if (ended_) return false;
    SQLHSTMT h = stmt_.get();
    if (!pending_) {
      SQLRETURN rc = scrollable_ ? SQLFetchScroll(h, SQL_FETCH_NEXT, 0) : SQLFetch(h);
      stmt_.Check(rc);
      if (rc == SQL_NO_DATA) {
        ended_ = true;
        return false;
      }
    }
    pending_ = false;
    ++delivered_;
    row.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) row[i] = Read(static_cast<SQLUSMALLINT>(i + 1), i);
    if (!locatorCols_) FindLocator();
    last_.clear();
    for (auto i : *locatorCols_) last_.emplace_back(columns_[i].name, row[i]);
    return true;
  }

  std::string UpdatableTable() const override { return table_; }
  std::vector<std::pair<std::string, Variant>> RowLocator() const override { return last_; }

 private:
  Variant Read(SQLUSMALLINT col, std::size_t i) {
    SQLHSTMT h = stmt_.get();
    SQLLEN ind = 0;
    switch (columns_[i].kind) {
      case FieldKind::Integer:
      case FieldKind::Largeint:
      case FieldKind::Smallint:
      case FieldKind::AutoInc: {
        if (types_[i] == SQL_DECIMAL || types_[i] == SQL_NUMERIC) break;  // a decimal identity: read as text
        SQLBIGINT v = 0;
        stmt_.Check(SQLGetData(h, col, SQL_C_SBIGINT, &v, 0, &ind));
        return ind == SQL_NULL_DATA ? Variant() : Variant(static_cast<std::int64_t>(v));
      }
      case FieldKind::Float: {
        double v = 0;
        stmt_.Check(SQLGetData(h, col, SQL_C_DOUBLE, &v, 0, &ind));
        return ind == SQL_NULL_DATA ? Variant() : Variant(v);
      }
      case FieldKind::Boolean: {
        unsigned char v = 0;
        stmt_.Check(SQLGetData(h, col, SQL_C_BIT, &v, 0, &ind));
        return ind == SQL_NULL_DATA ? Variant() : Variant(v != 0);
      }
      case FieldKind::DateTime: {
        if (types_[i] == SQL_TYPE_TIME) {
          SQL_TIME_STRUCT t{};
          stmt_.Check(SQLGetData(h, col, SQL_C_TYPE_TIME, &t, sizeof t, &ind));
          if (ind == SQL_NULL_DATA) return Variant();
          return Variant(DateTime::FromParts(1899, 12, 30, t.hour, t.minute, t.second));
        }
        SQL_TIMESTAMP_STRUCT t{};
        stmt_.Check(SQLGetData(h, col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &ind));
        if (ind == SQL_NULL_DATA) return Variant();
        return Variant(
            DateTime::FromParts(t.year, t.month, t.day, t.hour, t.minute, t.second + t.fraction / 1e9));
      }
      case FieldKind::Bytes:
      case FieldKind::VarBytes:
      case FieldKind::Blob: {
        std::string data;
        if (!ReadChunks(stmt_, col, SQL_C_BINARY, data)) return Variant();
        return Variant(Bytes(data.begin(), data.end()));
      }
      default:
        break;
    }
    std::string data;
    if (!ReadChunks(stmt_, col, SQL_C_CHAR, data)) return Variant();
    if (columns_[i].kind == FieldKind::BCD && sql::IsDecimalSize(columns_[i].size)) {
      // Exactly, as the driver writes it.
      Decimal d;
      if (Decimal::FromText(data, d)) {
        d.precision = std::max(d.precision, sql::ShapeOfSize(columns_[i].size).precision);
        return Variant(d);
      }
      return Variant(std::strtod(data.c_str(), nullptr));
    }
    if (columns_[i].kind == FieldKind::BCD || columns_[i].kind == FieldKind::AutoInc) {
      if (auto c = ParseCurrency(data); c && (digits_[i] <= 4 || columns_[i].kind == FieldKind::AutoInc)) {
        if (columns_[i].kind == FieldKind::AutoInc && c->scaled % 10000 == 0)
          return Variant(c->scaled / 10000);
        return Variant(*c);
      }
      return Variant(std::strtod(data.c_str(), nullptr));
    }
    return Variant(std::move(data));
  }

  // The columns whose values find a row again: the table's primary key, else its identity column, else
  // every column that is not a long value (as the Windows layer does).
  void FindLocator() {
    locatorCols_.emplace();
    if (table_.empty()) return;
    std::vector<std::string> keys;
    {
      Stmt st(link_, 0);
      std::string t = table_;
      if (SQL_SUCCEEDED(SQLPrimaryKeys(st.get(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(t.data()),
                                       static_cast<SQLSMALLINT>(t.size())))) {
        while (SQL_SUCCEEDED(SQLFetch(st.get()))) {
          std::string name;
          SQLCHAR buf[512] = {0};
          SQLLEN ind = 0;
          if (SQL_SUCCEEDED(SQLGetData(st.get(), 4, SQL_C_CHAR, buf, sizeof buf, &ind)) &&
              ind != SQL_NULL_DATA)
            keys.push_back(reinterpret_cast<char*>(buf));
        }
      }
    }
    auto index = [&](const std::string& name) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < columns_.size(); ++i)
        if (EqualsNoCase(columns_[i].name, name)) return i;
      return std::nullopt;
    };
    std::vector<std::size_t> found;
    for (const auto& k : keys)
      if (auto i = index(k)) found.push_back(*i);
    if (!keys.empty() && found.size() == keys.size()) {
      *locatorCols_ = found;
      return;
    }
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].kind == FieldKind::AutoInc) {
        *locatorCols_ = {i};
        return;
      }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      auto k = columns_[i].kind;
      if (k != FieldKind::Memo && k != FieldKind::Blob && k != FieldKind::Float) locatorCols_->push_back(i);
    }
  }

  // The one table a plain "select … from T [where …] [order by …]" reads; empty for anything else.
  static std::string SingleTableOf(const std::string& sql) {
    std::vector<std::string> tokens;  // words upper-cased; names bracket-free; punctuation as itself
    std::vector<bool> isName;
    for (std::size_t i = 0; i < sql.size();) {
      char c = sql[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '[' || c == '"' || c == '`') {
        char close = c == '[' ? ']' : c;
        std::string name;
        ++i;
        while (i < sql.size()) {
          if (sql[i] == close) {
            if (i + 1 < sql.size() && sql[i + 1] == close) {
              name += close;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          name += sql[i++];
        }
        tokens.push_back(name);
        isName.push_back(true);
      } else if (c == '\'') {
        ++i;
        while (i < sql.size() && !(sql[i] == '\'' && (i + 1 >= sql.size() || sql[i + 1] != '\'')))
          i += sql[i] == '\'' ? 2 : 1;
        ++i;
        tokens.push_back("'");
        isName.push_back(false);
      } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
                 static_cast<unsigned char>(c) >= 0x80) {
        std::size_t j = i;
        while (j < sql.size() &&
               (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' || sql[j] == '#' ||
                sql[j] == '@' || sql[j] == '$' || static_cast<unsigned char>(sql[j]) >= 0x80))
          ++j;
        tokens.push_back(sql.substr(i, j - i));
        isName.push_back(false);
        i = j;
      } else {
        tokens.push_back(std::string(1, c));
        isName.push_back(false);
        ++i;
      }
    }
    auto word = [&](std::size_t i, const char* w) {
      return i < tokens.size() && !isName[i] && EqualsNoCase(tokens[i], w);
    };
    if (!word(0, "SELECT")) return {};
    int depth = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (!isName[i] && tokens[i] == "(") ++depth;
      if (!isName[i] && tokens[i] == ")") --depth;
      if (depth == 0 && (word(i, "UNION") || word(i, "GROUP") || word(i, "DISTINCT") || word(i, "INTO")))
        return {};
      if (depth == 0 && word(i, "FROM") && !from) from = i;
    }
    if (!from || from + 1 >= tokens.size()) return {};
    // Only plain columns (or *) can be written back: no functions, aggregates or expressions.
    for (std::size_t i = 1; i < from; ++i) {
      if (word(i, "TOP") && i + 1 < from) {
        ++i;
        continue;
      }
      const std::string& t = tokens[i];
      if (isName[i] || t == "," || t == "." || t == "*") continue;
      if (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_' ||
          static_cast<unsigned char>(t[0]) >= 0x80)
        continue;
      return {};
    }
    std::size_t i = from + 1;
    std::string name = tokens[i];
    while (i + 2 < tokens.size() && !isName[i + 1] && tokens[i + 1] == ".") {
      i += 2;
      name = tokens[i];
    }
    ++i;
    if (i >= tokens.size() || word(i, "WHERE") || word(i, "ORDER") || (!isName[i] && tokens[i] == ";"))
      return name;
    return {};
  }

  std::shared_ptr<OdbcLink> link_;
  Stmt stmt_;
  std::vector<ColumnInfo> columns_;
  std::vector<SQLSMALLINT> types_;
  std::vector<SQLSMALLINT> digits_;
  std::string table_;
  bool scrollable_ = false;
  bool pending_ = false;  // the first row is fetched (after counting) but not yet delivered
  bool ended_ = false;
  std::int64_t delivered_ = 0;
  std::optional<std::int64_t> count_;
  std::optional<std::vector<std::size_t>> locatorCols_;
  std::vector<std::pair<std::string, Variant>> last_;
};

// One column of a table as the catalog describes it, for binding parameters with the column's own type.
struct ColumnType {
  SQLSMALLINT type = SQL_VARCHAR;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
};

// Parameter values kept alive until the statement has run.
class Params {
 public:
  void Bind(const Stmt& st, const Variant& v, const ColumnType& col) {
    auto& p = items_.emplace_back();
    SQLUSMALLINT n = static_cast<SQLUSMALLINT>(items_.size());
    SQLSMALLINT ctype = SQL_C_CHAR;
    SQLSMALLINT sqlType = col.type;
    SQLULEN size = col.size;
    SQLSMALLINT digits = col.digits;
    void* data = nullptr;
    SQLLEN length = 0;
    switch (v.type()) {
      case Variant::Type::Null:
        p.ind = SQL_NULL_DATA;
        ctype = col.type == SQL_LONGVARBINARY || col.type == SQL_VARBINARY || col.type == SQL_BINARY
                    ? SQL_C_BINARY
                    : SQL_C_CHAR;
        data = p.text.data();
        break;
      case Variant::Type::Bool:
        p.bit = *v.get<bool>() ? 1 : 0;
        ctype = SQL_C_BIT;
        data = &p.bit;
        break;
      case Variant::Type::Int:
        p.i = *v.get<std::int64_t>();
        ctype = SQL_C_SBIGINT;
        data = &p.i;
        break;
      case Variant::Type::Double:
        p.d = *v.get<double>();
        ctype = SQL_C_DOUBLE;
        data = &p.d;
        break;
      case Variant::Type::Currency: {
        std::int64_t s = v.get<Currency>()->scaled;
        std::uint64_t a = s < 0 ? 0 - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s);
        std::string frac = std::to_string(a % 10000);
        p.text =
            (s < 0 ? "-" : "") + std::to_string(a / 10000) + "." + std::string(4 - frac.size(), '0') + frac;
        data = p.text.data();
        length = static_cast<SQLLEN>(p.text.size());
        if (sqlType != SQL_DECIMAL && sqlType != SQL_NUMERIC) {
          sqlType = SQL_DECIMAL;
          size = 19;
          digits = 4;
        }
        break;
      }
      case Variant::Type::Decimal: {
        const Decimal& dec = *v.get<Decimal>();
        p.text = dec.ToText();
        data = p.text.data();
        length = static_cast<SQLLEN>(p.text.size());
        if (sqlType != SQL_DECIMAL && sqlType != SQL_NUMERIC) {
          sqlType = SQL_DECIMAL;
          size = static_cast<SQLULEN>(dec.precision);
          digits = static_cast<SQLSMALLINT>(dec.scale);
        }
        break;
      }
      case Variant::Type::DateTime: {
        int y, mo, d, h, mi, s, ms;
        v.get<DateTime>()->ToParts(y, mo, d, h, mi, s, ms);
        p.ts = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(y),
                                    static_cast<SQLUSMALLINT>(mo),
                                    static_cast<SQLUSMALLINT>(d),
                                    static_cast<SQLUSMALLINT>(h),
                                    static_cast<SQLUSMALLINT>(mi),
                                    static_cast<SQLUSMALLINT>(s),
                                    static_cast<SQLUINTEGER>(ms) * 1000000u};
        ctype = SQL_C_TYPE_TIMESTAMP;
        data = &p.ts;
        if (sqlType != SQL_TYPE_TIMESTAMP && sqlType != SQL_TYPE_DATE && sqlType != SQL_TYPE_TIME) {
          sqlType = SQL_TYPE_TIMESTAMP;
          size = 23;
          digits = 3;
        }
        break;
      }
      case Variant::Type::Text:
        p.text = *v.get<std::string>();
        data = p.text.data();
        length = static_cast<SQLLEN>(p.text.size());
        break;
      case Variant::Type::Bytes: {
        const auto& b = *v.get<Bytes>();
        p.text.assign(b.begin(), b.end());
        ctype = SQL_C_BINARY;
        data = p.text.data();
        length = static_cast<SQLLEN>(p.text.size());
        break;
      }
    }
    if (v.type() != Variant::Type::Null && (ctype == SQL_C_CHAR || ctype == SQL_C_BINARY)) p.ind = length;
    if (size == 0) size = std::max<SQLULEN>(1, static_cast<SQLULEN>(length));
    st.Check(
        SQLBindParameter(st.get(), n, SQL_PARAM_INPUT, ctype, sqlType, size, digits, data, length, &p.ind));
  }

 private:
  struct Item {
    std::string text;
    SQLBIGINT i = 0;
    double d = 0;
    unsigned char bit = 0;
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN ind = 0;
  };
  std::deque<Item> items_;  // stable addresses
};

bool FetchRow(const Stmt& st) {
  SQLRETURN rc = SQLFetch(st.get());
  st.Check(rc);
  return rc != SQL_NO_DATA;
}

// The first column of the first row of a statement that has run: an identity as a number.
Variant FirstValue(const Stmt& st) {
  if (!FetchRow(st)) return Variant();
  std::string text;
  if (!ReadChunks(st, 1, SQL_C_CHAR, text)) return Variant();
  if (auto c = ParseCurrency(text); c && c->scaled % 10000 == 0) return Variant(c->scaled / 10000);
  return Variant(text);
}

using ColumnTypes = std::vector<std::pair<std::string, ColumnType>>;

ColumnType TypeOf(const ColumnTypes& types, const std::string& name) {
  for (const auto& [n, t] : types)
    if (EqualsNoCase(n, name)) return t;
  return ColumnType{};
}

// A parameterised INSERT prepared once; each row binds its values and executes it. The identity the
// server gave the row is read in the same batch on SQL Server, so that it is this row's.
class OdbcAppender : public RowAppender {
 public:
  OdbcAppender(std::shared_ptr<OdbcLink> link, int timeout, const std::string& table,
               const std::vector<ColumnInfo>& columns, const std::vector<bool>& assigned, const ColumnTypes& types)
      : link_(link), stmt_(link, timeout), timeout_(timeout) {
    std::string names, marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (assigned[i]) {
        names += (names.empty() ? "" : ", ") + Bracket(columns[i].name);
        marks += marks.empty() ? "?" : ", ?";
        params_.push_back({i, TypeOf(types, columns[i].name)});
      } else if (columns[i].kind == FieldKind::AutoInc) {
        identityColumns_.push_back(i);
      }
    }
    std::string sql = "INSERT INTO " + Bracket(table) + (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + marks + ")");
    if (!identityColumns_.empty() && link_->IsSqlServer()) sql += "; SELECT SCOPE_IDENTITY()";
    stmt_.Check(SQLPrepare(stmt_.get(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS));
    if (!names.empty()) {
      // A hundred rows or about a thousand values a statement: well inside SQL Server's 1,000 rows and
      // 2,100 parameters.
      perStatement_ = std::clamp<std::size_t>(1000 / params_.size(), 1, 100);
      manySql_ = "INSERT INTO " + Bracket(table) + " (" + names + ") VALUES ";
      for (std::size_t r = 0; r < perStatement_; ++r) manySql_ += (r ? ", (" : "(") + marks + ")";
    }
    if (!identityColumns_.empty() && link_->IsSqlite()) {
      identity_.emplace(link, timeout);
      std::string q = "SELECT last_insert_rowid()";
      identity_->Check(SQLPrepare(identity_->get(), reinterpret_cast<SQLCHAR*>(q.data()), SQL_NTS));
    }
  }

  void Insert(std::vector<Variant>& row) override {
    SQLHSTMT h = stmt_.get();
    Params params;
    for (const auto& p : params_) params.Bind(stmt_, row[p.index], p.type);
    SQLRETURN rc = SQLExecute(h);
    stmt_.Check(rc);
    Variant identity;
    if (!identityColumns_.empty()) {
      if (link_->IsSqlServer()) {
        for (;;) {
          SQLSMALLINT n = 0;
          SQLNumResultCols(h, &n);
          if (n > 0) break;
          rc = SQLMoreResults(h);
          stmt_.Check(rc);
          if (rc == SQL_NO_DATA) break;
        }
        identity = FirstValue(stmt_);
      } else if (identity_) {
        identity_->Check(SQLExecute(identity_->get()));
        identity = FirstValue(*identity_);
        SQLFreeStmt(identity_->get(), SQL_CLOSE);
      }
    }
    SQLFreeStmt(h, SQL_CLOSE);
    if (!identity.IsNull())
      for (auto i : identityColumns_) row[i] = identity;
  }

  // Many rows per statement, so that a server's round trip is paid once for them, and nothing read back.
  // A statement refused as a whole undoes only itself; its rows go again one by one to find the ones
  // refused.
  std::vector<RefusedRow> InsertRows(std::span<std::vector<Variant>> rows) override {
    std::vector<RefusedRow> refused;
    auto one = [&](std::size_t i) { InsertAlone(i, refused, [&] { Insert(rows[i]); }); };
    std::size_t i = 0;
    if (perStatement_ > 1 && rows.size() >= perStatement_) {
      if (!many_) {
        many_.emplace(link_, timeout_);
        many_->Check(SQLPrepare(many_->get(), reinterpret_cast<SQLCHAR*>(manySql_.data()), SQL_NTS));
      }
      for (; rows.size() - i >= perStatement_; i += perStatement_) {
        Params params;
        for (std::size_t r = i; r < i + perStatement_; ++r)
          for (const auto& p : params_) params.Bind(*many_, rows[r][p.index], p.type);
        const SQLRETURN rc = SQLExecute(many_->get());
        bool failed = false;
        try {
          many_->Check(rc);  // reads the diagnostics before anything else clears them
        } catch (const TransactionLost&) {
          SQLFreeStmt(many_->get(), SQL_CLOSE);
          throw;
        } catch (const std::exception&) {
          failed = true;
        }
        SQLFreeStmt(many_->get(), SQL_CLOSE);
        if (failed)
          for (std::size_t r = i; r < i + perStatement_; ++r) one(r);
      }
    }
    for (; i < rows.size(); ++i) one(i);
    return refused;
  }

 private:
  struct Param {
    std::size_t index;  // in the result's columns
    ColumnType type;
  };
  std::shared_ptr<OdbcLink> link_;
  Stmt stmt_;
  std::optional<Stmt> identity_;
  std::vector<Param> params_;
  std::vector<std::size_t> identityColumns_;
  int timeout_;
  std::size_t perStatement_ = 1;
  std::string manySql_;
  std::optional<Stmt> many_;  // prepared on first use
};

class OdbcSession : public Session {
  static constexpr const char* kRunResource = "Veltrane run";

 public:
  explicit OdbcSession(std::shared_ptr<OdbcLink> link) : link_(std::move(link)) {}
  // Cursors may keep the link after the session: an open transaction must not outlive it.
  ~OdbcSession() override {
    if (link_->inTransaction) {
      SQLEndTran(SQL_HANDLE_DBC, link_->dbc, SQL_ROLLBACK);
      SQLSetConnectAttr(link_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      link_->inTransaction = false;
    }
  }

  std::int64_t Execute(const std::string& sql) override {
    Stmt st(link_, timeout_);
    SQLRETURN rc =
        SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    st.Check(rc);
    // A batch reports each statement in turn, a later one's error included: read them all.
    std::int64_t changed = rc == SQL_NO_DATA ? 0 : -1;
    for (;;) {
      if (rc != SQL_NO_DATA) {
        SQLLEN n = -1;
        SQLRowCount(st.get(), &n);
        if (n >= 0) changed = (changed < 0 ? 0 : changed) + n;
      }
      rc = SQLMoreResults(st.get());
      if (rc == SQL_NO_DATA) break;
      st.Check(rc);
    }
    return changed;
  }

  std::unique_ptr<Cursor> Open(const std::string& sql) override {
    return std::make_unique<OdbcCursor>(link_, sql, timeout_);
  }

  std::vector<std::string> Tables() override { return CatalogTables("'TABLE','VIEW'"); }

  // The views with their statements: SQL Server keeps them in its catalog, SQLite in sqlite_master.
  std::vector<SavedQuery> SavedQueries() override {
    if (!link_->IsSqlServer() && !link_->IsSqlite())
      throw DbError("此数据库 (" + link_->dbms + ") 不能读出视图的定义");
    std::vector<SavedQuery> out;
    for (auto& name : CatalogTables("'VIEW'")) {
      SavedQuery q;
      q.name = std::move(name);
      std::string literal = "N'";
      for (char c : q.name) literal += c == '\'' ? std::string("''") : std::string(1, c);
      literal += "'";
      try {
        q.sql = link_->IsSqlite() ? FirstText("SELECT sql FROM sqlite_master WHERE type = 'view' AND name = " +
                                              literal.substr(1))
                                  : ViewDefinition(literal);
        if (q.sql.empty()) q.problem = "读不出视图的定义";
      } catch (const std::exception& e) {
        q.problem = std::string("读不出视图的定义: ") + e.what();
      }
      out.push_back(std::move(q));
    }
    return out;
  }


  std::vector<std::string> Columns(const std::string& table) override {
    std::vector<std::string> out;
    for (const auto& [name, type] : Describe(table)) out.push_back(name);
    return out;
  }

  // Columns, keys, indexes and foreign keys through the ODBC catalog functions, which every driver answers
  // in the same shape.
  TableDesign Design(const std::string& table) override {
    const auto columns = CatalogColumns(table);
    if (columns.empty()) throw DbError("表 '" + table + "' 不存在");
    TableDesign d;
    for (const auto& c : columns) {
      const std::string tn = text::AsciiLower(c.typeName);
      const bool identity = tn.find("identity") != std::string::npos || tn.find("autoincrement") != std::string::npos;
      ColumnInfo info = DescribedColumn(c.name, c.type.type, identity, c.type.size, c.type.digits, c.typeName);
      info.nullable = c.nullable;
      // The word NULL is a default of NULL: none.
      if (!EqualsNoCase(c.defaultText, "NULL")) info.defaultText = c.defaultText;
      d.columns.push_back(std::move(info));
    }
    std::string schema = columns.front().schema;
    std::string name = table;
    auto schemaArg = [&] { return schema.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(schema.data()); };
    auto schemaLen = [&] { return static_cast<SQLSMALLINT>(schema.size()); };
    auto tableArg = [&] { return reinterpret_cast<SQLCHAR*>(name.data()); };
    auto tableLen = [&] { return static_cast<SQLSMALLINT>(name.size()); };
    SQLLEN ind = 0;

    IndexDesign key;
    key.primary = key.unique = true;
    {
      Stmt st(link_, timeout_);
      st.Check(SQLPrimaryKeys(st.get(), nullptr, 0, schemaArg(), schemaLen(), tableArg(), tableLen()));
      std::vector<std::pair<SQLSMALLINT, std::string>> parts;
      std::string column;
      while (FetchRow(st)) {
        GetText(st, 4, column);
        SQLSMALLINT seq = 0;
        st.Check(SQLGetData(st.get(), 5, SQL_C_SSHORT, &seq, 0, &ind));
        GetText(st, 6, key.name);
        parts.emplace_back(seq, column);
      }
      std::sort(parts.begin(), parts.end());
      for (auto& [seq, c] : parts) key.columns.push_back(std::move(c));
      key.descending.assign(key.columns.size(), false);
    }
    {
      Stmt st(link_, timeout_);
      st.Check(SQLStatistics(st.get(), nullptr, 0, schemaArg(), schemaLen(), tableArg(), tableLen(), SQL_INDEX_ALL,
                             SQL_QUICK));
      std::string indexName, column, order;
      while (FetchRow(st)) {
        SQLSMALLINT nonUnique = 0, type = 0;
        st.Check(SQLGetData(st.get(), 4, SQL_C_SSHORT, &nonUnique, 0, &ind));
        GetText(st, 6, indexName);
        st.Check(SQLGetData(st.get(), 7, SQL_C_SSHORT, &type, 0, &ind));
        if (type == SQL_TABLE_STAT || indexName.empty()) continue;
        GetText(st, 9, column);
        GetText(st, 10, order);
        if (d.indexes.empty() || d.indexes.back().name != indexName) {
          d.indexes.emplace_back();
          d.indexes.back().name = indexName;
          d.indexes.back().unique = nonUnique == SQL_FALSE;
        }
        d.indexes.back().columns.push_back(column);
        d.indexes.back().descending.push_back(order == "D");
      }
    }
    if (!key.columns.empty()) {
      // The key's own index (SQL Server lists it under the key's name) is the key, listed first.
      auto same = std::find_if(d.indexes.begin(), d.indexes.end(), [&](const IndexDesign& ix) {
        return ix.unique && (key.name.empty() ? ix.columns == key.columns : EqualsNoCase(ix.name, key.name));
      });
      if (key.name.empty()) key.name = same != d.indexes.end() ? same->name : "PrimaryKey";
      if (same != d.indexes.end()) {
        key.descending = same->descending;
        d.indexes.erase(same);
      }
      d.indexes.insert(d.indexes.begin(), std::move(key));
    }
    {
      Stmt st(link_, timeout_);
      st.Check(SQLForeignKeys(st.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, schemaArg(), schemaLen(),
                              tableArg(), tableLen()));
      std::string refTable, refColumn, column, fkName;
      while (FetchRow(st)) {
        GetText(st, 3, refTable);
        GetText(st, 4, refColumn);
        GetText(st, 8, column);
        SQLSMALLINT seq = 0, updateRule = SQL_NO_ACTION, deleteRule = SQL_NO_ACTION;
        st.Check(SQLGetData(st.get(), 9, SQL_C_SSHORT, &seq, 0, &ind));
        st.Check(SQLGetData(st.get(), 10, SQL_C_SSHORT, &updateRule, 0, &ind));
        if (ind == SQL_NULL_DATA) updateRule = SQL_NO_ACTION;
        st.Check(SQLGetData(st.get(), 11, SQL_C_SSHORT, &deleteRule, 0, &ind));
        if (ind == SQL_NULL_DATA) deleteRule = SQL_NO_ACTION;
        GetText(st, 12, fkName);
        // Rows come in key order, several keys interleaved: a named key gathers its columns by name, an
        // unnamed one continues the last key to the same table that has the columns before this one.
        auto fk = std::find_if(d.foreignKeys.rbegin(), d.foreignKeys.rend(), [&](const ForeignKeyDesign& f) {
          return fkName.empty() ? seq > 1 && EqualsNoCase(f.refTable, refTable) &&
                                      f.columns.size() == static_cast<std::size_t>(seq - 1)
                                : f.name == fkName;
        });
        if (fk == d.foreignKeys.rend()) {
          d.foreignKeys.emplace_back();
          ForeignKeyDesign& f = d.foreignKeys.back();
          f.name = fkName.empty() ? "FK_" + table + "_" + refTable : fkName;
          f.refTable = refTable;
          f.cascadeUpdate = updateRule == SQL_CASCADE;
          f.cascadeDelete = deleteRule == SQL_CASCADE;
          fk = d.foreignKeys.rbegin();
        }
        fk->columns.push_back(column);
        fk->refColumns.push_back(refColumn);
      }
    }
    return d;
  }

  void SetCommandTimeout(int seconds) override { timeout_ = seconds < 0 ? 0 : seconds; }

  // Manual-commit mode between Begin and its end; the driver starts the transaction with the first
  // statement.
  void BeginTransaction() override {
    if (link_->inTransaction) throw DbError(kNestedTransaction);
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(link_->dbc, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
      Fail(*link_, SQL_HANDLE_DBC, link_->dbc, "无法开始事务: ");
    link_->inTransaction = true;
  }
  void CommitTransaction() override { End(SQL_COMMIT, "提交事务失败: "); }
  void RollbackTransaction() override { End(SQL_ROLLBACK, "回滚事务失败: "); }
  bool InTransaction() const override { return link_->inTransaction; }

  // An application lock of the database, owned by the session: the server releases it when the session
  // ends, however it ends.
  void ClaimRun(RunClaim claim) override {
    if (!link_->IsSqlServer()) throw DbError("此数据库 (" + link_->dbms + ") 不能为导入或格式化加锁");
    if (claimed_) throw DbError("此连接已为一次运行占用了数据库");
    const bool exclusive = claim == RunClaim::Exclusive;
    auto c = Open(std::string("SET NOCOUNT ON; DECLARE @r int; EXEC @r = sp_getapplock @Resource = N'") + kRunResource +
                  "', @LockMode = N'" + (exclusive ? "Exclusive" : "Shared") +
                  "', @LockOwner = N'Session', @LockTimeout = 0; SELECT @r");
    std::vector<Variant> row;
    if (!c->Next(row) || row.empty() || row[0].IsNull()) throw DbError("sp_getapplock 没有返回结果");
    if (row[0].AsInt() < 0) {
      throw DatabaseInUse(exclusive ? "另一个程序正在向此数据库导入数据或正在格式化它, 不能同时进行; 请等它结束后再试"
                                    : "另一个程序正在格式化此数据库, 不能同时进行; 请等格式化结束后再试");
    }
    claimed_ = true;
  }
  void ReleaseRun() override {
    if (!claimed_) return;
    claimed_ = false;
    Execute(std::string("EXEC sp_releaseapplock @Resource = N'") + kRunResource + "', @LockOwner = N'Session'");
  }

  std::unique_ptr<RowAppender> PrepareAppend(const std::string& table, const std::vector<ColumnInfo>& columns,
                                             const std::vector<bool>& assigned) override {
    return std::make_unique<OdbcAppender>(link_, timeout_, table, columns, assigned, TypesOf(table));
  }

  void UpdateRow(const std::string& table, const std::vector<std::pair<std::string, Variant>>& locator,
                 const std::vector<std::pair<std::string, Variant>>& values) override {
    if (locator.empty()) throw DbError("无法确定要修改的行: 表“" + table + "”没有可定位行的列");
    if (values.empty()) return;
    auto types = TypesOf(table);
    std::string sql = "UPDATE " + Bracket(table) + " SET ";
    for (std::size_t i = 0; i < values.size(); ++i)
      sql += (i ? ", " : "") + Bracket(values[i].first) + " = ?";
    sql += " WHERE ";
    for (std::size_t i = 0; i < locator.size(); ++i)
      sql +=
          (i ? " AND " : "") + Bracket(locator[i].first) + (locator[i].second.IsNull() ? " IS NULL" : " = ?");
    Stmt st(link_, timeout_);
    Params params;
    for (const auto& [name, value] : values) params.Bind(st, value, TypeOf(types, name));
    for (const auto& [name, value] : locator)
      if (!value.IsNull()) params.Bind(st, value, TypeOf(types, name));
    SQLRETURN rc = SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    st.Check(rc);
    SQLLEN n = -1;
    if (rc != SQL_NO_DATA) SQLRowCount(st.get(), &n);
    if (rc == SQL_NO_DATA || n == 0)
      throw DbError("找不到要修改的行: 表“" + table + "”中的这一行已被修改或删除");
  }

 private:
  static void GetText(const Stmt& st, SQLUSMALLINT col, std::string& out) {
    if (!ReadChunks(st, col, SQL_C_CHAR, out)) out.clear();
  }
  // A failed commit leaves the transaction open, so that the caller can still roll it back.
  void End(SQLSMALLINT completion, const char* context) {
    if (!link_->inTransaction) throw DbError(kNoTransaction);
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, link_->dbc, completion)) && completion == SQL_COMMIT)
      Fail(*link_, SQL_HANDLE_DBC, link_->dbc, context);
    link_->inTransaction = false;
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(link_->dbc, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)))
      Fail(*link_, SQL_HANDLE_DBC, link_->dbc, context);
  }

  // The names of the tables of these types (a list as SQLTables takes it), without the system's own.
  std::vector<std::string> CatalogTables(std::string types) {
    Stmt st(link_, timeout_);
    st.Check(SQLTables(st.get(), nullptr, 0, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(types.data()),
                       static_cast<SQLSMALLINT>(types.size())));
    std::vector<std::string> out;
    std::string schema, name, type;
    while (FetchRow(st)) {
      GetText(st, 2, schema);
      GetText(st, 3, name);
      GetText(st, 4, type);
      // SQL Server lists its own catalog views as views of the sys and INFORMATION_SCHEMA schemas.
      if (EqualsNoCase(schema, "sys") || EqualsNoCase(schema, "INFORMATION_SCHEMA")) continue;
      if (link_->IsSqlite() && EqualsNoCase(name.substr(0, 7), "sqlite_")) continue;
      if (!EqualsNoCase(type, "TABLE") && !EqualsNoCase(type, "VIEW")) continue;
      out.push_back(name);
    }
    return out;
  }

  // A SQL Server view's statement: whole from OBJECT_DEFINITION; SQL Server 2000 has only
  // INFORMATION_SCHEMA.VIEWS, which keeps the first 4000 characters.
  std::string ViewDefinition(const std::string& nameLiteral) {
    try {
      if (auto text = FirstText("SELECT OBJECT_DEFINITION(OBJECT_ID(" + nameLiteral + "))"); !text.empty())
        return text;
    } catch (const DbError&) {
    }
    std::string text = FirstText("SELECT VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS WHERE TABLE_NAME = " +
                                 nameLiteral);
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    if (characters >= 4000) throw DbError("视图的定义超过 4000 个字符, 此服务器只给出前 4000 个");
    return text;
  }

  // The first value a query gives as text; empty when it gives no row or NULL.
  std::string FirstText(const std::string& sql) {
    std::vector<Variant> row;
    if (!Open(sql)->Next(row) || row.empty() || row[0].IsNull()) return {};
    return row[0].AsText();
  }

  // One column as SQLColumns describes it.
  struct CatalogColumn {
    std::string schema, name, typeName, defaultText;
    ColumnType type;
    bool nullable = true;
  };

  // The table's columns in their order; the first schema that has the table wins.
  std::vector<CatalogColumn> CatalogColumns(const std::string& table) {
    Stmt st(link_, timeout_);
    // '_' and '%' in a table name are wildcards to the catalog functions.
    std::string pattern;
    for (char c : table) {
      if (!link_->escape.empty() && (c == '_' || c == '%' || link_->escape.find(c) != std::string::npos))
        pattern += link_->escape;
      pattern += c;
    }
    st.Check(SQLColumns(st.get(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(pattern.data()),
                        static_cast<SQLSMALLINT>(pattern.size()), nullptr, 0));
    std::vector<CatalogColumn> out;
    std::string schema, tableName;
    while (FetchRow(st)) {
      // Columns are read in their order: drivers need not return them otherwise.
      GetText(st, 2, schema);
      GetText(st, 3, tableName);
      if (!EqualsNoCase(tableName, table)) continue;
      if (!out.empty() && schema != out.front().schema) continue;
      CatalogColumn c;
      c.schema = schema;
      GetText(st, 4, c.name);
      SQLLEN ind = 0;
      st.Check(SQLGetData(st.get(), 5, SQL_C_SSHORT, &c.type.type, 0, &ind));
      GetText(st, 6, c.typeName);
      SQLINTEGER size = 0;
      st.Check(SQLGetData(st.get(), 7, SQL_C_SLONG, &size, 0, &ind));
      c.type.size = ind == SQL_NULL_DATA || size < 0 ? 0 : static_cast<SQLULEN>(size);
      SQLSMALLINT digits = 0;
      st.Check(SQLGetData(st.get(), 9, SQL_C_SSHORT, &digits, 0, &ind));
      c.type.digits = ind == SQL_NULL_DATA ? 0 : digits;
      SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
      st.Check(SQLGetData(st.get(), 11, SQL_C_SSHORT, &nullable, 0, &ind));
      c.nullable = ind == SQL_NULL_DATA || nullable != SQL_NO_NULLS;
      GetText(st, 13, c.defaultText);
      out.push_back(std::move(c));
    }
    return out;
  }

  // Column names and types in the table's order.
  std::vector<std::pair<std::string, ColumnType>> Describe(const std::string& table) {
    std::vector<std::pair<std::string, ColumnType>> out;
    for (auto& c : CatalogColumns(table)) out.emplace_back(std::move(c.name), c.type);
    return out;
  }

  const std::vector<std::pair<std::string, ColumnType>>& TypesOf(const std::string& table) {
    auto key = text::AsciiUpper(table);
    auto it = types_.find(key);
    if (it == types_.end()) it = types_.emplace(key, Describe(table)).first;
    return it->second;
  }


  std::shared_ptr<OdbcLink> link_;
  int timeout_ = 30;
  std::map<std::string, std::vector<std::pair<std::string, ColumnType>>> types_;
  bool claimed_ = false;
};

// Which brace rule the driver follows, learnt once per driver from how it takes "{a}b}": a driver that
// wants '}' doubled refuses it as a syntax error before going near the network; one that reads values as
// they stand tries the closed port 1 on this machine and fails at once.
BraceRule RuleOf(SQLHENV env, const std::string& driver) {
  static std::map<std::string, BraceRule> known;
  if (auto it = known.find(driver); it != known.end()) return it->second;
  BraceRule rule = BraceRule::Verbatim;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(2)), 0);
    std::string probe = "Driver={" + driver + "};Server=127.0.0.1;Port=1;APP={a}b};Database=master";
    SQLSMALLINT outLen = 0;
    SQLRETURN rc =
        SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(probe.data()),
                         static_cast<SQLSMALLINT>(probe.size()), nullptr, 0, &outLen, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
    OdbcLink quiet;
    if (text::AsciiLower(quiet.Diagnostics(SQL_HANDLE_DBC, dbc)).find("syntax error") != std::string::npos)
      rule = BraceRule::Doubled;
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  return known[driver] = rule;
}

class OdbcProvider : public Provider {
 public:
  OdbcProvider(bool mapSqlServer, std::string driver)
      : mapSqlServer_(mapSqlServer), driver_(std::move(driver)) {}

  std::unique_ptr<Session> Connect(const ConnectionString& cs, const ProviderContext&) override {
    auto link = std::make_shared<OdbcLink>();
    for (const char* key : {"Password", "PWD"})
      if (auto pwd = cs.Get(key); pwd && !pwd->empty()) {
        link->secrets.push_back(QuoteOdbcValue(*pwd));  // as written for a driver that doubles braces
        link->secrets.push_back(*pwd);
      }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &link->env)))
      throw DbError("无法初始化 ODBC 驱动程序管理器");
    SQLSetEnvAttr(link->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    std::string odbc;
    if (mapSqlServer_) {
      bool braces = false;
      for (const auto& [k, v] : cs.Items()) braces = braces || v.find('}') != std::string::npos;
      odbc = SqlServerOdbcString(cs, driver_, braces ? RuleOf(link->env, driver_) : BraceRule::Doubled);
    } else {
      for (const auto& [k, v] : cs.Items()) {
        if (EqualsNoCase(k, "Provider") || EqualsNoCase(k, "Persist Security Info")) continue;
        odbc += (odbc.empty() ? "" : ";") + k + "=" + QuoteOdbcValue(v);
      }
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, link->env, &link->dbc)))
      Fail(*link, SQL_HANDLE_ENV, link->env, "无法初始化 ODBC 连接: ");
    int loginTimeout = 15;
    if (auto t = cs.Get("Connect Timeout")) loginTimeout = std::atoi(t->c_str());
    SQLSetConnectAttr(link->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(0, loginTimeout))), 0);
    SQLSMALLINT outLen = 0;
    SQLRETURN rc =
        SQLDriverConnect(link->dbc, nullptr, reinterpret_cast<SQLCHAR*>(odbc.data()),
                         static_cast<SQLSMALLINT>(odbc.size()), nullptr, 0, &outLen, SQL_DRIVER_NOPROMPT);
    std::fill(odbc.begin(), odbc.end(), '\0');
    if (!SQL_SUCCEEDED(rc)) Fail(*link, SQL_HANDLE_DBC, link->dbc, "连接数据库失败: ");
    link->connected = true;
    char buf[256] = {0};
    SQLSMALLINT len = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(link->dbc, SQL_DBMS_NAME, buf, sizeof buf, &len))) link->dbms = buf;
    SQLUINTEGER scroll = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(link->dbc, SQL_SCROLL_OPTIONS, &scroll, sizeof scroll, nullptr)))
      link->staticCursors = (scroll & SQL_SO_STATIC) != 0;
    buf[0] = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(link->dbc, SQL_SEARCH_PATTERN_ESCAPE, buf, sizeof buf, &len)))
      link->escape = buf;
    auto session = std::make_unique<OdbcSession>(link);
    // FreeTDS cuts text, ntext and image values at 64 KB unless told otherwise; memo and OLE values must
    // come whole, as Microsoft's own driver delivers them.
    if (link->IsSqlServer()) session->Execute("SET TEXTSIZE 2147483647");
    return session;
  }

 private:
  bool mapSqlServer_;
  std::string driver_;
};

}  // namespace

std::unique_ptr<Provider> MakeOdbcProvider(bool mapSqlServer, std::string driver) {
  return std::make_unique<OdbcProvider>(mapSqlServer, std::move(driver));
}

void RegisterOdbcProvider() {
  auto sqlServer = [](const EngineSettings& s) { return MakeOdbcProvider(true, s.odbcDriver); };
  RegisterProvider("SQLOLEDB.1", "odbc", sqlServer);
  RegisterProvider("SQLOLEDB", "odbc", sqlServer);
  auto passThrough = [](const EngineSettings&) { return MakeOdbcProvider(false, {}); };
  RegisterProvider("MSDASQL", "odbc", passThrough);
  RegisterProvider("MSDASQL.1", "odbc", passThrough);
}

}  // namespace vt::db::engines
