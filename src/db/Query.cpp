#include "db/Query.h"

#include <algorithm>
#include <functional>

#include "db/Error.h"
#include "db/RowFilter.h"
#include "text/Encoding.h"

namespace vt::db {

struct Query::Impl {
  explicit Impl(Connection& c) : connection(c) {}
  Connection& connection;
  std::unique_ptr<Cursor> cursor;
  std::vector<ColumnInfo> columns;
  std::int64_t recordCount = 0;
  std::string table;  // where Append/Edit write

  // Browsing: the current row and what finds it again. A streamed row asks the cursor for its locator
  // only when it is edited.
  std::vector<Variant> row;
  std::vector<std::pair<std::string, Variant>> locator;
  bool locatorAtCursor = false;

  // Rows held on the client while Sort or Filter is in force, with each row's place in the statement's
  // order, so that another sort orders them again without running the statement again.
  bool held = false;
  std::vector<std::vector<Variant>> heldRows;
  std::vector<std::vector<std::pair<std::string, Variant>>> heldLocators;
  std::vector<std::size_t> heldOrder;
  std::size_t position = 0;

  // Orders the held rows by `order` (none: the statement's order), rows that compare equal as the
  // statement gave them.
  void OrderHeld(const std::function<bool(const std::vector<Variant>&, const std::vector<Variant>&)>& order) {
    std::vector<std::size_t> idx(heldRows.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
      if (order) {
        if (order(heldRows[a], heldRows[b])) return true;
        if (order(heldRows[b], heldRows[a])) return false;
      }
      return heldOrder[a] < heldOrder[b];
    });
    std::vector<std::vector<Variant>> rows;
    std::vector<std::vector<std::pair<std::string, Variant>>> locs;
    std::vector<std::size_t> places;
    rows.reserve(idx.size());
    locs.reserve(idx.size());
    places.reserve(idx.size());
    for (auto i : idx) {
      rows.push_back(std::move(heldRows[i]));
      locs.push_back(std::move(heldLocators[i]));
      places.push_back(heldOrder[i]);
    }
    heldRows = std::move(rows);
    heldLocators = std::move(locs);
    heldOrder = std::move(places);
  }

  // Appending or editing: the row being built and which fields were assigned.
  std::vector<Variant> pending;
  std::vector<bool> assigned;

  // Appends prepared on the session, one per choice of assigned fields (NULLs left out make several).
  std::vector<std::pair<std::vector<bool>, std::unique_ptr<RowAppender>>> appenders;
  std::uint64_t appenderSession = 0;
  // The appender of the row just posted, while its defaults have not been read back.
  RowAppender* readBack = nullptr;

  // Rows kept by Queue: the first `queued` of `queue` (the rest keep their room for the next ones), each
  // with its choice of assigned fields, an index into `patterns`.
  std::vector<std::vector<Variant>> queue;
  std::vector<std::size_t> queuedPattern;
  std::vector<std::vector<bool>> patterns;
  std::size_t queued = 0;

  // The current row, with what defaults filled in once anyone looks.
  std::vector<Variant>& Row() {
    if (readBack != nullptr) {
      RowAppender* appender = readBack;
      readBack = nullptr;
      if (appenderSession == connection.SessionSerial()) appender->ReadBack(row);
    }
    return row;
  }
};

namespace {
constexpr std::size_t kAppendersKept = 16;

// ---- the trace of rows written through Append/Edit and Post, or queued: the statement each stands for ----

std::string Bracketed(const std::string& name) {
  std::string out = "[";
  for (char c : name) out += c == ']' ? "]]" : std::string(1, c);
  return out + "]";
}

// Values of columns that hold passwords are not written into the trace.
bool IsPasswordColumn(const std::string& name) {
  const std::string lower = text::AsciiLower(name);
  return name.find("密码") != std::string::npos || lower.find("password") != std::string::npos ||
         lower.find("pwd") != std::string::npos;
}

std::string Literal(const std::string& column, const Variant& v) {
  if (v.IsNull()) return "NULL";
  if (IsPasswordColumn(column)) return "'***'";
  switch (v.type()) {
    case Variant::Type::Bool:
      return v.AsBool() ? "1" : "0";
    case Variant::Type::Int:
    case Variant::Type::Double:
    case Variant::Type::Currency:
      return v.AsText();
    case Variant::Type::Bytes: {
      static const char* const kHex = "0123456789ABCDEF";
      std::string out = "0x";
      for (unsigned char b : v.AsBytes()) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      return out;
    }
    default: {
      std::string out = "'";
      for (char c : v.AsText()) out += c == '\'' ? "''" : std::string(1, c);
      return out + "'";
    }
  }
}

// The INSERT of the assigned columns: with the row's values, or with a parameter mark each for a run of
// rows written by one prepared statement.
std::string InsertText(const std::string& table, const std::vector<ColumnInfo>& columns,
                       const std::vector<bool>& assigned, const std::vector<Variant>* row) {
  std::string names, values;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!assigned[i]) continue;
    names += (names.empty() ? "" : ", ") + Bracketed(columns[i].name);
    values += (values.empty() ? "" : ", ") + (row ? Literal(columns[i].name, (*row)[i]) : std::string("?"));
  }
  if (names.empty()) return "INSERT INTO " + Bracketed(table) + " DEFAULT VALUES";
  return "INSERT INTO " + Bracketed(table) + " (" + names + ") VALUES (" + values + ")";
}

std::string UpdateText(const std::string& table, const std::vector<std::pair<std::string, Variant>>& values,
                       const std::vector<std::pair<std::string, Variant>>& locator) {
  std::string out = "UPDATE " + Bracketed(table) + " SET ";
  for (std::size_t i = 0; i < values.size(); ++i)
    out += (i ? ", " : "") + Bracketed(values[i].first) + " = " + Literal(values[i].first, values[i].second);
  for (std::size_t i = 0; i < locator.size(); ++i)
    out += (i ? " AND " : " WHERE ") + Bracketed(locator[i].first) +
           (locator[i].second.IsNull() ? std::string(" IS NULL") : " = " + Literal(locator[i].first, locator[i].second));
  return out;
}
const Variant kNull;
}  // namespace

Query::Query(Connection& connection) : connection_(connection), impl_(std::make_unique<Impl>(connection)) {}
Query::~Query() = default;

void Query::Open() {
  Close();
  Session& session = connection_.session();
  connection_.TraceStatement(sql_);
  auto cursor = session.Open(sql_);
  auto& d = *impl_;
  d.columns = cursor->Columns();
  d.table = cursor->UpdatableTable();
  d.recordCount = cursor->RecordCount();
  d.cursor = std::move(cursor);
  fields_.clear();
  fields_.reserve(d.columns.size());
  for (std::size_t i = 0; i < d.columns.size(); ++i) fields_.push_back(Field(this, i, d.columns[i]));
  state_ = State::Browse;
  try {
    Load();
  } catch (...) {
    Close();
    throw;
  }
}

// Positions on the first row: straight from the cursor, or from the rows held for Sort/Filter.
void Query::Load() {
  auto& d = *impl_;
  d.held = !sort_.empty() || (filtered_ && !text::Trim(filter_).empty());
  d.heldRows.clear();
  d.heldLocators.clear();
  d.heldOrder.clear();
  if (!d.held) {
    Fetch();
    return;
  }
  std::unique_ptr<RowFilter> filter;
  if (filtered_ && !text::Trim(filter_).empty()) filter = std::make_unique<RowFilter>(filter_, d.columns);
  std::vector<Variant> row;
  while (d.cursor->Next(row)) {
    if (filter && !filter->Matches(row)) continue;
    d.heldRows.push_back(row);
    d.heldLocators.push_back(d.cursor->RowLocator());
    d.heldOrder.push_back(d.heldOrder.size());
  }
  if (!sort_.empty()) d.OrderHeld(MakeRowOrder(sort_, d.columns));
  d.recordCount = static_cast<std::int64_t>(d.heldRows.size());
  d.position = 0;
  Fetch();
}

void Query::Fetch() {
  auto& d = *impl_;
  d.readBack = nullptr;
  if (d.held) {
    eof_ = d.position >= d.heldRows.size();
    if (!eof_) {
      d.row = d.heldRows[d.position];
      d.locator = d.heldLocators[d.position];
    }
  } else {
    eof_ = !d.cursor->Next(d.row);
    d.locatorAtCursor = !eof_;
  }
  if (eof_) {
    d.row.assign(d.columns.size(), Variant());
    d.locator.clear();
    d.locatorAtCursor = false;
  }
}

void Query::Close() {
  auto& d = *impl_;
  d.cursor.reset();
  d.heldRows.clear();
  d.heldLocators.clear();
  d.heldOrder.clear();
  d.pending.clear();
  d.row.clear();
  d.locatorAtCursor = false;
  d.readBack = nullptr;
  d.appenders.clear();
  d.queued = 0;
  d.patterns.clear();
  fields_.clear();
  state_ = State::Closed;
  eof_ = true;
}

void Query::CheckBrowse(const char* what) const {
  if (state_ == State::Closed) throw DbError(std::string("数据集未打开,不能") + what);
  if (state_ != State::Browse) throw DbError(std::string("数据集正在编辑或插入,请先提交或取消,才能") + what);
}

void Query::Next() {
  CheckBrowse("移动记录");
  if (eof_) return;
  if (impl_->held) ++impl_->position;
  Fetch();
}

void Query::First() {
  CheckBrowse("移动记录");
  if (impl_->held) {
    impl_->position = 0;
    return Fetch();
  }
  Open();  // a forward-only cursor starts again by running the statement again
}

std::int64_t Query::RecordCount() const {
  if (state_ == State::Closed) throw DbError("数据集未打开");
  return impl_->recordCount;
}

Field* Query::FindField(const std::string& name) {
  for (auto& f : fields_)
    if (text::EqualsNoCase(f.Name(), name)) return &f;
  return nullptr;
}

Field& Query::FieldByName(const std::string& name) {
  if (Field* f = FindField(name)) return *f;
  throw DbError("找不到字段“" + name + "”");
}

void Query::StartChange(State state) {
  CheckBrowse(state == State::Insert ? "追加记录" : "编辑记录");
  auto& d = *impl_;
  if (d.table.empty()) throw DbError("该查询的结果不能修改: " + sql_);
  if (state == State::Edit && d.locatorAtCursor) {
    d.locator = d.cursor->RowLocator();
    d.locatorAtCursor = false;
  }
  if (state == State::Edit && (eof_ || d.locator.empty())) throw DbError("没有可编辑的当前记录");
  if (state == State::Insert) {
    // The values left from the row before keep their room for this one; unassigned fields read as NULL.
    d.pending.resize(d.columns.size());
  } else {
    d.pending = d.Row();
  }
  d.assigned.assign(d.columns.size(), false);
  state_ = state;
}

void Query::Append() { StartChange(State::Insert); }
void Query::Edit() { StartChange(State::Edit); }

void Query::Post() {
  if (state_ != State::Insert && state_ != State::Edit) throw DbError("数据集不在编辑或插入状态,不能提交");
  auto& d = *impl_;
  if (state_ == State::Insert) {
    RowAppender& appender = Appender();
    for (std::size_t i = 0; i < d.pending.size(); ++i)
      if (!d.assigned[i]) d.pending[i] = Variant();
    if (connection_.Tracing()) connection_.TraceStatement(InsertText(d.table, d.columns, d.assigned, &d.pending));
    appender.Insert(d.pending);
    std::swap(d.row, d.pending);
    d.readBack = &appender;
    d.locator.clear();
    d.locatorAtCursor = false;
    ++d.recordCount;
  } else {
    std::vector<std::pair<std::string, Variant>> values;
    for (std::size_t i = 0; i < d.columns.size(); ++i)
      if (d.assigned[i]) values.emplace_back(d.columns[i].name, d.pending[i]);
    if (!values.empty()) {
      Session& session = connection_.session();
      if (connection_.Tracing()) connection_.TraceStatement(UpdateText(d.table, values, d.locator));
      session.UpdateRow(d.table, d.locator, values);
    }
    d.row = d.pending;
    if (d.held) d.heldRows[d.position] = d.row;
  }
  state_ = State::Browse;
}

// The append prepared for the fields assigned in the pending row, made on first use. A new session
// (the connection closed and opened again) prepares afresh.
RowAppender& Query::Appender() {
  auto& d = *impl_;
  Session& session = connection_.session();
  if (d.appenderSession != connection_.SessionSerial()) {
    d.readBack = nullptr;  // that session is gone
    d.appenders.clear();
    d.appenderSession = connection_.SessionSerial();
  }
  for (auto& [assigned, appender] : d.appenders)
    if (assigned == d.assigned) return *appender;
  auto appender = session.PrepareAppend(d.table, d.columns, d.assigned);
  if (d.appenders.size() == kAppendersKept) {
    if (d.readBack == d.appenders.front().second.get()) d.Row();
    d.appenders.erase(d.appenders.begin());
  }
  d.appenders.emplace_back(d.assigned, std::move(appender));
  return *d.appenders.back().second;
}

void Query::Queue() {
  if (state_ != State::Insert) throw DbError("数据集不在插入状态,不能保留行");
  auto& d = *impl_;
  for (std::size_t i = 0; i < d.pending.size(); ++i)
    if (!d.assigned[i]) d.pending[i] = Variant();
  std::size_t pattern = d.queued ? d.queuedPattern[d.queued - 1] : 0;
  if (pattern >= d.patterns.size() || d.patterns[pattern] != d.assigned) {
    pattern = 0;
    while (pattern < d.patterns.size() && d.patterns[pattern] != d.assigned) ++pattern;
  }
  if (pattern == d.patterns.size()) d.patterns.push_back(d.assigned);
  if (d.queue.size() == d.queued) d.queue.emplace_back();
  std::swap(d.queue[d.queued], d.pending);
  d.queuedPattern.resize(d.queued + 1);
  d.queuedPattern[d.queued++] = pattern;
  state_ = State::Browse;
}

std::size_t Query::Queued() const { return impl_->queued; }

std::vector<RefusedRow> Query::WriteQueued() {
  auto& d = *impl_;
  std::vector<RefusedRow> refused;
  const std::size_t count = d.queued;
  d.queued = 0;  // dropped whatever happens: a lost transaction takes them with it
  const std::vector<bool> assigned = d.assigned;
  const auto patterns = std::move(d.patterns);
  d.patterns.clear();
  try {
    // Runs of rows with the same assigned fields go to one append each.
    for (std::size_t start = 0, end; start < count; start = end) {
      end = start + 1;
      while (end < count && d.queuedPattern[end] == d.queuedPattern[start]) ++end;
      d.assigned = patterns[d.queuedPattern[start]];
      RowAppender& appender = Appender();
      if (connection_.Tracing()) connection_.TraceStatement(InsertText(d.table, d.columns, d.assigned, nullptr));
      for (RefusedRow& r : appender.InsertRows(std::span(d.queue).subspan(start, end - start))) {
        r.index += start;
        refused.push_back(std::move(r));
      }
    }
  } catch (...) {
    d.assigned = assigned;
    throw;
  }
  d.assigned = assigned;
  d.recordCount += static_cast<std::int64_t>(count - refused.size());
  return refused;
}

void Query::Cancel() {
  if (state_ != State::Insert && state_ != State::Edit) return;
  state_ = State::Browse;
}

void Query::SetSort(const std::string& sort) {
  const std::string trimmed = text::Trim(sort);
  auto& d = *impl_;
  if (state_ != State::Browse || !d.held) {
    sort_ = trimmed;
    if (state_ == State::Browse) Open();
    return;
  }
  // Every row of the result is here already: order them again, back on the first.
  d.OrderHeld(trimmed.empty() ? nullptr : MakeRowOrder(trimmed, d.columns));
  sort_ = trimmed;
  d.position = 0;
  Fetch();
}

void Query::SetFilter(const std::string& filter) {
  filter_ = filter;
  if (state_ == State::Browse && filtered_) Open();
}

void Query::SetFiltered(bool on) {
  if (filtered_ == on) return;
  filtered_ = on;
  if (state_ == State::Browse) Open();
}

// ---- Field ----

const Variant& Field::Value() const {
  auto& d = *owner_->impl_;
  if (owner_->state_ == Query::State::Closed) throw DbError("数据集未打开");
  if (owner_->state_ == Query::State::Insert && !d.assigned[index_]) return kNull;
  if (owner_->state_ == Query::State::Insert || owner_->state_ == Query::State::Edit) return d.pending[index_];
  return d.Row()[index_];
}

bool Field::IsNull() const { return Value().IsNull(); }
std::string Field::AsString() const { return IsNull() ? std::string() : Value().AsText(); }
std::int64_t Field::AsInteger() const { return IsNull() ? 0 : Value().AsInt(); }
double Field::AsFloat() const { return IsNull() ? 0 : Value().AsDouble(); }
bool Field::AsBoolean() const { return IsNull() ? false : Value().AsBool(); }
DateTime Field::AsDateTime() const { return IsNull() ? DateTime{} : Value().AsDateTime(); }

void Field::SetValue(const Variant& value) {
  auto& d = *owner_->impl_;
  if (owner_->state_ != Query::State::Insert && owner_->state_ != Query::State::Edit)
    throw DbError("数据集不在编辑或插入状态,不能给字段“" + Name() + "”赋值");
  try {
    AssignForKind(d.pending[index_], value, info_.kind);
  } catch (const ConversionError& e) {
    throw ConversionError("字段“" + Name() + "”: " + e.what());
  }
  d.assigned[index_] = true;
}

}  // namespace vt::db
