#include "tool/Report.h"

#include <iterator>

namespace vt::tool {

std::vector<ReportRow> ReportRows(const TransferReport& r) {
  std::vector<ReportRow> rows;
  for (const auto& t : r.tables) {
    std::vector<std::string> why;
    if (t.failed) why.push_back(t.failReason);
    if (!t.sourceOnlyColumns.empty()) {
      std::string cols;
      for (const auto& c : t.sourceOnlyColumns) cols += (cols.empty() ? "" : ", ") + c;
      why.push_back("没有导入的列(目标数据表中没有名称完全相同的列): " + cols);
    }
    for (const auto& c : t.renumberedKeys) why.push_back("目标数据表中原来已有数据, 自动编号列 " + c + " 的值由目标重新编号");
    if (t.valuesChanged) why.push_back(ChangedValuesText(t));
    for (const auto& c : t.attachmentColumns) why.push_back(AttachmentText(t.table, c));
    why.insert(why.end(), t.reasons.begin(), t.reasons.end());
    if (!t.designMade.empty() || !t.designMissing.empty()) why.push_back(DesignText(t));
    std::string reason;
    for (const auto& w : why) reason += (reason.empty() ? "" : "; ") + w;
    rows.push_back({t.table, std::to_string(t.rowsRead), std::to_string(t.rowsPosted), std::to_string(t.rowsCancelled),
                    std::to_string(t.valuesUnset), std::to_string(t.valuesChanged), reason});
  }
  for (const auto& name : r.uncopiedTables)
    rows.push_back({name, "", "", "", "", "", "没有导入: 目标数据库中没有名称完全相同(区分大小写)的数据表"});
  if (!r.runError.empty()) rows.push_back({"", "", "", "", "", "", "导入失败: " + r.runError});
  if (r.noCommonTables) rows.push_back({"", "", "", "", "", "", kNoCommonTables});
  for (const auto& f : r.schemaFailures)
    rows.push_back({"", "", "", "", "", "", "结构语句失败: " + f.statement + ": " + f.reason});
  return rows;
}

std::string ReportCsv(const TransferReport& report) {
  auto field = [](const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  std::string out = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < std::size(kReportColumns); ++i) out += (i ? "," : "") + std::string(kReportColumns[i]);
  out += "\r\n";
  for (const auto& row : ReportRows(report)) {
    out += field(row.table) + "," + row.read + "," + row.posted + "," + row.cancelled + "," + row.unset + "," +
           row.changed + "," + field(row.reason) + "\r\n";
  }
  return out;
}

}  // namespace vt::tool
