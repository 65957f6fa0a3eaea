/*
 * Checks names and numbers that are about to be placed in SQL text. A name is returned bare or in
 * brackets. A number is returned only if its whole text has the right shape and a usable value,
 * and otherwise the caller's fallback takes its place. The functions need no connection and keep
 * no state beyond a constant word list.
 */
#include "schema/SqlText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "framework/Veltrane.h"
#include "text/Encoding.h"

namespace vt::schema {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
// Each byte from 0x80 up counts as a letter, which lets Chinese names stay bare. The cast is
// needed because char may be signed, and such bytes would then compare as negative.
bool Letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Words either dialect reads as part of the statement rather than as a name.
bool Reserved(const std::string& word) {
  static const std::set<std::string> k = {
      "ADD",     "ALL",     "ALTER",     "AND",         "AS",     "ASC",    "BETWEEN",  "BY",
      "CASE",    "CHECK",   "COLUMN",    "CONSTRAINT",  "CREATE", "CROSS",  "DATABASE", "DEFAULT",
      "DELETE",  "DESC",    "DISTINCT",  "DISTINCTROW", "DROP",   "ELSE",   "END",      "EXISTS",
      "FOREIGN", "FROM",    "FULL",      "FUNCTION",    "GO",     "GROUP",  "HAVING",   "IDENTITY",
      "IN",      "INDEX",   "INNER",     "INSERT",      "INTO",   "IS",     "JOIN",     "KEY",
      "LEFT",    "LIKE",    "MOD",       "NOT",         "NULL",   "ON",     "OR",       "ORDER",
      "OUTER",   "PRIMARY", "PROCEDURE", "REFERENCES",  "RIGHT",  "SELECT", "SET",      "TABLE",
      "THEN",    "TO",      "TOP",       "UNION",       "UNIQUE", "UPDATE", "VALUES",   "VIEW",
      "WHEN",    "WHERE",   "WITH"};
  // The list is in capitals, so the word is raised first and "Order" is found as ORDER.
  return k.count(text::AsciiUpper(word)) != 0;
}

bool PlainIdentifier(const std::string& name) {
  if (name.empty() || !Letter(name[0])) return false;
  for (char c : name)
    if (!Letter(c) && !Digit(c)) return false;
  // The loop above lets any high byte through, so broken UTF-8 is sorted out here and ends up in
  // brackets.
  return text::IsValidUtf8(name) && !Reserved(name);
}

// sign? digits ( "." digits? )? | sign? "." digits; then ( e sign? digits )?
bool NumberShape(const std::string& s, bool integerOnly) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && Digit(s[i])) ++i, ++digits;
  if (integerOnly) return digits > 0 && i == s.size();
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && Digit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together: "5." and ".5" pass, while "." and "+"
  // do not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && Digit(s[i])) ++i, ++exp;
    // "1e-3" passes, but "1e" has no exponent digits and fails.
    if (exp == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::string NameForSql(const std::string& name) {
  return PlainIdentifier(name) ? name : framework::TVeltrane::BracketName(name);
}

std::string NumberOr(const std::string& text, const std::string& fallback) {
  std::string s = text::Trim(text);
  if (!NumberShape(s, false)) return fallback;
  // The shape alone would admit "1e999", which strtod turns into infinity. Such a value yields the
  // fallback.
  return std::isfinite(std::strtod(s.c_str(), nullptr)) ? s : fallback;
}

std::string IntegerOr(const std::string& text, const std::string& fallback) {
  std::string s = text::Trim(text);
  // Twelve characters hold a sign and the ten digits of a 32-bit value, and keep strtoll far from
  // overflow. Longer text falls back even when leading zeros are all that makes it long.
  if (!NumberShape(s, true) || s.size() > 12) return fallback;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  // -2147483648 is still accepted, while 2147483648 gives the fallback. The trimmed text is
  // returned, not the parsed number, so a plus sign or leading zeros remain.
  return v < -2147483648LL || v > 2147483647LL ? fallback : s;
}

}  // namespace vt::schema
