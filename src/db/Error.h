#pragma once

#include <stdexcept>
#include <string>

namespace vt::db {

// Every failure of the data-access layer and its engines: the message is the engine's own text, meant for
// the operator (Chinese where the engine is ours).
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What every engine says to transaction calls out of turn.
inline constexpr const char* kNestedTransaction = "连接已在事务中, 不支持嵌套事务";
inline constexpr const char* kNoTransaction = "没有活动的事务";

// A statement failed inside a transaction and the engine undid the whole transaction with it, not only
// the statement: everything since BeginTrans is gone and the connection is out of the transaction.
class TransactionLost : public DbError {
 public:
  using DbError::DbError;
};

// Another program's run (a transfer, or formatting) holds the database in a way that excludes this one.
class DatabaseInUse : public DbError {
 public:
  using DbError::DbError;
};

}  // namespace vt::db
