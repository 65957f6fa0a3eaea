#include "tool/Transfer.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Provider.h"
#include "db/Query.h"
#include "framework/Veltrane.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Progress.h"
#include "text/Encoding.h"

namespace vt::tool {

using framework::TVeltrane;

namespace {

constexpr std::size_t kReasonsKept = 5;

void Note(TableReport& r, const std::string& reason) {
  if (r.reasons.size() < kReasonsKept) r.reasons.push_back(reason);
}

bool HasExactly(const std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

// Names of `a` that `b` holds exactly (letter case included), in a's order.
std::vector<std::string> Common(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  for (const auto& n : a)
    if (HasExactly(b, n)) out.push_back(n);
  return out;
}

bool IsId(const std::string& name) { return text::EqualsNoCase(name, "ID"); }

// The columns both tables have, as (Access name, SQL Server name) in the Access list's order: names equal
// exactly, and the key column ID in whatever letter case each side spells it, as SQL Server names it
// without regard to case.
std::vector<std::pair<std::string, std::string>> CommonColumns(const std::vector<std::string>& access,
                                                               const std::vector<std::string>& sqlServer) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& a : access) {
    if (HasExactly(sqlServer, a)) {
      out.emplace_back(a, a);
    } else if (IsId(a)) {
      for (const auto& s : sqlServer)
        if (IsId(s)) {
          out.emplace_back(a, s);
          break;
        }
    }
  }
  return out;
}

// Lets the rows of a table carry their own key values for as long as it lives. SQL Server takes explicit
// identity values only with IDENTITY_INSERT on (one table per session); Jet takes explicit Counter values.
class IdentityInsert {
 public:
  IdentityInsert(db::Connection& target, bool sqlServer, const std::string& table)
      : target_(target), table_(sqlServer ? table : std::string()) {
    if (!table_.empty()) target_.Execute("SET IDENTITY_INSERT " + TVeltrane::BracketName(table_) + " ON");
  }
  ~IdentityInsert() {
    if (table_.empty()) return;
    try {
      target_.Execute("SET IDENTITY_INSERT " + TVeltrane::BracketName(table_) + " OFF");
    } catch (const std::exception&) {
      // The next table's ON then fails with the server's message and that table renumbers.
    }
  }
  IdentityInsert(const IdentityInsert&) = delete;
  IdentityInsert& operator=(const IdentityInsert&) = delete;

 private:
  db::Connection& target_;
  std::string table_;
};

// Rows kept back before they are written together.
constexpr std::size_t kQueuedRows = 256;

int ClampInt(std::int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int>(n < 0 ? 0 : n); }

// The rows of one table go to the target in transactions of a bounded number of source rows, committed
// at each batch end and at the table end: a run that is killed leaves whole batches behind, and a commit
// is paid once per batch instead of once per row.
class Batches {
 public:
  Batches(db::Connection& target, TableReport& report, std::int64_t rows)
      : target_(target), r_(report), rows_(rows < 1 ? 1 : rows) {}

  void Begin() {
    target_.BeginTrans();
    readAtStart_ = r_.rowsRead;
    postedAtStart_ = r_.rowsPosted;
  }
  // The rows read since the batch began fill it.
  bool Full() const { return r_.rowsRead - readAtStart_ >= rows_; }
  // After each source row, its rows written: a full batch is committed and the next one begun.
  void RowDone() {
    if (!Full()) return;
    Commit();
    Begin();
  }
  void Commit() {
    try {
      target_.CommitTrans();
    } catch (const std::exception& e) {
      Lost(e.what());
    }
  }
  // The open batch did not reach the database (the engine undid it, or it could not be committed): its
  // rows count as cancelled, and the table ends here.
  [[noreturn]] void Lost(const std::string& why) {
    if (target_.InTransaction()) {
      try {
        target_.RollbackTrans();
      } catch (const std::exception&) {
      }
    }
    const std::int64_t lost = r_.rowsPosted - postedAtStart_;
    r_.rowsPosted -= lost;
    r_.rowsCancelled += lost;
    throw db::DbError("第 " + std::to_string(readAtStart_ + 1) + " 至 " + std::to_string(r_.rowsRead) +
                      " 行的这一批没有导入: " + why);
  }

 private:
  db::Connection& target_;
  TableReport& r_;
  std::int64_t rows_;
  std::int64_t readAtStart_ = 0;
  std::int64_t postedAtStart_ = 0;
};

}  // namespace

std::vector<std::string> TransferReport::FailedTables() const {
  std::vector<std::string> out;
  for (const auto& t : tables)
    if (t.failed) out.push_back(t.table);
  return out;
}

bool TransferReport::Clean() const {
  if (!runError.empty() || noCommonTables || !schemaFailures.empty() || !uncopiedTables.empty()) return false;
  for (const auto& t : tables)
    if (t.failed || t.rowsCancelled || t.valuesUnset || t.valuesChanged || !t.sourceOnlyColumns.empty() ||
        !t.renumberedKeys.empty() || !t.designMissing.empty())
      return false;
  for (const auto& q : queries)
    if (!q.created) return false;
  return true;
}

void ValueChanges::Add(std::int64_t row, const std::string& column) {
  if (!count++) firstRow = row;
  if (!HasExactly(columns, column)) columns.push_back(column);
}

std::string ChangedValuesText(const TableReport& t) {
  auto where = [](const ValueChanges& c) {
    std::string cols;
    for (const auto& name : c.columns) cols += (cols.empty() ? "" : ", ") + name;
    return "第一个在第 " + std::to_string(c.firstRow) + " 行, 列: " + cols;
  };
  std::string out;
  if (t.outsideGbk.count)
    out = std::to_string(t.outsideGbk.count) + " 个值含有 varchar 列不能保存的字符(GBK 以外的字符), 这些字符写成了 '?', " +
          where(t.outsideGbk) + "; 要保留它们, 请用 Unicode 文本导入(命令行 --unicode-text, "
                                "窗口 param/Migrello.ini 的 [Options] UnicodeText=1)";
  if (t.nullsAsNo.count)
    out += (out.empty() ? "" : "; ") + std::to_string(t.nullsAsNo.count) +
           " 个 NULL 值写入了 Access 的是/否列, 这种列不能保存 NULL, 写成了 否, " + where(t.nullsAsNo);
  return out;
}

std::string AttachmentTable(const std::string& table) { return table + "_附件"; }

std::string AttachmentText(const std::string& table, const std::string& column) {
  return "附件列 " + column + " 的文件导入到数据表 " + AttachmentTable(table);
}


std::string DesignText(const TableReport& t) {
  std::string out;
  if (!t.designMade.empty()) {
    out = "已建立: ";
    for (std::size_t i = 0; i < t.designMade.size(); ++i) out += (i ? ", " : "") + t.designMade[i];
  }
  for (const auto& m : t.designMissing) out += (out.empty() ? "" : "; ") + ("没有建立 " + m);
  return out;
}

std::string ReportText(const TransferReport& r) {
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  if (!r.runError.empty()) line("导入失败: " + r.runError);
  if (r.noCommonTables) line(kNoCommonTables);
  for (const auto& t : r.tables)
    if (t.failed) line("失败的数据表 " + t.table + ": " + t.failReason);
  for (const auto& name : r.uncopiedTables) line("没有导入的数据表 " + name + ": 目标数据库中没有名称完全相同(区分大小写)的数据表");
  for (const auto& f : r.schemaFailures) line("结构语句失败: " + f.statement + ": " + f.reason);
  for (const auto& t : r.tables) {
    const bool lost = t.rowsCancelled || t.valuesUnset || t.valuesChanged || !t.sourceOnlyColumns.empty() ||
                      !t.renumberedKeys.empty();
    if (t.rowsRead == 0 && (t.failed || !lost)) continue;
    if (!t.failed && !lost) continue;
    line("数据表 " + t.table + ": 读取 " + std::to_string(t.rowsRead) + " 行, 导入 " + std::to_string(t.rowsPosted) +
         " 行, 取消 " + std::to_string(t.rowsCancelled) + " 行, 未写入的值 " + std::to_string(t.valuesUnset) +
         " 个, 改变的值 " + std::to_string(t.valuesChanged) + " 个");
    if (t.valuesChanged) line("  " + ChangedValuesText(t));
    if (!t.sourceOnlyColumns.empty()) {
      std::string cols;
      for (const auto& c : t.sourceOnlyColumns) cols += (cols.empty() ? "" : ", ") + c;
      line("  没有导入的列(目标数据表中没有名称完全相同的列): " + cols);
    }
    for (const auto& c : t.renumberedKeys)
      line("  目标数据表中原来已有数据, 自动编号列 " + c + " 的值由目标重新编号, 引用这些编号的数据可能对不上");
    for (const auto& reason : t.reasons) line("  " + reason);
  }
  for (const auto& t : r.tables) {
    if (t.designMade.empty() && t.designMissing.empty()) continue;
    line("数据表 " + t.table + " 的结构: " + std::to_string(t.designMade.size()) + " 项已建立, " +
         std::to_string(t.designMissing.size()) + " 项没有建立");
    for (const auto& m : t.designMissing) line("  没有建立 " + m);
  }
  for (const auto& q : r.queries)
    if (!q.created || !q.reason.empty()) line(QueryText(q));
  return out;
}

TDataTransfer::TDataTransfer(db::Connection& access, db::Connection& sqlServer, std::string database,
                             TransferPorts ports)
    : access_(access), sqlServer_(sqlServer), database_(std::move(database)), ports_(ports) {}

void TDataTransfer::Pump() {
  if (ports_.events) ports_.events->ProcessMessages();
}

void TDataTransfer::TransferDatabase(int direction) {
  report_ = TransferReport();
  report_.direction = direction;

  // With the full design the source's views (saved queries) become views, not tables.
  const auto views = fullSchema_ ? ViewNames(direction == 1 ? access_ : sqlServer_) : std::vector<std::string>();
  auto tablesOf = [&views](db::Connection& c) {
    std::vector<std::string> out;
    for (const auto& t : c.TableNames())
      if (!ContainsName(views, t)) out.push_back(t);
    return out;
  };
  const auto before = direction == 1 ? sqlServer_.TableNames() : access_.TableNames();
  AddMissingTables(direction, access_, sqlServer_, report_.schemaFailures, [this] { Pump(); }, views);
  const auto a = direction == 1 ? tablesOf(access_) : access_.TableNames();
  const auto s = direction == 2 ? tablesOf(sqlServer_) : sqlServer_.TableNames();
  const auto common = Common(a, s);
  std::vector<std::string> created;
  addedTypes_.clear();
  for (const auto& t : common) {
    if (ContainsName(before, t)) continue;
    created.push_back(t);
    if (fullSchema_) addedTypes_[t];
  }
  for (const auto& t : direction == 1 ? a : s)
    if (!HasExactly(common, t)) report_.uncopiedTables.push_back(t);

  if (common.empty()) {
    report_.noCommonTables = true;
    if (ports_.dialogs) ports_.dialogs->Error(kNoCommonTables);
    return;
  }

  platform::ProgressOptions options;
  options.title = kProgressText;
  options.captions = {"", ""};  // P1: tables, P2: rows of the current table
  auto dialog = ports_.progress ? ports_.progress->Show(options) : nullptr;
  // Without a progress port the bars go nowhere.
  struct NoWindow : platform::ProgressWindow {
    void SetCaption(int, const std::string&) override {}
    void SetRange(int, int) override {}
    void Step(int, int) override {}
    int Position(int) const override { return 0; }
    bool Showing() const override { return false; }
    void Close() override {}
  } none;
  platform::ProgressWindow& window = dialog ? *dialog : none;
  window.SetRange(1, ClampInt(static_cast<std::int64_t>(common.size())));

  report_.tables.reserve(common.size());
  for (const auto& table : common) {
    report_.tables.push_back(TableReport{});
    TableReport& r = report_.tables.back();
    r.table = table;
    try {
      TransferTable(direction, table, window, r);
    } catch (const std::exception& e) {
      r.failed = true;
      r.failReason = e.what();
    }
    window.Step(1);
    Pump();
  }
  // Attachment files once the rows they belong to are in; each child table reports as a table of its own.
  for (std::size_t i = 0, n = report_.tables.size(); direction == 1 && i < n; ++i) {
    if (report_.tables[i].attachmentColumns.empty()) continue;
    TableReport child;
    child.table = AttachmentTable(report_.tables[i].table);
    CopyAttachments(report_.tables[i], child);
    report_.tables.push_back(std::move(child));
    Pump();
  }
  if (fullSchema_) CarryDesign(direction, created, common);
  if (fullSchema_) report_.queries = CarryViews(direction, access_, sqlServer_, [this] { Pump(); });
  window.Close();
}

void TDataTransfer::TransferTable(int direction, const std::string& table, platform::ProgressWindow& dialog,
                                  TableReport& r) {
  db::Connection& source = direction == 1 ? access_ : sqlServer_;
  db::Connection& target = direction == 1 ? sqlServer_ : access_;

  std::optional<db::TableDesign> design;
  if (addedTypes_.count(table)) {
    try {
      design = source.session().Design(table);
    } catch (const std::exception&) {
      // The table goes over with the types of its field kinds; the design step says what was not made.
    }
  }
  AddMissingColumns(direction, access_, sqlServer_, database_, table, report_.schemaFailures, [this] { Pump(); },
                    unicodeText_, design ? &*design : nullptr, design ? &addedTypes_[table] : nullptr);
  const auto ca = access_.ColumnNames(table);
  const auto cs = sqlServer_.ColumnNames(table);
  Pump();

  const auto columns = CommonColumns(ca, cs);
  for (const auto& c : direction == 1 ? ca : cs) {
    bool copied = false;
    for (const auto& [a, s] : columns) copied = copied || (direction == 1 ? a : s) == c;
    if (!copied) r.sourceOnlyColumns.push_back(c);
  }

  db::Query from(source);
  from.SetSql("select * from " + TVeltrane::BracketName(table));
  from.Open();
  db::Query to(target);
  to.SetSql("select Top 1 * from " + TVeltrane::BracketName(table));
  to.Open();
  for (std::size_t i = 0; i < from.FieldCount(); ++i)
    if (from.FieldAt(i).Info().complex == db::ComplexColumn::Attachment)
      r.attachmentColumns.push_back(from.FieldAt(i).Name());

  // Pairs of fields to copy. A target auto-increment column keeps the source's values only while the
  // target table is empty (so the keys, and whatever refers to them, stay as they were); into a table that
  // already has rows the target numbers the appended rows itself.
  struct Pair {
    std::string name;
    db::Field* from;
    db::Field* to;
    // SQL Server makes each character outside GBK in a varchar value '?': such values are counted.
    bool gbkOnly;
    // An Access Yes/No column stores a NULL as No: such values are counted.
    bool noNull;
  };
  std::vector<Pair> pairs, keys;
  for (const auto& [a, s] : columns) {
    const std::string& c = direction == 1 ? a : s;
    db::Field* f = from.FindField(c);
    db::Field* t = to.FindField(direction == 1 ? s : a);
    const db::FieldKind k = t ? t->Kind() : db::FieldKind::Integer;
    const bool gbkOnly = direction == 1 && k == db::FieldKind::String;
    const bool noNull = direction == 2 && k == db::FieldKind::Boolean;
    (k == db::FieldKind::AutoInc ? keys : pairs).push_back({c, f, t, gbkOnly, noNull});
  }
  std::unique_ptr<IdentityInsert> keepKeys;
  if (!keys.empty() && to.Eof()) {
    try {
      keepKeys = std::make_unique<IdentityInsert>(target, direction == 1, table);
      pairs.insert(pairs.end(), keys.begin(), keys.end());
      keys.clear();
    } catch (const std::exception& e) {
      Note(r, "不能保留自动编号列的值: " + std::string(e.what()));
    }
  }
  for (const auto& k : keys) r.renumberedKeys.push_back(k.name);

  dialog.SetRange(2, ClampInt(from.RecordCount()));
  Batches batches(target, r, batchRows_);
  // Rows go to the target a few hundred at a time (several per statement where the engine can); each
  // row the target refuses is undone alone and the rest stay.
  std::vector<std::int64_t> queuedRows;  // the source row number of each row kept back
  // What is said about the values of rows kept back, said in row order with their refusals once written.
  std::vector<std::pair<std::int64_t, std::string>> valueNotes;
  auto write = [&] {
    std::vector<std::pair<std::int64_t, std::string>> refusals;
    auto refuse = [&](std::int64_t row, const std::string& why) {
      refusals.emplace_back(row, "第 " + std::to_string(row) + " 行没有导入: " + why);
    };
    try {
      for (const auto& row : to.WriteQueued()) refuse(queuedRows[row.index], row.reason);
    } catch (const db::TransactionLost& e) {
      r.rowsCancelled += static_cast<std::int64_t>(queuedRows.size());
      for (const auto& note : valueNotes) Note(r, note.second);
      queuedRows.clear();
      valueNotes.clear();
      batches.Lost(e.what());
    } catch (const std::exception& e) {
      // The append itself cannot be made (the target's columns changed meanwhile): every row kept is
      // refused with it, as each would have been alone.
      for (std::int64_t n : queuedRows) refuse(n, e.what());
    }
    r.rowsPosted += static_cast<std::int64_t>(queuedRows.size() - refusals.size());
    r.rowsCancelled += static_cast<std::int64_t>(refusals.size());
    std::vector<std::pair<std::int64_t, std::string>> notes;
    std::merge(valueNotes.begin(), valueNotes.end(), refusals.begin(), refusals.end(), std::back_inserter(notes),
               [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& note : notes) Note(r, note.second);
    queuedRows.clear();
    valueNotes.clear();
  };
  batches.Begin();
  try {
    while (!from.Eof()) {
      ++r.rowsRead;
      to.Append();
      for (const auto& p : pairs) {
        try {
          if (!p.from || !p.to) throw db::DbError("查询结果中没有这一列");
          // A NULL goes as NULL, never left to the column's default ('' or 0 on the columns added here,
          // which would make a missing value a real one); a column that takes no NULL refuses the row.
          const db::Variant& value = p.from->Value();
          p.to->SetValue(value);
          if (const std::string* s = p.gbkOnly ? value.get<std::string>() : nullptr; s && !text::FitsGbk(*s)) {
            ++r.valuesChanged;
            r.outsideGbk.Add(r.rowsRead, p.name);
          } else if (p.noNull && value.IsNull()) {
            ++r.valuesChanged;
            r.nullsAsNo.Add(r.rowsRead, p.name);
          }
        } catch (const std::exception& e) {
          ++r.valuesUnset;
          valueNotes.emplace_back(r.rowsRead, "第 " + std::to_string(r.rowsRead) + " 行 " + p.name +
                                                  " 列的值没有写入: " + e.what());
        }
      }
      to.Queue();
      queuedRows.push_back(r.rowsRead);
      if (to.Queued() >= kQueuedRows || batches.Full()) write();
      batches.RowDone();
      Pump();
      from.Next();
      dialog.Step(2);
    }
    write();
    batches.Commit();
  } catch (const std::exception&) {
    // A table that fails keeps the rows it read: those kept back are written and the open batch is
    // committed before the error goes on.
    if (target.InTransaction()) {
      try {
        write();
        batches.Commit();
      } catch (const std::exception& e) {
        Note(r, e.what());
      }
    }
    throw;
  }
}

void TDataTransfer::CarryDesign(int direction, const std::vector<std::string>& created,
                                const std::vector<std::string>& common) {
  db::Connection& source = direction == 1 ? access_ : sqlServer_;
  db::Connection& target = direction == 1 ? sqlServer_ : access_;
  // Index and constraint names are unique per database: a name already given (or a table's) gets the
  // table's name in front, then a number.
  std::set<std::string> taken;
  for (const auto& t : target.TableNames()) taken.insert(text::AsciiLower(t));
  // The keys the created tables were made with have names too (Jet calls a key PrimaryKey).
  for (const auto& table : created) {
    try {
      for (const auto& ix : target.session().Design(table).indexes) taken.insert(text::AsciiLower(ix.name));
    } catch (const std::exception&) {
      // A target that cannot tell: a name it already has is refused and reported.
    }
  }
  auto uniqueName = [&](const std::string& table, const std::string& name) {
    std::string n = name;
    for (int i = 1; !taken.insert(text::AsciiLower(n)).second; ++i) {
      n = table + "_" + name + (i > 1 ? "_" + std::to_string(i) : "");
    }
    return n;
  };
  auto list = [](const std::vector<std::string>& cols, const std::vector<bool>* desc) {
    std::string out;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      out += (i ? ", " : "") + TVeltrane::BracketName(cols[i]);
      if (desc && i < desc->size() && (*desc)[i]) out += " DESC";
    }
    return out;
  };
  auto reportOf = [&](const std::string& table) -> TableReport& {
    for (auto& t : report_.tables)
      if (t.table == table) return t;
    report_.tables.push_back(TableReport{});
    report_.tables.back().table = table;
    return report_.tables.back();
  };
  // The statements of one item run together: all of them or none.
  auto run = [&](TableReport& r, const std::string& what, const std::vector<std::string>& statements) {
    try {
      if (statements.size() > 1) target.BeginTrans();
      for (const auto& sql : statements) target.Execute(sql);
      if (target.InTransaction()) target.CommitTrans();
      r.designMade.push_back(what);
    } catch (const std::exception& e) {
      if (target.InTransaction()) {
        try {
          target.RollbackTrans();
        } catch (const std::exception&) {
        }
      }
      r.designMissing.push_back(what + ": " + e.what());
    }
    Pump();
  };
  std::map<std::string, db::TableDesign> designs;
  for (const auto& table : created) {
    TableReport& r = reportOf(table);
    try {
      designs[table] = source.session().Design(table);
    } catch (const std::exception& e) {
      r.designMissing.push_back("数据表的设计 (读不出源数据表的设计): " + std::string(e.what()));
      continue;
    }
    const db::TableDesign& d = designs[table];
    const std::string t = TVeltrane::BracketName(table);
    const auto& added = addedTypes_[table];
    for (const auto& c : d.columns) {
      if (IsId(c.name) || (c.nullable && c.defaultText.empty())) continue;
      auto column = added.find(c.name);
      if (column == added.end()) {
        r.designMissing.push_back((c.nullable ? "默认值" : "必填列") + std::string(" (列 ") + c.name +
                                  "): 目标数据表中没有本次建立的这一列");
        continue;
      }
      const std::string col = TVeltrane::BracketName(c.name);
      const std::string alter = "ALTER TABLE " + t + " ALTER COLUMN " + col + " " + column->second.type;
      // The source's default replaces the one the column was added with; it is set after the rows are in,
      // so that a NULL read stays NULL rather than becoming the default.
      if (!c.defaultText.empty()) {
        const std::string what = kDefaultItem + c.defaultText + " (列 " + c.name + ")";
        const auto value = TranslateDefault(direction, c.defaultText, c.kind);
        if (!value) {
          r.designMissing.push_back(what + ": 默认值表达式不能转换为" +
                                    (direction == 1 ? "SQL Server" : "Access") + "的表达式");
        } else if (!value->empty() && direction == 1) {
          // The added column's default constraint keeps its name with the source's value.
          const std::string name = TVeltrane::BracketName(ConstraintName(database_, table, c.name));
          std::vector<std::string> statements;
          if (column->second.withDefault) statements.push_back("ALTER TABLE " + t + " DROP CONSTRAINT " + name);
          statements.push_back("ALTER TABLE " + t + " ADD CONSTRAINT " + name + " DEFAULT " + *value + " FOR " + col);
          run(r, what, statements);
        } else if (!value->empty()) {
          run(r, what, {alter + " DEFAULT " + *value});
        }
      }
      // Required columns once the rows are in: a NULL among them leaves the column as it is, reported.
      if (!c.nullable) run(r, kRequiredItem + c.name, {alter + " NOT NULL"});
    }
    for (const auto& ix : d.indexes) {
      // The ID key is the one the target table was made with.
      if (ix.primary && ix.columns.size() == 1 && IsId(ix.columns[0])) continue;
      const std::string name = uniqueName(table, ix.name);
      if (ix.primary) {
        // The target's primary key is its ID: the source's key becomes a unique constraint.
        run(r, "主键 " + name + " (作为唯一约束)",
            {"ALTER TABLE " + t + " ADD CONSTRAINT " + TVeltrane::BracketName(name) + " UNIQUE (" +
             list(ix.columns, nullptr) + ")"});
      } else {
        run(r, (ix.unique ? "唯一索引 " : "索引 ") + name,
            {std::string(ix.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + TVeltrane::BracketName(name) +
             " ON " + t + " (" + list(ix.columns, &ix.descending) + ")"});
      }
    }
  }
  // Relationships once every table holds its rows and keys. A foreign key is added by rebuilding its table,
  // which the embedded engines refuse once other tables refer to it: a table gets its own foreign keys
  // before the tables that refer to it get theirs (a cycle keeps the rest in their order).
  std::vector<std::string> order, left = created;
  while (!left.empty()) {
    std::vector<std::string> later;
    for (const auto& table : left) {
      bool waits = false;
      auto d = designs.find(table);
      if (d != designs.end()) {
        for (const auto& fk : d->second.foreignKeys)
          waits = waits || (fk.refTable != table && HasExactly(left, fk.refTable));
      }
      (waits ? later : order).push_back(table);
    }
    if (later.size() == left.size()) {
      order.insert(order.end(), later.begin(), later.end());
      break;
    }
    left = later;
  }
  for (const auto& table : order) {
    auto d = designs.find(table);
    if (d == designs.end()) continue;
    TableReport& r = reportOf(table);
    for (const auto& fk : d->second.foreignKeys) {
      if (!HasExactly(common, fk.refTable)) {
        r.designMissing.push_back("关系 " + fk.name + ": 被引用的数据表 " + fk.refTable + " 没有导入");
        continue;
      }
      const std::string name = uniqueName(table, fk.name);
      run(r, "关系 " + name + " (引用 " + fk.refTable + ")",
          {"ALTER TABLE " + TVeltrane::BracketName(table) + " ADD CONSTRAINT " + TVeltrane::BracketName(name) +
           " FOREIGN KEY (" + list(fk.columns, nullptr) + ") REFERENCES " + TVeltrane::BracketName(fk.refTable) +
           " (" + list(fk.refColumns, nullptr) + ")" + (fk.cascadeDelete ? " ON DELETE CASCADE" : "") +
           (fk.cascadeUpdate ? " ON UPDATE CASCADE" : "")});
    }
  }
}

namespace {

// The SQL Server type that holds the values of key column k: its first value that is not NULL decides.
std::string KeyColumnType(const std::vector<db::ComplexRow>& rows, std::size_t k) {
  using T = db::Variant::Type;
  for (const auto& row : rows) {
    if (k >= row.key.size() || row.key[k].second.IsNull()) continue;
    const db::Variant& v = row.key[k].second;
    switch (v.type()) {
      case T::Int:
        return "bigint";
      case T::Double:
        return "float";
      case T::Currency:
        return "money";
      case T::DateTime:
        return "datetime";
      case T::Bool:
        return "bit";
      case T::Bytes:
        return "varbinary(max)";
      case T::Decimal:
        return "decimal(38," + std::to_string(v.get<db::Decimal>()->scale) + ")";
      default:
        return "nvarchar(255)";
    }
  }
  return "nvarchar(255)";
}

}  // namespace

void TDataTransfer::CopyAttachments(const TableReport& parent, TableReport& child) {
  auto fail = [&child](const std::string& why) {
    child.failed = true;
    child.failReason = why;
  };
  if (ContainsName(access_.TableNames(), child.table)) {
    fail("源数据库中已有同名的数据表, 数据表 " + parent.table + " 的附件文件没有导入");
    return;
  }
  std::vector<std::pair<std::string, std::vector<db::ComplexRow>>> columns;
  for (const auto& c : parent.attachmentColumns) {
    try {
      columns.emplace_back(c, access_.ComplexValues(parent.table, c));
    } catch (const std::exception& e) {
      fail("读不出附件列 " + c + " 的文件: " + e.what());
      return;
    }
  }
  // The owning row is found by the source's primary key; a table without one by its row number, counted
  // as the report counts rows.
  std::vector<std::string> keys;
  for (const auto& [column, rows] : columns) {
    if (!rows.empty()) {
      for (const auto& k : rows.front().key) keys.push_back(k.first);
      break;
    }
  }
  std::vector<std::string> keyColumns, keyTypes;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    keyColumns.push_back("主表_" + keys[k]);
    keyTypes.push_back(KeyColumnType(columns.front().second, k));
  }
  if (keys.empty()) {
    keyColumns.push_back("主表_行号");
    keyTypes.push_back("bigint");
  }
  const std::string t = TVeltrane::BracketName(child.table);
  if (!ContainsName(sqlServer_.TableNames(), child.table)) {
    std::string sql = "CREATE TABLE " + t + "([ID] Bigint IDENTITY NOT NULL CONSTRAINT " +
                      TVeltrane::BracketName("VT_" + child.table + "_ID") + " PRIMARY KEY";
    for (std::size_t k = 0; k < keyColumns.size(); ++k) sql += ", " + TVeltrane::BracketName(keyColumns[k]) + " " + keyTypes[k];
    sql += ", [附件列] nVarchar(64), [文件名] nVarchar(255), [文件类型] nVarchar(255), [文件数据] image)";
    try {
      sqlServer_.Execute(sql);
    } catch (const std::exception& e) {
      report_.schemaFailures.push_back({sql, e.what()});
      fail("不能建立存放附件文件的数据表: " + std::string(e.what()));
      return;
    }
  }
  db::Query to(sqlServer_);
  to.SetSql("select Top 1 * from " + t);
  to.Open();
  std::vector<db::Field*> keyFields;
  for (const auto& k : keyColumns) keyFields.push_back(to.FindField(k));
  db::Field* column = to.FindField("附件列");
  db::Field* name = to.FindField("文件名");
  db::Field* type = to.FindField("文件类型");
  db::Field* data = to.FindField("文件数据");
  for (const db::Field* f : keyFields) {
    if (!f) {
      fail("目标数据表中没有主表的键列 (" + keyColumns.front() + " …)");
      return;
    }
  }
  if (!column || !name || !type || !data) {
    fail("目标数据表中没有 附件列、文件名、文件类型、文件数据 这几列");
    return;
  }
  sqlServer_.BeginTrans();
  try {
    for (const auto& [columnName, rows] : columns) {
      for (const auto& row : rows) {
        for (const auto& file : row.files) {
          ++child.rowsRead;
          to.Append();
          if (keys.empty()) {
            keyFields[0]->SetValue(db::Variant(row.row + 1));
          } else {
            for (std::size_t k = 0; k < keyFields.size() && k < row.key.size(); ++k)
              keyFields[k]->SetValue(row.key[k].second);
          }
          column->SetValue(db::Variant(columnName));
          name->SetValue(db::Variant(file.name));
          type->SetValue(db::Variant(file.type));
          data->SetValue(db::Variant(file.data));
          try {
            to.Post();
            ++child.rowsPosted;
          } catch (const db::TransactionLost&) {
            throw;
          } catch (const std::exception& e) {
            to.Cancel();
            ++child.rowsCancelled;
            Note(child, "第 " + std::to_string(child.rowsRead) + " 行 (文件 " + file.name + ") 没有导入: " + e.what());
          }
          Pump();
        }
      }
    }
    sqlServer_.CommitTrans();
  } catch (const std::exception& e) {
    if (sqlServer_.InTransaction()) {
      try {
        sqlServer_.RollbackTrans();
      } catch (const std::exception&) {
      }
    }
    child.rowsCancelled += child.rowsPosted;
    child.rowsPosted = 0;
    fail(e.what());
  }
}

}  // namespace vt::tool
