// The SQL Server support objects: created once where they belong, never replaced, nothing on Access.

#include <gtest/gtest.h>

#include "SchemaFixture.h"
#include "schema/SupportObjects.h"

namespace vt_test {
namespace {

using namespace vt::schema;
using Table = std::vector<std::vector<std::string>>;

// Checks the installers of the SQL Server helper objects by comparing the statements they send and
// the catalog they leave behind. The pinyin function goes into the working database, the backup
// and restore objects into master, and each object is looked up before it is created. Sent()
// empties the record as it returns it, so a test calls it once just to drop the statements of its
// own queries before the next check.
class SupportObjectsTest : public SchemaTest {
 protected:
  // Reads master through a sibling connection, because the fixture's own connection sees the
  // working database. The [_] in the pattern makes the underscore literal; a bare one would match
  // any character.
  Table MasterObjects() {
    auto master = connection_->Sibling(ConnectionText("master"));
    return Rows("SELECT name, xtype FROM sysobjects WHERE name LIKE 'VT[_]%' ORDER BY name", master.get());
  }
};
INSTANTIATE_TEST_SUITE_P(SqlServer, SupportObjectsTest, ::testing::Values("sqlserver"));

using SupportObjectsOnAccess = SupportObjectsTest;
// The alias names the same class, but googletest registers suites by the name written in the
// macro. The Access case therefore runs on Access alone, and the SQL Server tests are not
// instantiated for it.
INSTANTIATE_TEST_SUITE_P(Access, SupportObjectsOnAccess, ::testing::Values("access"));

TEST_P(SupportObjectsOnAccess, AccessHasNone) {
  // The name is set so that the empty result below comes from the dialect, not from the check for
  // an empty database name.
  v_->DatabaseName = "work";
  EXPECT_FALSE(InstallTopyShortFunction(*v_));
  EXPECT_TRUE(InstallBackupRestoreProcedures(*v_).empty());
  EXPECT_TRUE(Sent().empty());
}

TEST_P(SupportObjectsTest, TopyShortIsCreatedOnceAndGivesThePinyinInitials) {
  const std::string exists = "SELECT COUNT(*) AS NUM FROM sysobjects WHERE (ID = OBJECT_ID('VT_TOPY_SHORT'))";
  const std::string& text = TopyShortFunctionText();
  EXPECT_EQ(text.rfind("CREATE function [dbo].[VT_TOPY_SHORT](@str nvarchar(4000))\r\n", 0), 0u);
  // Each line feed in the text must follow a carriage return. The first line feed cannot be at
  // position 0, since the start was compared just above, so p - 1 stays in range.
  for (std::size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1))
    ASSERT_EQ(text[p - 1], '\r');

  ASSERT_TRUE(InstallTopyShortFunction(*v_));
  EXPECT_EQ(Sent(), (std::vector<std::string>{exists, text}));
  EXPECT_EQ(Rows("SELECT xtype FROM sysobjects WHERE name = 'VT_TOPY_SHORT'"), (Table{{"FN"}}));
  // Characters with several readings are covered: 重 gives C in 重庆 and 藏 gives Z. Latin letters and
  // an inner space are kept, while blanks alone give an empty result.
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"重庆市", "CQS"}, {"西藏自治区", "XZZZQ"}, {"藏族", "ZZ"}, {"ABC中", "ABCZ"}, {"", ""},
               {"   ", ""},       {"中国 人", "ZG R"}};
  for (const auto& c : cases)
    EXPECT_EQ(Scalar(std::string("SELECT dbo.VT_TOPY_SHORT(N'") + c.in + "')"), c.out) << c.in;
  Sent();
  EXPECT_FALSE(InstallTopyShortFunction(*v_));
  EXPECT_EQ(Sent(), (std::vector<std::string>{exists}));
}

TEST_P(SupportObjectsTest, AnExistingTopyShortKeepsItsOwnDefinition) {
  // Stands in for a user's own function of the same name: it returns its input, so replacing it
  // would change results.
  connection_->Execute(
      "CREATE FUNCTION dbo.VT_TOPY_SHORT(@s nvarchar(10)) RETURNS nvarchar(10) AS BEGIN RETURN @s END");
  Sent();
  EXPECT_FALSE(InstallTopyShortFunction(*v_));
  EXPECT_EQ(Sent().size(), 1u);  // the existence query only
}

TEST_P(SupportObjectsTest, BackupAndRestoreObjectsGoToMasterOnce) {
  EXPECT_TRUE(InstallBackupRestoreProcedures(*v_).empty());  // no database name
  EXPECT_TRUE(Sent().empty());

  v_->DatabaseName = "work";
  const std::vector<std::string> all{"VT_BACKUP_CMD", "VT_GetDbPath", "VT_RestoreDb", "VT_RESTORE_CMD"};
  EXPECT_EQ(InstallBackupRestoreProcedures(*v_), all);
  std::vector<std::string> want;
  // Each object costs two statements, lookup then creation, in the order of
  // BackupRestoreObjects().
  for (std::size_t i = 0; i < all.size(); ++i) {
    want.push_back("SELECT COUNT(*) AS NUM FROM sysobjects WHERE (ID = OBJECT_ID('" + all[i] + "'))");
    want.push_back(BackupRestoreObjects()[i].text);
  }
  EXPECT_EQ(Sent(), want);
  EXPECT_EQ(
      MasterObjects(),
      (Table{
          {"VT_BACKUP_CMD", "P"}, {"VT_GetDbPath", "FN"}, {"VT_RESTORE_CMD", "P"}, {"VT_RestoreDb", "P"}}));
  // The working database must have received none of them.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM sysobjects WHERE name LIKE 'VT[_]%'"), (Table{{"0"}}));

  // A second run finds them all.
  Sent();
  EXPECT_TRUE(InstallBackupRestoreProcedures(*v_).empty());
  // Four lookups and no creation.
  EXPECT_EQ(Sent().size(), 4u);
  EXPECT_EQ(MasterObjects().size(), 4u);
}

TEST_P(SupportObjectsTest, OnlyTheCatalogOfTheConnectionStringChanges) {
  // The database's name is also part of the server's name "(local)": only the catalog may change.
  auto loc = OpenDatabase("loc");
  // Replacing every "loc" with "master" would turn the server into "(masteral)" and the connection
  // would fail. This string also spells the catalog as Database, where the one further down uses
  // Initial Catalog.
  loc->SetConnectionString("Provider=SQLOLEDB.1;Integrated Security=SSPI;Database=loc;Data Source=(local)");
  v_->SetSys_AdoConnection(loc.get());
  v_->DatabaseName = "loc";
  EXPECT_EQ(InstallBackupRestoreProcedures(*v_).size(), 4u);
  EXPECT_EQ(MasterObjects().size(), 4u);

  // A master that cannot be opened ends the installation silently.
  loc->SetConnectionString(
      "Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=loc;Data Source=(nowhere)");
  EXPECT_TRUE(InstallBackupRestoreProcedures(*v_).empty());
}

}  // namespace
}  // namespace vt_test
