#pragma once
// Lunar (Chinese calendar) dates: the published calendar for 1901–2100, ICU's Chinese calendar outside it.

#include <string>

#include "db/Variant.h"

namespace vt::metadata {

struct LunarDate {
  int year = 0;   // the Gregorian number of the lunar year; years before 1 without a year 0
  int month = 0;  // 1–12; a leap month carries the number of the month it follows
  int day = 0;    // 1–30
};

// A historical calendar date: year not 0 (years before 1 counted without a year 0), the Julian calendar
// before 1582-10-15, the days 1582-10-05 to 1582-10-14 missing, the Gregorian calendar from then on.
bool IsValidHistoricalDate(int year, int month, int day);

// The lunar date of a calendar date; all zero when the date is not valid or its year lies outside -849
// to 2100. The leap-month flag is dropped.
LunarDate SolarToLunar(int year, int month, int day);

// dateText is year-month-day separated by "-". Returns the lunar date as "Y-MM-DD", or empty when the text
// has not three parts or there is no conversion. When the lunar date is no calendar date (lunar day 30
// of the second month, say), the lunar date of the day before is taken instead, and so on. A part that is
// no integer raises db::ConversionError.
std::string LunarDateFromText(const std::string& dateText);

// LunarDateFromText of the date's year, month and day.
std::string LunarDateText(const db::DateTime& date);
// The lunar date as a date value; db::ConversionError when there is none.
db::DateTime LunarDateValue(const db::DateTime& date);

}  // namespace vt::metadata
