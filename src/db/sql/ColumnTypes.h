#pragma once
// Declared column types of both dialects: their field kind and how SQLite stores them.
//
// Storage: decimals as their text at the column's scale ("-12.50") in a TEXT column with the VT_DECIMAL
// collation, which orders them by value: every digit of up to 38 is kept, and indexes, ORDER BY, MIN and
// MAX order by value without a second form for values that pass 64 bits. Integers and booleans as INTEGER (booleans as the dialect's true value, -1 on Access, 1 on
// SQL Server, so that [b] = True works on stored values), doubles and money as REAL (money is rounded to
// four places when read), dates as REAL day serials counted from 1899-12-30 (the fraction is the time of
// day) so that ordering, comparison and day arithmetic are plain number operations; texts as TEXT with
// NOCASE collation, binaries as BLOB.

#include <string>

#include "db/Error.h"
#include "db/Variant.h"
#include "db/sql/Ast.h"
#include "db/sql/Decimals.h"

namespace vt::db::sql {

class Dialect;

struct ResolvedType {
  FieldKind kind;
  int size = 0;
  bool identity = false;  // Counter / AutoIncrement
};

// The size a SQL Server smalldatetime column carries (its storage bytes), so that its values are held to its
// range; datetime columns have size 0.
inline constexpr int kSmallDateTimeSize = 4;
// datetime2 and time keep their fraction as it is; datetime (size 0) keeps ticks of 1/300 second.
inline constexpr int kDateTime2Size = 8;
// A serial rounded to datetime's ticks of 1/300 second.
double ToDateTimeTick(double serial);
// Likewise tinyint (and Jet's Byte), which holds 0 to 255, has size 1.
inline constexpr int kTinyIntSize = 1;

// Raises DbError for a type the dialect does not have.
ResolvedType ResolveColumnType(const TypeName& type, const Dialect& dialect);

// size tells decimals from money among BCD kinds (Decimals.h).
ValueType ValueTypeOf(FieldKind kind, int size = 0);
// "INT", "INTEGER", "REAL", "TEXT", "BLOB": the STRICT column type. Money is stored as ten-thousandths in
// an INT column, exactly; a decimal as "TEXT COLLATE VT_DECIMAL".
const char* StorageTypeOf(FieldKind kind, int size = 0);
// Field kind of an expression result of this value type.
FieldKind KindOfValue(ValueType type, const Dialect& dialect);

// A value made into what a column of this kind stores (nullptr for NULL); raises DbError naming the
// column when it cannot. Text longer than size characters is refused. On SQL Server a varchar holds only
// characters of the Chinese code page (others become '?'), dates must lie in the range of datetime (or
// smalldatetime), and an empty text is the date 1900-01-01.
Variant ToStorage(const Variant& value, FieldKind kind, int size, const Dialect& dialect, const std::string& column);
// The same without a copy where the value already has the column's own type (text into a text column
// within size, an integer in range, a date …): then `value` itself, which BindValue binds as ToStorage's
// would be; otherwise `scratch` holding ToStorage's.
const Variant& StorageOf(const Variant& value, FieldKind kind, int size, const Dialect& dialect,
                         const std::string& column, Variant& scratch);

// A value as a decimal of the shape: exact from decimal text, money and integers, rounded half away from
// zero to the scale; the engine's overflow error beyond the precision (8115 on SQL Server, Jet's "溢出").
Decimal DecimalOf(const Variant& value, DecimalShape shape, const Dialect& dialect);

// A value as money (a number, or decimal text read exactly); beyond money's range the engine's overflow
// error, and a text that is no number a ConversionError.
Currency MoneyOf(const Variant& value);

// Back from storage: the Variant type of the kind (int64 for integers, Currency for money, Decimal for
// decimals, DateTime for dates, bool for booleans, text, bytes).
Variant FromStorage(Variant stored, FieldKind kind, int size = 0);

// The declared type as the catalog keeps it: "nVarchar(255)".
std::string DeclaredTypeText(const TypeName& type);

}  // namespace vt::db::sql
