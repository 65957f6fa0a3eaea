/*
 * Writes a value as text under an Access format string. AccessFormat splits the format into
 * sections and compares the whole string with the named date formats, then with the named number
 * formats. If no name matches, the placeholders of the first section decide whether the date,
 * number or text writer does the work. Most named formats are themselves pictures passed to those
 * writers, which is why NamedDate and FormatDate call each other. Nothing is kept between calls; a
 * picture that is not supported raises DbError.
 */
#include "db/sql/AccessFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "db/Error.h"
#include "db/sql/Calendar.h"
#include "db/sql/NativeFunctions.h"
#include "text/Encoding.h"

namespace vt::db::sql {

namespace {

const char* const kMonthNames[] = {"一月", "二月", "三月", "四月",   "五月",   "六月",
                                   "七月", "八月", "九月", "十月", "十一月", "十二月"};
const char* const kDayNames[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const char* const kDayShort[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Pad(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

[[noreturn]] void Unsupported(const std::string& what) {
  throw DbError("无效的过程调用或参数: Format 不支持格式 '" + what + "'");
}

// The sections of a format, split at the semicolons outside quotes.
std::vector<std::string> Sections(const std::string& f) {
  // Starts with one empty section, so sections[0] exists even for an empty format; AccessFormat
  // and FormatNumber index it unchecked.
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char ch = f[i];
    if (ch == '"') {
      std::size_t j = f.find('"', i + 1);
      if (j == std::string::npos) j = f.size() - 1;
      // The quotes stay in the section, since the later scans need them to tell literals from
      // placeholders. An unclosed quote runs to the end.
      out.back() += f.substr(i, j - i + 1);
      i = j;
    } else if (ch == '\\' && i + 1 < f.size()) {
      // The pair is kept whole, so an escaped semicolon does not split and an escaped quote does
      // not open a literal.
      out.back() += f.substr(i, 2);
      ++i;
    } else if (ch == ';') {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

enum class Picture { Number, Date, Text, Literal };

// What a section formats, by the placeholders it has outside quotes.
Picture KindOf(const std::string& p) {
  bool digits = false, date = false, textual = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = Lower(p[i]);
    if (c == '"') {
      std::size_t j = p.find('"', i + 1);
      i = j == std::string::npos ? p.size() : j;
    } else if (c == '\\') {
      ++i;
    } else if (c == '[') {
      // A bracket outside quotes raises the error here, before anything is written.
      Unsupported(p);
    } else if (c == '0' || c == '#') {
      digits = true;
    } else if (c == '@' || c == '&' || c == '<' || c == '>' || c == '!') {
      textual = true;
    } else if (c == 'e' && i + 1 < p.size() && (p[i + 1] == '+' || p[i + 1] == '-')) {
      ++i;
    } else if (c == 'y' || c == 'q' || c == 'm' || c == 'd' || c == 'w' || c == 'h' || c == 'n' || c == 's' ||
               c == 'c' || c == 't' || c == 'a') {
      date = true;
    }
  }
  // Digits win over text placeholders and those over date letters: \"0 d\" is a number picture
  // with a literal d, \"@ d\" a text picture.
  if (digits) return Picture::Number;
  if (textual) return Picture::Text;
  if (date) return Picture::Date;
  return Picture::Literal;
}

// A section's literal text: quotes and backslashes removed.
std::string LiteralOf(const std::string& p) {
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '"') {
      std::size_t j = p.find('"', i + 1);
      if (j == std::string::npos) j = p.size();
      out += p.substr(i + 1, j - i - 1);
      i = j;
    } else if (p[i] == '\\' && i + 1 < p.size()) {
      out += p[++i];
    } else {
      out += p[i];
    }
  }
  return out;
}

bool NoCase(const std::string& a, const char* b) { return text::EqualsNoCase(a, b); }

// ---- dates

std::string FormatDate(double serial, const std::string& picture);

std::string NamedDate(double serial, const std::string& name, bool& known) {
  // An empty result could be real output, so known tells the caller whether the name matched.
  known = true;
  if (NoCase(name, "general date")) return AccessDateText(serial);
  if (NoCase(name, "long date")) return FormatDate(serial, "yyyy\"年\"m\"月\"d\"日\"");
  if (NoCase(name, "medium date")) return FormatDate(serial, "yy-mm-dd");
  if (NoCase(name, "short date")) return FormatDate(serial, "yyyy-mm-dd");
  if (NoCase(name, "long time")) return FormatDate(serial, "h:nn:ss");
  if (NoCase(name, "medium time")) return FormatDate(serial, "hh:nn AMPM");
  if (NoCase(name, "short time")) return FormatDate(serial, "hh:nn");
  known = false;
  return {};
}

std::string FormatDate(double serial, const std::string& p) {
  Civil c = CivilOf(serial);
  bool twelve = false;
  // The marker may stand after the hour it affects, so the 12-hour clock has to be settled before
  // the first hour is written. The shortest marker, a/p, needs three characters, hence the bound.
  for (std::size_t i = 0; i + 2 < p.size(); ++i) {
    if (Lower(p[i]) == 'a' && (text::EqualsNoCase(p.substr(i, 5), "am/pm") || text::EqualsNoCase(p.substr(i, 3), "a/p") ||
                               text::EqualsNoCase(p.substr(i, 4), "ampm")))
      twelve = true;
  }
  std::string out;
  // Tells minutes from months: m or mm after an hour is the minute, with separators in between
  // allowed. At 14:05 in March, \"h:mm m\" gives \"14:05 3\", because the first m run clears the
  // flag.
  bool afterHour = false;
  for (std::size_t i = 0; i < p.size();) {
    const char ch = p[i];
    const char lc = Lower(ch);
    std::size_t run = 1;
    while (i + run < p.size() && Lower(p[i + run]) == lc) ++run;
    if (ch == '"') {
      std::size_t j = p.find('"', i + 1);
      if (j == std::string::npos) j = p.size();
      out += p.substr(i + 1, j - i - 1);
      i = j + 1;
      continue;
    }
    if (ch == '\\') {
      if (i + 1 < p.size()) out += p[i + 1];
      i += 2;
      continue;
    }
    if (lc == 'a') {
      if (text::EqualsNoCase(p.substr(i, 5), "am/pm")) {
        // The case of the marker's first letter decides the case of the output.
        out += p[i] == 'a' ? (c.hour < 12 ? "am" : "pm") : (c.hour < 12 ? "AM" : "PM");
        i += 5;
        continue;
      }
      if (text::EqualsNoCase(p.substr(i, 3), "a/p")) {
        out += p[i] == 'a' ? (c.hour < 12 ? "a" : "p") : (c.hour < 12 ? "A" : "P");
        i += 3;
        continue;
      }
      if (text::EqualsNoCase(p.substr(i, 4), "ampm")) {
        // The locale's designator, on the 12-hour clock.
        out += c.hour < 12 ? "上午" : "下午";
        i += 4;
        continue;
      }
      // Shorter runs of a that belong to no marker fall through to the default case and are
      // copied.
      if (run >= 4) Unsupported(p.substr(i, run));
    }
    switch (lc) {
      case 'y':
        if (run >= 3) {
          out += Pad(c.year, 4);
        } else if (run == 2) {
          out += Pad(c.year % 100, 2);
        } else {
          // A single y is the day of the year, 32 for 1 February, not a short year.
          out += std::to_string(PartOf(Interval::DayOfYear, serial));
        }
        afterHour = false;
        break;
      case 'q':
        out += std::to_string((c.month - 1) / 3 + 1);
        break;
      case 'm':
        // Three or more m stay a month name even right after an hour.
        if (afterHour && run <= 2) {
          out += run == 2 ? Pad(c.minute, 2) : std::to_string(c.minute);
        } else if (run == 1) {
          out += std::to_string(c.month);
        } else if (run == 2) {
          out += Pad(c.month, 2);
        } else {
          out += kMonthNames[c.month - 1];
        }
        afterHour = false;
        break;
      case 'd':
        if (run == 1) {
          out += std::to_string(c.day);
        } else if (run == 2) {
          out += Pad(c.day, 2);
        } else if (run == 3) {
          // The name tables begin with Sunday, so the weekday number has to be 1 for Sunday.
          out += kDayShort[WeekdayOf(serial) - 1];
        } else if (run == 4) {
          out += kDayNames[WeekdayOf(serial) - 1];
        } else if (run == 5) {
          // Five d write the short date, six or more the long one; both go back through this
          // function as pictures.
          out += FormatDate(serial, "yyyy-mm-dd");
        } else {
          out += FormatDate(serial, "yyyy\"年\"m\"月\"d\"日\"");
        }
        afterHour = false;
        break;
      case 'w':
        out += std::to_string(run >= 2 ? PartOf(Interval::Week, serial) : WeekdayOf(serial));
        break;
      case 'h': {
        int h = c.hour;
        // Hours 0 and 12 are both written as 12, and 13 becomes 1.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        out += run >= 2 ? Pad(h, 2) : std::to_string(h);
        afterHour = true;
        break;
      }
      case 'n':
        out += run >= 2 ? Pad(c.minute, 2) : std::to_string(c.minute);
        afterHour = false;
        break;
      case 's':
        out += run >= 2 ? Pad(c.second, 2) : std::to_string(c.second);
        afterHour = false;
        break;
      case 'c':
        out += AccessDateText(serial);
        break;
      case 't':
        if (run != 5) Unsupported(p.substr(i, run));
        out += FormatDate(serial, "h:nn:ss");
        break;
      case 'o':
        if (run >= 4) Unsupported(p.substr(i, run));
        out.append(run, ch);
        break;
      default:
        out.append(run, ch);
        break;
    }
    // The whole run is consumed, as its length has already chosen the form.
    i += run;
  }
  return out;
}

// ---- numbers

struct Token {
  // Zero writes a digit even where the value has none, Hash leaves the place empty. The text of an
  // Exp token is two characters, the letter as typed and then the sign, and FormatNumberSection
  // indexes both.
  enum Kind { Lit, Zero, Hash, Point, Comma, Percent, Exp } kind;
  std::string text;  // Lit: the text; Exp: "+" or "-"
  int expDigits = 0;  // Exp: zeros after E±
};

std::vector<Token> NumberTokens(const std::string& p) {
  std::vector<Token> t;
  bool point = false, exp = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '"') {
      std::size_t j = p.find('"', i + 1);
      if (j == std::string::npos) j = p.size();
      t.push_back({Token::Lit, p.substr(i + 1, j - i - 1)});
      i = j;
    } else if (c == '\\') {
      if (i + 1 < p.size()) t.push_back({Token::Lit, std::string(1, p[++i])});
    } else if ((c == '0' || c == '#') && !exp) {
      t.push_back({c == '0' ? Token::Zero : Token::Hash, ""});
    } else if (c == '.' && !point && !exp) {
      point = true;
      t.push_back({Token::Point, ""});
    } else if (c == ',' && !point && !exp) {
      t.push_back({Token::Comma, ""});
    } else if (c == '%') {
      t.push_back({Token::Percent, "%"});
    } else if ((c == 'E' || c == 'e') && !exp && i + 1 < p.size() && (p[i + 1] == '+' || p[i + 1] == '-')) {
      // The zeros after the sign set the least width of the exponent; a # is consumed without
      // adding to it, so \"E+0#\" has width 1.
      Token e{Token::Exp, std::string(1, p[i + 1])};
      e.text.insert(0, 1, c);
      i += 2;
      while (i < p.size() && (p[i] == '0' || p[i] == '#')) {
        if (p[i] == '0') ++e.expDigits;
        ++i;
      }
      // Steps back to the last character of the exponent, because the loop adds one itself.
      --i;
      exp = true;
      t.push_back(e);
    } else {
      // Characters outside ASCII arrive here byte by byte; the bytes keep their order, so the text
      // comes out whole. A second point, a comma after the point and a 0 or # after the exponent
      // end up here too.
      t.push_back({Token::Lit, std::string(1, c)});
    }
  }
  return t;
}

// |x| rounded half away from zero to places decimals, as digits "123.45"; x as written with 15
// significant digits first, so that 2.675 rounds as the decimal it was written as.
std::string Digits(double x, int places) {
  char buf[400];
  // 1.005 at 2 places: the product 100.49999999999999 is written as 100.5, rounds to 101 and gives
  // 1.01. Rounding the product directly would give 1.00.
  std::snprintf(buf, sizeof buf, "%.15g", std::fabs(x) * std::pow(10.0, places));
  const double r = std::round(std::strtod(buf, nullptr)) / std::pow(10.0, places);
  std::snprintf(buf, sizeof buf, "%.*f", places, r);
  return buf;
}

// Takes whole digits without sign or point. A comma goes in where the digits left are a multiple
// of 3: 1234567 gets one with 6 left and one with 3 left, 1,234,567.
std::string Grouped(const std::string& digits) {
  std::string g;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k && (digits.size() - k) % 3 == 0) g += ',';
    g += digits[k];
  }
  return g;
}

// One number section; minus: write the value's sign (the section is not the negative one).
std::string FormatNumberSection(double x, const std::string& p, bool minus) {
  const std::vector<Token> t = NumberTokens(p);
  // The integer part runs to the point or the exponent.
  std::size_t intEnd = t.size();
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i].kind == Token::Point || t[i].kind == Token::Exp) {
      intEnd = i;
      break;
    }
  // The value t.size() stands for \"no integer placeholder\" in the tests below.
  std::size_t firstInt = t.size(), lastInt = t.size();
  int intPlaceholders = 0, fracPlaceholders = 0, fracZeros = 0;
  bool any = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool digit = t[i].kind == Token::Zero || t[i].kind == Token::Hash;
    any = any || digit;
    if (digit && i < intEnd) {
      if (firstInt == t.size()) firstInt = i;
      lastInt = i;
      ++intPlaceholders;
    } else if (digit) {
      bool inExp = false;
      for (std::size_t k = 0; k < i; ++k) inExp = inExp || t[k].kind == Token::Exp;
      if (!inExp) {
        ++fracPlaceholders;
        if (t[i].kind == Token::Zero) ++fracZeros;
      }
    }
  }
  // Without a placeholder the section is plain text, but a negative value still gets its sign: -5
  // under a quoted low gives \"-low\".
  if (!any) return (minus && x < 0 ? "-" : "") + LiteralOf(p);
  // Commas between integer placeholders group thousands; a comma after the last one scales by 1000.
  bool grouping = false;
  // \"0,,\" has two commas behind its last placeholder, so 12345678 becomes 12.345678 and is
  // written as 12. A comma before the first placeholder does nothing.
  int scaling = 0;
  for (std::size_t i = 0; i < intEnd; ++i) {
    if (t[i].kind != Token::Comma) continue;
    if (firstInt < i && i < lastInt) {
      grouping = true;
    } else if (i > lastInt || lastInt == t.size()) {
      ++scaling;
    }
  }
  for (const Token& k : t)
    if (k.kind == Token::Percent) x *= 100;
  for (int k = 0; k < scaling; ++k) x /= 1000;
  // The percent and comma scaling above must be done first, since the exponent is taken from the
  // scaled value.
  const Token* exp = nullptr;
  for (const Token& k : t)
    if (k.kind == Token::Exp) exp = &k;
  int exponent = 0;
  // Zero keeps exponent 0, as its logarithm is not finite.
  if (exp != nullptr && x != 0) {
    const int lead = intPlaceholders > 0 ? intPlaceholders : 1;
    // The integer placeholders set how many digits stand before the point: 12345 under
    // \"##0.0E+0\" has lead 3 and exponent 4 - 2 = 2, which gives \"123.5E+2\".
    exponent = static_cast<int>(std::floor(std::log10(std::fabs(x)))) - (lead - 1);
    double m = x / std::pow(10.0, exponent);
    // Rounding can add a digit: 9.999 under \"0.00E+00\" would become 10.00, so the exponent goes
    // up to 1 and the result is \"1.00E+01\".
    if (std::stod(Digits(m, fracPlaceholders)) >= std::pow(10.0, lead)) ++exponent;
    x = x / std::pow(10.0, exponent);
  }
  const std::string digits = Digits(x, fracPlaceholders);
  const std::size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : digits.substr(dot + 1);
  while (static_cast<int>(frac.size()) > fracZeros && !frac.empty() && frac.back() == '0') frac.pop_back();
  // A lone 0 counts as no digit, and a Zero placeholder puts it back: 0.5 is \".5\" under \"#.##\"
  // and \"0.5\" under \"0.##\".
  if (whole == "0") whole.clear();
  // The sign depends on the rounded digits, so -0.001 under \"0.00\" is \"0.00\" without a minus.
  const bool negative = minus && x < 0 && (!whole.empty() || frac.find_first_not_of('0') != std::string::npos);

  std::string out;
  std::size_t fracAt = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Token& k = t[i];
    if (i == firstInt) {
      // The integer digits fill the placeholders from the right; more digits than placeholders go before the
      // first one.
      std::string block;
      // With grouping, the commas depend on the digit count and not on the places in the picture.
      // The digits are padded to the number of zeros first: 12 under \"0,000\" becomes 0012, then
      // \"0,012\". Literals between the placeholders follow the digits.
      if (grouping) {
        int zeros = 0;
        for (std::size_t j = firstInt; j <= lastInt; ++j) zeros += t[j].kind == Token::Zero;
        std::string d = whole;
        while (static_cast<int>(d.size()) < zeros) d.insert(0, 1, '0');
        block = Grouped(d);
        for (std::size_t j = firstInt; j <= lastInt; ++j)
          if (t[j].kind == Token::Lit) block += t[j].text;
      } else {
        // Filled from the right, with literals kept in place: 12345 under \"00-00\" takes 5, 4,
        // the dash, 3 and 2, then the leftover 1 goes in front, \"123-45\".
        std::size_t left = whole.size();
        for (std::size_t j = lastInt + 1; j-- > firstInt;) {
          const Token& s = t[j];
          if (s.kind == Token::Lit) {
            block.insert(0, s.text);
          } else if (s.kind == Token::Zero || s.kind == Token::Hash) {
            if (left > 0) {
              block.insert(0, 1, whole[--left]);
            } else if (s.kind == Token::Zero) {
              block.insert(0, 1, '0');
            }
            if (j == firstInt && left > 0) block.insert(0, whole.substr(0, left));
          }
        }
      }
      out += block;
      // The block covered everything up to the last integer placeholder, so the loop goes on
      // behind it.
      i = lastInt;
      continue;
    }
    switch (k.kind) {
      case Token::Lit:
      case Token::Percent:
        out += k.text;
        break;
      case Token::Point:
        if (firstInt == t.size()) out += whole;  // no integer placeholder: the whole part stands before the point
        out += '.';
        break;
      case Token::Zero:
      case Token::Hash:
        // Past the trimmed digits a placeholder writes nothing, but literals among the decimals
        // are still written.
        if (fracAt < frac.size()) out += frac[fracAt];
        ++fracAt;
        break;
      case Token::Exp: {
        std::string e = std::to_string(std::abs(exponent));
        while (static_cast<int>(e.size()) < k.expDigits) e.insert(0, 1, '0');
        out += k.text.substr(0, 1);
        // A negative exponent shows its minus under E- and E+ alike; the plus appears under E+
        // alone.
        if (exponent < 0) {
          out += '-';
        } else if (k.text[1] == '+') {
          out += '+';
        }
        out += e;
        break;
      }
      case Token::Comma:
        break;
    }
  }
  // The minus goes before leading literals as well: -5 under \"¥0\" is \"-¥5\".
  return (negative ? "-" : "") + out;
}

// A negative value in its own section is passed as a magnitude, and the section's text marks the
// sign: -2 under \"0.0;(0.0)\" is \"(2.0)\". An empty second section falls back to the first,
// which writes \"-2.0\". The choice is made before rounding.
std::string FormatNumber(double v, const std::vector<std::string>& sections) {
  const std::size_t n = sections.size();
  if (v < 0 && n > 1 && !sections[1].empty()) return FormatNumberSection(-v, sections[1], false);
  if (v == 0 && n > 2 && !sections[2].empty()) return FormatNumberSection(0, sections[2], false);
  return FormatNumberSection(v, sections[0], true);
}

std::optional<std::string> NamedNumber(double v, const std::string& name, bool& known) {
  known = true;
  if (NoCase(name, "general number")) {
    char buf[64];
    // The %g form turns to an exponent from 1E+15 on; its small e is made a capital below.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    if (std::size_t e = s.find('e'); e != std::string::npos) s[e] = 'E';
    return s;
  }
  // The second section places the minus behind the currency sign, \"¥-5.00\"; with one section it
  // would stand in front.
  if (NoCase(name, "currency")) return FormatNumber(v, {"¥#,##0.00", "¥-#,##0.00"});
  if (NoCase(name, "fixed")) return FormatNumber(v, {"0.00"});
  if (NoCase(name, "standard")) return FormatNumber(v, {"#,##0.00"});
  if (NoCase(name, "percent")) return FormatNumber(v, {"0.00%"});
  if (NoCase(name, "scientific")) return FormatNumber(v, {"0.00E+00"});
  if (NoCase(name, "yes/no")) return std::string(v != 0 ? "Yes" : "No");
  if (NoCase(name, "true/false")) return std::string(v != 0 ? "True" : "False");
  if (NoCase(name, "on/off")) return std::string(v != 0 ? "On" : "Off");
  known = false;
  return std::nullopt;
}

// ---- texts

std::string FormatText(const std::string& value, const std::string& p) {
  // Split into code points, so that a placeholder takes a whole character and not one byte of it.
  std::u32string s = Utf32Of(value);
  struct Slot {
    bool placeholder;
    bool blank;  // @: a blank when there is no character
    std::string text;
  };
  std::vector<Slot> slots;
  bool leftToRight = false;
  // The last < or > in the section wins and applies to the whole value, wherever it stands;
  // literals of the picture keep their case.
  int casing = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '"') {
      std::size_t j = p.find('"', i + 1);
      if (j == std::string::npos) j = p.size();
      slots.push_back({false, false, p.substr(i + 1, j - i - 1)});
      i = j;
    } else if (c == '\\') {
      if (i + 1 < p.size()) slots.push_back({false, false, std::string(1, p[++i])});
    } else if (c == '@' || c == '&') {
      slots.push_back({true, c == '@', ""});
    } else if (c == '<') {
      casing = -1;
    } else if (c == '>') {
      casing = 1;
    } else if (c == '!') {
      leftToRight = true;
    } else {
      slots.push_back({false, false, std::string(1, c)});
    }
  }
  if (casing != 0) s = Utf32Of(casing > 0 ? text::AsciiUpper(Utf8Of(s)) : text::AsciiLower(Utf8Of(s)));
  std::size_t places = 0;
  for (const Slot& sl : slots) places += sl.placeholder;
  // Without placeholders the whole value comes first and the literals follow, even those written
  // before < or >.
  if (places == 0) {
    std::string out = Utf8Of(s);
    for (const Slot& sl : slots) out += sl.text;
    return out;
  }
  // Characters fill the placeholders from the right (from the left after !); those left over go before
  // the first placeholder (after the last).
  std::vector<std::string> fill(slots.size());
  // \"@-@\" with abcd gives \"abc-d\" from the right and \"a-bcd\" after !. With too few
  // characters @ leaves a blank and & nothing: ab under \"@@@\" is \" ab\".
  if (leftToRight) {
    std::size_t k = 0;
    std::size_t lastPlace = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].placeholder) continue;
      lastPlace = i;
      if (k < s.size()) {
        fill[i] = Utf8Of(s.substr(k++, 1));
      } else if (slots[i].blank) {
        fill[i] = " ";
      }
    }
    if (k < s.size()) fill[lastPlace] += Utf8Of(s.substr(k));
  } else {
    std::size_t k = s.size();
    std::size_t firstPlace = 0;
    for (std::size_t i = slots.size(); i-- > 0;) {
      if (!slots[i].placeholder) continue;
      firstPlace = i;
      if (k > 0) {
        fill[i] = Utf8Of(s.substr(--k, 1));
      } else if (slots[i].blank) {
        fill[i] = " ";
      }
    }
    if (k > 0) fill[firstPlace].insert(0, Utf8Of(s.substr(0, k)));
  }
  std::string out;
  for (std::size_t i = 0; i < slots.size(); ++i) out += slots[i].placeholder ? fill[i] : slots[i].text;
  return out;
}

// Accepts text that is a number from end to end, apart from surrounding blanks.
bool NumberOfText(const std::string& s, double& out) {
  const std::string t = text::Trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  // strtod also reads hexadecimal, inf and nan; the letter test refuses these, and isfinite
  // refuses a number too large for a double.
  return end != nullptr && *end == '\0' && std::isfinite(out) && t.find_first_of("xXnN") == std::string::npos;
}

}  // namespace

std::optional<std::string> AccessFormat(const Variant& value, bool isDate, const std::string& format) {
  const std::vector<std::string> sections = Sections(format);
  if (value.IsNull()) {
    // Null has text only if the format has a fourth section, and that is written as a literal,
    // with its placeholders unfilled.
    if (sections.size() >= 4) return LiteralOf(sections[3]);
    return std::nullopt;
  }
  const std::string* textValue = value.get<std::string>();
  double number = 0, serial = 0;
  bool numeric = false, dated = false;
  if (textValue != nullptr) {
    numeric = NumberOfText(*textValue, number);
    dated = ParseAccessDate(*textValue, serial);
  } else {
    // A date's number is its day serial, so one value serves both readings; isDate decides whether
    // it counts as numeric.
    number = value.AsDouble();
    serial = number;
    numeric = !isDate;
    dated = true;
  }
  bool known = false;
  // Text that reads as a number is not taken for a date here unless isDate says so.
  if (dated && (isDate || !numeric || textValue == nullptr)) {
    std::string s = NamedDate(serial, format, known);
    if (known) return s;
  } else {
    // Called just to learn whether the format is a date name; the text written for serial 0 is
    // dropped and the value is returned unformatted.
    NamedDate(0, format, known);
    if (known) return textValue != nullptr ? *textValue : value.AsText();
  }
  if (numeric || (isDate && textValue == nullptr)) {
    // A date under a number name is formatted by its day serial.
    std::optional<std::string> s = NamedNumber(numeric ? number : serial, format, known);
    if (known) return s;
  } else {
    NamedNumber(0, format, known);
    // textValue is set here, because a value that is not text is either numeric or a date and took
    // the branch above.
    if (known) return *textValue;
  }
  // The first section alone decides the kind, even when another section will do the formatting.
  switch (KindOf(sections[0])) {
    case Picture::Text: {
      // Text placeholders work on characters, so a date or number is first written in its general
      // form.
      std::string s = textValue != nullptr ? *textValue
                      : isDate            ? AccessDateText(serial)
                                          : NamedNumber(number, "general number", known).value_or("");
      // For text pictures the second section serves the empty string.
      if (s.empty() && sections.size() > 1) return FormatText(s, sections[1]);
      return FormatText(s, sections[0]);
    }
    case Picture::Date:
      // Values that are not text were marked as dated above, so an undated one is text.
      if (!dated) return *textValue;
      return FormatDate(serial, sections[0]);
    case Picture::Number:
    case Picture::Literal:
      // Text that is no number passes through a number or literal picture unchanged.
      if (textValue != nullptr && !numeric) return *textValue;
      return FormatNumber(numeric ? number : serial, sections);
  }
  return std::nullopt;
}

}  // namespace vt::db::sql
