/*
 * Converts text between UTF-8 and the Chinese code pages through iconv, tests whether text fits a
 * code page, and offers string helpers that treat only ASCII specially. The named conversions all
 * go through Convert, which throws on text it cannot carry over. FitsGbk avoids that cost with a
 * scan of its own and a converter kept per thread, while FitsGb2312 simply tries the conversion.
 * The helpers work byte by byte and do not depend on the locale.
 */
#include "text/Encoding.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace vt::text {
namespace {

// `what` only names the encoding in the error messages. Empty input skips the loop and gives an
// empty string.
std::string Convert(std::string_view in, const char* from, const char* to, const char* what) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("无法转换编码: ") + what);
  // Room for twice the input: 50 two-byte GBK characters, 100 bytes, become at most 150 bytes of
  // UTF-8 and get 208.
  std::string out(in.size() * 2 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t done = 0;
  while (srcLeft > 0) {
    char* dst = out.data() + done;
    size_t dstLeft = out.size() - done;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Counted before the result is checked, because a call that stops with E2BIG has already
    // written output and moved src on. The next round continues from there, with dst taken afresh
    // since resize may move the buffer.
    done = out.size() - dstLeft;
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      iconv_close(cd);
      throw std::runtime_error(std::string("文本不是有效的") + what + "编码");
    }
  }
  iconv_close(cd);
  out.resize(done);
  return out;
}

}  // namespace

namespace {

// ASCII and the unified ideographs U+4E00..U+9FA5, all of which GBK holds: most text.
bool PlainlyInGbk(std::string_view s) {
  // False means undecided, not unfit: a full-width comma, U+FF0C, is in GBK but outside this
  // range, and FitsGbk then asks iconv.
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xF0) != 0xE0 || i + 2 >= s.size()) return false;
    const auto c1 = static_cast<unsigned char>(s[i + 1]), c2 = static_cast<unsigned char>(s[i + 2]);
    if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return false;
    // The bytes E9 BE A5 give 0x9000, 0xF80 and 0x25, together U+9FA5, the last code point
    // accepted.
    const unsigned cp = (c & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu);
    if (cp < 0x4E00 || cp > 0x9FA5) return false;
    i += 3;
  }
  return true;
}

}  // namespace

bool FitsGbk(std::string_view utf8) {
  if (PlainlyInGbk(utf8)) return true;
  struct Converter {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    ~Converter() {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  };
  thread_local Converter converter;
  // A failed open is not retried: on that thread every text needing the converter is then reported
  // as not fitting.
  if (converter.cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Returns the shared converter to its initial state, as an earlier text may have stopped it
  // midway.
  iconv(converter.cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  // The output is thrown away, so a full buffer (E2BIG) just means another round into the same 512
  // bytes; any other error means the text does not fit.
  char buf[512];
  while (inLeft > 0) {
    char* out = buf;
    std::size_t outLeft = sizeof buf;
    if (iconv(converter.cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) && errno != E2BIG)
      return false;
  }
  return true;
}

// Opens a converter on each call; a failed open also gives false, since Convert throws the same
// type for it.
bool FitsGb2312(std::string_view utf8) {
  try {
    Convert(utf8, "UTF-8", "GB2312", "GB2312");
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes that must follow; -1 marks a byte that cannot start a
    // character.
    int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (n < 0 || (n == 1 && c < 0xC2) || (n == 3 && c > 0xF4)) return false;
    if (i + static_cast<size_t>(n) >= s.size() && n > 0) return false;
    // The mask narrows with the length: 0x1F, 0x0F and 0x07 for one, two and three continuation
    // bytes.
    unsigned cp = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. E0 80 80, for example, decodes
    // to 0, which is below 0x800.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

// U+4E2D takes the three-byte branch: 4, 0x38 and 0x2D become E4 B8 AD.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decoding as GB18030 lets one function read both encodings.
std::string GbkToUtf8(std::string_view gbk) { return Convert(gbk, "GB18030", "UTF-8", "GBK"); }
std::string Utf8ToGbk(std::string_view utf8) { return Convert(utf8, "UTF-8", "GBK", "UTF-8"); }
std::string Utf8ToGb18030(std::string_view utf8) { return Convert(utf8, "UTF-8", "GB18030", "UTF-8"); }

// Bytes of a multi-byte UTF-8 character are all 0x80 or above, so none of them can fall between
// 'A' and 'Z'.
std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string AsciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Folding ASCII case never changes the length, so unequal sizes settle it.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The casts matter where char is signed: the bytes of Chinese text would be negative there, count
// as below a blank and be cut off.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> Split(std::string_view s, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t sep = s.find(separator, start);
    out.emplace_back(s.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    // Tested after the piece is added, so a trailing separator yields a last empty piece: "a,"
    // gives "a" and "".
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return out;
}

std::string PercentEncoded(std::string_view bytes, std::string_view keep) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index: 0xD6 gives "%D6". A '%' in the
  // input is encoded too unless `keep` lists it.
  for (unsigned char c : bytes) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       keep.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace vt::text
