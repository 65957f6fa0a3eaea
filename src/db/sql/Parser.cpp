#include "db/sql/Parser.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

#include "db/Error.h"
#include "db/sql/Collation.h"
#include "db/sql/ColumnTypes.h"
#include "db/sql/Dialect.h"
#include "db/sql/Lexer.h"
#include "text/Encoding.h"

namespace vt::db::sql {

namespace {

using text::AsciiUpper;

// Words that end an expression or a list, so they are never taken as a column alias.
const std::set<std::string>& Reserved() {
  static const std::set<std::string> k = {
      "ADD",    "ALL",     "ALTER",  "AND",    "AS",     "ASC",    "BETWEEN", "BY",     "CASE",    "CONSTRAINT",
      "CREATE", "CROSS",   "DEFAULT", "DELETE", "DESC",  "DISTINCT", "DROP",  "ELSE",   "END",     "EXISTS",
      "FROM",   "FULL",    "GROUP",  "HAVING", "IN",     "INNER",  "INSERT",  "INTO",   "IS",      "JOIN",
      "KEY",    "LEFT",    "LIKE",   "NOT",    "NULL",   "ON",     "OR",      "ORDER",  "OUTER",   "PRIMARY",
      "RIGHT",  "SELECT",  "SET",    "TABLE",  "THEN",   "TOP",    "UNION",   "UNIQUE", "UPDATE",  "VALUES",
      "WHEN",   "WHERE",   "GO",     "MOD",    "IDENTITY", "DISTINCTROW"};
  return k;
}

int ParseIntPart(const std::string& s, std::size_t& i, int maxDigits) {
  int v = 0, n = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < maxDigits) {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  return n == 0 ? -1 : v;
}

bool ParseTimePart(const std::string& s, std::size_t& i, int& h, int& m, double& sec) {
  h = ParseIntPart(s, i, 2);
  if (h < 0 || i >= s.size() || s[i] != ':') return false;
  ++i;
  m = ParseIntPart(s, i, 2);
  if (m < 0) return false;
  sec = 0;
  if (i < s.size() && s[i] == ':') {
    ++i;
    int se = ParseIntPart(s, i, 2);
    if (se < 0) return false;
    sec = se;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i + 1 < s.size() + 1 && i < s.size()) {
    std::string rest = AsciiUpper(s.substr(i));
    if (rest == "AM" || rest == "PM") {
      if (h < 1 || h > 12) return false;
      if (rest == "AM" && h == 12) h = 0;
      if (rest == "PM" && h != 12) h += 12;
      i = s.size();
    }
  }
  return h < 24 && m < 60 && sec < 60;
}

bool ValidDay(int y, int mo, int d) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= (mo == 2 && !leap ? 28 : kDays[mo - 1]);
}

}  // namespace

// #2024-01-31#, #2024/1/31 8:30#, #1/31/2024# (month first, as Jet reads it), #8:30:00 PM#.
bool ParseAccessDateLiteral(const std::string& raw, DateTime& out) {
  std::string s = text::Trim(raw);
  std::size_t i = 0;
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
  double sec = 0;
  std::size_t save = i;
  int a = ParseIntPart(s, i, 4);
  if (a >= 0 && i < s.size() && s[i] == ':') {
    i = save;
    if (!ParseTimePart(s, i, h, mi, sec) || i != s.size()) return false;
    out = DateTime::FromParts(y, mo, d, h, mi, sec);
    return true;
  }
  if (a < 0 || i >= s.size() || (s[i] != '-' && s[i] != '/')) return false;
  char sep = s[i++];
  int b = ParseIntPart(s, i, 2);
  if (b < 0 || i >= s.size() || s[i] != sep) return false;
  ++i;
  int c = ParseIntPart(s, i, 4);
  if (c < 0) return false;
  if (i - save > 0 && a >= 100) {
    y = a, mo = b, d = c;
  } else {
    mo = a, d = b, y = c;
    if (y < 100) y += y < 30 ? 2000 : 1900;
  }
  if (!ValidDay(y, mo, d)) return false;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size()) {
    if (!ParseTimePart(s, i, h, mi, sec) || i != s.size()) return false;
  }
  out = DateTime::FromParts(y, mo, d, h, mi, sec);
  return true;
}

namespace {

class Parser {
 public:
  Parser(const std::string& sql, const Dialect& d) : sql_(sql), d_(d), toks_(Tokenize(sql, d)) {}

  std::vector<Statement> Script() {
    std::vector<Statement> out;
    while (true) {
      while (Peek().IsSymbol(";")) Next();
      if (Peek().Is(Token::Type::End)) break;
      if (!d_.multipleStatements && !out.empty()) Fail(Peek(), "语句结束之后还有字符");
      if (Peek().IsWord("GO") && !d_.IsAccess()) {
        Next();
        continue;
      }
      out.push_back(StatementNode());
      if (!Peek().Is(Token::Type::End) && !Peek().IsSymbol(";") && !d_.multipleStatements) {
        Fail(Peek(), "语句结束之后还有字符");
      }
    }
    if (out.empty()) throw DbError("SQL 语法错误: 语句为空");
    return out;
  }

  ExprPtr LoneExpression() {
    ExprPtr e = Expression();
    if (!Peek().Is(Token::Type::End)) Fail(Peek(), "表达式之后还有字符");
    return e;
  }

 private:
  // ---- tokens ----
  const Token& Peek(std::size_t ahead = 0) const {
    std::size_t k = pos_ + ahead;
    return k < toks_.size() ? toks_[k] : toks_.back();
  }
  const Token& Next() {
    const Token& t = toks_[pos_];
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  const Token& Prev() const { return toks_[pos_ == 0 ? 0 : pos_ - 1]; }
  bool AcceptWord(const char* kw) {
    if (Peek().IsWord(kw)) {
      Next();
      return true;
    }
    return false;
  }
  bool AcceptSymbol(const char* s) {
    if (Peek().IsSymbol(s)) {
      Next();
      return true;
    }
    return false;
  }
  void ExpectWord(const char* kw) {
    if (!AcceptWord(kw)) Fail(Peek(), std::string("此处应为 ") + kw);
  }
  void ExpectSymbol(const char* s) {
    if (!AcceptSymbol(s)) Fail(Peek(), std::string("此处应为 '") + s + "'");
  }

  static std::string TokenText(const Token& t) {
    switch (t.type) {
      case Token::Type::End:
        return "";
      case Token::Type::Quoted:
        return "[" + t.text + "]";
      case Token::Type::String:
        return "'" + t.text + "'";
      case Token::Type::Date:
        return "#" + t.text + "#";
      case Token::Type::Variable:
        return "@" + t.text;
      case Token::Type::Binary:
        return "0x" + t.text;
      default:
        return t.text;
    }
  }

  [[noreturn]] void Fail(const Token& t, const std::string& what) const {
    if (t.Is(Token::Type::End)) throw DbError("SQL 语法错误: 语句意外结束, " + what + " (" + PlaceText(t.pos) + ")");
    throw DbError("SQL 语法错误: 在 '" + TokenText(t) + "' 处 (" + PlaceText(t.pos) + "): " + what);
  }
  [[noreturn]] void Unsupported(const Token& t, const std::string& what) const {
    throw DbError("不支持的语法: " + what + " (在 '" + TokenText(t) + "' 处, " + PlaceText(t.pos) + ")");
  }

  bool IsNameToken(const Token& t) const {
    return t.Is(Token::Type::Quoted) || (t.Is(Token::Type::Word) && !Reserved().count(AsciiUpper(t.text)));
  }
  std::string Name(const char* what) {
    const Token& t = Peek();
    if (t.Is(Token::Type::Quoted) || (t.Is(Token::Type::Word) && !Reserved().count(AsciiUpper(t.text)))) {
      Next();
      return t.text;
    }
    Fail(t, std::string("此处应为") + what);
  }
  // [schema.]name; only the last part names the object.
  void QualifiedName(std::string& schema, std::string& name, SourcePos& pos, const char* what) {
    pos = Peek().pos;
    name = Name(what);
    while (AcceptSymbol(".")) {
      schema = name;
      name = Name(what);
    }
  }

  // ---- statements ----
  Statement StatementNode() {
    const Token& t = Peek();
    if (t.IsWord("SELECT") || (t.IsSymbol("(") && (Peek(1).IsWord("SELECT") || Peek(1).IsSymbol("(")))) {
      Statement s;
      s.kind = Statement::Kind::Select;
      s.pos = t.pos;
      s.select = SelectNode();
      return s;
    }
    if (t.IsWord("INSERT")) return Insert();
    if (t.IsWord("UPDATE")) return Update();
    if (t.IsWord("DELETE")) return Delete();
    if (t.IsWord("CREATE")) return Create();
    if (t.IsWord("ALTER")) return Alter();
    if (t.IsWord("DROP")) return Drop();
    if (t.IsWord("SET") && !d_.IsAccess() && Peek(1).IsWord("IDENTITY_INSERT")) return SetIdentityInsert();
    if (t.Is(Token::Type::Word)) Unsupported(t, "语句 " + AsciiUpper(t.text));
    Fail(t, "此处应为语句");
  }

  // A query: one select, or parts joined by UNION [ALL] from left to right; an ORDER BY after the last
  // part orders the whole union.
  std::unique_ptr<Select> SelectNode() {
    Depth d(*this, Peek());
    std::unique_ptr<Select> first = UnionPart();
    if (!Peek().IsWord("UNION")) {
      if (Peek().IsWord("ORDER") && !first->orderBy.empty()) Fail(Peek(), "ORDER BY 重复");
      OrderBy(*first);
      return first;
    }
    auto u = std::make_unique<Select>();
    u->pos = first->pos;
    u->unionParts.push_back(std::move(first));
    while (AcceptWord("UNION")) {
      u->unionAll.push_back(AcceptWord("ALL"));
      u->unionParts.push_back(UnionPart());
    }
    OrderBy(*u);
    return u;
  }

  // A select without ORDER BY, a query in parentheses (which may have its own), or Jet's TABLE name.
  std::unique_ptr<Select> UnionPart() {
    if (Peek().IsSymbol("(")) {
      Next();
      std::unique_ptr<Select> inner = SelectNode();
      ExpectSymbol(")");
      return inner;
    }
    if (d_.IsAccess() && Peek().IsWord("TABLE")) {
      auto s = std::make_unique<Select>();
      s->pos = Next().pos;
      SelectItem all;
      all.star = true;
      all.pos = s->pos;
      s->items.push_back(std::move(all));
      TableRef r;
      QualifiedName(r.schema, r.name, r.pos, "表名");
      s->from.push_back(std::move(r));
      return s;
    }
    return SelectCore();
  }

  void OrderBy(Select& s) {
    if (!AcceptWord("ORDER")) return;
    ExpectWord("BY");
    do {
      OrderItem o;
      o.expr = Expression();
      if (AcceptWord("DESC")) {
        o.descending = true;
      } else {
        AcceptWord("ASC");
      }
      s.orderBy.push_back(std::move(o));
    } while (AcceptSymbol(","));
  }

  std::unique_ptr<Select> SelectCore() {
    auto s = std::make_unique<Select>();
    s->pos = Peek().pos;
    ExpectWord("SELECT");
    if (AcceptWord("DISTINCT")) {
      s->distinct = true;
    } else if (d_.IsAccess() && AcceptWord("DISTINCTROW")) {
      s->distinct = true;
      s->distinctRow = true;
    } else {
      AcceptWord("ALL");
    }
    if (Peek().IsWord("TOP")) {
      Next();
      bool paren = AcceptSymbol("(");
      const Token& n = Peek();
      if (!n.Is(Token::Type::Number) || n.text.find_first_not_of("0123456789") != std::string::npos) {
        Fail(n, "TOP 后应为整数");
      }
      Next();
      s->top = std::strtoll(n.text.c_str(), nullptr, 10);
      if (paren) ExpectSymbol(")");
      if (AcceptWord("PERCENT")) {
        if (*s->top > 100) Fail(n, "TOP … PERCENT 的值不能大于 100");
        s->topPercent = true;
      }
      if (!d_.IsAccess() && Peek().IsWord("WITH") && Peek(1).IsWord("TIES")) {
        Next();
        Next();
        s->withTies = true;
      }
    }
    do {
      SelectItem item;
      item.pos = Peek().pos;
      if (AcceptSymbol("*")) {
        item.star = true;
      } else if (IsNameToken(Peek()) && Peek(1).IsSymbol(".") && Peek(2).IsSymbol("*")) {
        item.star = true;
        item.starQualifier = Next().text;
        Next();
        Next();
      } else {
        item.expr = Expression();
        if (AcceptWord("AS")) {
          if (Peek().Is(Token::Type::String)) {
            item.alias = Next().text;
          } else {
            item.alias = Name("别名");
          }
        } else if (IsNameToken(Peek())) {
          item.alias = Next().text;
        } else if (!d_.IsAccess() && Peek().Is(Token::Type::String)) {
          item.alias = Next().text;
        }
      }
      s->items.push_back(std::move(item));
    } while (AcceptSymbol(","));
    if (Peek().IsWord("INTO")) Unsupported(Peek(), "SELECT … INTO");
    if (AcceptWord("FROM")) {
      From(*s);
      if (s->distinctRow && s->from.size() == 1 && !s->from[0].derived) s->distinct = false;
    } else if (d_.IsAccess()) {
      // Jet evaluates a SELECT without FROM as one row; so do we.
    }
    if (AcceptWord("WHERE")) s->where = Expression();
    if (AcceptWord("GROUP")) {
      ExpectWord("BY");
      do s->groupBy.push_back(Expression());
      while (AcceptSymbol(","));
    }
    if (AcceptWord("HAVING")) s->having = Expression();
    return s;
  }

  void TableSource(TableRef& r) {
    r.pos = Peek().pos;
    if (Peek().IsSymbol("(")) {
      if (!Peek(1).IsWord("SELECT")) Unsupported(Peek(), "括号中的联接");
      Next();
      r.derived = SelectNode();
      ExpectSymbol(")");
    } else {
      QualifiedName(r.schema, r.name, r.pos, "表名");
    }
    if (AcceptWord("AS")) {
      r.alias = Name("别名");
    } else if (IsNameToken(Peek())) {
      r.alias = Next().text;
    }
    if (r.derived && r.alias.empty()) Fail(Peek(), "子查询需要别名");
  }

  void From(Select& s) {
    if (Peek().IsSymbol("(") && !Peek(1).IsWord("SELECT")) {
      // Jet wraps each join in parentheses: ((a JOIN b ON …) JOIN c ON …) reads as a JOIN b ON … JOIN c ON ….
      Next();
      From(s);
      ExpectSymbol(")");
    } else {
      TableRef first;
      TableSource(first);
      s.from.push_back(std::move(first));
    }
    while (true) {
      TableRef r;
      if (AcceptSymbol(",")) {
        r.join = TableRef::Join::Cross;
        TableSource(r);
        s.from.push_back(std::move(r));
        continue;
      }
      const Token& t = Peek();
      if (t.IsWord("INNER") || t.IsWord("JOIN")) {
        AcceptWord("INNER");
        r.join = TableRef::Join::Inner;
      } else if (t.IsWord("LEFT") || t.IsWord("RIGHT")) {
        r.join = t.IsWord("LEFT") ? TableRef::Join::Left : TableRef::Join::Right;
        Next();
        AcceptWord("OUTER");
      } else if (t.IsWord("CROSS")) {
        Next();
        r.join = TableRef::Join::Cross;
      } else if (t.IsWord("FULL")) {
        Unsupported(t, "FULL JOIN");
      } else {
        break;
      }
      ExpectWord("JOIN");
      TableSource(r);
      if (r.join != TableRef::Join::Cross) {
        ExpectWord("ON");
        r.on = Expression();
      }
      s.from.push_back(std::move(r));
    }
  }

  Statement Insert() {
    Statement s;
    s.kind = Statement::Kind::Insert;
    s.pos = Next().pos;
    if (!AcceptWord("INTO") && d_.IsAccess()) Fail(Peek(), "此处应为 INTO");
    QualifiedName(s.schema, s.name, s.namePos, "表名");
    if (AcceptSymbol("(")) {
      do s.columns.push_back(Name("列名"));
      while (AcceptSymbol(","));
      ExpectSymbol(")");
    }
    if (AcceptWord("VALUES")) {
      do {
        ExpectSymbol("(");
        std::vector<ExprPtr> row;
        do row.push_back(Expression());
        while (AcceptSymbol(","));
        ExpectSymbol(")");
        s.rows.push_back(std::move(row));
      } while (!d_.IsAccess() && AcceptSymbol(","));
    } else if (Peek().IsWord("SELECT")) {
      s.select = SelectNode();
    } else if (Peek().IsWord("DEFAULT") && !d_.IsAccess()) {
      Next();
      ExpectWord("VALUES");
      s.rows.emplace_back();
    } else {
      Fail(Peek(), "此处应为 VALUES 或 SELECT");
    }
    return s;
  }

  Statement Update() {
    Statement s;
    s.kind = Statement::Kind::Update;
    s.pos = Next().pos;
    QualifiedName(s.schema, s.name, s.namePos, "表名");
    ExpectWord("SET");
    do {
      Assignment a;
      a.pos = Peek().pos;
      std::string first = Name("列名");
      if (AcceptSymbol(".")) first = Name("列名");
      a.column = first;
      ExpectSymbol("=");
      a.value = Expression();
      s.assignments.push_back(std::move(a));
    } while (AcceptSymbol(","));
    if (Peek().IsWord("FROM")) Unsupported(Peek(), "UPDATE … FROM");
    if (AcceptWord("WHERE")) s.where = Expression();
    return s;
  }

  Statement Delete() {
    Statement s;
    s.kind = Statement::Kind::Delete;
    s.pos = Next().pos;
    if (d_.IsAccess()) {
      // DELETE * FROM t and DELETE t.* FROM t are Jet forms.
      if (!AcceptSymbol("*") && IsNameToken(Peek()) && Peek(1).IsSymbol(".") && Peek(2).IsSymbol("*")) {
        Next();
        Next();
        Next();
      }
      ExpectWord("FROM");
    } else {
      AcceptWord("FROM");
    }
    QualifiedName(s.schema, s.name, s.namePos, "表名");
    if (Peek().IsWord("FROM")) Unsupported(Peek(), "DELETE … FROM … 联接");
    if (AcceptWord("WHERE")) s.where = Expression();
    return s;
  }

  Statement SetIdentityInsert() {
    Statement s;
    s.kind = Statement::Kind::SetIdentityInsert;
    s.pos = Next().pos;
    Next();
    QualifiedName(s.schema, s.name, s.namePos, "表名");
    if (AcceptWord("ON")) {
      s.on = true;
    } else if (!AcceptWord("OFF")) {
      Fail(Peek(), "SET IDENTITY_INSERT 后应为 ON 或 OFF");
    }
    return s;
  }

  Statement Create() {
    const Token& create = Next();
    Statement s;
    s.pos = create.pos;
    const Token& what = Peek();
    if (what.IsWord("TABLE")) {
      Next();
      s.kind = Statement::Kind::CreateTable;
      QualifiedName(s.schema, s.name, s.namePos, "表名");
      if (!Peek().IsSymbol("(")) Fail(Peek(), "CREATE TABLE 缺少列定义");
      Next();
      do {
        if (Peek().IsWord("CONSTRAINT") || Peek().IsWord("PRIMARY") || Peek().IsWord("UNIQUE")) {
          s.constraints.push_back(TableConstraintNode());
        } else {
          s.columnDefs.push_back(ColumnDefNode());
        }
      } while (AcceptSymbol(","));
      ExpectSymbol(")");
      if (s.columnDefs.empty()) Fail(Prev(), "CREATE TABLE 至少要有一列");
      return s;
    }
    if (what.IsWord("VIEW")) {
      Next();
      s.kind = Statement::Kind::CreateView;
      QualifiedName(s.schema, s.name, s.namePos, "视图名");
      if (Peek().IsSymbol("(")) Unsupported(Peek(), "视图的列名列表");
      ExpectWord("AS");
      std::size_t start = Peek().pos.offset;
      s.select = SelectNode();
      s.text = sql_.substr(start, Prev().end - start);
      return s;
    }
    if (what.IsWord("DATABASE")) {
      if (d_.IsAccess()) Unsupported(what, "CREATE DATABASE (Access 数据库是文件, 用 create-access 建立)");
      Next();
      s.kind = Statement::Kind::CreateDatabase;
      s.namePos = Peek().pos;
      s.name = Name("数据库名");
      if (!Peek().Is(Token::Type::End) && !Peek().IsSymbol(";")) Unsupported(Peek(), "CREATE DATABASE 的选项");
      return s;
    }
    if (what.IsWord("FUNCTION") || what.IsWord("PROCEDURE") || what.IsWord("PROC")) {
      if (d_.IsAccess()) Unsupported(what, "CREATE " + AsciiUpper(what.text));
      s.kind = Statement::Kind::CreateRoutine;
      s.routineType = what.IsWord("FUNCTION") ? "FUNCTION" : "PROCEDURE";
      Next();
      QualifiedName(s.schema, s.name, s.namePos, "名称");
      // The body is kept, not interpreted: it runs to the end of the batch.
      s.text = sql_.substr(create.pos.offset);
      while (!Peek().Is(Token::Type::End)) Next();
      return s;
    }
    if (what.IsWord("INDEX") || what.IsWord("UNIQUE")) {
      s.kind = Statement::Kind::CreateIndex;
      TableConstraint c;
      c.pos = what.pos;
      c.kind = AcceptWord("UNIQUE") ? TableConstraint::Kind::Unique : TableConstraint::Kind::Index;
      if (!d_.IsAccess() && !AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
      ExpectWord("INDEX");
      c.name = Name("索引名");
      ExpectWord("ON");
      QualifiedName(s.schema, s.name, s.namePos, "表名");
      ColumnList(c, true);
      s.constraints.push_back(std::move(c));
      return s;
    }
    if (what.IsWord("TRIGGER")) Unsupported(what, "CREATE TRIGGER");
    Fail(what, "CREATE 之后应为 TABLE、VIEW、DATABASE、FUNCTION 或 PROCEDURE");
  }

  Statement Alter() {
    Statement s;
    s.pos = Next().pos;
    ExpectWord("TABLE");
    QualifiedName(s.schema, s.name, s.namePos, "表名");
    if (AcceptWord("ALTER")) {
      ExpectWord("COLUMN");
      s.kind = Statement::Kind::AlterColumn;
      s.columnDefs.push_back(ColumnDefNode());
      return s;
    }
    if (AcceptWord("DROP")) {
      // Jet drops indexes and relationships this way, which the Access engine does not.
      if (d_.IsAccess()) Unsupported(Prev(), "ALTER TABLE … DROP");
      ExpectWord("CONSTRAINT");
      s.kind = Statement::Kind::DropConstraint;
      TableConstraint c;
      c.pos = Peek().pos;
      c.name = Name("约束名");
      s.constraints.push_back(std::move(c));
      return s;
    }
    if (!Peek().IsWord("ADD")) Unsupported(Peek(), "ALTER TABLE 只支持 ADD、ALTER COLUMN 和 DROP CONSTRAINT");
    Next();
    // T-SQL binds a default to a column already there: ADD [CONSTRAINT name] DEFAULT expr FOR column.
    if (!d_.IsAccess() && (Peek().IsWord("DEFAULT") || (Peek().IsWord("CONSTRAINT") && Peek(2).IsWord("DEFAULT")))) {
      s.kind = Statement::Kind::AddDefault;
      ColumnDef c;
      c.pos = Peek().pos;
      if (AcceptWord("CONSTRAINT")) c.defaultName = Name("约束名");
      ExpectWord("DEFAULT");
      std::size_t start = Peek().pos.offset;
      c.defaultExpr = Expression();
      c.defaultText = sql_.substr(start, Prev().end - start);
      ExpectWord("FOR");
      c.name = Name("列名");
      s.columnDefs.push_back(std::move(c));
      return s;
    }
    s.kind = Statement::Kind::AlterTableAdd;
    do {
      if (d_.IsAccess()) AcceptWord("COLUMN");
      if (Peek().IsWord("CONSTRAINT") || Peek().IsWord("PRIMARY") || Peek().IsWord("UNIQUE") ||
          Peek().IsWord("FOREIGN")) {
        s.constraints.push_back(TableConstraintNode());
      } else {
        s.columnDefs.push_back(ColumnDefNode());
      }
    } while (AcceptSymbol(","));
    return s;
  }

  Statement Drop() {
    Statement s;
    s.pos = Next().pos;
    if (AcceptWord("TABLE")) {
      s.kind = Statement::Kind::DropTable;
    } else if (AcceptWord("VIEW")) {
      s.kind = Statement::Kind::DropView;
    } else {
      Unsupported(Peek(), "DROP 只支持 TABLE 和 VIEW");
    }
    QualifiedName(s.schema, s.name, s.namePos, "名称");
    return s;
  }

  TableConstraint TableConstraintNode() {
    TableConstraint c;
    c.pos = Peek().pos;
    if (AcceptWord("CONSTRAINT")) c.name = Name("约束名");
    if (AcceptWord("PRIMARY")) {
      ExpectWord("KEY");
      c.kind = TableConstraint::Kind::PrimaryKey;
    } else if (AcceptWord("UNIQUE")) {
      c.kind = TableConstraint::Kind::Unique;
    } else if (AcceptWord("FOREIGN")) {
      ExpectWord("KEY");
      c.kind = TableConstraint::Kind::ForeignKey;
      ColumnList(c, false);
      ExpectWord("REFERENCES");
      std::string schema;
      SourcePos refPos;
      QualifiedName(schema, c.refTable, refPos, "表名");
      TableConstraint ref;
      ColumnList(ref, false);
      c.refColumns = std::move(ref.columns);
      if (c.refColumns.size() != c.columns.size()) Fail(Prev(), "外键的列数与所引用的列数不同");
      while (AcceptWord("ON")) {
        bool del = AcceptWord("DELETE");
        if (!del) ExpectWord("UPDATE");
        bool cascade = false;
        if (AcceptWord("CASCADE")) {
          cascade = true;
        } else if (AcceptWord("NO")) {
          ExpectWord("ACTION");
        } else {
          Unsupported(Peek(), "外键的 ON " + std::string(del ? "DELETE" : "UPDATE") + " 只支持 CASCADE 和 NO ACTION");
        }
        (del ? c.cascadeDelete : c.cascadeUpdate) = cascade;
      }
      return c;
    } else if (Peek().IsWord("CHECK")) {
      Unsupported(Peek(), "CHECK 约束");
    } else {
      Fail(Peek(), "此处应为 PRIMARY KEY、UNIQUE 或 FOREIGN KEY");
    }
    if (!d_.IsAccess()) {
      if (!AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
    }
    ColumnList(c, false);
    return c;
  }

  // "(c [ASC|DESC], …)"; the order is kept for indexes, accepted and ignored for keys.
  void ColumnList(TableConstraint& c, bool index) {
    ExpectSymbol("(");
    do {
      c.columns.push_back(Name("列名"));
      bool desc = false;
      if ((index || !d_.IsAccess()) && !AcceptWord("ASC")) desc = AcceptWord("DESC");
      c.descending.push_back(desc);
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
  }

  TypeName TypeNameNode() {
    TypeName t;
    t.pos = Peek().pos;
    const Token& w = Peek();
    if (!w.Is(Token::Type::Word) && !w.Is(Token::Type::Quoted)) Fail(w, "此处应为数据类型");
    Next();
    t.name = AsciiUpper(w.text);
    // Two-word type names.
    if ((t.name == "DOUBLE" && Peek().IsWord("PRECISION")) || (t.name == "CHARACTER" && Peek().IsWord("VARYING")) ||
        (t.name == "NATIONAL" && (Peek().IsWord("CHARACTER") || Peek().IsWord("CHAR"))) ||
        (t.name == "LONG" && (Peek().IsWord("BINARY") || Peek().IsWord("TEXT") || Peek().IsWord("INTEGER")))) {
      t.name += " " + AsciiUpper(Next().text);
      if (t.name.rfind("NATIONAL", 0) == 0 && Peek().IsWord("VARYING")) t.name += " " + AsciiUpper(Next().text);
    }
    if (AcceptSymbol("(")) {
      do {
        const Token& a = Peek();
        if (a.Is(Token::Type::Number) || a.IsWord("MAX")) {
          t.args.push_back(AsciiUpper(a.text));
          Next();
        } else {
          Fail(a, "数据类型的参数应为数字");
        }
      } while (AcceptSymbol(","));
      ExpectSymbol(")");
    }
    return t;
  }

  ColumnDef ColumnDefNode() {
    ColumnDef c;
    c.pos = Peek().pos;
    c.name = Name("列名");
    c.type = TypeNameNode();
    if ((c.type.name == "COUNTER" || c.type.name == "AUTOINCREMENT") && c.type.args.size() == 2) {
      c.identity = true;
      c.identitySeed = std::strtoll(c.type.args[0].c_str(), nullptr, 10);
      c.identityStep = std::strtoll(c.type.args[1].c_str(), nullptr, 10);
      c.type.args.clear();
    }
    while (true) {
      const Token& t = Peek();
      if (t.IsWord("IDENTITY")) {
        Next();
        c.identity = true;
        if (AcceptSymbol("(")) {
          c.identitySeed = SignedInteger();
          ExpectSymbol(",");
          c.identityStep = SignedInteger();
          ExpectSymbol(")");
        }
      } else if (t.IsWord("NOT")) {
        Next();
        ExpectWord("NULL");
        c.notNull = true;
      } else if (t.IsWord("NULL")) {
        Next();
        c.notNull = false;
      } else if (t.IsWord("CONSTRAINT") || t.IsWord("PRIMARY") || t.IsWord("UNIQUE") || t.IsWord("DEFAULT")) {
        std::string name;
        if (AcceptWord("CONSTRAINT")) name = Name("约束名");
        if (AcceptWord("PRIMARY")) {
          ExpectWord("KEY");
          if (!d_.IsAccess() && !AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
          c.primaryKey = true;
          c.keyName = name;
        } else if (AcceptWord("UNIQUE")) {
          if (!d_.IsAccess() && !AcceptWord("CLUSTERED")) AcceptWord("NONCLUSTERED");
          c.unique = true;
          c.keyName = name;
        } else if (Peek().IsWord("DEFAULT")) {
          Next();
          std::size_t start = Peek().pos.offset;
          c.defaultExpr = Expression();
          c.defaultText = sql_.substr(start, Prev().end - start);
          c.defaultName = name;
        } else if (Peek().IsWord("REFERENCES") || Peek().IsWord("CHECK") || Peek().IsWord("FOREIGN")) {
          Unsupported(Peek(), AsciiUpper(Peek().text) + " 约束");
        } else {
          Fail(Peek(), "此处应为 PRIMARY KEY、UNIQUE 或 DEFAULT");
        }
      } else if (t.IsWord("COLLATE") && !d_.IsAccess()) {
        Next();
        c.collation = CollationName();
      } else if (t.IsWord("WITH") && d_.IsAccess() && (Peek(1).IsWord("COMPRESSION") || Peek(1).IsWord("COMP"))) {
        Next();
        Next();
      } else if (t.IsWord("REFERENCES") || t.IsWord("CHECK")) {
        Unsupported(t, AsciiUpper(t.text) + " 约束");
      } else {
        break;
      }
    }
    return c;
  }

  // The name after COLLATE; one SQL Server does not have is refused as it refuses it.
  std::string CollationName() {
    const Token& t = Peek();
    std::string name = Name("排序规则");
    Collation c;
    if (!CollationOf(name, c)) Fail(t, "排序规则 '" + name + "' 无效");
    return name;
  }

  std::int64_t SignedInteger() {
    bool neg = AcceptSymbol("-");
    const Token& n = Peek();
    if (!n.Is(Token::Type::Number) || n.text.find_first_not_of("0123456789") != std::string::npos) {
      Fail(n, "此处应为整数");
    }
    Next();
    std::int64_t v = std::strtoll(n.text.c_str(), nullptr, 10);
    return neg ? -v : v;
  }

  // ---- expressions ----
  ExprPtr MakeBinary(const std::string& op, ExprPtr l, ExprPtr r, SourcePos p) {
    auto e = std::make_unique<Expr>(Expr::Kind::Binary, p);
    e->text = op;
    e->args.push_back(std::move(l));
    e->args.push_back(std::move(r));
    return e;
  }

  // Nesting and operator chains both deepen the tree that every later pass walks recursively, so both
  // count against one bound and no statement can exhaust the stack. A nested expression costs more than
  // one more operator of a chain (the parser recurses through a dozen calls for it); the operators of a
  // chain count until the expression that holds them ends.
  static constexpr int kMaxDepth = 1000;
  static constexpr int kNesting = 5;
  struct Depth {
    Depth(Parser& p, const Token& at, int cost = kNesting) : p_(p), saved_(p.depth_) { p_.Deeper(at, cost); }
    ~Depth() { p_.depth_ = saved_; }
    Parser& p_;
    int saved_;
  };
  void Deeper(const Token& at, int cost = 1) {
    depth_ += cost;
    if (depth_ > kMaxDepth) Fail(at, "嵌套太深或运算符连用太多");
  }

  ExprPtr Expression() {
    Depth d(*this, Peek());
    return Or();
  }

  ExprPtr Or() {
    ExprPtr l = And();
    while (Peek().IsWord("OR")) {
      Deeper(Peek());
      SourcePos p = Next().pos;
      l = MakeBinary("OR", std::move(l), And(), p);
    }
    return l;
  }
  ExprPtr And() {
    ExprPtr l = Not();
    while (Peek().IsWord("AND")) {
      Deeper(Peek());
      SourcePos p = Next().pos;
      l = MakeBinary("AND", std::move(l), Not(), p);
    }
    return l;
  }
  ExprPtr Not() {
    if (Peek().IsWord("NOT")) {
      Depth d(*this, Peek());
      SourcePos p = Next().pos;
      auto e = std::make_unique<Expr>(Expr::Kind::Unary, p);
      e->text = "NOT";
      e->args.push_back(Not());
      return e;
    }
    return Comparison();
  }

  ExprPtr Comparison() {
    ExprPtr l = Concat();
    while (true) {
      const Token& t = Peek();
      Deeper(t);
      SourcePos p = t.pos;
      static const char* kOps[] = {"=", "<>", "<", "<=", ">", ">=", "!=", "!<", "!>"};
      bool isOp = false;
      for (const char* op : kOps) isOp = isOp || t.IsSymbol(op);
      if (isOp) {
        std::string op = Next().text;
        if (op == "!=") op = "<>";
        if (op == "!<") op = ">=";
        if (op == "!>") op = "<=";
        if (d_.IsAccess() && op.size() == 2 && op[0] == '!') Fail(t, "Access 不认识此运算符");
        l = MakeBinary(op, std::move(l), Concat(), p);
        continue;
      }
      bool negated = false;
      std::size_t save = pos_;
      if (t.IsWord("NOT") && (Peek(1).IsWord("LIKE") || Peek(1).IsWord("BETWEEN") || Peek(1).IsWord("IN"))) {
        Next();
        negated = true;
      }
      if (AcceptWord("IS")) {
        auto e = std::make_unique<Expr>(Expr::Kind::IsNull, p);
        e->negated = AcceptWord("NOT");
        ExpectWord("NULL");
        e->args.push_back(std::move(l));
        l = std::move(e);
        continue;
      }
      if (AcceptWord("LIKE")) {
        auto e = std::make_unique<Expr>(Expr::Kind::Like, p);
        e->negated = negated;
        e->args.push_back(std::move(l));
        e->args.push_back(Concat());
        if (!d_.IsAccess() && AcceptWord("ESCAPE")) e->args.push_back(Concat());
        l = std::move(e);
        continue;
      }
      if (AcceptWord("BETWEEN")) {
        auto e = std::make_unique<Expr>(Expr::Kind::Between, p);
        e->negated = negated;
        e->args.push_back(std::move(l));
        e->args.push_back(Concat());
        ExpectWord("AND");
        e->args.push_back(Concat());
        l = std::move(e);
        continue;
      }
      if (AcceptWord("IN")) {
        ExpectSymbol("(");
        if (Peek().IsWord("SELECT")) {
          auto e = std::make_unique<Expr>(Expr::Kind::InSelect, p);
          e->negated = negated;
          e->args.push_back(std::move(l));
          e->subquery = SelectNode();
          ExpectSymbol(")");
          l = std::move(e);
        } else {
          auto e = std::make_unique<Expr>(Expr::Kind::InList, p);
          e->negated = negated;
          e->args.push_back(std::move(l));
          do e->args.push_back(Expression());
          while (AcceptSymbol(","));
          ExpectSymbol(")");
          l = std::move(e);
        }
        continue;
      }
      pos_ = save;
      return l;
    }
  }

  ExprPtr Concat() {
    ExprPtr l = Additive();
    while (d_.ampersandConcat && Peek().IsSymbol("&")) {
      Deeper(Peek());
      SourcePos p = Next().pos;
      l = MakeBinary("&", std::move(l), Additive(), p);
    }
    return l;
  }
  ExprPtr Additive() {
    ExprPtr l = Modulo();
    while (Peek().IsSymbol("+") || Peek().IsSymbol("-") || (!d_.IsAccess() && Peek().IsSymbol("&"))) {
      Deeper(Peek());
      const Token& t = Next();
      if (t.text == "&") Unsupported(t, "按位运算 &");
      l = MakeBinary(t.text, std::move(l), Modulo(), t.pos);
    }
    return l;
  }
  ExprPtr Modulo() {
    ExprPtr l = IntDivide();
    while (d_.IsAccess() && Peek().IsWord("MOD")) {
      Deeper(Peek());
      SourcePos p = Next().pos;
      l = MakeBinary("MOD", std::move(l), IntDivide(), p);
    }
    return l;
  }
  ExprPtr IntDivide() {
    ExprPtr l = Multiplicative();
    while (d_.IsAccess() && Peek().IsSymbol("\\")) {
      Deeper(Peek());
      SourcePos p = Next().pos;
      l = MakeBinary("\\", std::move(l), Multiplicative(), p);
    }
    return l;
  }
  ExprPtr Multiplicative() {
    ExprPtr l = Unary();
    while (Peek().IsSymbol("*") || Peek().IsSymbol("/") || (!d_.IsAccess() && Peek().IsSymbol("%"))) {
      Deeper(Peek());
      const Token& t = Next();
      l = MakeBinary(t.text == "%" ? "MOD" : t.text, std::move(l), Unary(), t.pos);
    }
    return l;
  }
  ExprPtr Unary() {
    if (Peek().IsSymbol("-") || Peek().IsSymbol("+")) {
      Depth d(*this, Peek());
      const Token& t = Next();
      ExprPtr inner = Unary();
      // A signed number literal stays a literal (so that DEFAULT -1 is a constant).
      if (t.text == "-" && inner->kind == Expr::Kind::Literal) {
        if (auto* i = inner->value.get<std::int64_t>()) {
          inner->value = Variant(-*i);
          inner->pos = t.pos;
          return inner;
        }
        if (auto* d = inner->value.get<double>()) {
          inner->value = Variant(-*d);
          // Money and decimal columns take the literal's digits as written: the sign is one of them.
          std::string& digits = inner->numberText;
          if (!digits.empty()) digits = digits[0] == '-' ? digits.substr(1) : "-" + digits;
          inner->pos = t.pos;
          return inner;
        }
        if (auto* m = inner->value.get<Currency>()) {
          inner->value = Variant(Currency{-m->scaled});
          inner->pos = t.pos;
          return inner;
        }
      }
      if (t.text == "+") return inner;
      auto e = std::make_unique<Expr>(Expr::Kind::Unary, t.pos);
      e->text = "-";
      e->args.push_back(std::move(inner));
      return e;
    }
    ExprPtr e = Primary();
    // T-SQL: expr COLLATE name binds to the operand before it.
    if (!d_.IsAccess() && Peek().IsWord("COLLATE")) {
      Next();
      e->collation = CollationName();
    }
    return e;
  }

  ExprPtr Literal(Variant v, SourcePos p) {
    auto e = std::make_unique<Expr>(Expr::Kind::Literal, p);
    e->value = std::move(v);
    return e;
  }

  ExprPtr Primary() {
    const Token& t = Peek();
    SourcePos p = t.pos;
    switch (t.type) {
      case Token::Type::Number: {
        Next();
        std::int64_t whole;
        if (t.text.find_first_of(".eE") == std::string::npos &&
            std::from_chars(t.text.data(), t.text.data() + t.text.size(), whole).ec == std::errc()) {
          return Literal(Variant(whole), p);
        }
        // T-SQL reads a number without an exponent as a decimal of its own digits; Jet as a double.
        Decimal exact;
        const bool decimal = !d_.IsAccess() && t.text.find_first_of("eE") == std::string::npos &&
                             Decimal::FromText(t.text, exact);
        auto e = Literal(decimal ? Variant(exact) : Variant(std::strtod(t.text.c_str(), nullptr)), p);
        e->numberText = t.text;  // money takes it exactly
        return e;
      }
      case Token::Type::Money: {
        Next();
        try {
          return Literal(Variant(MoneyOf(Variant(t.text))), p);
        } catch (const std::exception&) {
          Fail(t, "货币常量 '$" + t.text + "' 超出 money 的范围");
        }
      }
      case Token::Type::String: {
        Next();
        auto e = Literal(Variant(t.text), p);
        e->literalIsWide = t.wide;
        return e;
      }
      case Token::Type::Date: {
        Next();
        DateTime dt;
        if (!ParseAccessDateLiteral(t.text, dt)) Fail(t, "日期文字有误");
        return Literal(Variant(dt), p);
      }
      case Token::Type::Binary: {
        Next();
        Bytes b;
        std::string hex = t.text.size() % 2 ? "0" + t.text : t.text;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
          b.push_back(static_cast<std::uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
        }
        return Literal(Variant(std::move(b)), p);
      }
      case Token::Type::Variable: {
        Next();
        auto e = std::make_unique<Expr>(Expr::Kind::Variable, p);
        e->text = t.text;
        return e;
      }
      case Token::Type::Symbol:
        if (t.IsSymbol("(")) {
          Next();
          if (Peek().IsWord("SELECT")) {
            auto e = std::make_unique<Expr>(Expr::Kind::Subquery, p);
            e->subquery = SelectNode();
            ExpectSymbol(")");
            return e;
          }
          ExprPtr inner = Expression();
          ExpectSymbol(")");
          return inner;
        }
        Fail(t, "此处应为表达式");
      case Token::Type::End:
        Fail(t, "此处应为表达式");
      case Token::Type::Quoted:
      case Token::Type::Word:
        break;
    }
    if (t.Is(Token::Type::Word)) {
      std::string up = AsciiUpper(t.text);
      if (up == "NULL") {
        Next();
        return Literal(Variant(), p);
      }
      if (d_.IsAccess() && (up == "TRUE" || up == "YES" || up == "ON")) {
        Next();
        return Literal(Variant(true), p);
      }
      if (d_.IsAccess() && (up == "FALSE" || up == "NO" || up == "OFF")) {
        Next();
        return Literal(Variant(false), p);
      }
      if (up == "CASE") return Case();
      if (up == "EXISTS") {
        Next();
        ExpectSymbol("(");
        auto e = std::make_unique<Expr>(Expr::Kind::Exists, p);
        e->subquery = SelectNode();
        ExpectSymbol(")");
        return e;
      }
      if (up == "CAST" && !d_.IsAccess() && Peek(1).IsSymbol("(")) {
        Next();
        Next();
        auto e = std::make_unique<Expr>(Expr::Kind::Cast, p);
        e->args.push_back(Expression());
        ExpectWord("AS");
        TypeName tn = TypeNameNode();
        e->text = tn.name;
        e->typeArgs = tn.args;
        ExpectSymbol(")");
        return e;
      }
      if (up == "CONVERT" && !d_.IsAccess() && Peek(1).IsSymbol("(")) {
        Next();
        Next();
        auto e = std::make_unique<Expr>(Expr::Kind::Cast, p);
        TypeName tn = TypeNameNode();
        e->text = tn.name;
        e->typeArgs = tn.args;
        ExpectSymbol(",");
        e->args.push_back(Expression());
        if (AcceptSymbol(",")) e->args.push_back(Expression());
        ExpectSymbol(")");
        return e;
      }
      if (Reserved().count(up) && !Peek(1).IsSymbol("(")) Fail(t, "此处应为表达式");
    }
    // name, name(args), a.b, a.b(args)
    Next();
    std::string first = t.text;
    std::string qualifier;
    std::string name = first;
    while (Peek().IsSymbol(".") && (IsNameToken(Peek(1)) || Peek(1).Is(Token::Type::Word))) {
      Next();
      qualifier = name;
      name = Next().text;
    }
    if (Peek().IsSymbol("(") && (t.Is(Token::Type::Word) || !qualifier.empty())) {
      Next();
      auto e = std::make_unique<Expr>(Expr::Kind::Call, p);
      e->text = AsciiUpper(name);
      e->qualifier = qualifier;
      if (AcceptSymbol("*")) {
        e->star = true;
      } else if (!Peek().IsSymbol(")")) {
        if (AcceptWord("DISTINCT")) e->distinct = true;
        do e->args.push_back(Expression());
        while (AcceptSymbol(","));
      }
      ExpectSymbol(")");
      return e;
    }
    auto e = std::make_unique<Expr>(Expr::Kind::Column, p);
    e->text = name;
    e->qualifier = qualifier;
    return e;
  }

  ExprPtr Case() {
    auto e = std::make_unique<Expr>(Expr::Kind::Case, Next().pos);
    if (!Peek().IsWord("WHEN")) {
      e->hasOperand = true;
      e->args.push_back(Expression());
    }
    if (!Peek().IsWord("WHEN")) Fail(Peek(), "CASE 之后应为 WHEN");
    while (AcceptWord("WHEN")) {
      e->args.push_back(Expression());
      ExpectWord("THEN");
      e->args.push_back(Expression());
    }
    if (AcceptWord("ELSE")) {
      e->hasElse = true;
      e->args.push_back(Expression());
    }
    ExpectWord("END");
    return e;
  }

  const std::string& sql_;
  const Dialect& d_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

std::vector<Statement> Parse(const std::string& sql, const Dialect& dialect) { return Parser(sql, dialect).Script(); }

ExprPtr ParseExpression(const std::string& text, const Dialect& dialect) {
  return Parser(text, dialect).LoneExpression();
}

}  // namespace vt::db::sql
