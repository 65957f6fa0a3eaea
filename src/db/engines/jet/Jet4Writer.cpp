#include "db/engines/jet/Jet4Writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "db/engines/jet/Rc4.h"
#include "text/Encoding.h"

namespace vt::db::engines::jet {

namespace {

constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kDataHeader = 14;          // page type … row count; row offsets follow
constexpr std::size_t kMaxRowSize = 4060;        // the largest row Jet 4 keeps on a data page
constexpr std::size_t kMaxRowsPerPage = 255;     // a row number is one byte
constexpr std::size_t kMaxInlineLongValue = 64;  // longer memo and OLE values go to long-value pages
constexpr std::size_t kMaxSingleLongValue = kPageSize - kDataHeader - 2;
constexpr std::size_t kChainChunk = kMaxSingleLongValue - 4;  // a chained piece starts with the next piece
constexpr std::uint32_t kStructureTag = 1625;     // heads the definition, each column and logical index
constexpr std::uint32_t kIndexColumnsTag = 1923;  // heads each real index
constexpr std::uint16_t kGeneralSortOrder = 0x0409;
constexpr std::uint16_t kCodePage = 936;
constexpr std::size_t kMapBytes = 64;                    // bitmap bytes of a usage map kept in its row
constexpr std::size_t kMapRowSize = 1 + 4 + kMapBytes;   // type, first page, bitmap
constexpr std::size_t kPagesPerMapPage = (kPageSize - 4) * 8;
constexpr std::size_t kMapPagePointers = (kMapRowSize - 1) / 4;
constexpr std::size_t kIndexMaskStart = 0x1B;
constexpr std::size_t kIndexEntriesStart = 0x1E0;

// Catalog object ids: the three containers, the database object, and the parent of the containers.
constexpr std::int32_t kRootId = 0x0F000000;
constexpr std::int32_t kTablesId = 0x0F000001;
constexpr std::int32_t kDatabasesId = 0x0F000002;
constexpr std::int32_t kRelationshipsId = 0x0F000003;
constexpr std::int32_t kMSysDbId = 0x10000000;
constexpr std::int32_t kSystemObjectFlag = static_cast<std::int32_t>(0x80000000u);

// Column flags.
constexpr std::uint8_t kFixedFlag = 0x01;
constexpr std::uint8_t kUpdatableFlag = 0x02;
constexpr std::uint8_t kAutoLongFlag = 0x04;
constexpr std::uint8_t kHiddenFlag = 0x10;  // the catalog's own columns
constexpr std::uint8_t kSidFlag = 0x20;     // a column holding security ids
constexpr std::uint8_t kCompressedExtFlag = 0x01;

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put32Be(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
std::uint32_t Get16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
void Append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// UTF-8 to UTF-16 code units (into out); a byte that starts no valid sequence becomes U+FFFD.
void Utf16(std::string_view s, std::u16string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      if (i + n > s.size()) {
        n = 1;
      } else {
        cp = b & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) {
          const auto c = static_cast<unsigned char>(s[i + k]);
          if ((c & 0xC0) != 0x80) {
            cp = 0xFFFD;
            n = 1;
            break;
          }
          cp = cp << 6 | (c & 0x3F);
        }
      }
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

std::u16string Utf16(std::string_view s) {
  std::u16string out;
  Utf16(s, out);
  return out;
}

// Jet 4 text (into out): UTF-16LE, or in "compressed" form (FF FE, then one byte per character) when every
// character is below 256; a value that is not all such characters is kept uncompressed.
void TextBytes(const std::u16string& text, bool compress, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text.empty()) return;
  if (compress && std::all_of(text.begin(), text.end(), [](char16_t c) { return c > 0 && c < 256; })) {
    out.reserve(text.size() + 2);
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (char16_t c : text) out.push_back(static_cast<std::uint8_t>(c));
    return;
  }
  out.resize(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) Put16(out.data() + 2 * i, text[i]);
}

std::size_t FixedLength(ColumnType t) {
  switch (t) {
    case ColumnType::kBoolean:
      return 0;  // kept in the null mask
    case ColumnType::kByte:
      return 1;
    case ColumnType::kInteger:
      return 2;
    case ColumnType::kLong:
    case ColumnType::kFloat:
      return 4;
    case ColumnType::kMoney:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      return 8;
    case ColumnType::kGuid:
      return 16;
    case ColumnType::kNumeric:
      return 17;
    default:
      return 0;
  }
}

bool IsVariable(ColumnType t) {
  return t == ColumnType::kText || t == ColumnType::kBinary || t == ColumnType::kMemo || t == ColumnType::kOle;
}
bool IsLongValue(ColumnType t) { return t == ColumnType::kMemo || t == ColumnType::kOle; }

struct Column {
  ColumnDef def;
  std::uint16_t number = 0;
  std::uint16_t varIndex = 0;
  std::uint16_t fixedOffset = 0;
  std::uint16_t length = 0;
  std::uint8_t flags = 0;
  std::uint8_t extFlags = 0;
};

// A real index: the B-tree of one ordering of the rows.
struct Index {
  std::string name;
  std::vector<std::uint16_t> columns;  // column numbers
  std::vector<bool> descending;
  std::uint8_t flags = 0;
  bool primary = false;
  std::uint32_t root = 0;
  std::vector<std::uint32_t> pages;
  std::uint32_t map = 0;  // page << 8 | row of its usage map
  // The entries read from the rows written: their key bytes one after the other, where each ends, the row
  // it points to, and whether a key column is NULL.
  std::string keyBytes;
  struct Entry {
    std::uint32_t end;
    std::uint32_t row;
    bool null;
  };
  std::vector<Entry> entries;
  std::string failure;  // why the index cannot be written; empty while it can
};

// A logical index: what the table's design names, kept by a real index.
struct Logical {
  std::string name;
  std::size_t real = 0;
  std::uint8_t type = 0;  // 1: primary key, 2: one end of a relationship
  std::uint8_t end = 0;  // of a relationship: 1 on the referenced table, 2 on the referring one
  std::uint32_t otherIndex = 0xFFFFFFFFu;
  std::uint32_t otherTable = 0;
  std::uint8_t cascadeUpdate = 0x04, cascadeDelete = 0x04;  // as Jet writes them for an index of no relationship
};

// A page of rows being filled: data rows or long values.
struct RowPage {
  std::uint32_t number = 0;
  std::vector<std::uint8_t> bytes;
  std::size_t rows = 0;
  std::size_t low = kPageSize;  // where the last row placed starts

  std::size_t Free() const { return low - kDataHeader - 2 * rows; }
  bool Fits(std::size_t size) const { return rows < kMaxRowsPerPage && Free() >= size + 2; }
};

struct LongValues {
  std::optional<RowPage> page;
  std::vector<std::uint32_t> pages;
  std::uint32_t usedMap = 0, freeMap = 0;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<Index> indexes;     // real indexes
  std::vector<Logical> logicals;  // those of the design first, then those of relationships
  bool system = false;
  std::uint32_t tdefPage = 0;
  std::vector<std::uint32_t> tdefPages;  // continuation pages
  std::uint32_t rows = 0;
  std::int64_t lastAutoNumber = 0;
  std::uint16_t fixedSize = 0;
  std::uint16_t varColumns = 0;
  std::optional<RowPage> data;
  std::vector<std::uint32_t> dataPages;
  std::vector<std::uint32_t> freePages;  // data pages with room left
  std::vector<LongValues> longValues;    // one per column; used only for memo and OLE columns
  std::uint32_t usedMap = 0, freeMap = 0;
  // The primary keys of the rows so far, while rows are added: one after the other (keyEnds: where each
  // ends) while each is greater than the one before, as keys mostly come; else in a set.
  std::string keys;
  std::vector<std::uint32_t> keyEnds;
  std::unordered_set<std::string> keySet;
  bool ended = false;
};

// An encoded value of one column of a row.
struct Cell {
  bool null = true;
  bool yes = false;  // Yes/No
  std::vector<std::uint8_t> bytes;
};

[[noreturn]] void Bad(const Column& c, const std::string& why) {
  throw ValueError("列“" + c.def.name + "”: " + why);
}

// Jet's General sort order (version 0) keys of the characters that the indexes Access itself wrote show:
// case does not count; 0 where the key is not known here.
std::uint8_t TextKey(char16_t c) {
  static constexpr std::uint8_t kLetters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                                0x5B, 0x00, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                                0x6B, 0x6D, 0x6F, 0x71, 0x00, 0x75, 0x76, 0x00};
  if (c >= u'a' && c <= u'z') return kLetters[c - u'a'];
  if (c >= u'A' && c <= u'Z') return kLetters[c - u'A'];
  if (c == u'1') return 0x38;
  return 0;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional) as the 16 bytes Jet keeps.
bool ParseGuid(const std::string& text, std::uint8_t out[16]) {
  std::string hex;
  std::string t = text;
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    hex += t[i];
  }
  std::uint8_t b[16];
  for (int i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  // The first three groups are little-endian numbers, the last two bytes as written.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) out[i] = b[order[i]];
  return true;
}

// Appends one column's part of an index key: a flag (NULL or not, the order) and the value's bytes ordered
// so that comparing the bytes compares the values; `value` is the column's value as a row keeps it. Returns
// false when the key of this value is not known.
bool AppendKey(const Column& c, bool descending, bool null, bool yes, const std::vector<std::uint8_t>& value,
               const std::u16string& text, std::string& out) {
  if (c.def.type == ColumnType::kBoolean) {  // never NULL: the flag, then true before false
    out.push_back(static_cast<char>(descending ? 0x80 : 0x7F));
    out.push_back(static_cast<char>(yes != descending ? 0x00 : 0xFF));
    return true;
  }
  if (null) {
    out.push_back(static_cast<char>(descending ? 0xFF : 0x00));
    return true;
  }
  out.push_back(static_cast<char>(descending ? 0x80 : 0x7F));
  const std::size_t at = out.size();
  auto bigEndian = [&] { out.append(value.rbegin(), value.rend()); };
  switch (c.def.type) {
    case ColumnType::kByte:
      out.push_back(static_cast<char>(value[0]));
      break;
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kMoney:
      bigEndian();
      out[at] = static_cast<char>(out[at] ^ 0x80);
      break;
    case ColumnType::kFloat:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      bigEndian();
      if (static_cast<unsigned char>(out[at]) & 0x80) {
        for (std::size_t i = at; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
      } else {
        out[at] = static_cast<char>(out[at] ^ 0x80);
      }
      break;
    case ColumnType::kNumeric: {
      // The sign, then the magnitude's 16 bytes most significant first; a negative value's bytes inverted,
      // the sign byte set last. So Jet 4 orders decimals, a descending index too: there the negative values
      // come first (Access 2007's format changed that order, not Jet 4's).
      const bool negative = value[0] & 0x80;
      out.push_back(0);
      for (int w = 0; w < 4; ++w)
        for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>(value[1 + 4 * w + k]));
      if (negative != descending)
        for (std::size_t i = at; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
      out[at] = static_cast<char>(negative ? 0x00 : 0xFF);
      return true;  // the order is in the bytes already
    }
    case ColumnType::kText:
      for (char16_t ch : text) {
        const std::uint8_t k = TextKey(ch);
        if (k == 0) return false;
        out.push_back(static_cast<char>(k));
      }
      out.push_back(0x01);
      if (descending) out.push_back(0x00);
      break;
    default:
      return false;
  }
  if (descending)
    for (std::size_t i = at; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
  if (c.def.type == ColumnType::kText) out.push_back(0x00);
  return true;
}

// Whether the text's key in Jet's General sort order is known here.
bool TextKeyKnown(const std::string& text) {
  const std::u16string u = Utf16(text);
  return std::all_of(u.begin(), u.end(), [](char16_t c) { return TextKey(c) != 0; });
}

}  // namespace

struct Jet4Writer::Impl {
  std::string path;
  int fd = -1;
  double created = 0;
  std::uint32_t nextPage = 0;
  std::vector<Table> tables;  // the system tables first
  Table* current = nullptr;
  bool finished = false;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  std::uint32_t Allocate() { return nextPage++; }

  // Pages wait here and go to the file a run of neighbours at a time (one call for each run, nothing
  // copied): a table's pages are written mostly in rising order, so most runs are long.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> pending;
  static constexpr std::size_t kPendingPages = 256;

  void WritePage(std::uint32_t number, std::vector<std::uint8_t> page) {
    pending.emplace_back(number, std::move(page));
    if (pending.size() >= kPendingPages) FlushPages();
  }

  void WriteAt(const std::uint8_t* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("无法写入文件“" + path + "”: " + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
  }

  void FlushPages() {
    // A page written twice keeps its last bytes: the stable order writes them last.
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<iovec> run;
    for (std::size_t i = 0; i < pending.size();) {
      std::size_t j = i + 1;
      while (j < pending.size() && pending[j].first == pending[j - 1].first + 1) ++j;
      run.clear();
      for (std::size_t k = i; k < j; ++k) run.push_back({pending[k].second.data(), kPageSize});
      const auto offset = static_cast<off_t>(pending[i].first) * static_cast<off_t>(kPageSize);
      const ssize_t n = ::pwritev(fd, run.data(), static_cast<int>(run.size()), offset);
      if (n < 0 && errno != EINTR) throw std::runtime_error("无法写入文件“" + path + "”: " + std::strerror(errno));
      // What a short write left goes page by page.
      const std::size_t done = n < 0 ? 0 : static_cast<std::size_t>(n);
      for (std::size_t k = i; k < j; ++k) {
        const std::size_t start = (k - i) * kPageSize;
        if (done >= start + kPageSize) continue;
        const std::size_t skip = done > start ? done - start : 0;
        WriteAt(pending[k].second.data() + skip, kPageSize - skip, offset + static_cast<off_t>(start + skip));
      }
      i = j;
    }
    // The disk gets the pages while more are made, so that the sync at the end has little left to wait for.
    if (!pending.empty()) {
      const auto first = static_cast<off_t>(pending.front().first) * static_cast<off_t>(kPageSize);
      const auto end = (static_cast<off_t>(pending.back().first) + 1) * static_cast<off_t>(kPageSize);
      ::sync_file_range(fd, first, end - first, SYNC_FILE_RANGE_WRITE);
    }
    pending.clear();
  }

  void ReadPage(std::uint32_t number, std::vector<std::uint8_t>& page) {
    page.resize(kPageSize);
    const auto offset = static_cast<off_t>(number) * static_cast<off_t>(kPageSize);
    std::size_t done = 0;
    while (done < kPageSize) {
      const ssize_t n = ::pread(fd, page.data() + done, kPageSize - done, offset + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("无法读取文件“" + path + "”: " + std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
  }

  // ---- row pages ----

  RowPage NewRowPage(std::uint32_t owner, bool longValues) {
    RowPage p;
    p.number = Allocate();
    p.bytes.assign(kPageSize, 0);
    p.bytes[0] = 0x01;
    p.bytes[1] = 0x01;
    if (longValues)
      std::memcpy(p.bytes.data() + 4, "LVAL", 4);
    else
      Put32(p.bytes.data() + 4, owner);
    return p;
  }

  static std::uint32_t Place(RowPage& p, const std::vector<std::uint8_t>& row) {
    p.low -= row.size();
    std::memcpy(p.bytes.data() + p.low, row.data(), row.size());
    Put16(p.bytes.data() + kDataHeader + 2 * p.rows, static_cast<std::uint32_t>(p.low));
    const auto index = static_cast<std::uint32_t>(p.rows++);
    Put16(p.bytes.data() + 12, static_cast<std::uint32_t>(p.rows));
    return p.number << 8 | index;
  }

  // Writes the page; its bytes go with it.
  void Flush(RowPage& p) {
    Put16(p.bytes.data() + 2, static_cast<std::uint32_t>(p.Free()));
    WritePage(p.number, std::move(p.bytes));
  }

  // Places a row on the table's current data page, starting a new page when it does not fit.
  std::uint32_t PutDataRow(Table& t, const std::vector<std::uint8_t>& row) {
    if (t.data && !t.data->Fits(row.size())) {
      if (t.data->Free() > 0) t.freePages.push_back(t.data->number);
      Flush(*t.data);
      t.data.reset();
    }
    if (!t.data) {
      t.data = NewRowPage(t.tdefPage, false);
      t.dataPages.push_back(t.data->number);
    }
    return Place(*t.data, row);
  }

  std::uint32_t PutLongValueRow(LongValues& lv, const std::vector<std::uint8_t>& row) {
    if (lv.page && !lv.page->Fits(row.size())) {
      Flush(*lv.page);
      lv.page.reset();
    }
    if (!lv.page) {
      lv.page = NewRowPage(0, true);
      lv.pages.push_back(lv.page->number);
    }
    return Place(*lv.page, row);
  }

  // The 12-byte reference a row keeps for a memo or OLE value, with the value inline or on its own pages.
  // Appends the reference to row.
  void LongValue(LongValues& lv, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& row) {
    const std::size_t at = row.size();
    row.resize(at + 12, 0);
    const auto len = static_cast<std::uint32_t>(data.size());
    if (data.size() <= kMaxInlineLongValue) {
      Put32(row.data() + at, len | 0x80000000u);
      row.insert(row.end(), data.begin(), data.end());
      return;
    }
    if (data.size() <= kMaxSingleLongValue) {
      const std::uint32_t where = PutLongValueRow(lv, data);
      Put32(row.data() + at, len | 0x40000000u);
      Put32(row.data() + at + 4, where);
      return;
    }
    // A chain: each piece starts with the row pointer of the next; written from the last piece back.
    const std::size_t pieces = (data.size() + kChainChunk - 1) / kChainChunk;
    std::uint32_t next = 0;
    for (std::size_t k = pieces; k-- > 0;) {
      const std::size_t from = k * kChainChunk;
      const std::size_t n = std::min(kChainChunk, data.size() - from);
      std::vector<std::uint8_t> piece(4);
      Put32(piece.data(), next);
      piece.insert(piece.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                   data.begin() + static_cast<std::ptrdiff_t>(from + n));
      next = PutLongValueRow(lv, piece);
    }
    Put32(row.data() + at, len);
    Put32(row.data() + at + 4, next);
  }

  // ---- tables ----

  Table& Begin(const std::string& name, std::vector<ColumnDef> defs, bool system, std::uint32_t tdefPage) {
    if (finished) throw std::logic_error("Jet4Writer: already finished");
    if (current) throw std::logic_error("Jet4Writer: a table is still open");
    if (name.empty() || Utf16(name).size() > 64) throw std::invalid_argument("表名“" + name + "”为空或超过 64 个字符");
    for (const auto& t : tables)
      if (text::EqualsNoCase(t.name, name)) throw std::invalid_argument("表“" + name + "”重复");
    if (defs.empty() || defs.size() > 255) throw std::invalid_argument("表“" + name + "”的列数必须在 1 到 255 之间");
    Table t;
    t.name = name;
    t.system = system;
    std::uint16_t fixed = 0, var = 0;
    for (std::size_t i = 0; i < defs.size(); ++i) {
      const ColumnDef& d = defs[i];
      if (d.name.empty() || Utf16(d.name).size() > 64)
        throw std::invalid_argument("表“" + name + "”的列名“" + d.name + "”为空或超过 64 个字符");
      for (std::size_t k = 0; k < i; ++k)
        if (text::EqualsNoCase(defs[k].name, d.name))
          throw std::invalid_argument("表“" + name + "”的列“" + d.name + "”重复");
      if (d.type == kComplex || d.type == kBigInt || d.type == kExtendedDateTime)
        throw std::invalid_argument("列“" + d.name + "”的类型是 Access 2007 以后才有的,Jet 4 文件没有");
      if (d.autoNumber && d.type != ColumnType::kLong)
        throw std::invalid_argument("列“" + d.name + "”: 只有长整型列可以自动编号");
      Column c;
      c.def = d;
      c.number = static_cast<std::uint16_t>(i);
      if (IsVariable(d.type)) {
        c.varIndex = var++;
        if (d.type == ColumnType::kText) {
          if (d.size < 1 || d.size > 255) throw std::invalid_argument("文本列“" + d.name + "”的长度必须在 1 到 255 之间");
          c.length = static_cast<std::uint16_t>(d.size * 2);
        } else if (d.type == ColumnType::kBinary) {
          if (d.size < 1 || d.size > 510) throw std::invalid_argument("二进制列“" + d.name + "”的长度必须在 1 到 510 之间");
          c.length = static_cast<std::uint16_t>(d.size);
        }
        c.flags = kUpdatableFlag;
        if (!system && (d.type == ColumnType::kText || d.type == ColumnType::kMemo)) c.extFlags = kCompressedExtFlag;
      } else {
        if (d.type == ColumnType::kNumeric && (d.precision < 1 || d.precision > 28 || d.scale < 0 || d.scale > d.precision))
          throw std::invalid_argument("小数列“" + d.name + "”的精度必须在 1 到 28 之间,小数位数不超过精度");
        c.varIndex = var;
        c.fixedOffset = d.type == ColumnType::kBoolean ? 0 : fixed;
        c.length = static_cast<std::uint16_t>(d.type == ColumnType::kBoolean ? 1 : FixedLength(d.type));
        fixed = static_cast<std::uint16_t>(fixed + FixedLength(d.type));
        c.flags = kFixedFlag | (d.autoNumber ? kAutoLongFlag : kUpdatableFlag);
      }
      if (system) c.flags |= kHiddenFlag;
      t.columns.push_back(c);
    }
    t.fixedSize = fixed;
    t.varColumns = var;
    t.tdefPage = tdefPage ? tdefPage : Allocate();  // only for a definition that holds
    t.longValues.resize(defs.size());
    tables.push_back(std::move(t));
    current = &tables.back();
    return *current;
  }

  // A real index and, unless it is kept for relationships only, its logical index of the same name.
  void AddIndex(Table& t, const std::string& name, std::vector<std::uint16_t> columns, std::vector<bool> descending,
                std::uint8_t flags, bool primary, bool logical = true) {
    Index ix;
    ix.name = name;
    ix.columns = std::move(columns);
    ix.descending = std::move(descending);
    ix.descending.resize(ix.columns.size(), false);
    ix.flags = flags;
    ix.primary = primary;
    t.indexes.push_back(std::move(ix));
    if (logical) {
      Logical l;
      l.name = name;
      l.real = t.indexes.size() - 1;
      l.type = primary ? 1 : 0;
      t.logicals.push_back(l);
    }
  }

  // Scratch space reused from row to row: rows are many and their values small.
  std::vector<Cell> cells;
  std::u16string utf16;
  std::vector<std::uint8_t> rowBytes, mask;
  std::vector<std::uint16_t> varOffsets;
  std::string primaryKey;

  // The text of a value, without a copy when it is text already.
  static const std::string& TextOf(const Variant& v, std::string& scratch) {
    if (const auto* s = v.get<std::string>()) return *s;
    scratch = v.AsText();
    return scratch;
  }

  void Encode(const Column& c, const Variant& v, Cell& cell) {
    cell.null = true;
    cell.yes = false;
    cell.bytes.clear();
    if (v.IsNull()) {
      if (c.def.autoNumber) Bad(c, "自动编号列不能为空");
      return;
    }
    cell.null = false;
    auto fixed = [&](const void* p, std::size_t n) {
      cell.bytes.assign(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    };
    try {
      switch (c.def.type) {
        case ColumnType::kBoolean:
          cell.yes = v.AsBool();
          break;
        case ColumnType::kByte:
        case ColumnType::kInteger:
        case ColumnType::kLong: {
          const std::int64_t i = v.AsInt();
          const std::int64_t lo = c.def.type == ColumnType::kByte      ? 0
                                  : c.def.type == ColumnType::kInteger ? -32768
                                                                      : std::numeric_limits<std::int32_t>::min();
          const std::int64_t hi = c.def.type == ColumnType::kByte      ? 255
                                  : c.def.type == ColumnType::kInteger ? 32767
                                                                      : std::numeric_limits<std::int32_t>::max();
          if (i < lo || i > hi)
            Bad(c, "数值 " + std::to_string(i) + " 超出范围 " + std::to_string(lo) + " 到 " + std::to_string(hi));
          std::uint8_t b[4];
          Put32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(i)));
          fixed(b, FixedLength(c.def.type));
          break;
        }
        case ColumnType::kMoney: {
          const auto m = static_cast<std::uint64_t>(v.AsCurrency().scaled);
          std::uint8_t b[8];
          Put32(b, static_cast<std::uint32_t>(m));
          Put32(b + 4, static_cast<std::uint32_t>(m >> 32));
          fixed(b, 8);
          break;
        }
        case ColumnType::kFloat: {
          const double d = v.AsDouble();
          if (!std::isfinite(d) || std::abs(d) > std::numeric_limits<float>::max()) Bad(c, "数值超出单精度范围");
          const auto f = static_cast<float>(d);
          fixed(&f, 4);
          break;
        }
        case ColumnType::kDouble: {
          const double d = v.AsDouble();
          if (!std::isfinite(d)) Bad(c, "数值无效");
          fixed(&d, 8);
          break;
        }
        case ColumnType::kDateTime: {
          const double d = v.AsDateTime().serial;
          if (!(d >= kFirstJetDate && d < kEndJetDate)) Bad(c, "日期 " + v.AsText() + " 超出 100 到 9999 年");
          fixed(&d, 8);
          break;
        }
        case ColumnType::kGuid: {
          std::uint8_t b[16];
          if (const auto* bytes = v.get<Bytes>(); bytes && bytes->size() == 16) {
            std::memcpy(b, bytes->data(), 16);
          } else if (!ParseGuid(v.AsText(), b)) {
            Bad(c, "“" + v.AsText() + "”不是 GUID");
          }
          fixed(b, 16);
          break;
        }
        case ColumnType::kNumeric:
          cell.bytes = NumericBytes(c, v.AsDecimal());
          break;
        case ColumnType::kText: {
          std::string scratch;
          Utf16(TextOf(v, scratch), utf16);
          if (utf16.size() > static_cast<std::size_t>(c.def.size))
            Bad(c, "文本长度 " + std::to_string(utf16.size()) + " 超过列的长度 " + std::to_string(c.def.size));
          TextBytes(utf16, c.extFlags & kCompressedExtFlag, cell.bytes);
          break;
        }
        case ColumnType::kMemo: {
          std::string scratch;
          Utf16(TextOf(v, scratch), utf16);
          if (utf16.size() * 2 > 0x3FFFFFFF) Bad(c, "备注超过 1 GB");
          // Jet compresses a memo only up to 1024 characters.
          TextBytes(utf16, (c.extFlags & kCompressedExtFlag) && utf16.size() <= 1024, cell.bytes);
          break;
        }
        case ColumnType::kBinary:
        case ColumnType::kOle: {
          if (const auto* b = v.get<Bytes>()) {
            cell.bytes.assign(b->begin(), b->end());
          } else {
            const Bytes converted = v.AsBytes();
            cell.bytes.assign(converted.begin(), converted.end());
          }
          if (c.def.type == ColumnType::kBinary && cell.bytes.size() > c.length)
            Bad(c, "二进制数据 " + std::to_string(cell.bytes.size()) + " 字节超过列的长度 " + std::to_string(c.length));
          if (cell.bytes.size() > 0x3FFFFFFF) Bad(c, "OLE 数据超过 1 GB");
          break;
        }
        default:
          Bad(c, "Jet 4 文件没有这种列类型");
      }
    } catch (const ConversionError& e) {
      Bad(c, std::string("值不能转换为列的类型: ") + e.what());
    }
  }

  // Jet's decimal: a sign byte, then the unscaled magnitude as four 32-bit little-endian words, most
  // significant word first.
  static std::vector<std::uint8_t> NumericBytes(const Column& c, Decimal d) {
    UInt128 magnitude = d.unscaled < 0 ? static_cast<UInt128>(-d.unscaled) : static_cast<UInt128>(d.unscaled);
    const bool negative = d.unscaled < 0;
    int scale = d.scale;
    while (scale < c.def.scale) {
      magnitude *= 10;
      ++scale;
    }
    while (scale > c.def.scale) {  // more decimals than the column keeps: round half away from zero
      const UInt128 rest = magnitude % 10;
      magnitude /= 10;
      if (scale - 1 == c.def.scale && rest >= 5) ++magnitude;
      --scale;
    }
    UInt128 limit = 1;
    for (int i = 0; i < c.def.precision; ++i) limit *= 10;
    if (magnitude >= limit) Bad(c, "数值 " + d.ToText() + " 超出精度 " + std::to_string(c.def.precision));
    std::vector<std::uint8_t> out(17, 0);
    out[0] = negative && magnitude != 0 ? 0x80 : 0x00;
    for (int w = 0; w < 4; ++w) {
      const auto word = static_cast<std::uint32_t>(magnitude >> (32 * (3 - w)));
      Put32(out.data() + 1 + 4 * w, word);
    }
    return out;
  }

  void Add(const std::vector<Variant>& values) {
    if (!current) throw std::logic_error("Jet4Writer: no table is open");
    Table& t = *current;
    if (values.size() != t.columns.size()) throw std::invalid_argument("Jet4Writer: wrong number of values");
    cells.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) Encode(t.columns[i], values[i], cells[i]);
    // The primary key as an engine keeps it: no NULL in it, no key twice (under Jet's comparison).
    std::string* key = nullptr;
    for (const Index& ix : t.indexes) {
      if (!ix.primary) continue;
      primaryKey.clear();
      key = &primaryKey;
      for (std::size_t k = 0; k < ix.columns.size(); ++k) {
        const Column& c = t.columns[ix.columns[k]];
        const Cell& cell = cells[ix.columns[k]];
        if (cell.null && c.def.type != ColumnType::kBoolean) Bad(c, "主键不能为空");
        if (key && c.def.type == ColumnType::kText) {
          std::string scratch;
          Utf16(TextOf(values[ix.columns[k]], scratch), utf16);
        }
        // A key not known here cannot be compared; the index says so when it is written.
        if (key && !AppendKey(c, ix.descending[k], cell.null, cell.yes, cell.bytes, utf16, primaryKey)) key = nullptr;
      }
      if (key && Repeats(t, *key)) throw ValueError("主键的值与前面的行重复");
    }

    // The row's size is known before any long value is written, so a row too large leaves nothing behind.
    const std::size_t maskBytes = (t.columns.size() + 7) / 8;
    std::size_t size = 2 + t.fixedSize + (t.varColumns > 0 ? 2 + 2 * t.varColumns + 2 : 0) + maskBytes;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const Column& c = t.columns[i];
      if (cells[i].null || !IsVariable(c.def.type)) continue;
      size += IsLongValue(c.def.type) ? (cells[i].bytes.size() <= kMaxInlineLongValue ? 12 + cells[i].bytes.size() : 12)
                                      : cells[i].bytes.size();
    }
    if (size > kMaxRowSize)
      throw ValueError("行的长度 " + std::to_string(size) + " 字节超过 Jet 4 一行最多的 " + std::to_string(kMaxRowSize) +
                       " 字节");

    std::vector<std::uint8_t>& row = rowBytes;
    row.assign(2 + t.fixedSize, 0);
    Put16(row.data(), static_cast<std::uint32_t>(t.columns.size()));
    mask.assign(maskBytes, 0);
    varOffsets.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const Column& c = t.columns[i];
      Cell& cell = cells[i];
      const bool present = c.def.type == ColumnType::kBoolean ? (!cell.null && cell.yes) : !cell.null;
      if (present) mask[c.number / 8] |= static_cast<std::uint8_t>(1 << (c.number % 8));
      if (!IsVariable(c.def.type)) {
        if (!cell.null && !cell.bytes.empty())
          std::memcpy(row.data() + 2 + c.fixedOffset, cell.bytes.data(), cell.bytes.size());
        continue;
      }
      varOffsets.push_back(static_cast<std::uint16_t>(row.size()));
      if (cell.null) continue;
      if (IsLongValue(c.def.type)) {
        LongValue(t.longValues[i], cell.bytes, row);
      } else {
        row.insert(row.end(), cell.bytes.begin(), cell.bytes.end());
      }
    }
    // A table without variable columns keeps neither their offsets nor their count in its rows.
    if (t.varColumns > 0) {
      Append16(row, static_cast<std::uint32_t>(row.size()));  // where the variable data ends
      for (std::size_t k = varOffsets.size(); k-- > 0;) Append16(row, varOffsets[k]);
      Append16(row, t.varColumns);
    }
    row.insert(row.end(), mask.begin(), mask.end());

    PutDataRow(t, row);
    ++t.rows;
    if (key) Remember(t, *key);
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (t.columns[i].def.autoNumber) {
        std::int32_t v;
        std::memcpy(&v, cells[i].bytes.data(), 4);
        t.lastAutoNumber = std::max<std::int64_t>(t.lastAutoNumber, v);
      }
  }

  static std::string_view LastKey(const Table& t) {
    const std::uint32_t from = t.keyEnds.size() > 1 ? t.keyEnds[t.keyEnds.size() - 2] : 0;
    return std::string_view(t.keys).substr(from, t.keyEnds.back() - from);
  }

  // Whether a row written before has this primary key.
  static bool Repeats(Table& t, const std::string& key) {
    if (!t.keyEnds.empty()) {
      const std::string_view last = LastKey(t);
      if (key == last) return true;
      if (std::string_view(key) < last) {  // out of order: from now on the set tells
        std::uint32_t from = 0;
        for (std::uint32_t end : t.keyEnds) {
          t.keySet.emplace(t.keys, from, end - from);
          from = end;
        }
        t.keys = {};
        t.keyEnds = {};
      }
    }
    return t.keySet.count(key) > 0;
  }

  static void Remember(Table& t, const std::string& key) {
    if (t.keySet.empty()) {
      t.keys += key;
      t.keyEnds.push_back(static_cast<std::uint32_t>(t.keys.size()));
    } else {
      t.keySet.insert(key);
    }
  }

  std::vector<std::string> End() {
    if (!current) throw std::logic_error("Jet4Writer: no table is open");
    Table& t = *current;
    if (t.data) {
      t.freePages.push_back(t.data->number);
      Flush(*t.data);
      t.data.reset();
    }
    for (auto& lv : t.longValues)
      if (lv.page) {
        Flush(*lv.page);
        lv.page.reset();
      }
    t.keys = {};
    t.keyEnds = {};
    t.keySet = {};
    t.ended = true;
    current = nullptr;
    std::vector<Index> indexes = std::move(t.indexes);
    t.indexes.clear();
    return WriteIndexes(t, std::move(indexes));
  }

  // Builds the indexes from the table's rows as written and keeps those that can be written; the logical
  // indexes follow the real ones kept. Returns why the others were left out.
  std::vector<std::string> WriteIndexes(Table& t, std::vector<Index> indexes) {
    std::vector<std::string> left;
    const std::size_t before = t.indexes.size();
    std::vector<std::size_t> renumber(indexes.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      Index& ix = indexes[i];
      ReadKeys(t, ix);
      if (ix.failure.empty()) WriteIndex(t, ix);
      ix.keyBytes = {};
      ix.entries = {};
      if (!ix.failure.empty()) {
        renumber[i] = SIZE_MAX;
        left.push_back("索引“" + ix.name + "”没有写入: " + ix.failure);
        continue;
      }
      renumber[i] = t.indexes.size();
      t.indexes.push_back(std::move(ix));
    }
    std::vector<Logical> logicals;
    for (Logical& l : t.logicals) {
      if (l.real >= before) {
        if (renumber[l.real - before] == SIZE_MAX) continue;
        l.real = renumber[l.real - before];
      }
      logicals.push_back(l);
    }
    t.logicals = std::move(logicals);
    return left;
  }

  // An index definition Jet 4 cannot hold raises std::invalid_argument; `taken`: the names the table has.
  static void CheckIndexes(const std::string& table, std::size_t columns, const std::vector<IndexDef>& indexes,
                           const std::vector<std::string>& taken) {
    int primaries = 0;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      const IndexDef& ix = indexes[i];
      const std::string what = "表“" + table + "”的索引“" + ix.name + "”";
      if (ix.name.empty() || Utf16(ix.name).size() > 64) throw std::invalid_argument(what + "的名称为空或超过 64 个字符");
      for (std::size_t k = 0; k < i; ++k)
        if (!ix.relationshipOnly && !indexes[k].relationshipOnly && text::EqualsNoCase(indexes[k].name, ix.name))
          throw std::invalid_argument(what + "重复");
      for (const auto& name : taken)
        if (!ix.relationshipOnly && text::EqualsNoCase(name, ix.name)) throw std::invalid_argument(what + "重复");
      if (ix.columns.empty() || ix.columns.size() > 10) throw std::invalid_argument(what + "的列数必须在 1 到 10 之间");
      for (int c : ix.columns)
        if (c < 0 || static_cast<std::size_t>(c) >= columns) throw std::invalid_argument(what + "的列不存在");
      if (ix.primary && ++primaries > 1) throw std::invalid_argument("表“" + table + "”有多个主键");
    }
  }

  // The primary key first: Jet finds it there.
  void AddIndexDefs(Table& t, const std::vector<IndexDef>& indexes) {
    std::vector<const IndexDef*> order;
    for (const auto& ix : indexes)
      if (ix.primary) order.push_back(&ix);
    for (const auto& ix : indexes)
      if (!ix.primary && !ix.relationshipOnly) order.push_back(&ix);
    for (const auto& ix : indexes)
      if (!ix.primary && ix.relationshipOnly) order.push_back(&ix);
    for (const IndexDef* ix : order) {
      std::vector<std::uint16_t> columns(ix->columns.begin(), ix->columns.end());
      const std::uint8_t flags = ix->primary ? 0x89 : ix->unique ? 0x01 : 0x00;
      AddIndex(t, ix->name, std::move(columns), ix->descending, flags, ix->primary, !ix->relationshipOnly);
    }
  }

  std::vector<std::string> AddIndexes(const std::string& name, const std::vector<IndexDef>& indexes) {
    if (finished) throw std::logic_error("Jet4Writer: already finished");
    Table* t = FindTable(name);
    if (!t || !t->ended) throw std::logic_error("Jet4Writer: indexes of a table not written");
    std::vector<std::string> taken;
    bool primary = false;
    for (const Logical& l : t->logicals) taken.push_back(l.name);
    for (const Index& ix : t->indexes) primary = primary || ix.primary;
    CheckIndexes(t->name, t->columns.size(), indexes, taken);
    for (const auto& ix : indexes)
      if (ix.primary && primary) throw std::invalid_argument("表“" + t->name + "”有多个主键");
    const std::size_t before = t->indexes.size();
    AddIndexDefs(*t, indexes);
    std::vector<Index> fresh(std::make_move_iterator(t->indexes.begin() + static_cast<std::ptrdiff_t>(before)),
                             std::make_move_iterator(t->indexes.end()));
    t->indexes.resize(before);
    return WriteIndexes(*t, std::move(fresh));
  }

  // ---- rows read back ----

  // Calls f(row pointer, row bytes, row size) for each row of the table's data pages, in the order written.
  template <class F>
  void ForEachRow(const Table& t, F&& f) {
    FlushPages();
    std::vector<std::uint8_t> page;
    for (std::uint32_t number : t.dataPages) {
      ReadPage(number, page);
      const std::size_t rows = Get16(page.data() + 12);
      for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t start = Get16(page.data() + kDataHeader + 2 * i);
        const std::size_t end = i == 0 ? kPageSize : Get16(page.data() + kDataHeader + 2 * (i - 1));
        f(number << 8 | static_cast<std::uint32_t>(i), page.data() + start, end - start);
      }
    }
  }

  // One column of a row as written: NULL or not, Yes or No, a fixed column's bytes, a text's characters
  // (into text). Other variable columns give no bytes: no index key is made of them.
  static void CellOf(const Table& t, const Column& c, const std::uint8_t* row, std::size_t size, Cell& cell,
                     std::u16string& text) {
    const std::size_t maskBytes = (t.columns.size() + 7) / 8;
    const bool bit = row[size - maskBytes + c.number / 8] & (1 << (c.number % 8));
    cell.bytes.clear();
    text.clear();
    cell.yes = c.def.type == ColumnType::kBoolean && bit;
    cell.null = c.def.type != ColumnType::kBoolean && !bit;
    if (cell.null || c.def.type == ColumnType::kBoolean) return;
    if (!IsVariable(c.def.type)) {
      const std::uint8_t* at = row + 2 + c.fixedOffset;
      cell.bytes.assign(at, at + FixedLength(c.def.type));
      return;
    }
    if (c.def.type != ColumnType::kText) return;
    // After the variable data: where it ends, each column's start from the last to the first, their count.
    const std::uint8_t* count = row + size - maskBytes - 2;
    const std::size_t from = Get16(count - 2 * (c.varIndex + 1));
    const std::size_t to = Get16(count - 2 * (c.varIndex + 2));
    if (to - from >= 2 && row[from] == 0xFF && row[from + 1] == 0xFE) {
      for (std::size_t i = from + 2; i < to; ++i) text.push_back(row[i]);
    } else {
      for (std::size_t i = from; i + 1 < to; i += 2) text.push_back(static_cast<char16_t>(Get16(row + i)));
    }
  }

  static std::string Utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t cp = text[i];
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
      text::AppendUtf8(out, cp);
    }
    return out;
  }

  // The index's entries, one per row written; on a key that cannot be made, its failure and no entries.
  void ReadKeys(const Table& t, Index& ix) {
    ix.keyBytes.clear();
    ix.entries.clear();
    std::vector<Cell> keyCells(ix.columns.size());
    std::u16string text;
    ForEachRow(t, [&](std::uint32_t where, const std::uint8_t* row, std::size_t size) {
      if (!ix.failure.empty()) return;
      bool null = false;
      for (std::size_t k = 0; k < ix.columns.size(); ++k) {
        const Column& c = t.columns[ix.columns[k]];
        Cell& cell = keyCells[k];
        CellOf(t, c, row, size, cell, text);
        null = null || cell.null;
        if (AppendKey(c, ix.descending[k], cell.null, cell.yes, cell.bytes, text, ix.keyBytes)) continue;
        ix.failure = c.def.type == ColumnType::kText
                         ? "列“" + c.def.name + "”的值“" + Utf8(text) + "”含有 Jet 排序键未知的字符,索引的键无法准确写出"
                         : "列“" + c.def.name + "”的类型在 Jet 4 索引中的键无法准确写出";
        return;
      }
      ix.entries.push_back({static_cast<std::uint32_t>(ix.keyBytes.size()), where, null});
    });
    if (!ix.failure.empty()) {
      ix.keyBytes = {};
      ix.entries = {};
    }
  }

  // ---- indexes ----

  // The B-tree of an index: leaf pages with every entry in key order, then node pages (one entry per child,
  // the child's last entry and its page) up to a single root. A unique index whose keys repeat is not
  // written (its failure says so); keys with a NULL do not count as repeats.
  void WriteIndex(Table& t, Index& ix) {
    std::vector<std::string_view> keys;
    keys.reserve(ix.entries.size());
    for (std::size_t k = 0; k < ix.entries.size(); ++k) {
      const std::uint32_t from = k == 0 ? 0 : ix.entries[k - 1].end;
      keys.emplace_back(ix.keyBytes.data() + from, ix.entries[k].end - from);
    }
    std::vector<std::uint32_t> order(ix.entries.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    // Keys compare as unsigned bytes, then by row.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::string_view x = keys[a], y = keys[b];
      int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
      if (c == 0 && x.size() != y.size()) c = x.size() < y.size() ? -1 : 1;
      return c != 0 ? c < 0 : ix.entries[a].row < ix.entries[b].row;
    });
    if (ix.flags & 0x01)
      for (std::size_t k = 1; k < order.size(); ++k)
        if (!ix.entries[order[k]].null && keys[order[k]] == keys[order[k - 1]]) {
          ix.failure = "唯一索引的值在 Jet 的比较下重复(例如只差大小写)";
          return;
        }
    // The entries of the level being written, one after the other, and where each ends: a key and the
    // row (leaf) or page (node) it points to, big-endian.
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> ends;
    bytes.reserve(ix.keyBytes.size() + 4 * order.size());
    ends.reserve(order.size());
    for (std::uint32_t k : order) {
      bytes.insert(bytes.end(), keys[k].begin(), keys[k].end());
      bytes.resize(bytes.size() + 4);
      Put32Be(bytes.data() + bytes.size() - 4, ix.entries[k].row);
      ends.push_back(bytes.size());
    }

    std::uint8_t level = 0;
    for (;;) {
      // The first entry of each page, and one past its last.
      std::vector<std::size_t> firsts{0};
      std::size_t used = 0;
      for (std::size_t e = 0; e < ends.size(); ++e) {
        const std::size_t size = ends[e] - (e ? ends[e - 1] : 0);
        if (used + size > kPageSize - kIndexEntriesStart) {
          firsts.push_back(e);
          used = 0;
        }
        used += size;
      }
      firsts.push_back(ends.size());
      const std::size_t pages = firsts.size() - 1;
      std::vector<std::uint32_t> numbers;
      for (std::size_t i = 0; i < pages; ++i) numbers.push_back(Allocate());
      std::vector<std::uint8_t> parentBytes;
      std::vector<std::size_t> parentEnds;
      for (std::size_t i = 0; i < pages; ++i) {
        std::vector<std::uint8_t> page(kPageSize, 0);
        page[0] = level == 0 ? 0x04 : 0x03;
        page[1] = 0x01;
        Put32(page.data() + 4, t.tdefPage);
        Put32(page.data() + 12, i > 0 ? numbers[i - 1] : 0);
        Put32(page.data() + 16, i + 1 < pages ? numbers[i + 1] : 0);
        page[0x1A] = level;
        const std::size_t from = firsts[i] ? ends[firsts[i] - 1] : 0;
        std::size_t at = 0;
        for (std::size_t e = firsts[i]; e < firsts[i + 1]; ++e) {
          at = ends[e] - from;
          page[kIndexMaskStart + at / 8] |= static_cast<std::uint8_t>(1 << (at % 8));  // where each entry ends
        }
        if (at > 0) std::memcpy(page.data() + kIndexEntriesStart, bytes.data() + from, at);
        Put16(page.data() + 2, static_cast<std::uint32_t>(kPageSize - kIndexEntriesStart - at));
        WritePage(numbers[i], std::move(page));
        ix.pages.push_back(numbers[i]);
        if (firsts[i + 1] > firsts[i]) {
          // The page's last entry points to the page: a node entry's own child pointer is replaced.
          const std::size_t last = firsts[i + 1] - 1;
          const std::size_t start = last ? ends[last - 1] : 0;
          const std::size_t keep = ends[last] - start - (level > 0 ? 4 : 0);
          parentBytes.insert(parentBytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                             bytes.begin() + static_cast<std::ptrdiff_t>(start + keep));
          parentBytes.resize(parentBytes.size() + 4);
          Put32Be(parentBytes.data() + parentBytes.size() - 4, numbers[i]);
          parentEnds.push_back(parentBytes.size());
        }
      }
      if (pages == 1) {
        ix.root = numbers[0];
        return;
      }
      bytes = std::move(parentBytes);
      ends = std::move(parentEnds);
      ++level;
    }
  }

  // ---- usage maps ----

  // Map rows go on data pages of their own (owned by no table).
  std::optional<RowPage> mapPage;

  std::uint32_t PutMapRow(const std::vector<std::uint8_t>& row) {
    if (mapPage && !mapPage->Fits(row.size())) {
      Flush(*mapPage);
      mapPage.reset();
    }
    if (!mapPage) mapPage = NewRowPage(0, false);
    return Place(*mapPage, row);
  }

  // A usage map row: the pages set in a bitmap kept in the row when they lie within its reach, else in
  // bitmap pages of their own that the row points to.
  std::vector<std::uint8_t> MapRow(std::vector<std::uint32_t> pages) {
    std::sort(pages.begin(), pages.end());
    std::vector<std::uint8_t> row(kMapRowSize, 0);
    const std::uint32_t first = pages.empty() ? 0 : pages.front() / 8 * 8;
    if (pages.empty() || pages.back() - first < kMapBytes * 8) {
      row[0] = 0x00;
      Put32(row.data() + 1, first);
      for (auto p : pages) row[5 + (p - first) / 8] |= static_cast<std::uint8_t>(1 << ((p - first) % 8));
      return row;
    }
    row[0] = 0x01;
    const std::size_t needed = pages.back() / kPagesPerMapPage + 1;
    if (needed > kMapPagePointers) throw std::runtime_error("文件超过 Jet 4 的大小上限");
    for (std::size_t k = 0; k < needed; ++k) {
      std::vector<std::uint8_t> bitmap(kPageSize, 0);
      bitmap[0] = 0x05;
      bitmap[1] = 0x01;
      bool any = false;
      for (auto p : pages)
        if (p / kPagesPerMapPage == k) {
          const std::size_t bit = p % kPagesPerMapPage;
          bitmap[4 + bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
          any = true;
        }
      if (!any) continue;
      const std::uint32_t number = Allocate();
      WritePage(number, std::move(bitmap));
      Put32(row.data() + 1 + 4 * k, number);
    }
    return row;
  }

  // ---- definitions ----

  std::vector<std::uint8_t> Definition(const Table& t) {
    std::vector<std::uint8_t> b(63, 0);
    b[0] = 0x02;
    b[1] = 0x01;
    Put32(b.data() + 12, kStructureTag);
    Put32(b.data() + 16, t.rows);
    Put32(b.data() + 20, static_cast<std::uint32_t>(t.lastAutoNumber));
    b[24] = 0x01;
    b[40] = t.system ? 0x53 : 0x4E;
    Put16(b.data() + 41, static_cast<std::uint32_t>(t.columns.size()));
    Put16(b.data() + 43, t.varColumns);
    Put16(b.data() + 45, static_cast<std::uint32_t>(t.columns.size()));
    Put32(b.data() + 47, static_cast<std::uint32_t>(t.logicals.size()));
    Put32(b.data() + 51, static_cast<std::uint32_t>(t.indexes.size()));
    Put32(b.data() + 55, t.usedMap);
    Put32(b.data() + 59, t.freeMap);
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
      Append32(b, t.rows);
      Append32(b, t.rows);
      Append32(b, 0);
    }
    for (const Column& c : t.columns) {
      b.push_back(static_cast<std::uint8_t>(c.def.type));
      Append32(b, kStructureTag);
      Append16(b, c.number);
      Append16(b, c.varIndex);
      Append16(b, c.number);
      if (c.def.type == ColumnType::kNumeric) {
        b.push_back(static_cast<std::uint8_t>(c.def.precision));
        b.push_back(static_cast<std::uint8_t>(c.def.scale));
      } else {
        Append16(b, kGeneralSortOrder);
      }
      Append16(b, 0);
      b.push_back(c.flags);
      b.push_back(c.extFlags);
      Append32(b, 0);
      Append16(b, c.fixedOffset);
      Append16(b, c.length);
    }
    auto appendName = [&](const std::string& name) {
      const std::u16string u = Utf16(name);
      Append16(b, static_cast<std::uint32_t>(u.size() * 2));
      for (char16_t ch : u) Append16(b, ch);
    };
    for (const Column& c : t.columns) appendName(c.def.name);
    for (const Index& ix : t.indexes) {
      Append32(b, kIndexColumnsTag);
      for (std::size_t k = 0; k < 10; ++k) {
        Append16(b, k < ix.columns.size() ? ix.columns[k] : 0xFFFF);
        b.push_back(k < ix.columns.size() && !ix.descending[k] ? 0x01 : 0x00);
      }
      Append32(b, ix.map);
      Append32(b, ix.root);
      Append32(b, 0);
      b.push_back(ix.flags);
      b.push_back(0);
      Append32(b, 0);
    }
    for (std::size_t i = 0; i < t.logicals.size(); ++i) {
      const Logical& l = t.logicals[i];
      Append32(b, kStructureTag);
      Append32(b, static_cast<std::uint32_t>(i));
      Append32(b, static_cast<std::uint32_t>(l.real));
      b.push_back(l.end);
      Append32(b, l.otherIndex);
      Append32(b, l.otherTable);
      b.push_back(l.cascadeUpdate);
      b.push_back(l.cascadeDelete);
      b.push_back(l.type);
      Append32(b, 0);
    }
    for (const Logical& l : t.logicals) appendName(l.name);
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      if (IsLongValue(t.columns[i].def.type)) {
        Append16(b, t.columns[i].number);
        Append32(b, t.longValues[i].usedMap);
        Append32(b, t.longValues[i].freeMap);
      }
    Append16(b, 0xFFFF);
    Append32(b, 0);
    Append32(b, 0);
    Put32(b.data() + 8, static_cast<std::uint32_t>(b.size() - 8));
    return b;
  }

  void WriteDefinition(Table& t) {
    const std::vector<std::uint8_t> b = Definition(t);
    // The first page holds the start; continuation pages repeat the 8-byte page header.
    std::vector<std::vector<std::uint8_t>> pages;
    pages.emplace_back(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), kPageSize)));
    for (std::size_t at = kPageSize; at < b.size(); at += kPageSize - 8) {
      std::vector<std::uint8_t> p(8, 0);
      p[0] = 0x02;
      p[1] = 0x01;
      const std::size_t n = std::min(kPageSize - 8, b.size() - at);
      p.insert(p.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
      pages.push_back(std::move(p));
    }
    std::vector<std::uint32_t> numbers{t.tdefPage};
    for (std::size_t i = 1; i < pages.size(); ++i) numbers.push_back(Allocate());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      auto& p = pages[i];
      Put16(p.data() + 2, static_cast<std::uint32_t>(kPageSize - p.size()));
      Put32(p.data() + 4, i + 1 < pages.size() ? numbers[i + 1] : 0);
      p.resize(kPageSize, 0);
      WritePage(numbers[i], std::move(p));
    }
  }

  // ---- relationships ----

  std::vector<RelationshipDef> relationships;

  Table* FindTable(const std::string& name) {
    for (Table& t : tables)
      if (!t.system && text::EqualsNoCase(t.name, name)) return &t;
    return nullptr;
  }

  // The real index over exactly these columns, ascending; unique when asked. -1 for none.
  static int IndexOver(const Table& t, const std::vector<std::uint16_t>& columns, bool unique) {
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
      const Index& ix = t.indexes[i];
      if (ix.columns != columns || (unique && !(ix.flags & 0x01))) continue;
      if (std::find(ix.descending.begin(), ix.descending.end(), true) != ix.descending.end()) continue;
      return static_cast<int>(i);
    }
    return -1;
  }

  void Relate(const RelationshipDef& r) {
    if (finished) throw std::logic_error("Jet4Writer: already finished");
    if (current) throw std::logic_error("Jet4Writer: a table is still open");
    const std::string what = "关系“" + r.name + "”";
    Table* from = FindTable(r.table);
    Table* to = FindTable(r.refTable);
    if (!from || !to) throw std::invalid_argument(what + "的表不在文件中");
    if (r.name.empty() || Utf16(r.name).size() > 64) throw std::invalid_argument(what + "的名称为空或超过 64 个字符");
    for (const auto& other : relationships)
      if (text::EqualsNoCase(other.name, r.name)) throw std::invalid_argument(what + "重复");
    if (r.columns.empty() || r.columns.size() > 10 || r.columns.size() != r.refColumns.size())
      throw std::invalid_argument(what + "的列数不对");
    // The catalog finds relationships by their name and tables: text keys.
    for (const std::string* name : std::initializer_list<const std::string*>{&r.name, &from->name, &to->name})
      if (!TextKeyKnown(*name)) throw std::invalid_argument(what + ": 名称“" + *name + "”含有 Jet 排序键未知的字符");
    auto numbers = [&](const Table& t, const std::vector<std::string>& names) {
      std::vector<std::uint16_t> out;
      for (const auto& n : names) {
        auto c = std::find_if(t.columns.begin(), t.columns.end(),
                              [&](const Column& col) { return text::EqualsNoCase(col.def.name, n); });
        if (c == t.columns.end()) throw std::invalid_argument(what + ": 表“" + t.name + "”没有列“" + n + "”");
        out.push_back(c->number);
      }
      return out;
    };
    const int toIndex = IndexOver(*to, numbers(*to, r.refColumns), true);
    if (toIndex < 0) throw std::invalid_argument(what + ": 被引用的列没有主键或唯一索引");
    const int fromIndex = IndexOver(*from, numbers(*from, r.columns), false);
    if (fromIndex < 0) throw std::invalid_argument(what + ": 引用的列没有索引");
    CheckReferences(what, *from, from->indexes[static_cast<std::size_t>(fromIndex)], *to,
                    to->indexes[static_cast<std::size_t>(toIndex)]);

    RelationshipDef kept = r;
    kept.table = from->name;
    kept.refTable = to->name;
    relationships.push_back(kept);
    // Each table gets a logical index for its end of the relationship, each pointing at the other and
    // saying which end its table is (1: the referenced table, 2: the referring one).
    const auto fromNumber = static_cast<std::uint32_t>(from->logicals.size());
    const auto toNumber = static_cast<std::uint32_t>(to->logicals.size() + (from == to ? 1 : 0));
    const std::uint8_t update = r.cascadeUpdate ? 1 : 0, erase = r.cascadeDelete ? 1 : 0;
    from->logicals.push_back({r.name, static_cast<std::size_t>(fromIndex), 2, 2, toNumber, to->tdefPage, update, erase});
    to->logicals.push_back({from == to ? ".r" + r.name : r.name, static_cast<std::size_t>(toIndex), 2, 1, fromNumber,
                            from->tdefPage, update, erase});
  }

  // Jet keeps a relationship's rows right: the columns at both ends have the same types, and each referring
  // key without a NULL is one the referenced table has.
  void CheckReferences(const std::string& what, const Table& from, const Index& fromIndex, const Table& to,
                       const Index& toIndex) {
    for (std::size_t k = 0; k < fromIndex.columns.size(); ++k)
      if (from.columns[fromIndex.columns[k]].def.type != to.columns[toIndex.columns[k]].def.type)
        throw std::invalid_argument(what + ": 列“" + from.columns[fromIndex.columns[k]].def.name + "”和被引用的列“" +
                                    to.columns[toIndex.columns[k]].def.name + "”的类型不同");
    Index referred, referring;
    referred.columns = toIndex.columns;
    referred.descending.assign(referred.columns.size(), false);
    referring.columns = fromIndex.columns;
    referring.descending.assign(referring.columns.size(), false);
    ReadKeys(to, referred);
    ReadKeys(from, referring);
    if (!referred.failure.empty() || !referring.failure.empty())
      throw std::invalid_argument(what + ": " + (referred.failure.empty() ? referring.failure : referred.failure));
    auto key = [](const Index& ix, std::size_t k) {
      const std::uint32_t start = k == 0 ? 0 : ix.entries[k - 1].end;
      return std::string_view(ix.keyBytes.data() + start, ix.entries[k].end - start);
    };
    std::unordered_set<std::string_view> keys;
    for (std::size_t k = 0; k < referred.entries.size(); ++k)
      if (!referred.entries[k].null) keys.insert(key(referred, k));
    for (std::size_t k = 0; k < referring.entries.size(); ++k)
      if (!referring.entries[k].null && !keys.count(key(referring, k)))
        throw std::invalid_argument(what + ": 表“" + from.name + "”的第 " + std::to_string(k + 1) + " 行引用的值在表“" +
                                    to.name + "”中没有");
  }

  // Real indexes no logical index uses (kept for a relationship that was not made) are left out.
  static void DropUnused(Table& t) {
    std::vector<std::size_t> renumber(t.indexes.size(), SIZE_MAX);
    std::vector<Index> kept;
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
      if (std::none_of(t.logicals.begin(), t.logicals.end(), [&](const Logical& l) { return l.real == i; })) continue;
      renumber[i] = kept.size();
      kept.push_back(std::move(t.indexes[i]));
    }
    t.indexes = std::move(kept);
    for (Logical& l : t.logicals) l.real = renumber[l.real];
  }

  // ---- the catalog ----

  static ColumnDef Col(const char* name, ColumnType type, int size = 255) {
    ColumnDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    return d;
  }

  void SystemTable(const char* name, std::uint32_t page, std::vector<ColumnDef> defs) {
    Table& t = Begin(name, std::move(defs), true, page);
    for (Column& c : t.columns)
      if (std::strcmp(c.def.name.c_str(), "Owner") == 0 || std::strcmp(c.def.name.c_str(), "SID") == 0)
        c.flags |= kSidFlag;
  }

  void WriteCatalog() {
    const std::vector<Table> users(tables.begin(), tables.end());
    const Variant when = Variant(DateTime{created});
    using T = ColumnType;

    SystemTable("MSysObjects", 2,
                {Col("Id", T::kLong), Col("ParentId", T::kLong), Col("Name", T::kText), Col("Type", T::kInteger),
                 Col("DateCreate", T::kDateTime), Col("DateUpdate", T::kDateTime), Col("Owner", T::kBinary, 510),
                 Col("Flags", T::kLong), Col("Database", T::kMemo), Col("Connect", T::kMemo), Col("ForeignName", T::kText),
                 Col("RmtInfoShort", T::kBinary, 510), Col("RmtInfoLong", T::kOle), Col("Lv", T::kOle),
                 Col("LvProp", T::kOle), Col("LvModule", T::kOle), Col("LvExtra", T::kOle)});
    AddIndex(*current, "Id", {0}, {}, 0x81, true);
    // Jet finds objects by parent and name too. The name's part of that key is text: a name whose sort
    // key is not known here leaves the index out.
    AddIndex(*current, "ParentIdName", {1, 2}, {}, 0x81, false);
    // The owner as Access's own files have it: the engine's objects, and the user's (the database object,
    // the tables and relationships made for the user).
    const Bytes engine{0xA7, 0x31}, user{0xA6, 0x33};
    auto object = [&](std::int32_t id, std::int32_t parent, const std::string& name, int type, std::int32_t flags,
                      const Bytes& owner) {
      std::vector<Variant> row(17);
      row[0] = Variant(id);
      row[1] = Variant(parent);
      row[2] = Variant(name);
      row[3] = Variant(type);
      row[4] = when;
      row[5] = when;
      row[6] = Variant(owner);
      row[7] = Variant(flags);
      Add(row);
    };
    object(kTablesId, kRootId, "Tables", 3, kSystemObjectFlag, engine);
    object(kDatabasesId, kRootId, "Databases", 3, kSystemObjectFlag, engine);
    object(kRelationshipsId, kRootId, "Relationships", 3, kSystemObjectFlag, engine);
    object(kMSysDbId, kDatabasesId, "MSysDb", 2, kSystemObjectFlag, user);
    object(2, kTablesId, "MSysObjects", 1, kSystemObjectFlag, engine);
    object(3, kTablesId, "MSysACEs", 1, kSystemObjectFlag, engine);
    object(4, kTablesId, "MSysQueries", 1, kSystemObjectFlag, engine);
    object(5, kTablesId, "MSysRelationships", 1, kSystemObjectFlag, engine);
    for (const Table& u : users) object(static_cast<std::int32_t>(u.tdefPage), kTablesId, u.name, 1, 0, user);
    // Objects that are no table take their ids from a counter Jet starts at the lowest 32-bit value.
    std::int32_t nextId = std::numeric_limits<std::int32_t>::min();
    for (const RelationshipDef& r : relationships) object(nextId++, kRelationshipsId, r.name, 8, 0, user);
    End();

    SystemTable("MSysACEs", 3,
                {Col("ObjectId", T::kLong), Col("SID", T::kBinary, 510), Col("ACM", T::kLong), Col("FInheritable", T::kBoolean)});
    AddIndex(*current, "ObjectId", {0}, {}, 0x88, false);
    End();

    SystemTable("MSysQueries", 4,
                {Col("ObjectId", T::kLong), Col("Attribute", T::kByte), Col("Order", T::kBinary, 510), Col("Name1", T::kText),
                 Col("Name2", T::kText), Col("Expression", T::kMemo), Col("Flag", T::kInteger), Col("LvExtra", T::kLong)});
    AddIndex(*current, "ObjectIdAttribute", {0, 1, 2}, {}, 0x81, true);
    End();

    SystemTable("MSysRelationships", 5,
                {Col("szRelationship", T::kText), Col("grbit", T::kLong), Col("ccolumn", T::kLong), Col("icolumn", T::kLong),
                 Col("szObject", T::kText), Col("szColumn", T::kText), Col("szReferencedObject", T::kText),
                 Col("szReferencedColumn", T::kText)});
    AddIndex(*current, "szRelationship", {0}, {}, 0x82, false);
    AddIndex(*current, "szObject", {4}, {}, 0x82, false);
    AddIndex(*current, "szReferencedObject", {6}, {}, 0x82, false);
    // One row per column of each relationship.
    for (const RelationshipDef& r : relationships) {
      const std::int64_t grbit = (r.cascadeUpdate ? 0x100 : 0) | (r.cascadeDelete ? 0x1000 : 0);
      for (std::size_t k = 0; k < r.columns.size(); ++k)
        Add({Variant(r.name), Variant(grbit), Variant(static_cast<std::int64_t>(r.columns.size())),
             Variant(static_cast<std::int64_t>(k)), Variant(r.table), Variant(r.columns[k]), Variant(r.refTable),
             Variant(r.refColumns[k])});
    }
    End();
  }

  void WriteMapsAndDefinitions() {
    for (Table& t : tables) {
      t.usedMap = PutMapRow(MapRow(t.dataPages));
      t.freeMap = PutMapRow(MapRow(t.freePages));
      for (Index& ix : t.indexes) ix.map = PutMapRow(MapRow(ix.pages));
      for (std::size_t i = 0; i < t.columns.size(); ++i)
        if (IsLongValue(t.columns[i].def.type)) {
          LongValues& lv = t.longValues[i];
          lv.usedMap = PutMapRow(MapRow(lv.pages));
          lv.freeMap = PutMapRow(MapRow(lv.pages.empty() ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{lv.pages.back()}));
        }
    }
    if (mapPage) {
      Flush(*mapPage);
      mapPage.reset();
    }
    for (Table& t : tables) WriteDefinition(t);
  }

  // Page 1: the database's map of free pages, here every page past the end of the file within the map's
  // reach.
  void WriteFreePageMap() {
    RowPage page;
    page.number = 1;
    page.bytes.assign(kPageSize, 0);
    page.bytes[0] = 0x01;
    page.bytes[1] = 0x01;
    Put32(page.bytes.data() + 4, 1);
    std::vector<std::uint32_t> free;
    if (nextPage <= kMapBytes * 8) {
      for (std::uint32_t p = nextPage; p < kMapBytes * 8; ++p) free.push_back(p);
      Place(page, MapRow(free));
    } else {
      // Kept in bitmap pages: the one this map needs becomes the file's last page, and the free pages all
      // lie after it within its reach.
      const std::uint32_t end = nextPage + 1;
      const auto reach = static_cast<std::uint32_t>((end / kPagesPerMapPage + 1) * kPagesPerMapPage);
      for (std::uint32_t p = end; p < reach; ++p) free.push_back(p);
      Place(page, MapRow(free));
    }
    Flush(page);
  }

  void WriteHeader() {
    std::vector<std::uint8_t> page(kPageSize, 0);
    page[1] = 0x01;
    std::memcpy(page.data() + 4, "Standard Jet DB", 15);
    page[0x14] = 0x01;  // Jet 4
    Put16(page.data() + 0x3C, kCodePage);
    // No database password: the 40 bytes of the password masked with the creation date, as Jet keeps an
    // empty one.
    const auto mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
    for (std::size_t i = 0; i < 40; ++i) page[0x42 + i] = static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
    Put16(page.data() + 0x6E, kGeneralSortOrder);  // General, sort order version 0
    std::memcpy(page.data() + 0x72, &created, 8);
    const unsigned char headerKey[4] = {0xC7, 0xDA, 0x39, 0x6B};  // 0x6B39DAC7, little-endian
    Rc4(headerKey, 4, page.data() + 0x18, 128);
    WritePage(0, std::move(page));
  }

  void Finish() {
    if (finished) throw std::logic_error("Jet4Writer: already finished");
    if (current) throw std::logic_error("Jet4Writer: a table is still open");
    for (Table& t : tables) DropUnused(t);
    WriteCatalog();
    // The catalog tables go first in the file's list of definitions.
    std::rotate(tables.begin(), tables.end() - 4, tables.end());
    WriteMapsAndDefinitions();
    WriteFreePageMap();
    WriteHeader();
    FlushPages();
    if (::fsync(fd) != 0) throw std::runtime_error("无法写入文件“" + path + "”: " + std::strerror(errno));
    finished = true;
  }
};

Jet4Writer::Jet4Writer(const std::string& path, double created) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  impl_->created = created;
  impl_->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (impl_->fd < 0) throw std::runtime_error("无法创建文件“" + path + "”: " + std::strerror(errno));
  impl_->nextPage = 6;  // header, free-page map, and the definitions of the four catalog tables
}

Jet4Writer::~Jet4Writer() = default;

void Jet4Writer::BeginTable(const TableDef& table) {
  impl_->CheckIndexes(table.name, table.columns.size(), table.indexes, {});
  Table& t = impl_->Begin(table.name, table.columns, false, 0);
  impl_->AddIndexDefs(t, table.indexes);
}

void Jet4Writer::AddRow(const std::vector<Variant>& values) { impl_->Add(values); }

std::vector<std::string> Jet4Writer::EndTable() { return impl_->End(); }

std::vector<std::string> Jet4Writer::AddIndexes(const std::string& table, const std::vector<IndexDef>& indexes) {
  return impl_->AddIndexes(table, indexes);
}

void Jet4Writer::AddRelationship(const RelationshipDef& relationship) { impl_->Relate(relationship); }

void Jet4Writer::Finish() { impl_->Finish(); }

}  // namespace vt::db::engines::jet
