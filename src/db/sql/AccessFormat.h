#pragma once
// Access's Format(value, format) as the VBA expression service has it: the named formats (General Number,
// Currency, Fixed, Standard, Percent, Scientific, Yes/No, True/False, On/Off, General Date, Long Date,
// Medium Date, Short Date, Long Time, Medium Time, Short Time), number pictures (0 # . , % E+ E-, literals,
// up to four sections positive;negative;zero;null, a comma before the point or at the end scaling by
// 1000), date pictures (d m y q w h n s c ttttt AM/PM …) and text pictures (@ & < > !).
//
// The locale is the platform's: Chinese (PRC) — yyyy-mm-dd dates, yyyy年m月d日 as the long date, month and
// weekday names in Chinese, 上午/下午 for AMPM, ¥ as the currency symbol.

#include <optional>
#include <string>

#include "db/Variant.h"

namespace vt::db::sql {

// The value formatted; nullopt for a null without a null section. isDate: the value is a date (a serial);
// isText: it is a text. Raises DbError naming a format character this engine does not have.
std::optional<std::string> AccessFormat(const Variant& value, bool isDate, const std::string& format);

}  // namespace vt::db::sql
