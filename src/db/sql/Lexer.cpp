#include "db/sql/Lexer.h"

#include <cctype>
#include <cstring>

#include "db/Error.h"
#include "db/sql/Dialect.h"
#include "text/Encoding.h"

namespace vt::db::sql {

bool Token::IsWord(const char* kw) const { return type == Type::Word && text::EqualsNoCase(text, kw); }

std::string PlaceText(const SourcePos& pos) {
  return "第 " + std::to_string(pos.line) + " 行第 " + std::to_string(pos.column) + " 列";
}

namespace {

bool IsWordStart(unsigned char c, const Dialect& d) {
  return std::isalpha(c) || c == '_' || c >= 0x80 || (!d.hashDates && c == '#');
}
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80; }

class Lexer {
 public:
  Lexer(const std::string& s, const Dialect& d) : s_(s), d_(d) {}

  std::vector<Token> Run() {
    std::vector<Token> out;
    while (true) {
      SkipBlanks();
      Token t;
      t.pos = Pos();
      if (i_ >= s_.size()) {
        t.end = i_;
        out.push_back(std::move(t));
        return out;
      }
      Read(t);
      t.end = i_;
      if (!d_.IsAccess() && (t.type == Token::Type::Word || t.type == Token::Type::Quoted)) CheckNameLength(t);
      out.push_back(std::move(t));
    }
  }

 private:
  SourcePos Pos() const {
    SourcePos p;
    p.offset = i_;
    p.line = line_;
    // Counted on from the last place asked for on the same line, so a long line costs its length once.
    if (countedLineStart_ != lineStart_ || countedTo_ > i_) {
      countedLineStart_ = lineStart_;
      countedTo_ = lineStart_;
      countedChars_ = 0;
    }
    countedChars_ += CountChars(countedTo_, i_);
    countedTo_ = i_;
    p.column = static_cast<int>(countedChars_) + 1;
    return p;
  }
  // Columns count characters, not bytes, so a place in a Chinese statement reads right.
  std::size_t CountChars(std::size_t from, std::size_t to) const {
    std::size_t n = 0;
    for (std::size_t k = from; k < to && k < s_.size(); ++k)
      if ((static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80) ++n;
    return n;
  }
  char At(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
  void Advance() {
    if (s_[i_] == '\n') {
      ++line_;
      lineStart_ = i_ + 1;
    }
    ++i_;
  }

  // SQL Server names hold at most 128 characters.
  static void CheckNameLength(const Token& t) {
    constexpr std::size_t kMax = 128;
    std::size_t chars = 0, cut = t.text.size();
    for (std::size_t k = 0; k < t.text.size(); ++k) {
      if ((static_cast<unsigned char>(t.text[k]) & 0xC0) == 0x80) continue;
      if (chars == kMax) cut = k;
      ++chars;
    }
    if (chars <= kMax) return;
    throw DbError("以 '" + t.text.substr(0, cut) + "' 开头的 标识符 太长。最大长度为 128。 (" + PlaceText(t.pos) + ")");
  }

  [[noreturn]] void Fail(const SourcePos& p, const std::string& what) const {
    throw DbError("SQL 语法错误: " + what + " (" + PlaceText(p) + ")");
  }

  void SkipBlanks() {
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        Advance();
      } else if (d_.comments && c == '-' && At(i_ + 1) == '-') {
        while (i_ < s_.size() && s_[i_] != '\n') Advance();
      } else if (d_.comments && c == '/' && At(i_ + 1) == '*') {
        SourcePos p = Pos();
        Advance();
        Advance();
        while (i_ < s_.size() && !(s_[i_] == '*' && At(i_ + 1) == '/')) Advance();
        if (i_ >= s_.size()) Fail(p, "注释 /* 没有结束");
        Advance();
        Advance();
      } else {
        return;
      }
    }
  }

  // Reads up to the closing quote; a doubled quote stands for one.
  std::string Quoted(char close, const SourcePos& p, const char* what) {
    Advance();  // opening
    std::string v;
    while (true) {
      if (i_ >= s_.size()) Fail(p, std::string(what) + "没有结束");
      char c = s_[i_];
      if (c == close) {
        if (At(i_ + 1) == close) {
          v += close;
          Advance();
          Advance();
          continue;
        }
        Advance();
        return v;
      }
      v += c;
      Advance();
    }
  }

  void Read(Token& t) {
    unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c == '[') {
      t.type = Token::Type::Quoted;
      t.text = Quoted(']', t.pos, "方括号标识符");
      return;
    }
    if (c == '\'') {
      t.type = Token::Type::String;
      t.text = Quoted('\'', t.pos, "字符串");
      t.wide = d_.IsAccess();
      return;
    }
    if (c == '"') {
      if (d_.doubleQuoteIsString) {
        t.type = Token::Type::String;
        t.text = Quoted('"', t.pos, "字符串");
        t.wide = true;
      } else {
        t.type = Token::Type::Quoted;
        t.text = Quoted('"', t.pos, "引号标识符");
      }
      return;
    }
    if (d_.nationalStrings && (c == 'N' || c == 'n') && At(i_ + 1) == '\'') {
      Advance();
      t.type = Token::Type::String;
      t.text = Quoted('\'', t.pos, "字符串");
      t.wide = true;
      return;
    }
    if (d_.hashDates && c == '#') {
      t.type = Token::Type::Date;
      Advance();
      std::size_t start = i_;
      while (i_ < s_.size() && s_[i_] != '#' && s_[i_] != '\n') Advance();
      if (i_ >= s_.size() || s_[i_] != '#') Fail(t.pos, "日期 #…# 没有结束");
      t.text = s_.substr(start, i_ - start);
      Advance();
      return;
    }
    if (d_.variables && c == '@') {
      Advance();
      std::size_t start = i_;
      while (i_ < s_.size() && IsWordChar(static_cast<unsigned char>(s_[i_]))) Advance();
      t.type = Token::Type::Variable;
      t.text = s_.substr(start, i_ - start);
      if (t.text.empty()) Fail(t.pos, "'@' 后缺少变量名");
      return;
    }
    if (!d_.IsAccess() && c == '0' && (At(i_ + 1) == 'x' || At(i_ + 1) == 'X')) {
      Advance();
      Advance();
      std::size_t start = i_;
      while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) Advance();
      t.type = Token::Type::Binary;
      t.text = s_.substr(start, i_ - start);
      return;
    }
    if (!d_.IsAccess() && c == '$' &&
        (std::isdigit(static_cast<unsigned char>(At(i_ + 1))) ||
         (At(i_ + 1) == '.' && std::isdigit(static_cast<unsigned char>(At(i_ + 2)))))) {
      Advance();
      std::size_t start = i_;
      while (std::isdigit(static_cast<unsigned char>(At(i_))) || At(i_) == '.') Advance();
      t.type = Token::Type::Money;
      t.text = s_.substr(start, i_ - start);
      if (t.text.find('.') != t.text.rfind('.') || IsWordStart(static_cast<unsigned char>(At(i_)), d_))
        Fail(t.pos, "货币常量 '$" + s_.substr(start, i_ - start + 1) + "' 有误");
      return;
    }
    if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(At(i_ + 1))))) {
      std::size_t start = i_;
      while (std::isdigit(static_cast<unsigned char>(At(i_)))) Advance();
      if (At(i_) == '.') {
        Advance();
        while (std::isdigit(static_cast<unsigned char>(At(i_)))) Advance();
      }
      if ((At(i_) == 'e' || At(i_) == 'E') &&
          (std::isdigit(static_cast<unsigned char>(At(i_ + 1))) ||
           ((At(i_ + 1) == '+' || At(i_ + 1) == '-') && std::isdigit(static_cast<unsigned char>(At(i_ + 2)))))) {
        Advance();
        if (At(i_) == '+' || At(i_) == '-') Advance();
        while (std::isdigit(static_cast<unsigned char>(At(i_)))) Advance();
      }
      if (IsWordStart(static_cast<unsigned char>(At(i_)), d_) && At(i_) != '#') {
        Fail(t.pos, "数字 '" + s_.substr(start, i_ - start + 1) + "' 有误");
      }
      t.type = Token::Type::Number;
      t.text = s_.substr(start, i_ - start);
      return;
    }
    if (IsWordStart(c, d_)) {
      std::size_t start = i_;
      while (i_ < s_.size() && IsWordChar(static_cast<unsigned char>(s_[i_]))) Advance();
      t.type = Token::Type::Word;
      t.text = s_.substr(start, i_ - start);
      return;
    }
    static const char* kTwo[] = {"<>", "<=", ">=", "!=", "!<", "!>"};
    for (const char* two : kTwo) {
      if (c == static_cast<unsigned char>(two[0]) && At(i_ + 1) == two[1]) {
        t.type = Token::Type::Symbol;
        t.text = two;
        Advance();
        Advance();
        return;
      }
    }
    if (std::strchr("(),.;*=<>+-/\\&%", c) != nullptr) {
      t.type = Token::Type::Symbol;
      t.text = std::string(1, static_cast<char>(c));
      Advance();
      return;
    }
    Fail(t.pos, "无法识别的字符 '" + std::string(1, static_cast<char>(c)) + "'");
  }

  const std::string& s_;
  const Dialect& d_;
  std::size_t i_ = 0;
  int line_ = 1;
  std::size_t lineStart_ = 0;
  mutable std::size_t countedLineStart_ = 0, countedTo_ = 0, countedChars_ = 0;
};

}  // namespace

std::vector<Token> Tokenize(const std::string& sql, const Dialect& dialect) { return Lexer(sql, dialect).Run(); }

}  // namespace vt::db::sql
