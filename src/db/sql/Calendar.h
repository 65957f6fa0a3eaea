#pragma once
// Date and time arithmetic of both engines on day serials (days from 1899-12-30, the fraction the time of
// day): the intervals of DATEADD/DATEDIFF/DATEPART and DateAdd/DateDiff/DatePart, the texts that
// CONVERT styles and Format pictures write, and the date texts each engine reads.

#include <cstdint>
#include <string>
#include <string_view>

namespace vt::db::sql {

enum class Interval {
  Year,
  Quarter,
  Month,
  DayOfYear,
  Day,
  Week,
  Weekday,
  Hour,
  Minute,
  Second,
  Millisecond,
  IsoWeek  // DATEPART and DATENAME only
};

// The interval a name stands for: T-SQL names ("day", "dd", "dayofyear", "Quarter"…) or Access codes
// ("yyyy", "q", "m", "y", "d", "w", "ww", "h", "n", "s"); without regard to case. False when unknown.
bool IntervalOf(std::string_view name, bool access, Interval& out);

struct Civil {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
};
Civil CivilOf(double serial);
double SerialOf(const Civil& c);
std::int64_t DayNumber(int year, int month, int day);  // days from 1899-12-30
int DaysInMonth(int year, int month);

// 1 = Sunday … 7 = Saturday.
int WeekdayOf(double serial);

// DATEADD / DateAdd: months keep the day of month, clipped to the month's last day. Raises DbError when
// the result leaves the years 100 (Access) or 1753 (SQL Server) to 9999.
double AddInterval(Interval iv, std::int64_t n, double serial, bool access);
// DATEDIFF / DateDiff: boundaries crossed from a to b (weeks start on Sunday); Access "w" counts whole
// weeks.
std::int64_t DiffInterval(Interval iv, double a, double b, bool access);
// DATEPART / DatePart (weekday with Sunday first, week 1 the week of 1 January; the ISO week starts on
// Monday, and week 1 holds the year's first Thursday).
std::int64_t PartOf(Interval iv, double serial);

// DATENAME: the month and weekday by name (the server's language is us_english, as its CONVERT styles
// are), every other part as its number.
std::string DateNameOf(Interval iv, double serial);

// Text of a date: Access (CStr) "yyyy-mm-dd", "h:nn:ss" or both; SQL Server style 0 "Jun 15 2024  9:30AM".
std::string AccessDateText(double serial);
// CONVERT(…, datetime, style); false when the style does not exist for dates.
bool SqlServerDateText(double serial, int style, std::string& out);

// Date texts as each engine reads them: SQL Server takes yyyy-mm-dd, yyyy/mm/dd, yyyy.mm.dd, yyyymmdd,
// mm-dd-yyyy, mm/dd/yyyy, mm.dd.yyyy, "Jun 15 2024", "February 12, 1969", "15 Jun 2024", each with an
// optional time hh:mi[:ss[.mmm]][AM|PM] (and, on SQL Server, an ISO 8601 offset), or a time alone (on
// 1900-01-01); Access the same (a time alone is on 1899-12-30), and also yyyy年m月d日. Blanks around are
// ignored.
// dayFirst reads nn/nn/yyyy as day/month/year (the British, German and Italian CONVERT styles).
bool ParseSqlServerDate(std::string_view text, double& serial, bool dayFirst = false);
bool ParseAccessDate(std::string_view text, double& serial);

}  // namespace vt::db::sql
