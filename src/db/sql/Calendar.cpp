#include "db/sql/Calendar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "db/Error.h"
#include "db/Variant.h"
#include "text/Encoding.h"

namespace vt::db::sql {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A moment as milliseconds on a straight line (day number × ms per day + time of day).
std::int64_t LinearMs(double serial) {
  Civil c = CivilOf(serial);
  return DayNumber(c.year, c.month, c.day) * kMsPerDay + ((c.hour * 60 + c.minute) * 60 + c.second) * 1000 +
         c.msec;
}

double FromLinearMs(std::int64_t ms, bool access) {
  std::int64_t day = FloorDiv(ms, kMsPerDay);
  std::int64_t rest = ms - day * kMsPerDay;
  Civil c;
  CivilFromDays(day, c.year, c.month, c.day);
  if (c.year < (access ? 100 : 1753) || c.year > 9999) {
    throw DbError(access ? "无效的过程调用或参数: 日期超出范围"
                         : "将表达式转换为数据类型 datetime 时出现算术溢出错误");
  }
  c.hour = static_cast<int>(rest / 3600000);
  c.minute = static_cast<int>(rest / 60000 % 60);
  c.second = static_cast<int>(rest / 1000 % 60);
  c.msec = static_cast<int>(rest % 1000);
  return SerialOf(c);
}

std::string Pad(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

int DayOfYear(const Civil& c) {
  return static_cast<int>(DayNumber(c.year, c.month, c.day) - DayNumber(c.year, 1, 1) + 1);
}

int WeekOfYear(const Civil& c) {
  int jan1 = WeekdayOf(static_cast<double>(DayNumber(c.year, 1, 1)));
  return (DayOfYear(c) - 1 + jan1 - 1) / 7 + 1;
}

// ---- reading date texts ----

struct Reader {
  std::string_view s;
  std::size_t i = 0;
  void Blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool End() const { return i >= s.size(); }
  // Digits; returns -1 when none. count gets how many.
  int Number(int& count) {
    count = 0;
    long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && count < 9) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++count;
    }
    return count ? static_cast<int>(v) : -1;
  }
  bool Accept(std::string_view t) {
    if (s.substr(i, t.size()) == t) {
      i += t.size();
      return true;
    }
    return false;
  }
  int Month() {
    for (int m = 0; m < 12; ++m) {
      std::string_view full = kMonthNames[m];
      if (s.size() - i >= full.size() && text::EqualsNoCase(s.substr(i, full.size()), full)) {
        i += full.size();
        return m + 1;
      }
      if (s.size() - i >= 3 && text::EqualsNoCase(s.substr(i, 3), kMonths[m])) {
        i += 3;
        return m + 1;
      }
    }
    return 0;
  }
};

bool ValidCivilDay(int y, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m); }

// hh:mi[:ss[.mmm|:mmm]][ ][AM|PM]
bool ReadTime(Reader& r, Civil& c) {
  int n;
  int h = r.Number(n);
  if (h < 0) return false;
  int mi = 0, sec = 0, ms = 0;
  if (r.Accept(":")) {
    mi = r.Number(n);
    if (mi < 0) return false;
    if (r.Accept(":")) {
      sec = r.Number(n);
      if (sec < 0) return false;
      if (r.Accept(".") || r.Accept(":")) {
        std::size_t start = r.i;
        int frac = r.Number(n);
        if (frac < 0) return false;
        std::string digits(r.s.substr(start, r.i - start));
        while (digits.size() < 3) digits += '0';
        ms = std::atoi(digits.substr(0, 3).c_str());
      }
    }
  } else {
    // A bare hour needs AM or PM.
    r.Blanks();
    if (r.End()) return false;
  }
  r.Blanks();
  if (r.s.size() - r.i >= 2 && text::EqualsNoCase(r.s.substr(r.i, 2), "AM")) {
    if (h < 1 || h > 12) return false;
    if (h == 12) h = 0;
    r.i += 2;
  } else if (r.s.size() - r.i >= 2 && text::EqualsNoCase(r.s.substr(r.i, 2), "PM")) {
    if (h < 1 || h > 12) return false;
    if (h != 12) h += 12;
    r.i += 2;
  }
  if (h > 23 || mi > 59 || sec > 59) return false;
  c.hour = h, c.minute = mi, c.second = sec, c.msec = ms;
  return true;
}

int FullYear(int y, int digits, int pivot) {
  if (digits > 2) return y;
  return y + (y < pivot ? 2000 : 1900);
}

bool ParseDate(std::string_view text, bool access, bool dayFirst, double& serial) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  Reader r{text.substr(b, e - b)};
  if (r.End()) return false;
  Civil c;
  if (access) {
    c = Civil{};
  } else {
    c.year = 1900, c.month = 1, c.day = 1;
  }
  int pivot = access ? 30 : 50;
  bool haveDate = false;
  std::size_t save = r.i;
  int n1c, n2c, n3c;
  int a = r.Number(n1c);
  if (a >= 0 && r.End() && (n1c == 8 || n1c == 6)) {
    std::string d(r.s);
    int y = std::atoi(d.substr(0, n1c - 4).c_str());
    c.year = FullYear(y, n1c - 4, pivot);
    c.month = std::atoi(d.substr(n1c - 4, 2).c_str());
    c.day = std::atoi(d.substr(n1c - 2, 2).c_str());
    haveDate = true;
  } else if (a >= 0 && !r.End() && (r.s[r.i] == '-' || r.s[r.i] == '/' || r.s[r.i] == '.')) {
    char sep = r.s[r.i++];
    int bb = r.Number(n2c);
    if (bb < 0 || !r.Accept(std::string_view(&sep, 1))) return false;
    int cc = r.Number(n3c);
    if (cc < 0) return false;
    if (n1c >= 3) {
      c.year = a, c.month = bb, c.day = cc;
    } else if (dayFirst) {
      c.day = a, c.month = bb, c.year = FullYear(cc, n3c, pivot);
    } else {
      c.month = a, c.day = bb, c.year = FullYear(cc, n3c, pivot);
    }
    haveDate = true;
  } else if (a >= 0 && access && r.Accept("年")) {
    c.year = FullYear(a, n1c, pivot);
    c.month = r.Number(n2c);
    if (c.month < 0 || !r.Accept("月")) return false;
    c.day = r.Number(n3c);
    if (c.day < 0 || !r.Accept("日")) return false;
    haveDate = true;
  } else if (a >= 0 && r.i < r.s.size() && r.s[r.i] == ' ') {
    // dd Mon yyyy
    r.Blanks();
    int m = r.Month();
    if (m == 0) {
      r.i = save;
    } else {
      r.Blanks();
      int y = r.Number(n3c);
      if (y < 0) return false;
      c.day = a, c.month = m, c.year = FullYear(y, n3c, pivot);
      haveDate = true;
    }
  } else if (a < 0) {
    int m = r.Month();
    if (m == 0) return false;
    r.Blanks();
    int d = r.Number(n2c);
    if (d < 0) return false;
    r.Accept(",");
    r.Blanks();
    int y = r.Number(n3c);
    if (y < 0) return false;
    c.month = m, c.day = d, c.year = FullYear(y, n3c, pivot);
    haveDate = true;
  }
  if (!haveDate) r.i = save;
  if (haveDate && !ValidCivilDay(c.year, c.month, c.day)) return false;
  if (haveDate && (c.year < (access ? 100 : 1753) || c.year > 9999)) return false;
  if (haveDate) {
    if (!r.End() && (r.s[r.i] == 'T' || r.s[r.i] == ' ')) {
      ++r.i;
      r.Blanks();
    }
  }
  if (!r.End()) {
    if (!ReadTime(r, c)) return false;
    r.Blanks();
    // An ISO 8601 time-zone offset (+08:00, -05:30) or Z: converting to datetime keeps the local time and
    // drops the offset.
    if (!access && haveDate && !r.End()) {
      if (r.Accept("Z") || r.Accept("z")) {
      } else if (r.s[r.i] == '+' || r.s[r.i] == '-') {
        ++r.i;
        int n1, n2;
        const int oh = r.Number(n1);
        if (oh < 0 || n1 != 2 || !r.Accept(":")) return false;
        const int om = r.Number(n2);
        if (om < 0 || n2 != 2 || om > 59 || oh > 14 || (oh == 14 && om != 0)) return false;
      }
      r.Blanks();
    }
  }
  if (!r.End()) return false;
  serial = SerialOf(c);
  return true;
}

std::string TwelveHour(const Civil& c) {
  int h = c.hour % 12;
  if (h == 0) h = 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d", h, c.minute);
  return buf;
}

}  // namespace

bool IntervalOf(std::string_view name, bool access, Interval& out) {
  struct Entry {
    const char* name;
    Interval iv;
  };
  static const Entry kTsql[] = {
      {"year", Interval::Year},       {"yy", Interval::Year},
      {"yyyy", Interval::Year},       {"quarter", Interval::Quarter},
      {"qq", Interval::Quarter},      {"q", Interval::Quarter},
      {"month", Interval::Month},     {"mm", Interval::Month},
      {"m", Interval::Month},         {"dayofyear", Interval::DayOfYear},
      {"dy", Interval::DayOfYear},    {"y", Interval::DayOfYear},
      {"day", Interval::Day},         {"dd", Interval::Day},
      {"d", Interval::Day},           {"week", Interval::Week},
      {"wk", Interval::Week},         {"ww", Interval::Week},
      {"weekday", Interval::Weekday}, {"dw", Interval::Weekday},
      {"w", Interval::Weekday},       {"hour", Interval::Hour},
      {"hh", Interval::Hour},         {"minute", Interval::Minute},
      {"mi", Interval::Minute},       {"n", Interval::Minute},
      {"second", Interval::Second},   {"ss", Interval::Second},
      {"s", Interval::Second},        {"millisecond", Interval::Millisecond},
      {"ms", Interval::Millisecond},   {"iso_week", Interval::IsoWeek},
      {"isowk", Interval::IsoWeek},    {"isoww", Interval::IsoWeek},
  };
  static const Entry kAccess[] = {
      {"yyyy", Interval::Year}, {"q", Interval::Quarter}, {"m", Interval::Month}, {"y", Interval::DayOfYear},
      {"d", Interval::Day},     {"w", Interval::Weekday}, {"ww", Interval::Week}, {"h", Interval::Hour},
      {"n", Interval::Minute},  {"s", Interval::Second},
  };
  if (access) {
    for (const Entry& e : kAccess)
      if (text::EqualsNoCase(name, e.name)) return out = e.iv, true;
    return false;
  }
  for (const Entry& e : kTsql)
    if (text::EqualsNoCase(name, e.name)) return out = e.iv, true;
  return false;
}

Civil CivilOf(double serial) {
  // Years 100 to 9999, the widest either engine has.
  if (!(serial >= -657434.0 && serial < 2958466.0)) throw DbError("日期超出范围 (溢出)");
  Civil c;
  DateTime{serial}.ToParts(c.year, c.month, c.day, c.hour, c.minute, c.second, c.msec);
  return c;
}

double SerialOf(const Civil& c) {
  return DateTime::FromParts(c.year, c.month, c.day, c.hour, c.minute, c.second + c.msec / 1000.0).serial;
}

std::int64_t DayNumber(int year, int month, int day) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

int DaysInMonth(int year, int month) {
  static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kLen[(month - 1) % 12];
}

int WeekdayOf(double serial) {
  Civil c = CivilOf(serial);
  std::int64_t day = DayNumber(c.year, c.month, c.day);
  return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;  // 1899-12-30 was a Saturday
}

double AddInterval(Interval iv, std::int64_t n, double serial, bool access) {
  auto months = [&](std::int64_t k) {
    if (std::llabs(k) > 200000) return FromLinearMs(std::int64_t{1} << 62, access);  // out of range
    Civil c = CivilOf(serial);
    std::int64_t total = static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + k;
    std::int64_t y = FloorDiv(total, 12);
    if (y < (access ? 100 : 1753) || y > 9999) return FromLinearMs(std::int64_t{1} << 62, access);
    c.year = static_cast<int>(y);
    c.month = static_cast<int>(total - y * 12 + 1);
    if (c.day > DaysInMonth(c.year, c.month)) c.day = DaysInMonth(c.year, c.month);
    return SerialOf(c);
  };
  auto by = [&](std::int64_t unit) {
    if (std::fabs(static_cast<double>(n) * static_cast<double>(unit)) > 1e18) {
      return FromLinearMs(std::int64_t{1} << 62, access);
    }
    return FromLinearMs(LinearMs(serial) + n * unit, access);
  };
  switch (iv) {
    case Interval::Year:
      return months(n * 12);
    case Interval::Quarter:
      return months(n * 3);
    case Interval::Month:
      return months(n);
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday:
      return by(kMsPerDay);
    case Interval::Week:
      return by(7 * kMsPerDay);
    case Interval::Hour:
      return by(3600000);
    case Interval::Minute:
      return by(60000);
    case Interval::Second:
      return by(1000);
    case Interval::Millisecond:
      return by(1);
    case Interval::IsoWeek:  // refused before it gets here: DATEADD has no iso_week
      break;
  }
  return serial;
}

std::int64_t DiffInterval(Interval iv, double a, double b, bool access) {
  Civil ca = CivilOf(a), cb = CivilOf(b);
  std::int64_t da = DayNumber(ca.year, ca.month, ca.day), db = DayNumber(cb.year, cb.month, cb.day);
  switch (iv) {
    case Interval::Year:
      return cb.year - ca.year;
    case Interval::Quarter:
      return (cb.year * 4 + (cb.month - 1) / 3) - (ca.year * 4 + (ca.month - 1) / 3);
    case Interval::Month:
      return (cb.year * 12 + cb.month) - (ca.year * 12 + ca.month);
    case Interval::DayOfYear:
    case Interval::Day:
      return db - da;
    case Interval::Weekday:
      return access ? (db - da) / 7 : db - da;
    case Interval::Week:
      return FloorDiv(db + 6, 7) - FloorDiv(da + 6, 7);
    case Interval::Hour:
      return (db * 24 + cb.hour) - (da * 24 + ca.hour);
    case Interval::Minute:
      return (db * 1440 + cb.hour * 60 + cb.minute) - (da * 1440 + ca.hour * 60 + ca.minute);
    case Interval::Second:
      return (db * 86400 + cb.hour * 3600 + cb.minute * 60 + cb.second) -
             (da * 86400 + ca.hour * 3600 + ca.minute * 60 + ca.second);
    case Interval::Millisecond:
      return LinearMs(b) - LinearMs(a);
    case Interval::IsoWeek:  // refused before it gets here: DATEDIFF has no iso_week
      break;
  }
  return 0;
}

std::int64_t PartOf(Interval iv, double serial) {
  Civil c = CivilOf(serial);
  switch (iv) {
    case Interval::Year:
      return c.year;
    case Interval::Quarter:
      return (c.month - 1) / 3 + 1;
    case Interval::Month:
      return c.month;
    case Interval::DayOfYear:
      return DayOfYear(c);
    case Interval::Day:
      return c.day;
    case Interval::Week:
      return WeekOfYear(c);
    case Interval::Weekday:
      return WeekdayOf(serial);
    case Interval::Hour:
      return c.hour;
    case Interval::Minute:
      return c.minute;
    case Interval::Second:
      return c.second;
    case Interval::Millisecond:
      return c.msec;
    case Interval::IsoWeek: {
      // The week's Thursday decides the year the week belongs to.
      const std::int64_t day = DayNumber(c.year, c.month, c.day);
      const int isoWeekday = (WeekdayOf(serial) + 5) % 7 + 1;  // Monday 1 … Sunday 7
      const std::int64_t thursday = day - isoWeekday + 4;
      Civil t = CivilOf(static_cast<double>(thursday));
      return (thursday - DayNumber(t.year, 1, 1)) / 7 + 1;
    }
  }
  return 0;
}

std::string DateNameOf(Interval iv, double serial) {
  if (iv == Interval::Month) return kMonthNames[CivilOf(serial).month - 1];
  if (iv == Interval::Weekday) return kDayNames[WeekdayOf(serial) - 1];
  return std::to_string(PartOf(iv, serial));
}

std::string AccessDateText(double serial) {
  Civil c = CivilOf(serial);
  bool hasTime = c.hour || c.minute || c.second;
  bool hasDate = !(c.year == 1899 && c.month == 12 && c.day == 30);
  std::string s;
  if (hasDate || !hasTime) s = Pad(c.year, 4) + "-" + Pad(c.month, 2) + "-" + Pad(c.day, 2);
  if (hasTime)
    s += (s.empty() ? "" : " ") + std::to_string(c.hour) + ":" + Pad(c.minute, 2) + ":" + Pad(c.second, 2);
  return s;
}

bool SqlServerDateText(double serial, int style, std::string& out) {
  Civil c = CivilOf(serial);
  bool four =
      style >= 100 || style == 20 || style == 21 || style == 23 || style == 0 || style == 9 || style == 13;
  std::string y = four ? Pad(c.year, 4) : Pad(c.year % 100, 2);
  std::string mm = Pad(c.month, 2), dd = Pad(c.day, 2);
  std::string hms = Pad(c.hour, 2) + ":" + Pad(c.minute, 2) + ":" + Pad(c.second, 2);
  std::string ampm = c.hour < 12 ? "AM" : "PM";
  char day2[8];
  std::snprintf(day2, sizeof day2, "%2d", c.day);
  switch (style % 100) {
    case 0:
      if (style != 0 && style != 100) return false;
      out =
          std::string(kMonths[c.month - 1]) + " " + day2 + " " + Pad(c.year, 4) + " " + TwelveHour(c) + ampm;
      return true;
    case 1:
      out = mm + "/" + dd + "/" + y;
      return true;
    case 2:
      out = y + "." + mm + "." + dd;
      return true;
    case 3:
      out = dd + "/" + mm + "/" + y;
      return true;
    case 4:
      out = dd + "." + mm + "." + y;
      return true;
    case 5:
      out = dd + "-" + mm + "-" + y;
      return true;
    case 6:
      out = dd + " " + kMonths[c.month - 1] + " " + y;
      return true;
    case 7:
      out = std::string(kMonths[c.month - 1]) + " " + dd + ", " + y;
      return true;
    case 8:
      out = hms;
      return true;
    case 9: {
      if (style != 9 && style != 109) return false;
      int h = c.hour % 12 == 0 ? 12 : c.hour % 12;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s %s %04d %2d:%02d:%02d:%03d%s", kMonths[c.month - 1], day2, c.year, h,
                    c.minute, c.second, c.msec, ampm.c_str());
      out = buf;
      return true;
    }
    case 10:
      out = mm + "-" + dd + "-" + y;
      return true;
    case 11:
      out = y + "/" + mm + "/" + dd;
      return true;
    case 12:
      out = y + mm + dd;
      return true;
    case 13:
      if (style != 13 && style != 113) return false;
      out = dd + " " + kMonths[c.month - 1] + " " + Pad(c.year, 4) + " " + hms + ":" + Pad(c.msec, 3);
      return true;
    case 14:
      if (style != 14 && style != 114) return false;
      out = hms + ":" + Pad(c.msec, 3);
      return true;
    case 20:
      if (style != 20 && style != 120) return false;
      out = Pad(c.year, 4) + "-" + mm + "-" + dd + " " + hms;
      return true;
    case 21:
      if (style != 21 && style != 121) return false;
      out = Pad(c.year, 4) + "-" + mm + "-" + dd + " " + hms + "." + Pad(c.msec, 3);
      return true;
    case 22: {
      if (style != 22) return false;
      char buf[48];
      std::snprintf(buf, sizeof buf, "%s/%s/%s %2d:%02d:%02d %s", mm.c_str(), dd.c_str(), y.c_str(),
                    c.hour % 12 == 0 ? 12 : c.hour % 12, c.minute, c.second, ampm.c_str());
      out = buf;
      return true;
    }
    case 23:
      if (style != 23) return false;
      out = Pad(c.year, 4) + "-" + mm + "-" + dd;
      return true;
    case 26:
      if (style != 126) return false;
      out = Pad(c.year, 4) + "-" + mm + "-" + dd + "T" + hms + (c.msec ? "." + Pad(c.msec, 3) : "");
      return true;
    default:
      return false;
  }
}

bool ParseSqlServerDate(std::string_view text, double& serial, bool dayFirst) {
  return ParseDate(text, false, dayFirst, serial);
}
bool ParseAccessDate(std::string_view text, double& serial) { return ParseDate(text, true, false, serial); }

}  // namespace vt::db::sql
