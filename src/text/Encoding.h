#pragma once
// Text is UTF-8 inside the program; GBK (code page 936) only at the edges: INI files written by the Windows
// suite and Jet 3 files; GB18030, which extends GBK to every character, at the SMS gateway library.

#include <string>
#include <string_view>
#include <vector>

namespace vt::text {

bool IsValidUtf8(std::string_view bytes);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// GBK or GB18030 text (GB18030 extends GBK). Raises std::runtime_error on bytes that are neither.
std::string GbkToUtf8(std::string_view gbk);
// GB18030 holds every character: raises std::runtime_error only on text that is not UTF-8.
std::string Utf8ToGb18030(std::string_view utf8);
// Characters GBK cannot hold raise std::runtime_error.
std::string Utf8ToGbk(std::string_view utf8);
// Whether GBK holds every character of the text. Asked for every value written to a varchar: plain text
// is told without iconv, and the converter is opened once per thread.
bool FitsGbk(std::string_view utf8);
// Whether GB2312, the older code page GBK extends, holds every character of the text.
bool FitsGb2312(std::string_view utf8);

// ASCII-only case mapping: other bytes (all of a Chinese character's) stay as they are.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);  // ASCII letters without regard to case
std::string Trim(std::string_view s);                       // blanks and control characters at both ends
// Every piece between separators, empty ones included: "a,,b" gives "a", "", "b"; "" gives one "".
std::vector<std::string> Split(std::string_view s, char separator);
// Each byte but ASCII letters, digits and those in `keep` as %XX (upper-case hex).
std::string PercentEncoded(std::string_view bytes, std::string_view keep);

}  // namespace vt::text
