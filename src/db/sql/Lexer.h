#pragma once
// The tokenizer both dialects share; the dialect decides what '"' and '#' start and whether N'…' and
// comments exist.

#include <string>
#include <vector>

#include "db/sql/Ast.h"

namespace vt::db::sql {

class Dialect;

struct Token {
  enum class Type {
    End,
    Word,        // plain identifier or keyword (letters, digits, _, $, Chinese…)
    Quoted,      // [ident] or "ident" (T-SQL); text holds the name
    String,      // '…' or "…" (Access); text holds the value
    Number,      // 12, 1.5, 1e3, .5
    Money,       // $12.5 (T-SQL); text holds the digits after '$'
    Date,        // #…# (Access); text holds what is between the hashes
    Binary,      // 0x… (T-SQL); text holds the hex digits
    Variable,    // @name (T-SQL); text holds the name without '@'
    Symbol,      // ( ) , . ; * = <> < <= > >= + - / \ & %
  };
  Type type = Type::End;
  std::string text;
  bool wide = false;  // N'…'
  SourcePos pos;
  std::size_t end = 0;  // offset just past the token

  bool Is(Type t) const { return type == t; }
  bool IsSymbol(const char* s) const { return type == Type::Symbol && text == s; }
  // A plain word equal to kw (upper case) without regard to case.
  bool IsWord(const char* kw) const;
};

// Raises DbError naming the place of an unterminated literal or a character no token starts with.
std::vector<Token> Tokenize(const std::string& sql, const Dialect& dialect);

// "第 3 行第 14 列" for messages.
std::string PlaceText(const SourcePos& pos);

}  // namespace vt::db::sql
