#pragma once
// The functions the generated SQLite text calls for what SQLite lacks: LIKE with [...] classes and
// without regard to case, conversions to a column's type, the engine clock, division that fails on zero.

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace vt::platform {
class Clock;
}

namespace vt::db::sql {

class Dialect;

struct NativeContext {
  const Dialect* dialect = nullptr;
  const platform::Clock* clock = nullptr;  // null: the process clock
};

// ctx must outlive the connection.
void RegisterNativeFunctions(sqlite3* db, const NativeContext* ctx);

// LIKE as both engines have it: % any run, _ one character, [abc], [a-z], [^abc] (and [!abc] on Access),
// letters without regard to case. escape: 0 for none.
bool LikeMatch(const std::string& text, const std::string& pattern, char32_t escape);

// PATINDEX: the 1-based position where the pattern (LIKE's wildcards, letters without regard to case)
// matches the rest of the text, a pattern without a leading % only at the start; 0 when nowhere. Linear in
// the text's length times the pattern's.
std::int64_t PatternIndex(const std::u32string& text, const std::u32string& pattern);

// UTF-8 and code points, and the case folding text comparisons use.
std::u32string Utf32Of(const std::string& utf8);
std::string Utf8Of(const std::u32string& text);
char32_t FoldCase(char32_t c);

// The current time of the clock as a day serial.
double ClockSerial(const platform::Clock* clock);

}  // namespace vt::db::sql
