#pragma once
// Field kinds: the names of the field classes the Windows data-access layer reports for a column. The
// services compare these names as text, so the spelling is a contract.

#include <string>

#include "db/Variant.h"

namespace vt::db {

enum class FieldKind {
  Integer,     // TIntegerField: 32-bit integer
  Largeint,    // TLargeintField: 64-bit integer
  Smallint,    // TSmallintField: 16-bit or 8-bit integer
  AutoInc,     // TAutoIncField: Counter / IDENTITY
  Float,       // TFloatField: double, single
  BCD,         // TBCDField: currency, money, decimal, numeric
  DateTime,    // TDateTimeField
  Boolean,     // TBooleanField
  String,      // TStringField: varchar, char
  WideString,  // TWideStringField: Access Text, nvarchar, nchar
  Memo,        // TMemoField: Memo, text, ntext
  Blob,        // TBlobField: OLE Object, image
  Bytes,       // TBytesField: binary
  VarBytes,    // TVarBytesField: varbinary
};

// Access 2007 and later keep some columns' values in hidden tables; such a column reads as text (attachment
// file names or the values, joined by "; "; the current text of a version history).
enum class ComplexColumn { None, Attachment, MultiValue, VersionHistory };

// "TIntegerField" … "TVarBytesField".
const char* FieldKindName(FieldKind kind);

// Converts a value to what a column of this kind stores; raises ConversionError when it cannot
// (text "abc" into a number, a number out of a smallint's range, bytes into a date). NULL stays NULL.
Variant ConvertForKind(const Variant& value, FieldKind kind);
// slot = ConvertForKind(value, kind), reusing the room of the text slot held before; on failure slot
// stays as it was.
void AssignForKind(Variant& slot, const Variant& value, FieldKind kind);

}  // namespace vt::db
