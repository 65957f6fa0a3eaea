#pragma once
// Moving values between Variant and SQLite.

#include <sqlite3.h>

#include "db/Variant.h"

namespace vt::db::sql {

// int64, double, text, bytes or NULL, as SQLite holds it.
Variant ValueOf(sqlite3_value* v);
Variant ColumnValue(sqlite3_stmt* stmt, int column);
// Binds a storage value (from ToStorage); booleans, money and dates are bound as numbers. With
// copy=false text and bytes are bound in place: the value must outlive the statement's run.
void BindValue(sqlite3_stmt* stmt, int index, const Variant& v, bool copy = true);
void ResultValue(sqlite3_context* ctx, const Variant& v);

}  // namespace vt::db::sql
