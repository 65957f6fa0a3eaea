#pragma once
// Declared column types of both dialects: their field kind and how SQLite stores them.
//
// Storage: integers and booleans as INTEGER (booleans as the dialect's true value, -1 on Access, 1 on
// SQL Server, so that [b] = True works on stored values), doubles and money as REAL (money is rounded to
// four places when read), dates as REAL day serials counted from 1899-12-30 (the fraction is the time of
// day) so that ordering, comparison and day arithmetic are plain number operations; texts as TEXT with
// NOCASE collation, binaries as BLOB.

#include <string>

#include "db/Error.h"
#include "db/Variant.h"
#include "db/sql/Ast.h"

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

// Raises DbError for a type the dialect does not have.
ResolvedType ResolveColumnType(const TypeName& type, const Dialect& dialect);

ValueType ValueTypeOf(FieldKind kind);
// Whether money holds every value of a decimal column of this precision and scale exactly: such a column is
// stored as money, and reads back as decimals; any other is stored as exact text, to be read, not reckoned
// with.
inline bool DecimalFitsMoney(int precision, int scale) { return scale <= 4 && precision - scale <= 14; }
// "INT", "INTEGER", "REAL", "TEXT", "BLOB": the STRICT column type. Money is stored as ten-thousandths in
// an INT column, exactly.
const char* StorageTypeOf(FieldKind kind);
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

// A value as money (a number, or decimal text read exactly); beyond money's range the engine's overflow
// error, and a text that is no number a ConversionError.
Currency MoneyOf(const Variant& value);

// Back from storage: the Variant type of the kind (int64 for integers, Currency for money, DateTime for
// dates, bool for booleans, text, bytes).
Variant FromStorage(Variant stored, FieldKind kind);

// The declared type as the catalog keeps it: "nVarchar(255)".
std::string DeclaredTypeText(const TypeName& type);

}  // namespace vt::db::sql
