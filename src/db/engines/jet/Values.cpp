/*
 * Turns the raw little-endian bytes of stored values and table definitions into numbers, dates,
 * byte vectors and maps. The readers check the byte count before they index, and answer malformed
 * input with nullopt or an empty container instead of raising an error. ReadProperties differs in
 * that it keeps what it read before the damage. The functions share no state; extended dates take
 * two steps, ReadExtendedDateTime for the text and ToDateTime for the calendar.
 */
#include "db/engines/jet/Values.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "text/Encoding.h"

namespace vt::db::engines::jet {
namespace {

std::uint32_t Le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

std::uint32_t Le32(const unsigned char* p) {
  // The bytes are widened to unsigned before the shift, because a byte of 0x80 or more shifted by
  // 24 as an int would run into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// Digits of a fixed-width ASCII number; nullopt on anything but digits.
std::optional<std::int64_t> Digits(const unsigned char* p, std::size_t n) {
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return std::nullopt;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// n counts bytes, not characters; an odd last byte is dropped.
std::string Utf16Name(const unsigned char* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i + 1 < n; i += 2) text::AppendUtf8(out, Le16(p + i));
  return out;
}

}  // namespace

std::optional<StoredDecimal> ReadDecimal(const unsigned char* p, std::size_t n, int scale) {
  if (n < 17) return std::nullopt;
  StoredDecimal d;
  d.negative = (p[0] & 0x80) != 0;
  d.scale = scale;
  // Words 0, 0, 1, 5 give 1 * 2^32 + 5 = 4294967301, which with scale 2 stands for 42949673.01.
  for (int word = 0; word < 4; ++word) d.magnitude = d.magnitude << 32 | Le32(p + 1 + 4 * word);
  return d;
}

std::optional<std::int64_t> ReadBigInt(const unsigned char* p, std::size_t n) {
  if (n < 8) return std::nullopt;
  return static_cast<std::int64_t>(Le64(p));
}

std::optional<ExtendedDateTime> ReadExtendedDateTime(const unsigned char* p, std::size_t n) {
  if (n < 39 || p[19] != ':') return std::nullopt;
  auto days = Digits(p, 19), seconds = Digits(p + 20, 12), ticks = Digits(p + 32, 7);
  // 86400 is refused because the seconds count from 0 to 86399; ToDateTime would otherwise get
  // hour 24.
  if (!days || !seconds || !ticks || *seconds >= 86400) return std::nullopt;
  return ExtendedDateTime{*days, *seconds, *ticks};
}

std::optional<DateTime> ToDateTime(const ExtendedDateTime& x) {
  int y, m, d;
  CivilFromDays(DaysFromCivil(1, 1, 1) + x.days, y, m, d);
  if (y < 100 || y > 9999) return std::nullopt;
  // A DateTime keeps milliseconds: the rest is cut, so that the last instant of a day stays on that day.
  const auto s = static_cast<int>(x.seconds);
  // Seconds 86399 with ticks 9999999 give 23:59 and 59 + 999 / 1000 = 59.999 seconds.
  return DateTime::FromParts(y, m, d, s / 3600, s / 60 % 60, s % 60 + static_cast<double>(x.ticks / 10000) / 1000.0);
}

std::optional<std::vector<unsigned char>> UnwrapCalculated(const unsigned char* p, std::size_t n) {
  constexpr std::size_t kLengthAt = 16, kDataAt = 20;
  if (n < kDataAt) return std::nullopt;
  const std::size_t length = Le32(p + kLengthAt);
  // The subtraction cannot wrap after the check above. Bytes past the declared length are ignored.
  if (length > n - kDataAt) return std::nullopt;
  return std::vector<unsigned char>(p + kDataAt, p + kDataAt + length);
}

std::optional<StoredDecimal> ReadCalculatedDecimal(const unsigned char* p, std::size_t n) {
  if (n < 4) return std::nullopt;
  const std::size_t declared = Le16(p);
  // The declared length covers the scale and sign bytes as well as the magnitude; 0 means that the
  // value runs to the end of the bytes. A length of 14 leaves 12 magnitude bytes, read as one
  // 32-bit and one 64-bit word; 18 leaves 16, two 64-bit words.
  std::size_t bytes = declared > 0 ? declared : n - 2;
  if (bytes < 2) return std::nullopt;
  bytes -= 2;
  // Cut to whole 32-bit words and to the 128 bits a Magnitude holds.
  bytes = std::min<std::size_t>(bytes / 4 * 4, 16);
  if (4 + bytes > n) return std::nullopt;
  StoredDecimal d;
  d.scale = p[2];
  d.negative = p[3] != 0;
  const unsigned char* q = p + 4;
  std::size_t at = 0;
  if (bytes % 8 != 0) {  // a leading 32-bit word, then 64-bit words
    d.magnitude = Le32(q);
    at = 4;
  }
  for (; at < bytes; at += 8) d.magnitude = d.magnitude << 64 | Le64(q + at);
  return d;
}

std::optional<std::vector<unsigned char>> ReadAttachmentData(const unsigned char* p, std::size_t n) {
  if (n < 8) return std::nullopt;
  const std::uint32_t kind = Le32(p);
  const std::size_t length = Le32(p + 4);  // of the content: its header and the file
  std::vector<unsigned char> content;
  if (kind == 0) {
    content.assign(p + 8, p + n);
  } else if (kind == 1) {
    // Checked before the resize, so that a damaged length cannot ask for more than 2 GiB.
    if (length > (1u << 31)) return std::nullopt;
    content.resize(length);
    uLongf outLen = static_cast<uLongf>(length);
    // The content is exactly `length` bytes; a stream that holds fewer or more is damaged.
    if (uncompress(content.data(), &outLen, p + 8, static_cast<uLong>(n - 8)) != Z_OK || outLen != length)
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Content kept as is may be longer than length, and the surplus is cut below, but it may not be
  // shorter. The first four bytes hold the header's size, so fewer cannot be read.
  if (content.size() < length || length < 4) return std::nullopt;
  const std::size_t header = Le32(content.data());
  // The header's size counts its own four bytes: header 20 in a length of 120 leaves 100 file
  // bytes. Equal values mean an empty file.
  if (header < 4 || header > length) return std::nullopt;
  return std::vector<unsigned char>(content.begin() + static_cast<std::ptrdiff_t>(header),
                                    content.begin() + static_cast<std::ptrdiff_t>(length));
}

std::map<std::string, PropertyValues> ReadProperties(const unsigned char* p, std::size_t n) {
  std::map<std::string, PropertyValues> out;
  // Four bytes are compared, so the literal's closing zero byte is part of the signature.
  if (n < 4 || std::memcmp(p, "MR2", 4) != 0) return out;
  std::vector<std::string> names;
  for (std::size_t at = 4; at + 6 <= n;) {
    const std::size_t blockLen = Le32(p + at);
    const std::uint32_t blockType = Le16(p + at + 4);
    // The length includes the 6-byte block head. A smaller one could stop the loop from advancing;
    // blocks already read stay in the result.
    if (blockLen < 6 || blockLen > n - at) break;
    const unsigned char* b = p + at;
    if (blockType == 0x80) {
      for (std::size_t k = 6; k + 2 <= blockLen;) {
        const std::size_t len = Le16(b + k);
        if (k + 2 + len > blockLen) break;
        // Value entries refer to names by their position in this list, so a name block has to come
        // before the value blocks that use it.
        names.push_back(Utf16Name(b + k + 2, len));
        k += 2 + len;
      }
    } else if (blockLen >= 12) {
      // A value block: the name of the object or column it belongs to, then one entry per property.
      const std::size_t nameBlock = Le32(b + 6);
      const std::size_t nameLen = Le16(b + 10);
      // nameBlock counts from byte 6 of the block, so the entries start at 6 + nameBlock. A block
      // whose name does not fit is skipped and the next one is still read.
      if (nameBlock < 6 || 6 + nameBlock > blockLen || 12 + nameLen > blockLen) {
        at += blockLen;
        continue;
      }
      PropertyValues& values = out[Utf16Name(b + 12, nameLen)];
      for (std::size_t k = 6 + nameBlock; k + 8 <= blockLen;) {
        const std::size_t entryLen = Le16(b + k);
        // An entry has an 8-byte head; accepting less would let a length of 0 loop forever.
        if (entryLen < 8 || k + entryLen > blockLen) break;
        const std::size_t nameIndex = Le16(b + k + 4);
        const std::size_t valueLen = Le16(b + k + 6);
        if (nameIndex < names.size() && 8 + valueLen <= entryLen)
          values[names[nameIndex]].assign(b + k + 8, b + k + 8 + valueLen);
        k += entryLen;
      }
    }
    at += blockLen;
  }
  return out;
}

namespace {

constexpr std::size_t kColumnCountAt = 0x2D, kIndexCountAt = 0x2F, kRealIndexCountAt = 0x33, kFirstRealIndexAt = 0x3F;
constexpr std::size_t kRealIndexSize = 12, kDescriptorSize = 25;

}  // namespace

std::vector<ColumnDescriptor> ReadColumnDescriptors(const std::vector<unsigned char>& definition) {
  std::vector<ColumnDescriptor> out;
  if (definition.size() < kFirstRealIndexAt) return out;
  const std::size_t columns = Le16(definition.data() + kColumnCountAt);
  const std::size_t realIndexes = Le32(definition.data() + kRealIndexCountAt);
  if (realIndexes > 1000) return out;
  // The descriptors follow the 12-byte real index entries: with two of them they start at 63 + 24
  // = 87.
  const std::size_t start = kFirstRealIndexAt + realIndexes * kRealIndexSize;
  if (start + columns * kDescriptorSize > definition.size()) return out;
  for (std::size_t i = 0; i < columns; ++i) {
    const unsigned char* d = definition.data() + start + i * kDescriptorSize;
    ColumnDescriptor c;
    c.type = d[0];
    c.number = static_cast<int>(Le16(d + 5));
    c.flags = d[15];
    c.extFlags = d[16];
    c.precision = d[11];
    c.scale = d[12];
    out.push_back(c);
  }
  return out;
}

std::vector<int> ReadPrimaryKey(const std::vector<unsigned char>& definition) {
  // After the column descriptors: the column names, then per real index its columns (52 bytes), then per
  // index its kind (28 bytes; 0x01 at byte 23 is the primary key) and which real index it uses.
  constexpr std::size_t kIndexColumnsSize = 52, kIndexInfoSize = 28;
  const std::size_t size = definition.size();
  if (size < kFirstRealIndexAt) return {};
  const unsigned char* d = definition.data();
  const std::size_t columns = Le16(d + kColumnCountAt);
  const std::size_t indexes = Le32(d + kIndexCountAt), realIndexes = Le32(d + kRealIndexCountAt);
  if (indexes > 1000 || realIndexes > 1000) return {};
  std::size_t at = kFirstRealIndexAt + realIndexes * kRealIndexSize + columns * kDescriptorSize;
  for (std::size_t i = 0; i < columns; ++i) {
    if (at + 2 > size) return {};
    // The names vary in length, so they have to be walked one by one to find where the index data
    // starts.
    at += 2 + Le16(d + at);
  }
  const std::size_t realAt = at, infoAt = at + realIndexes * kIndexColumnsSize;
  // The index entries lie behind the real index entries, so this one check covers both tables.
  if (infoAt + indexes * kIndexInfoSize > size) return {};
  for (std::size_t i = 0; i < indexes; ++i) {
    const unsigned char* info = d + infoAt + i * kIndexInfoSize;
    if (info[23] != 0x01) continue;
    const std::size_t real = Le32(info + 8);
    if (real >= realIndexes) return {};
    std::vector<int> key;
    // The slots are 3 bytes apart from byte 4 on, a column number and a byte not read here; 0xFFFF
    // marks a slot without a column.
    for (std::size_t k = 0; k < 10; ++k) {
      const std::uint32_t number = Le16(d + realAt + real * kIndexColumnsSize + 4 + 3 * k);
      if (number != 0xFFFF) key.push_back(static_cast<int>(number));
    }
    return key;
  }
  return {};
}

}  // namespace vt::db::engines::jet
