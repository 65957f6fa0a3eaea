// Two connections writing one embedded database: a writer waits for the other as a server's lock wait
// does, within its command time-out, and a cursor left open does not make its connection's writes fail.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EmbeddedTestSupport.h"

namespace vt::db::testing {
namespace {

class WritersTest : public EmbeddedTest {
 protected:
  void SetUp() override {
    EmbeddedTest::SetUp();
    first_ = NewSqlServer("work");
    first_->Execute("CREATE TABLE [t]([x] int)");
    second_ = Connect("SQLOLEDB.1", "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=work;Data Source=(local)");
  }
  std::int64_t Count() { return Rows(*first_, "SELECT count(*) FROM [t]").at(0).at(0).AsInt(); }

  std::unique_ptr<Session> first_, second_;
};

TEST_F(WritersTest, AWriterWaitsForAnotherWithinItsCommandTimeOut) {
  first_->BeginTransaction();
  first_->Execute("INSERT INTO [t] VALUES (1)");

  // Still locked when the time-out ends: the server's time-out message, after the time-out, not before.
  second_->SetCommandTimeout(1);
  const auto start = std::chrono::steady_clock::now();
  try {
    second_->Execute("INSERT INTO [t] VALUES (2)");
    ADD_FAILURE() << "a write went through another connection's transaction";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("查询超时已过期"), std::string::npos) << e.what();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  // Freed in time: the write waits, then lands; so does a transaction begun meanwhile.
  second_->SetCommandTimeout(10);
  std::thread commit([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first_->CommitTransaction();
  });
  second_->Execute("INSERT INTO [t] VALUES (2)");
  commit.join();
  first_->BeginTransaction();
  std::thread commitAgain([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first_->Execute("INSERT INTO [t] VALUES (3)");
    first_->CommitTransaction();
  });
  second_->BeginTransaction();
  commitAgain.join();
  second_->Execute("INSERT INTO [t] VALUES (4)");
  second_->CommitTransaction();
  EXPECT_EQ(Count(), 4);
}

TEST_F(WritersTest, ACursorLeftOpenDoesNotFailItsConnectionsWrites) {
  first_->Execute("INSERT INTO [t] VALUES (1)");
  auto cursor = second_->Open("SELECT [x] FROM [t]");
  std::vector<Variant> row;
  ASSERT_TRUE(cursor->Next(row));  // every row read, the end not yet asked for
  first_->Execute("INSERT INTO [t] VALUES (2)");
  second_->Execute("INSERT INTO [t] VALUES (3)");
  second_->BeginTransaction();
  second_->Execute("INSERT INTO [t] VALUES (4)");
  second_->CommitTransaction();
  EXPECT_FALSE(cursor->Next(row));
  EXPECT_EQ(Count(), 4);
}

}  // namespace
}  // namespace vt::db::testing
