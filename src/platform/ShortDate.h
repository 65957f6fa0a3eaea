#pragma once
// Dates written and read in the system's short date format, in VCL pattern letters: yyyy (four-digit
// year), yy (two digits), M/MM (month), d/dd (day); letters compare without regard to case, any other
// character (separators, Chinese 年月日) stands for itself, and text between quotes is literal.

#include <optional>
#include <string>

#include "platform/Clock.h"

namespace vt::platform {

// Fixes the system short date format for the whole process (veltrane --short-date-format); nullopt goes
// back to the locale's. SystemShortDateFormat and the headless application read it.
void SetFixedShortDateFormat(std::optional<std::string> pattern);
std::optional<std::string> FixedShortDateFormat();

// The date part of `date` written with the pattern ("yyyy/M/d" → 2026/1/5).
std::string FormatDate(const CivilTime& date, const std::string& pattern);

// Reads a date written with the pattern, or in ISO form yyyy-MM-dd, which every pattern also accepts. The
// whole text must be the date (blanks around it aside); the day must exist. Two-digit years are 1950–2049.
bool ParseDate(const std::string& text, const std::string& pattern, CivilTime& out);

// The same, optionally followed by a blank and a time of day hh:mm or hh:mm:ss.
bool ParseDateTime(const std::string& text, const std::string& pattern, CivilTime& out);

// Whether the date exists (1 ≤ month ≤ 12, the day within its month, year 1–9999).
bool ValidDate(int year, int month, int day);

}  // namespace vt::platform
