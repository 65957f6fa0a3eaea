#include "metadata/LunarDate.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "db/sql/Calendar.h"

#include "framework/Veltrane.h"
#include "metadata/FormulaText.h"

namespace vt::metadata {

namespace {

// ICU's Chinese extended year of Gregorian year 1 (whose lunar new year falls in it).
constexpr int kChineseYearOfAd1 = 2637;

// The lunar years 1900–2100 as the published Chinese calendar has them: the month lengths and leap months
// that Chinese calendar software carries. ICU computes the calendar astronomically and misplaces a few
// month starts of this range (the Spring Festival of 2027 a day late, the leap month of 1987 after the 7th
// instead of the 6th month), so dates of 1901–2100 come from here and only others from ICU.
// One word per year: bits 0–3 the leap month (0: none); bit 4 + i set when the year's i-th month, counting
// the leap month in its place, has 30 days (else 29); bits 17–22 the day of the Gregorian year (0: 1 January)
// on which the lunar year begins.
constexpr int kTableFirstYear = 1900;
constexpr std::uint32_t kLunarYears[] = {
    0x3d6d28, 0x627520, 0x4cea50, 0x3964a5, 0x5c64b0, 0x44a9b0, 0x315564, 0x5656a0, 0x40b590, 0x2b7522,  // 1900
    0x507520, 0x3bb256, 0x60b250, 0x48a4b0, 0x334ab5, 0x582ad0, 0x4256b0, 0x2cb692, 0x52da90, 0x3fd927,  // 1910
    0x64e920, 0x4cd250, 0x37a4d5, 0x5ca560, 0x462b60, 0x2f5b54, 0x566d40, 0x40ea90, 0x2de922, 0x50e920,  // 1920
    0x3ad266, 0x5e52b0, 0x48a570, 0x332b65, 0x58b5a0, 0x446d40, 0x2eec93, 0x527490, 0x3d6937, 0x62a930,  // 1930
    0x4c52b0, 0x34a5b6, 0x5aaad0, 0x4656a0, 0x31b554, 0x56ba40, 0x40b490, 0x2ba932, 0x50a950, 0x3952d7,  // 1940
    0x5e5360, 0x48aad0, 0x355aa5, 0x585b20, 0x42da50, 0x2fd4a3, 0x54d4a0, 0x3ca958, 0x60a970, 0x4c5560,  // 1950
    0x36ab56, 0x5aad50, 0x466d20, 0x30ea54, 0x56ea50, 0x4064a0, 0x28c973, 0x4ea9b0, 0x3b55a7, 0x5e56a0,  // 1960
    0x48b690, 0x357525, 0x5ab520, 0x42b250, 0x2d64b4, 0x52a4b0, 0x3d4ab8, 0x602ad0, 0x4a56d0, 0x36b696,  // 1970
    0x5cda90, 0x46d920, 0x31d254, 0x56d250, 0x41a4da, 0x64a560, 0x4e2b60, 0x385b56, 0x5e6d50, 0x48ea90,  // 1980
    0x35e925, 0x5ae920, 0x44d260, 0x2ca563, 0x50a570, 0x3d4d68, 0x6235a0, 0x4a6d50, 0x376c95, 0x5c7490,  // 1990
    0x466930, 0x2f52b4, 0x5452b0, 0x3ea5b0, 0x2b55a2, 0x4e56a0, 0x39b557, 0x60ba40, 0x4ab490, 0x33a935,  // 2000
    0x58a950, 0x4252d0, 0x2caad4, 0x50ab50, 0x3d5aa9, 0x625d20, 0x4cda50, 0x37d4a6, 0x5cd4a0, 0x46c950,  // 2010
    0x3152e4, 0x545560, 0x3eab50, 0x2b5b22, 0x506d20, 0x38ea56, 0x5e7250, 0x4864b0, 0x32c975, 0x56cab0,  // 2020
    0x4255a0, 0x2cad63, 0x52b690, 0x3d752b, 0x62b520, 0x4cb250, 0x37a4b6, 0x5aa4b0, 0x444ab0, 0x2e55b5,  // 2030
    0x545ad0, 0x3eb6a0, 0x2bb522, 0x50d920, 0x3bd257, 0x5ed250, 0x48a550, 0x334ad5, 0x584b60, 0x405b50,  // 2040
    0x2cdaa3, 0x52ec90, 0x3fe928, 0x62e920, 0x4cd260, 0x36a566, 0x5aa570, 0x444d60, 0x2e6d54, 0x547550,  // 2050
    0x407490, 0x28e933, 0x4e6930, 0x3952b7, 0x5e52b0, 0x46a5b0, 0x3355a5, 0x5856a0, 0x42b650, 0x2d74a4,  // 2060
    0x52b4a0, 0x3da958, 0x62a950, 0x4a52d0, 0x34aad6, 0x5aab50, 0x465aa0, 0x2eba54, 0x54da50, 0x40d4a0,  // 2070
    0x2bc953, 0x4ec960, 0x3994e7, 0x5e5560, 0x48ab50, 0x335b25, 0x586d20, 0x42ea50, 0x2ee4a4, 0x5068b0,  // 2080
    0x3ac978, 0x604ab0, 0x4a55b0, 0x34ad66, 0x5ab6a0, 0x467520, 0x317254, 0x54b450, 0x3ea8b0, 0x2949b2,  // 2090
    0x4e4ab0,  // 2100
};
constexpr int kTableLastYear = kTableFirstYear + static_cast<int>(std::size(kLunarYears)) - 1;
static_assert(kTableLastYear == 2100);

std::int64_t LunarNewYear(int lunarYear) {
  return db::sql::DayNumber(lunarYear, 1, 1) + ((kLunarYears[lunarYear - kTableFirstYear] >> 17) & 0x3f);
}

// The lunar date of a Gregorian date of 1901–2100 from the table.
LunarDate FromTable(int year, int month, int day) {
  const std::int64_t n = db::sql::DayNumber(year, month, day);
  const int lunarYear = n < LunarNewYear(year) ? year - 1 : year;
  std::int64_t offset = n - LunarNewYear(lunarYear);
  const std::uint32_t bits = kLunarYears[lunarYear - kTableFirstYear];
  const int leap = static_cast<int>(bits & 0xf);
  int number = 0;
  for (int i = 0; i < (leap ? 13 : 12); ++i) {
    if (!(leap && i == leap)) ++number;  // the leap month follows its month and carries its number
    const int length = (bits >> (4 + i)) & 1 ? 30 : 29;
    if (offset < length) return {lunarYear, number, static_cast<int>(offset) + 1};
    offset -= length;
  }
  return {};  // unreachable: each lunar year of the table ends where the next begins
}

bool IsJulianLeap(int astronomicalYear) { return ((astronomicalYear % 4) + 4) % 4 == 0; }
bool IsGregorianLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month, bool julian) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = julian ? IsJulianLeap(year < 0 ? year + 1 : year) : IsGregorianLeap(year);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A date a date value can hold: the Gregorian calendar, years 1 to 9999.
bool IsDateValue(const LunarDate& d) {
  return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month, false);
}

// The day before in the historical calendar; false before -849.
bool PreviousDay(int& year, int& month, int& day) {
  if (year == 1582 && month == 10 && day == 15) {
    day = 4;
    return true;
  }
  if (--day >= 1) return true;
  if (--month == 0) {
    month = 12;
    if (--year == 0) year = -1;
  }
  if (year < -849) return false;
  day = 31;
  while (!IsValidHistoricalDate(year, month, day)) --day;
  return true;
}

// The last two characters of value + 100, as the lunar text writes its month and day.
std::string TwoDigits(int value) {
  std::string text = std::to_string(value + 100);
  return text.substr(text.size() - 2);
}

int ReadPart(const std::string& piece) {
  int value = 0;
  if (!ReadInteger(piece, value)) throw db::ConversionError("'" + piece + "' 不是有效的整数");
  return value;
}

}  // namespace

bool IsValidHistoricalDate(int year, int month, int day) {
  if (year == 0 || month < 1 || month > 12 || day < 1) return false;
  if (year == 1582 && month == 10 && day >= 5 && day <= 14) return false;
  const bool julian = year < 1582 || (year == 1582 && (month < 10 || (month == 10 && day < 15)));
  return day <= DaysInMonth(year, month, julian);
}

LunarDate SolarToLunar(int year, int month, int day) {
  LunarDate result;
  if (year < -849 || year > 2100 || !IsValidHistoricalDate(year, month, day)) return result;
  if (year > kTableFirstYear && year <= kTableLastYear) return FromTable(year, month, day);
  UErrorCode status = U_ZERO_ERROR;
  // Both calendars on UTC at noon, so the day handed over is the day asked for; ICU's Gregorian calendar
  // switches from the Julian one on 1582-10-15, as the validity test does.
  icu::GregorianCalendar solar(icu::TimeZone::getGMT()->clone(), status);
  std::unique_ptr<icu::Calendar> lunar(icu::Calendar::createInstance(
      icu::TimeZone::getGMT()->clone(), icu::Locale("zh@calendar=chinese"), status));
  if (U_FAILURE(status) || !lunar) return result;
  solar.clear();
  solar.set(UCAL_ERA, year > 0 ? icu::GregorianCalendar::AD : icu::GregorianCalendar::BC);
  solar.set(UCAL_YEAR, year > 0 ? year : -year);
  solar.set(UCAL_MONTH, month - 1);
  solar.set(UCAL_DATE, day);
  solar.set(UCAL_HOUR_OF_DAY, 12);
  lunar->setTime(solar.getTime(status), status);
  int extended = lunar->get(UCAL_EXTENDED_YEAR, status);
  int lunarMonth = lunar->get(UCAL_MONTH, status) + 1;
  int lunarDay = lunar->get(UCAL_DATE, status);
  if (U_FAILURE(status)) return result;
  int lunarYear = extended - kChineseYearOfAd1;
  if (lunarYear <= 0) --lunarYear;  // no year 0
  return {lunarYear, lunarMonth, lunarDay};
}

std::string LunarDateFromText(const std::string& dateText) {
  std::vector<std::string> pieces = framework::TVeltrane::SplitText(dateText, "-");
  if (pieces.size() != 3) return {};
  int year = ReadPart(pieces[0]), month = ReadPart(pieces[1]), day = ReadPart(pieces[2]);
  for (;;) {
    LunarDate lunar = SolarToLunar(year, month, day);
    // Earlier days have earlier lunar years: once the lunar year is before 1, no date value can follow.
    if (lunar.year < 1) return {};
    // Lunar day 30 (or 29) of a month the Gregorian calendar gives fewer days: take the day before.
    if (IsDateValue(lunar))
      return std::to_string(lunar.year) + "-" + TwoDigits(lunar.month) + "-" + TwoDigits(lunar.day);
    if (!PreviousDay(year, month, day)) return {};
  }
}

std::string LunarDateText(const db::DateTime& date) {
  int y, m, d, h, mi, s, ms;
  date.ToParts(y, m, d, h, mi, s, ms);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return LunarDateFromText(text);
}

db::DateTime LunarDateValue(const db::DateTime& date) {
  const std::string text = LunarDateText(date);
  std::vector<std::string> pieces = framework::TVeltrane::SplitText(text, "-");
  if (pieces.size() != 3) throw db::ConversionError("'" + text + "' 不是有效的日期");
  return db::DateTime::FromParts(ReadPart(pieces[0]), ReadPart(pieces[1]), ReadPart(pieces[2]));
}

}  // namespace vt::metadata
