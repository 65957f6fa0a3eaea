#include "db/sql/SqliteValues.h"

namespace vt::db::sql {

Variant ValueOf(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return Variant(static_cast<std::int64_t>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
      return Variant(sqlite3_value_double(v));
    case SQLITE_TEXT: {
      const unsigned char* t = sqlite3_value_text(v);
      return Variant(std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_value_bytes(v))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
      int n = sqlite3_value_bytes(v);
      return Variant(Bytes(p, p + n));
    }
    default:
      return Variant();
  }
}

Variant ColumnValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return Variant(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      const unsigned char* t = sqlite3_column_text(stmt, column);
      return Variant(
          std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      int n = sqlite3_column_bytes(stmt, column);
      return Variant(Bytes(p, p + n));
    }
    default:
      return Variant();
  }
}

void BindValue(sqlite3_stmt* stmt, int index, const Variant& v, bool copy) {
  switch (v.type()) {
    case Variant::Type::Null:
      sqlite3_bind_null(stmt, index);
      break;
    case Variant::Type::Bool:
      sqlite3_bind_int64(stmt, index, *v.get<bool>() ? 1 : 0);
      break;
    case Variant::Type::Int:
      sqlite3_bind_int64(stmt, index, *v.get<std::int64_t>());
      break;
    case Variant::Type::Double:
      sqlite3_bind_double(stmt, index, *v.get<double>());
      break;
    case Variant::Type::Currency:
      sqlite3_bind_double(stmt, index, v.get<Currency>()->ToDouble());
      break;
    case Variant::Type::DateTime:
      sqlite3_bind_double(stmt, index, v.get<DateTime>()->serial);
      break;
    case Variant::Type::Text: {
      const std::string& s = *v.get<std::string>();
      sqlite3_bind_text64(stmt, index, s.data(), s.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
      break;
    }
    case Variant::Type::Bytes: {
      const Bytes& b = *v.get<Bytes>();
      // SQLite takes a blob without a pointer for NULL: empty bytes go as a blob of length zero.
      if (b.empty()) {
        sqlite3_bind_zeroblob(stmt, index, 0);
      } else {
        sqlite3_bind_blob64(stmt, index, b.data(), b.size(), copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
      }
      break;
    }
    case Variant::Type::Decimal: {
      // Exact, as its text.
      const std::string s = v.get<Decimal>()->ToText();
      sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
}

void ResultValue(sqlite3_context* ctx, const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Null:
      sqlite3_result_null(ctx);
      break;
    case Variant::Type::Bool:
      sqlite3_result_int64(ctx, *v.get<bool>() ? 1 : 0);
      break;
    case Variant::Type::Int:
      sqlite3_result_int64(ctx, *v.get<std::int64_t>());
      break;
    case Variant::Type::Double:
      sqlite3_result_double(ctx, *v.get<double>());
      break;
    case Variant::Type::Currency:
      sqlite3_result_double(ctx, v.get<Currency>()->ToDouble());
      break;
    case Variant::Type::DateTime:
      sqlite3_result_double(ctx, v.get<DateTime>()->serial);
      break;
    case Variant::Type::Text: {
      const std::string& s = *v.get<std::string>();
      sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case Variant::Type::Bytes: {
      const Bytes& b = *v.get<Bytes>();
      if (b.empty()) {
        sqlite3_result_zeroblob(ctx, 0);  // not NULL, as a blob without a pointer would be
      } else {
        sqlite3_result_blob64(ctx, b.data(), b.size(), SQLITE_TRANSIENT);
      }
      break;
    }
    case Variant::Type::Decimal: {
      const std::string s = v.get<Decimal>()->ToText();
      sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
}

}  // namespace vt::db::sql
