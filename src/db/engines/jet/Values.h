#pragma once
// Decoders of the stored forms of Jet 4 and ACE column values that libmdb does not read: exact decimals,
// 64-bit integers, extended date-times, calculated values, attachment file data, and the property lists
// kept with every object. Plain functions over bytes: no file, no engine state.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/Variant.h"

namespace vt::db::engines::jet {

// Column types as a table definition stores them.
enum ColumnType : int {
  kBoolean = 0x01,
  kByte = 0x02,
  kInteger = 0x03,
  kLong = 0x04,
  kMoney = 0x05,
  kFloat = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,
  kBinary = 0x09,
  kText = 0x0A,
  kOle = 0x0B,
  kMemo = 0x0C,
  kGuid = 0x0F,
  kNumeric = 0x10,
  kComplex = 0x12,
  kBigInt = 0x13,
  kExtendedDateTime = 0x14,
};

__extension__ typedef unsigned __int128 Magnitude;  // up to 38 digits

// A decimal as stored: the digits without the point, a sign and the number of digits after the point.
struct StoredDecimal {
  Magnitude magnitude = 0;
  bool negative = false;
  int scale = 0;
};

// A Decimal column value (17 bytes): a sign byte (0x80 negative), then the magnitude as four 32-bit
// little-endian words, most significant word first. nullopt when the bytes are too few.
std::optional<StoredDecimal> ReadDecimal(const unsigned char* p, std::size_t n, int scale);

// A Large Number value: 64-bit little-endian two's complement. nullopt when the bytes are too few.
std::optional<std::int64_t> ReadBigInt(const unsigned char* p, std::size_t n);

// A Date/Time Extended value, kept as ASCII text: days since 0001-01-01 (19 digits), a separator,
// seconds of the day (12 digits) and ten-millionths of a second (7 digits).
struct ExtendedDateTime {
  std::int64_t days = 0;     // since 0001-01-01
  std::int64_t seconds = 0;  // of the day
  std::int64_t ticks = 0;    // 100 ns units within the second
};
std::optional<ExtendedDateTime> ReadExtendedDateTime(const unsigned char* p, std::size_t n);
// The date-time the data-access layer holds for it (to the precision a DateTime keeps); nullopt outside the
// years 100 to 9999 that a DateTime covers.
std::optional<DateTime> ToDateTime(const ExtendedDateTime& x);

// The stored result of a calculated column: a 16-byte header, the result's length (32-bit little-endian)
// and the result in the form its result type stores. nullopt when the wrapper does not fit the bytes.
std::optional<std::vector<unsigned char>> UnwrapCalculated(const unsigned char* p, std::size_t n);

// A calculated Decimal result: its own form, a 16-bit length, the scale, a sign byte and the magnitude in
// 32- and 64-bit little-endian words, most significant first.
std::optional<StoredDecimal> ReadCalculatedDecimal(const unsigned char* p, std::size_t n);

// The file bytes of an attachment as Access stores them: a header with the storage kind (0 as is, 1
// deflate-compressed) and the content's length, then the content: its own header (the file's extension)
// and the file. nullopt when the data is not in that form.
std::optional<std::vector<unsigned char>> ReadAttachmentData(const unsigned char* p, std::size_t n);

// One object's properties from its LvProp: per column name ("" for the object itself, under its own
// name as well), property name → raw value bytes.
using PropertyValues = std::map<std::string, std::vector<unsigned char>>;
// Jet 4 / ACE property lists ("MR2\0"); names decoded from UTF-16LE. An empty map for anything else.
std::map<std::string, PropertyValues> ReadProperties(const unsigned char* p, std::size_t n);

// One column descriptor of a Jet 4 / ACE table definition.
struct ColumnDescriptor {
  int type = 0;
  int number = 0;   // the column's number, as libmdb's col_num
  int flags = 0;    // 0x01 fixed length, 0x04 auto-number …
  int extFlags = 0;  // 0xC0: calculated
  int precision = 0, scale = 0;  // of a Decimal column
  bool calculated() const { return (extFlags & 0xC0) != 0; }
};
// The column descriptors of a Jet 4 / ACE table definition (its pages joined, each page after the first
// without its 8-byte header). Empty when the definition is too short for what it declares.
std::vector<ColumnDescriptor> ReadColumnDescriptors(const std::vector<unsigned char>& definition);
// The column numbers of the table's primary key, in the key's order; empty when it has none.
std::vector<int> ReadPrimaryKey(const std::vector<unsigned char>& definition);

}  // namespace vt::db::engines::jet
