#include "db/engines/MdbFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <mdbtools.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "db/Error.h"
#include "db/engines/jet/AceCrypto.h"
#include "db/engines/jet/OfficeCrypto.h"
#include "db/engines/jet/Rc4.h"
#include "db/engines/jet/Values.h"
#include "db/sql/Decimals.h"
#include "text/Encoding.h"

namespace vt::db::engines {

const char* const kAccessReadOnlyMessage = "此Access文件在本平台上为只读,不能修改";

namespace {

constexpr int kOffsetMask = 0x1fff;

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string Utf16LeToUtf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    text::AppendUtf8(out, u);
  }
  return out;
}

// Jet 4 text: UTF-16LE, or "compressed" when it starts with FF FE: single bytes stand for characters
// below 256 and each 00 byte switches between single bytes and UTF-16LE pairs.
std::string DecodeJet4(const unsigned char* p, std::size_t n) {
  std::vector<std::uint16_t> units;
  units.reserve(n);
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    bool compressed = true;
    for (std::size_t i = 2; i < n;) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        units.push_back(p[i++]);
      } else if (i + 1 < n) {
        units.push_back(static_cast<std::uint16_t>(p[i] | p[i + 1] << 8));
        i += 2;
      } else {
        break;
      }
    }
  } else {
    for (std::size_t i = 0; i + 1 < n; i += 2)
      units.push_back(static_cast<std::uint16_t>(p[i] | p[i + 1] << 8));
  }
  return Utf16LeToUtf8(units);
}

std::string CodePageName(int codePage) {
  switch (codePage) {
    case 936:
      return "CP936";
    case 950:
      return "BIG5";
    case 932:
      return "CP932";
    case 949:
      return "CP949";
    case 0:
      return "CP1252";
    default:
      return "CP" + std::to_string(codePage);
  }
}

void Rc4(std::uint32_t key32, unsigned char* data, std::size_t len) {
  const unsigned char key[4] = {static_cast<unsigned char>(key32), static_cast<unsigned char>(key32 >> 8),
                                static_cast<unsigned char>(key32 >> 16),
                                static_cast<unsigned char>(key32 >> 24)};
  jet::Rc4(key, sizeof key, data, len);
}

// Page 0 of a Jet file keeps part of its header RC4-encrypted with a fixed key.
void UnmaskHeader(std::vector<unsigned char>& page, FileFormat format) {
  jet::ToggleHeaderMask(page.data(), format == FileFormat::Jet3);
}

[[noreturn]] void Corrupt(const std::string& path, const std::string& why) {
  throw DbError("无法打开Access数据库文件“" + path + "”: " + why);
}

}  // namespace

FileFormat SniffDatabaseFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileFormat::Missing;
  std::ifstream in(path, std::ios::binary);
  unsigned char head[32] = {0};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() < static_cast<std::streamsize>(sizeof head)) return FileFormat::Unknown;
  if (std::memcmp(head, "SQLite format 3", 16) == 0) return FileFormat::Sqlite;
  if (head[0] != 0 || head[1] != 1 || head[2] != 0 || head[3] != 0) return FileFormat::Unknown;
  const bool jet = std::memcmp(head + 4, "Standard Jet DB", 16) == 0;
  const bool ace = std::memcmp(head + 4, "Standard ACE DB", 16) == 0;
  if (!jet && !ace) return FileFormat::Unknown;
  switch (head[0x14]) {
    case 0:
      return FileFormat::Jet3;
    case 1:
      return FileFormat::Jet4;
    default:
      return head[0x14] <= 6 ? FileFormat::Ace : FileFormat::Unknown;
  }
}

struct MdbFile::Handle {
  MdbHandle* mdb = nullptr;
  int fd = -1;  // the pages our own checks read: the file, or the decrypted copy of an encrypted one
  iconv_t text = reinterpret_cast<iconv_t>(-1);
  ~Handle() {
    if (text != reinterpret_cast<iconv_t>(-1)) iconv_close(text);
    if (mdb) mdb_close(mdb);
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// libmdb decodes Jet 3 names as Windows-1252 unless told otherwise; the file's code page decides.
void UseCodePage(MdbHandle* mdb, const std::string& name) {
  if (!IS_JET3(mdb)) return;
  mdb_iconv_close(mdb);
  mdb->iconv_in = iconv_open("UTF-8", name.c_str());
  mdb->iconv_out = iconv_open(name.c_str(), "UTF-8");
}

std::string IconvText(iconv_t cd, const unsigned char* p, std::size_t n) {
  std::string out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
  std::size_t left = n;
  char buf[1024];
  while (left > 0) {
    char* o = buf;
    std::size_t room = sizeof buf;
    std::size_t rc = iconv(cd, &in, &left, &o, &room);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";  // a byte the code page does not map
      ++in;
      --left;
    }
  }
  return out;
}

// The field kind of a column by the form its values are stored in (a calculated column's result type).
std::optional<FieldKind> KindOf(int type, const MdbColumn* col) {
  switch (type) {
    case jet::kBoolean:
      return FieldKind::Boolean;
    case jet::kByte:
    case jet::kInteger:
      return FieldKind::Smallint;
    case jet::kLong:
      return col->is_long_auto ? FieldKind::AutoInc : FieldKind::Integer;
    case jet::kBigInt:
      return FieldKind::Largeint;
    case jet::kMoney:
    case jet::kNumeric:
      return FieldKind::BCD;
    case jet::kFloat:
    case jet::kDouble:
      return FieldKind::Float;
    case jet::kDateTime:
    case jet::kExtendedDateTime:
      return FieldKind::DateTime;
    case jet::kBinary:
      return FieldKind::VarBytes;
    case jet::kOle:
      return FieldKind::Blob;
    case jet::kMemo:
    case jet::kComplex:  // shown as text: the file names or values joined
      return FieldKind::Memo;
    case jet::kGuid:
      return FieldKind::String;  // a GUID, as text in braces
    case jet::kText:
      return FieldKind::WideString;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::shared_ptr<MdbFile> MdbFile::Open(const std::string& path, const std::string& password) {
  FileFormat format = SniffDatabaseFile(path);
  if (format == FileFormat::Missing) throw DbError("找不到Access数据库文件“" + path + "”");
  if (format != FileFormat::Jet3 && format != FileFormat::Jet4 && format != FileFormat::Ace)
    Corrupt(path, "文件不是Access数据库");
  const std::size_t pageSize = format == FileFormat::Jet3 ? 2048 : 4096;
  struct stat st {};
  ::stat(path.c_str(), &st);
  const auto size = static_cast<std::size_t>(st.st_size);
  // libmdb trusts the page numbers it finds; a file cut short must be refused before it reads one.
  if (size < pageSize * 3 || size % pageSize != 0) Corrupt(path, "文件不完整或已损坏");

  std::vector<unsigned char> page(pageSize);
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(pageSize));
    if (!in) Corrupt(path, "文件无法读取");
  }
  UnmaskHeader(page, format);
  auto file = std::shared_ptr<MdbFile>(new MdbFile());
  file->path_ = path;
  file->format_ = format;
  file->codePage_ = page[0x3C] | page[0x3D] << 8;
  file->dbKey_ = Le32(page.data() + 0x3E);
  file->iconvName_ = CodePageName(file->codePage_);
  file->handle_ = std::make_unique<Handle>();
  if (format == FileFormat::Jet3) {
    file->handle_->text = iconv_open("UTF-8", file->iconvName_.c_str());
    if (file->handle_->text == reinterpret_cast<iconv_t>(-1)) {
      file->iconvName_ = "CP1252";
      file->handle_->text = iconv_open("UTF-8", "CP1252");
    }
  }

  const std::string wrongPassword = "密码无效,不能打开Access数据库文件“" + path + "”";
  // An ACE file with a database password is encrypted with it: libmdb reads a decrypted copy, which goes
  // when this function returns (libmdb and the handle keep it open).
  std::unique_ptr<jet::DecryptedCopy> plain;
  if (format == FileFormat::Ace && jet::HeaderKey(page.data()) != 0) {
    try {
      plain = jet::DecryptedCopy::Make(path, password);
    } catch (const jet::CryptoError& e) {
      switch (e.kind()) {
        case jet::CryptoError::Kind::WrongPassword:
          throw DbError(wrongPassword);
        case jet::CryptoError::Kind::Unsupported:
          Corrupt(path, std::string("文件的加密方式不受支持(") + e.what() + ")");
        case jet::CryptoError::Kind::Damaged:
          Corrupt(path, std::string("文件已损坏: ") + e.what());
        case jet::CryptoError::Kind::Io:
          Corrupt(path, std::string("解密时出错: ") + e.what());
      }
    }
    file->dbKey_ = 0;
  }

  // The database password, masked in the header: Jet 3 keeps 20 bytes of the code page, Jet 4 and ACE
  // 40 bytes of UTF-16 further masked with the creation date.
  std::string stored;
  if (plain) {
    // The encryption has checked the password.
  } else if (format == FileFormat::Jet3) {
    std::size_t n = 0;
    while (n < 20 && page[0x42 + n] != 0) ++n;
    stored = file->DecodeText(page.data() + 0x42, n);
  } else {
    double created = 0;
    std::memcpy(&created, page.data() + 0x72, sizeof created);
    const auto mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
    std::vector<std::uint16_t> units;
    for (int i = 0; i < 40; i += 2) {
      unsigned char lo = page[0x42 + i] ^ static_cast<unsigned char>(mask >> (8 * (i % 4)));
      unsigned char hi = page[0x42 + i + 1] ^ static_cast<unsigned char>(mask >> (8 * ((i + 1) % 4)));
      std::uint16_t u = static_cast<std::uint16_t>(lo | hi << 8);
      if (u == 0) break;
      units.push_back(u);
    }
    stored = Utf16LeToUtf8(units);
  }
  if (!stored.empty() && stored != password) throw DbError(wrongPassword);

  MdbHandle* mdb = mdb_open(plain ? plain->path().c_str() : path.c_str(), MDB_NOFLAGS);
  if (!mdb) Corrupt(path, "文件已损坏或格式不受支持");
  file->handle_->mdb = mdb;
  // A program started from this one gets neither descriptor (nor, so, a decrypted copy to keep alive).
  ::fcntl(fileno(mdb->f->stream), F_SETFD, FD_CLOEXEC);
  file->handle_->fd =
      plain ? ::fcntl(plain->fd(), F_DUPFD_CLOEXEC, 0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->handle_->fd < 0) Corrupt(path, "文件无法读取");
  UseCodePage(mdb, file->iconvName_);
  file->pageSize_ = pageSize;
  file->pages_ = static_cast<std::uint32_t>(size / pageSize);
  file->rowCountOffset_ = mdb->fmt->row_count_offset;
  file->usageMapOffset_ = mdb->fmt->tab_usage_map_offset;
  file->freeMapOffset_ = mdb->fmt->tab_free_map_offset;
  file->ReadCatalog();
  return file;
}

MdbFile::~MdbFile() = default;

std::string MdbFile::DecodeText(const unsigned char* data, std::size_t size) const {
  if (format_ == FileFormat::Jet3) return IconvText(handle_->text, data, size);
  return DecodeJet4(data, size);
}

std::vector<std::string> MdbFile::Tables() const {
  std::vector<std::string> out;
  for (const auto& t : tables_) out.push_back(t.name);
  return out;
}

const MdbFile::Entry* MdbFile::Find(const std::string& table) const {
  for (const auto& t : tables_)
    if (text::EqualsNoCase(t.name, table)) return &t;
  return nullptr;
}

struct MdbTableReader::State {
  MdbHandle* mdb = nullptr;  // a handle of its own: libmdb keeps the current page in the handle
  MdbCatalogEntry entry{};
  MdbTableDef* table = nullptr;
  std::vector<MdbField> fields;
  std::size_t pageSize = 0;
  bool ended = false;  // libmdb starts the table again when asked past its end
  std::int64_t rowsRead = 0;
  std::string name;
  // How each column's values are stored.
  struct Plan {
    int type = 0;             // the column's type, or its result type when it is calculated
    bool calculated = false;  // the value wrapped with a header
    const MdbFile::ComplexInfo* complex = nullptr;
  };
  std::vector<Plan> plans;
  std::map<std::size_t, std::map<std::int64_t, std::string>> complexText;  // per complex column, per key
  ~State() {
    if (table) mdb_free_tabledef(table);
    if (mdb) mdb_close(mdb);
  }
};

std::vector<unsigned char> MdbFile::Page(std::uint32_t number) const {
  if (number == 0 || number >= pages_) Corrupt(path_, "页号超出文件范围,文件已损坏");
  std::vector<unsigned char> page(pageSize_);
  const auto at = static_cast<off_t>(number) * static_cast<off_t>(pageSize_);
  for (std::size_t got = 0; got < pageSize_;) {
    const ssize_t n = ::pread(handle_->fd, page.data() + got, pageSize_ - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Corrupt(path_, "文件无法读取");
    got += static_cast<std::size_t>(n);
  }
  // An encoded database: every page after the header is RC4-encrypted with the file's key and its number.
  if (dbKey_ != 0) Rc4(dbKey_ ^ number, page.data(), page.size());
  return page;
}

std::vector<unsigned char> MdbFile::RowAt(std::uint32_t pageRow) const {
  auto page = Page(pageRow >> 8);
  const unsigned row = pageRow & 0xff;
  const std::size_t rco = rowCountOffset_;
  const unsigned rows = page[rco] | page[rco + 1] << 8;
  if (row >= rows || rco + 2 + 2 * (row + 1) > pageSize_) Corrupt(path_, "行指针已损坏");
  const std::size_t start = (page[rco + 2 + 2 * row] | page[rco + 3 + 2 * row] << 8) & kOffsetMask;
  const std::size_t end =
      row == 0 ? pageSize_
               : static_cast<std::size_t>((page[rco + 2 * row] | page[rco + 1 + 2 * row] << 8) & kOffsetMask);
  if (start >= end || end > pageSize_) Corrupt(path_, "行指针已损坏");
  return {page.begin() + static_cast<std::ptrdiff_t>(start), page.begin() + static_cast<std::ptrdiff_t>(end)};
}

// libmdb follows a table's definition pages and usage map without checking them against the file (and
// leaves the program on some bad maps); everything it will follow is checked here first.
std::vector<unsigned char> MdbFile::CheckTable(std::uint32_t defPage) const {
  const std::string bad = "表定义已损坏";
  auto def = Page(defPage);
  if (def[0] != 0x02) Corrupt(path_, bad);
  std::vector<unsigned char> definition = def;
  for (std::uint32_t next = Le32(def.data() + 4), hops = 0; next != 0; ++hops) {
    if (hops > 1000) Corrupt(path_, bad);
    auto more = Page(next);
    if (more[0] != 0x02) Corrupt(path_, bad);
    definition.insert(definition.end(), more.begin() + 8, more.end());
    next = Le32(more.data() + 4);
  }
  RowAt(Le32(def.data() + freeMapOffset_));
  auto map = RowAt(Le32(def.data() + usageMapOffset_));
  auto checkBits = [&](const unsigned char* bits, std::size_t bytes, std::uint64_t first) {
    for (std::size_t i = 0; i < bytes * 8; ++i)
      if ((bits[i / 8] >> (i % 8) & 1) && first + i >= pages_) Corrupt(path_, bad);
  };
  if (map[0] == 0) {
    if (map.size() < 5) Corrupt(path_, bad);
    checkBits(map.data() + 5, map.size() - 5, Le32(map.data() + 1));
  } else if (map[0] == 1) {
    const std::size_t perPage = (pageSize_ - 4) * 8;
    for (std::size_t k = 0; 1 + 4 * k + 4 <= map.size(); ++k) {
      std::uint32_t bitmapPage = Le32(map.data() + 1 + 4 * k);
      if (bitmapPage == 0) continue;
      auto bitmap = Page(bitmapPage);
      checkBits(bitmap.data() + 4, pageSize_ - 4, k * perPage);
    }
  } else {
    Corrupt(path_, bad);
  }
  return definition;
}

std::unique_ptr<MdbTableReader> MdbFile::ReadAt(std::uint32_t defPage, const std::string& table) const {
  const auto definition = CheckTable(defPage);
  auto state = std::make_unique<MdbTableReader::State>();
  state->mdb = mdb_clone_handle(handle_->mdb);
  if (!state->mdb) Corrupt(path_, "无法读取");
  UseCodePage(state->mdb, iconvName_);
  state->entry.mdb = state->mdb;
  std::snprintf(state->entry.object_name, sizeof state->entry.object_name, "%s", table.c_str());
  state->entry.object_type = MDB_TABLE;
  state->entry.table_pg = defPage;
  state->name = table;
  state->table = mdb_read_table(&state->entry);
  if (!state->table || !mdb_read_columns(state->table) || state->table->num_cols > MDB_MAX_COLS)
    Corrupt(path_, "表“" + table + "”的定义已损坏");
  state->fields.resize(state->table->num_cols);
  state->pageSize = pageSize_;

  // What libmdb does not tell: which columns are calculated (their values wrapped, their type a
  // property), and where complex columns keep their values.
  std::map<int, jet::ColumnDescriptor> descriptors;
  if (format_ != FileFormat::Jet3)
    for (const auto& d : jet::ReadColumnDescriptors(definition)) descriptors[d.number] = d;
  std::optional<std::map<std::string, jet::PropertyValues>> properties;
  std::vector<ColumnInfo> columns;
  for (unsigned i = 0; i < state->table->num_cols; ++i) {
    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(state->table->columns, i));
    MdbTableReader::State::Plan plan;
    plan.type = col->col_type;
    auto d = descriptors.find(col->col_num);
    // libmdb reads a Decimal's precision and scale the wrong way round.
    if (d != descriptors.end()) {
      col->col_prec = d->second.precision;
      col->col_scale = d->second.scale;
    }
    if (d != descriptors.end() && d->second.calculated()) {
      plan.calculated = true;
      if (!properties) properties = Properties(defPage);
      auto p = properties->find(col->name);
      if (p != properties->end()) {
        auto r = p->second.find("ResultType");
        if (r != p->second.end() && !r->second.empty()) plan.type = r->second[0];
      }
    }
    ColumnInfo c;
    c.name = col->name;
    auto kind = KindOf(plan.type, col);
    if (!kind) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(plan.type));
      throw DbError("Access数据库文件“" + path_ + "”中表“" + table + "”的列“" + c.name +
                    "”的数据类型(" + code + ")无法读取");
    }
    c.kind = *kind;
    if (plan.type == jet::kText)
      c.size = plan.calculated ? 0 : format_ == FileFormat::Jet3 ? col->col_size : col->col_size / 2;
    if (plan.type == jet::kBinary) c.size = col->col_size;
    if (plan.type == jet::kGuid) c.size = 38;
    if (plan.type == jet::kNumeric) {
      c.precision = plan.calculated ? 28 : col->col_prec;
      c.scale = col->col_scale;
      // The engines tell a decimal's shape from the size of its BCD column.
      c.size = sql::DecimalSize({std::clamp(c.precision, 1, 38), std::clamp(c.scale, 0, std::clamp(c.precision, 1, 38))});
    }
    if (plan.type == jet::kComplex) {
      plan.complex = &Complex(defPage, table, c.name);
      c.complex = plan.complex->kind;
    }
    c.nullable = !col->is_long_auto;
    columns.push_back(c);
    state->plans.push_back(plan);
  }
  mdb_rewind_table(state->table);
  auto self = std::shared_ptr<const MdbFile>(shared_from_this());
  auto reader = std::unique_ptr<MdbTableReader>(new MdbTableReader(self, std::move(state)));
  reader->columns_ = std::move(columns);
  return reader;
}

std::string MdbFile::NameOf(std::uint32_t defPage) const {
  for (const auto* list : {&tables_, &systemTables_})
    for (const auto& t : *list)
      if (t.page == defPage) return t.name;
  return "#" + std::to_string(defPage);
}

std::map<std::string, jet::PropertyValues> MdbFile::Properties(std::uint32_t defPage) const {
  auto sys = ReadAt(2, "MSysObjects");
  std::optional<std::size_t> id, props;
  const auto& cols = sys->Columns();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].name == "Id") id = i;
    if (cols[i].name == "LvProp") props = i;
  }
  if (!id || !props) Corrupt(path_, "文件的系统表已损坏");
  while (sys->Advance()) {
    const Variant i = sys->Value(*id);
    const auto* iv = i.get<std::int64_t>();
    if (!iv || (static_cast<std::uint32_t>(*iv) & 0x00FFFFFFu) != defPage) continue;
    const Variant v = sys->Value(*props);
    if (const auto* b = v.get<Bytes>()) return jet::ReadProperties(b->data(), b->size());
  }
  return {};
}

const MdbFile::ComplexInfo& MdbFile::Complex(std::uint32_t tablePage, const std::string& table,
                                             const std::string& column) const {
  const std::string where = "Access数据库文件“" + path_ + "”中表“" + table + "”的列“" + column + "”";
  if (!complex_) {
    std::vector<ComplexInfo> all;
    const Entry* list = nullptr;
    for (const auto& t : systemTables_)
      if (t.name == "MSysComplexColumns") list = &t;
    if (!list) throw DbError(where + "的值无法读取: 文件中没有 MSysComplexColumns");
    auto r = ReadAt(list->page, list->name);
    std::optional<std::size_t> name, conceptual, flat, type;
    for (std::size_t i = 0; i < r->Columns().size(); ++i) {
      const auto& n = r->Columns()[i].name;
      if (n == "ColumnName") name = i;
      if (n == "ConceptualTableID") conceptual = i;
      if (n == "FlatTableID") flat = i;
      if (n == "ComplexTypeObjectID") type = i;
    }
    if (!name || !conceptual || !flat || !type) Corrupt(path_, "MSysComplexColumns 已损坏");
    while (r->Advance()) {
      ComplexInfo info;
      const Variant n = r->Value(*name), c = r->Value(*conceptual), f = r->Value(*flat), t = r->Value(*type);
      if (n.IsNull() || c.IsNull() || f.IsNull() || t.IsNull()) continue;
      info.column = n.AsText();
      info.tablePage = static_cast<std::uint32_t>(c.AsInt()) & 0x00FFFFFFu;
      info.flatPage = static_cast<std::uint32_t>(f.AsInt()) & 0x00FFFFFFu;
      info.typePage = static_cast<std::uint32_t>(t.AsInt()) & 0x00FFFFFFu;
      all.push_back(std::move(info));
    }
    complex_ = std::move(all);
  }
  for (auto& info : *complex_) {
    if (info.tablePage != tablePage || !text::EqualsNoCase(info.column, column)) continue;
    if (info.kind != ComplexColumn::None) return info;
    // The kind follows from the columns of the type table the hidden table copies; the hidden table adds
    // the parent's key and a number of its own.
    auto types = ReadAt(info.typePage, NameOf(info.typePage));
    info.flatName = NameOf(info.flatPage);
    auto flat = ReadAt(info.flatPage, info.flatName);
    const auto& tc = types->Columns();
    const auto& fc = flat->Columns();
    auto flatIndex = [&](const std::string& n) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < fc.size(); ++i)
        if (fc[i].name == n) return i;
      return std::nullopt;
    };
    auto typed = [&](FieldKind k) -> std::optional<std::size_t> {
      for (const auto& c : tc)
        if (c.kind == k) return flatIndex(c.name);
      return std::nullopt;
    };
    ComplexColumn kind = ComplexColumn::None;
    std::optional<std::size_t> value, type, data;
    if (flatIndex("FileName") && flatIndex("FileType") && flatIndex("FileData")) {
      kind = ComplexColumn::Attachment;
      value = flatIndex("FileName");
      type = flatIndex("FileType");
      data = flatIndex("FileData");
    } else if (tc.size() == 1 && tc[0].kind != FieldKind::Memo && tc[0].kind != FieldKind::Blob) {
      kind = ComplexColumn::MultiValue;
      value = flatIndex(tc[0].name);
    } else if (typed(FieldKind::Memo) && typed(FieldKind::DateTime)) {
      kind = ComplexColumn::VersionHistory;
      value = typed(FieldKind::Memo);
      type = typed(FieldKind::DateTime);
    }
    std::optional<std::size_t> key, order;
    for (std::size_t i = 0; i < fc.size(); ++i) {
      bool copied = false;
      for (const auto& c : tc) copied = copied || c.name == fc[i].name;
      if (copied) continue;
      if (fc[i].kind == FieldKind::AutoInc) order = i;
      if (fc[i].kind == FieldKind::Integer) key = i;
    }
    if (kind == ComplexColumn::None || !value || !key || !order)
      throw DbError(where + "是本程序不能读取的复杂列(值表“" + info.flatName + "”)");
    info.value = *value;
    info.type = type.value_or(0);
    info.data = data.value_or(0);
    info.key = *key;
    info.order = *order;
    info.kind = kind;
    return info;
  }
  throw DbError(where + "的值无法读取: MSysComplexColumns 中没有它");
}

std::optional<std::vector<ColumnInfo>> MdbFile::Columns(const std::string& table) const {
  const Entry* e = Find(table);
  if (!e) return std::nullopt;
  return ReadAt(e->page, e->name)->Columns();
}

std::unique_ptr<MdbTableReader> MdbFile::Read(const std::string& table) const {
  const Entry* e = Find(table);
  if (!e) return nullptr;
  return ReadAt(e->page, e->name);
}

// The user tables from MSysObjects, read like any table (libmdb's own catalog reader also parses every
// object's properties, which a damaged file can make it loop over).
void MdbFile::ReadCatalog() {
  auto sys = ReadAt(2, "MSysObjects");
  std::optional<std::size_t> id, name, type, flags, props;
  const auto& cols = sys->Columns();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].name == "LvProp") props = i;
    if (cols[i].name == "Id") id = i;
    if (cols[i].name == "Name") name = i;
    if (cols[i].name == "Type") type = i;
    if (cols[i].name == "Flags") flags = i;
  }
  if (!id || !name || !type || !flags) Corrupt(path_, "文件的系统表已损坏");
  while (sys->Advance()) {
    Variant t = sys->Value(*type), f = sys->Value(*flags), i = sys->Value(*id), n = sys->Value(*name);
    const auto* tv = t.get<std::int64_t>();
    const auto* iv = i.get<std::int64_t>();
    const auto* fv = f.get<std::int64_t>();
    const auto* nv = n.get<std::string>();
    if (tv && iv && nv && (*tv & 0x7F) == MDB_QUERY && !nv->empty() && (*nv)[0] != '~') queries_.push_back({*nv, *iv, fv ? *fv : 0});
    if (!tv || !iv || !nv || (*tv & 0x7F) != MDB_TABLE) continue;
    const auto bits = static_cast<std::uint32_t>(fv ? *fv : 0);
    const auto page = static_cast<std::uint32_t>(*iv) & 0x00FFFFFFu;
    const bool system = (bits & 0x80000002u) != 0;
    if (system && *nv == "MSysRelationships") relationshipsPage_ = page;
    if (system && *nv == "MSysQueries") queriesPage_ = page;
    Entry e{*nv, page, {}};
    if (props && !system) {
      Variant p = sys->Value(*props);
      if (const auto* b = p.get<Bytes>()) e.props = *b;
    }
    // System and hidden system tables (the values of complex columns among them) are no user tables.
    (system ? systemTables_ : tables_).push_back(std::move(e));
  }
  std::stable_sort(tables_.begin(), tables_.end(), [](const Entry& a, const Entry& b) {
    return text::AsciiLower(a.name) < text::AsciiLower(b.name);
  });
}

std::optional<TableDesign> MdbFile::Design(const std::string& table) const {
  const Entry* e = Find(table);
  if (!e) return std::nullopt;
  auto reader = ReadAt(e->page, e->name);
  TableDesign d;
  d.columns = reader->Columns();
  MdbTableDef* def = reader->state_->table;
  // Required and DefaultValue are column properties, kept with the table's entry in MSysObjects.
  if (!e->props.empty()) {
    std::vector<std::uint8_t> kkd = e->props;
    GPtrArray* all = mdb_kkd_to_props(reader->state_->mdb, kkd.data(), kkd.size());
    for (guint i = 0; all && i < all->len; ++i) {
      auto* p = static_cast<MdbProperties*>(g_ptr_array_index(all, i));
      if (!p->name || !p->hash) continue;
      auto* required = static_cast<const char*>(g_hash_table_lookup(p->hash, "Required"));
      auto* defaultValue = static_cast<const char*>(g_hash_table_lookup(p->hash, "DefaultValue"));
      for (ColumnInfo& c : d.columns) {
        if (c.name != p->name) continue;
        if (required && required[0] == 'y') c.nullable = false;
        if (defaultValue) c.defaultText = text::Trim(defaultValue);
      }
    }
    if (all) {
      for (guint i = 0; i < all->len; ++i) mdb_free_props(static_cast<MdbProperties*>(g_ptr_array_index(all, i)));
      g_ptr_array_free(all, TRUE);
    }
  }
  // libmdb fills the table's own list (freed with the table); what it returns is not that list.
  mdb_read_indices(def);
  GPtrArray* indexes = def->indices;
  for (guint i = 0; indexes && i < indexes->len; ++i) {
    auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(indexes, i));
    if (idx->index_type == 2) continue;  // the index Jet keeps for a relationship
    IndexDesign ix;
    ix.name = idx->name;
    ix.primary = idx->index_type == 1;
    ix.unique = ix.primary || (idx->flags & MDB_IDX_UNIQUE) != 0;
    for (unsigned k = 0; k < idx->num_keys && k < MDB_MAX_IDX_COLS; ++k) {
      int col = idx->key_col_num[k] - 1;
      if (col < 0 || static_cast<unsigned>(col) >= def->num_cols) Corrupt(path_, "表“" + e->name + "”的索引已损坏");
      ix.columns.push_back(static_cast<MdbColumn*>(g_ptr_array_index(def->columns, col))->name);
      ix.descending.push_back(idx->key_col_order[k] == MDB_DESC);
    }
    d.indexes.push_back(std::move(ix));
  }
  d.foreignKeys = RelationshipsOf(e->name);
  return d;
}

// MSysRelationships holds one row per column of each relationship; szObject is the referencing table.
std::vector<ForeignKeyDesign> MdbFile::RelationshipsOf(const std::string& table) const {
  std::vector<ForeignKeyDesign> out;
  if (relationshipsPage_ == 0) return out;
  auto rel = ReadAt(relationshipsPage_, "MSysRelationships");
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < rel->Columns().size(); ++i) at[rel->Columns()[i].name] = i;
  for (const char* need : {"szRelationship", "szObject", "szColumn", "szReferencedObject", "szReferencedColumn", "grbit",
                           "icolumn"}) {
    if (!at.count(need)) Corrupt(path_, "文件的系统表 MSysRelationships 已损坏");
  }
  std::vector<std::pair<std::int64_t, ForeignKeyDesign>> cols;  // column number, one column's part
  while (rel->Advance()) {
    if (rel->Value(at["szObject"]).AsText() != table) continue;
    const std::int64_t grbit = rel->Value(at["grbit"]).AsInt();
    if (grbit & 0x2) continue;  // not enforced: no constraint to carry
    ForeignKeyDesign f;
    f.name = rel->Value(at["szRelationship"]).AsText();
    f.columns = {rel->Value(at["szColumn"]).AsText()};
    f.refTable = rel->Value(at["szReferencedObject"]).AsText();
    f.refColumns = {rel->Value(at["szReferencedColumn"]).AsText()};
    f.cascadeUpdate = (grbit & 0x100) != 0;
    f.cascadeDelete = (grbit & 0x1000) != 0;
    cols.emplace_back(rel->Value(at["icolumn"]).AsInt(), std::move(f));
  }
  std::stable_sort(cols.begin(), cols.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& numbered : cols) {
    ForeignKeyDesign& part = numbered.second;
    auto same = std::find_if(out.begin(), out.end(), [&](const ForeignKeyDesign& f) { return f.name == part.name; });
    if (same == out.end()) {
      out.push_back(std::move(part));
    } else {
      same->columns.push_back(part.columns[0]);
      same->refColumns.push_back(part.refColumns[0]);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

MdbTableReader::MdbTableReader(std::shared_ptr<const MdbFile> file, std::unique_ptr<State> state)
    : file_(std::move(file)), state_(std::move(state)) {}

MdbTableReader::~MdbTableReader() = default;

std::int64_t MdbTableReader::RowCount() const { return state_->table->num_rows; }

void MdbTableReader::Rewind() {
  mdb_rewind_table(state_->table);
  state_->ended = false;
  state_->rowsRead = 0;
}

void MdbTableReader::Damaged(const std::string& why) const {
  throw DbError("Access数据库文件“" + file_->path_ + "”中的表“" + state_->name + "”已损坏: " + why);
}

namespace {

std::string GuidText(const unsigned char* p) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Le32(p),
                static_cast<unsigned>(p[4] | p[5] << 8), static_cast<unsigned>(p[6] | p[7] << 8), p[8], p[9],
                p[10], p[11], p[12], p[13], p[14], p[15]);
  return buf;
}

}  // namespace

bool MdbTableReader::Advance() {
  State& s = *state_;
  MdbHandle* mdb = s.mdb;
  if (s.ended) return false;
  if (!mdb_fetch_row(s.table)) {
    s.ended = true;
    // libmdb passes over a row it cannot read as if it were deleted; the table's own count of its rows
    // shows what was passed over.
    if (s.rowsRead < static_cast<std::int64_t>(s.table->num_rows)) {
      Damaged("只读到 " + std::to_string(s.rowsRead) + " 行, 表中应有 " + std::to_string(s.table->num_rows) +
              " 行");
    }
    return false;
  }
  // The row just fetched is on the handle's page; split it into fields ourselves so that NULL stays
  // apart from empty text and values keep every digit.
  int start = 0;
  std::size_t len = 0;
  if (mdb_find_row(mdb, static_cast<int>(s.table->cur_row) - 1, &start, &len) != 0) Damaged("数据页无法读取");
  start &= kOffsetMask;
  if (mdb_crack_row(s.table, start, len, s.fields.data()) < 0) Damaged("数据行无法读取");
  ++s.rowsRead;
  return true;
}

namespace {

// A Decimal column's value, exact; nullopt when the digits do not fit the 38 a decimal holds.
std::optional<Decimal> DecimalValue(const jet::StoredDecimal& d, int precision) {
  if (d.magnitude >> 127 != 0) return std::nullopt;
  Decimal out;
  out.unscaled = d.negative ? -static_cast<Int128>(d.magnitude) : static_cast<Int128>(d.magnitude);
  out.scale = d.scale;
  out.precision = std::clamp(precision, std::max(d.scale, 1), 38);
  return out;
}

}  // namespace

std::string MdbTableReader::LongValue(const unsigned char* p, std::size_t n) const {
  if (n == 0) return {};  // an empty memo or OLE object
  if (n < 12) Damaged("长文本或OLE数据无法读取");
  const std::uint32_t lenFlags = Le32(p);
  const std::size_t total = lenFlags & 0x3fffffff;
  std::string data;
  if (lenFlags & 0x80000000u) {  // kept in the row itself
    data.assign(reinterpret_cast<const char*>(p + 12), std::min(total, n - 12));
    return data;
  }
  // On long-value pages: one row (0x40000000) or a chain whose rows start with the next row's page and
  // row number.
  const bool single = (lenFlags & 0x40000000u) != 0;
  std::uint32_t pgRow = Le32(p + 4);
  data.reserve(std::min<std::size_t>(total, 64u << 20));
  for (int hops = 0; pgRow != 0 && data.size() < total; ++hops) {
    if (hops > 1 << 20) Damaged("长文本或OLE数据无法读取");
    void* buf = nullptr;
    int off = 0;
    std::size_t plen = 0;
    if (mdb_find_pg_row(state_->mdb, static_cast<int>(pgRow), &buf, &off, &plen) != 0)
      Damaged("长文本或OLE数据无法读取");
    off &= kOffsetMask;
    if (!buf || static_cast<std::size_t>(off) + plen > state_->pageSize) Damaged("长文本或OLE数据无法读取");
    const auto* q = static_cast<const unsigned char*>(buf) + off;
    if (single) {
      data.append(reinterpret_cast<const char*>(q), std::min(plen, total));
      break;
    }
    if (plen < 4) Damaged("长文本或OLE数据无法读取");
    pgRow = Le32(q);
    data.append(reinterpret_cast<const char*>(q + 4), plen - 4);
  }
  if (data.size() > total) data.resize(total);
  return data;
}

Variant MdbTableReader::Value(std::size_t column) const {
  State& s = *state_;
  MdbHandle* mdb = s.mdb;
  const unsigned i = static_cast<unsigned>(column);
  auto* col = static_cast<MdbColumn*>(g_ptr_array_index(s.table->columns, i));
  const State::Plan& plan = s.plans.at(column);
  const MdbField& f = s.fields[i];
  if (plan.complex) return ComplexText(column);
  // Kept in the null mask: set means Yes. A calculated Yes/No keeps its value in the row.
  if (col->col_type == MDB_BOOL && !plan.calculated) return Variant(!f.is_null);
  if (f.is_null) return Variant();
  if (f.start < 0 || f.siz < 0 ||
      static_cast<std::size_t>(f.start) + static_cast<std::size_t>(f.siz) > s.pageSize)
    Damaged("数据行无法读取");
  const unsigned char* p = mdb->pg_buf + f.start;
  auto n = static_cast<std::size_t>(f.siz);
  const std::string name = col->name;
  std::string longValue;
  if (plan.type == jet::kMemo || plan.type == jet::kOle) {
    longValue = LongValue(p, n);
    p = reinterpret_cast<const unsigned char*>(longValue.data());
    n = longValue.size();
  }
  std::vector<unsigned char> result;
  if (plan.calculated) {
    auto r = jet::UnwrapCalculated(p, n);
    if (!r) Damaged("列“" + name + "”的计算结果无法读取");
    result = std::move(*r);
    p = result.data();
    n = result.size();
  }
  auto need = [&](std::size_t bytes) {
    if (n < bytes) Damaged("列“" + name + "”的值无法读取");
  };
  switch (plan.type) {
    case jet::kBoolean:
      need(1);
      return Variant(p[0] != 0);
    case jet::kByte:
      need(1);
      return Variant(static_cast<std::int64_t>(p[0]));
    case jet::kInteger:
      need(2);
      return Variant(static_cast<std::int64_t>(static_cast<std::int16_t>(p[0] | p[1] << 8)));
    case jet::kLong:
      need(4);
      return Variant(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(p))));
    case jet::kBigInt:
      need(8);
      return Variant(*jet::ReadBigInt(p, n));
    case jet::kMoney: {
      need(8);
      return Variant(Currency{*jet::ReadBigInt(p, n)});
    }
    case jet::kFloat: {
      need(4);
      float v;
      std::memcpy(&v, p, 4);
      if (!std::isfinite(v)) Damaged("列“" + name + "”的数值无效");
      return Variant(static_cast<double>(v));
    }
    case jet::kDouble:
    case jet::kDateTime: {
      need(8);
      double v;
      std::memcpy(&v, p, 8);
      if (!std::isfinite(v)) Damaged("列“" + name + "”的数值无效");
      // Access keeps dates from the year 100 to 9999; anything else is no date it wrote.
      if (plan.type == jet::kDateTime && !(v >= -657434.0 && v < 2958466.0))
        Damaged("列“" + name + "”的日期超出 100 到 9999 年");
      return plan.type == jet::kDateTime ? Variant(DateTime{v}) : Variant(v);
    }
    case jet::kExtendedDateTime: {
      auto x = jet::ReadExtendedDateTime(p, n);
      if (!x) Damaged("列“" + name + "”的日期无法读取");
      auto when = jet::ToDateTime(*x);
      if (!when) {
        // The data-access layer's dates run from the year 100 to 9999.
        int y, mo, d;
        CivilFromDays(DaysFromCivil(1, 1, 1) + x->days, y, mo, d);
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", y, mo, d);
        throw DbError("Access数据库文件“" + file_->path_ + "”中表“" + s.name + "”的列“" + name + "”的日期 " +
                      day + " 超出 100 到 9999 年的范围,无法读取");
      }
      return Variant(*when);
    }
    case jet::kNumeric: {
      auto d = plan.calculated ? jet::ReadCalculatedDecimal(p, n) : jet::ReadDecimal(p, n, col->col_scale);
      std::optional<Decimal> value;
      if (d && d->scale <= 28) value = DecimalValue(*d, plan.calculated ? 28 : col->col_prec);
      if (!value) Damaged("列“" + name + "”的数值无法读取");
      return Variant(*value);
    }
    case jet::kGuid:
      need(16);
      return Variant(GuidText(p));
    case jet::kText:
    case jet::kMemo:
      return Variant(file_->DecodeText(p, n));
    case jet::kBinary:
    case jet::kOle:
      return Variant(Bytes(p, p + n));
    default:
      Damaged("列“" + name + "”的类型无法读取");
  }
}

std::optional<std::int64_t> MdbTableReader::ComplexKey(std::size_t column) const {
  const State& s = *state_;
  const MdbField& f = s.fields.at(column);
  if (f.is_null) return std::nullopt;
  if (f.start < 0 || f.siz < 4 || static_cast<std::size_t>(f.start) + 4 > s.pageSize) Damaged("数据行无法读取");
  return static_cast<std::int32_t>(Le32(s.mdb->pg_buf + f.start));
}

template <class T, class Fn>
std::map<std::int64_t, std::vector<T>> MdbFile::ComplexRows(const ComplexInfo& info, Fn fn) const {
  std::map<std::int64_t, std::vector<std::pair<std::int64_t, T>>> numbered;
  auto flat = ReadAt(info.flatPage, info.flatName);
  while (flat->Advance()) {
    const Variant key = flat->Value(info.key), order = flat->Value(info.order);
    if (key.IsNull()) continue;
    numbered[key.AsInt()].emplace_back(order.IsNull() ? 0 : order.AsInt(), fn(*flat));
  }
  std::map<std::int64_t, std::vector<T>> out;
  for (auto& [key, rows] : numbered) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto& list = out[key];
    for (auto& r : rows) list.push_back(std::move(r.second));
  }
  return out;
}

namespace {

// Version-history texts, oldest first (the date each was written, then their order).
std::vector<Variant> ByDate(std::vector<std::pair<double, Variant>> versions) {
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Variant> out;
  for (auto& v : versions) out.push_back(std::move(v.second));
  return out;
}

}  // namespace

Variant MdbTableReader::ComplexText(std::size_t column) const {
  State& s = *state_;
  const MdbFile::ComplexInfo& info = *s.plans.at(column).complex;
  auto cached = s.complexText.find(column);
  if (cached == s.complexText.end()) {
    std::map<std::int64_t, std::string> texts;
    if (info.kind == ComplexColumn::VersionHistory) {
      auto rows = file_->ComplexRows<std::pair<double, Variant>>(info, [&](const MdbTableReader& r) {
        const Variant when = r.Value(info.type);
        return std::make_pair(when.IsNull() ? 0.0 : when.AsDateTime().serial, r.Value(info.value));
      });
      for (auto& [key, versions] : rows) {
        auto ordered = ByDate(std::move(versions));
        if (!ordered.empty() && !ordered.back().IsNull()) texts[key] = ordered.back().AsText();
      }
    } else {
      // Attachments by their file names, multi-value columns by their values.
      auto rows = file_->ComplexRows<Variant>(info, [&](const MdbTableReader& r) { return r.Value(info.value); });
      for (auto& [key, values] : rows) {
        std::string joined;
        for (const auto& v : values) {
          if (v.IsNull()) continue;
          joined += (joined.empty() ? "" : "; ") + v.AsText();
        }
        texts[key] = joined;
      }
    }
    cached = s.complexText.emplace(column, std::move(texts)).first;
  }
  const auto key = ComplexKey(column);
  if (!key) return Variant();
  auto it = cached->second.find(*key);
  if (it != cached->second.end()) return Variant(it->second);
  // No values for the row: no files or values, and no text yet.
  return info.kind == ComplexColumn::VersionHistory ? Variant() : Variant(std::string());
}

std::vector<ComplexRow> MdbFile::ComplexValues(const std::string& table, const std::string& column) const {
  auto reader = Read(table);
  if (!reader) throw DbError("找不到表“" + table + "”");
  const auto& cols = reader->Columns();
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (text::EqualsNoCase(cols[i].name, column)) index = i;
  if (!index) throw DbError("表“" + table + "”中找不到列“" + column + "”");
  const auto* info = reader->state_->plans[*index].complex;
  if (!info) throw DbError("表“" + table + "”的列“" + column + "”不是附件或多值列");

  std::map<std::int64_t, std::vector<Attachment>> files;
  std::map<std::int64_t, std::vector<Variant>> values;
  if (info->kind == ComplexColumn::Attachment) {
    files = ComplexRows<Attachment>(*info, [&](const MdbTableReader& r) {
      Attachment a;
      const Variant name = r.Value(info->value), type = r.Value(info->type), data = r.Value(info->data);
      a.name = name.IsNull() ? "" : name.AsText();
      a.type = type.IsNull() ? "" : type.AsText();
      if (const auto* b = data.get<Bytes>()) {
        auto decoded = jet::ReadAttachmentData(b->data(), b->size());
        if (!decoded) r.Damaged("附件“" + a.name + "”的数据无法读取");
        a.data = std::move(*decoded);
      }
      return a;
    });
  } else if (info->kind == ComplexColumn::MultiValue) {
    values = ComplexRows<Variant>(*info, [&](const MdbTableReader& r) { return r.Value(info->value); });
  } else {
    auto rows = ComplexRows<std::pair<double, Variant>>(*info, [&](const MdbTableReader& r) {
      const Variant when = r.Value(info->type);
      return std::make_pair(when.IsNull() ? 0.0 : when.AsDateTime().serial, r.Value(info->value));
    });
    for (auto& [key, versions] : rows) values[key] = ByDate(std::move(versions));
  }

  // The primary key's columns, which find the row again in a query.
  std::vector<std::size_t> keyColumns;
  if (format_ != FileFormat::Jet3) {
    for (int number : jet::ReadPrimaryKey(CheckTable(Find(table)->page))) {
      for (std::size_t i = 0; i < cols.size(); ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(reader->state_->table->columns, i));
        if (col->col_num == number) keyColumns.push_back(i);
      }
    }
  }

  std::vector<ComplexRow> out;
  for (std::int64_t row = 0; reader->Advance(); ++row) {
    ComplexRow r;
    r.row = row;
    for (std::size_t k : keyColumns) r.key.emplace_back(cols[k].name, reader->Value(k));
    if (auto key = reader->ComplexKey(*index)) {
      if (auto f = files.find(*key); f != files.end()) r.files = f->second;
      if (auto v = values.find(*key); v != values.end()) r.values = v->second;
    }
    out.push_back(std::move(r));
  }
  return out;
}

bool MdbTableReader::Next(std::vector<Variant>& row) {
  if (!Advance()) return false;
  row.resize(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) row[i] = Value(i);
  return true;
}

}  // namespace vt::db::engines
