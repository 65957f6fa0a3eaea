#pragma once
// A transfer's report as a table and as a CSV file, for the report window and `veltrane convert --report`.

#include <string>
#include <vector>

#include "tool/Transfer.h"

namespace vt::tool {

// The report as a table: one row per source table (the common tables in order, then those the target
// lacks), then one row per saved query (view) of a run with the full design, its name in the table column,
// then one row without a table name per fact of the run itself (the run's error, no common table, a
// failed schema statement). Counts are empty for a table that was not copied.
inline constexpr const char* kReportColumns[] = {"数据表", "读取", "导入", "取消", "未写入的值", "改变的值", "原因"};
struct ReportRow {
  std::string table, read, posted, cancelled, unset, changed, reason;
};
std::vector<ReportRow> ReportRows(const TransferReport& report);
// ReportRows under a heading of kReportColumns as a CSV file: UTF-8 with a BOM (so that spreadsheet programs
// take it for UTF-8), CRLF line ends, fields quoted where they hold a comma, a quote or a line break.
std::string ReportCsv(const TransferReport& report);

}  // namespace vt::tool
