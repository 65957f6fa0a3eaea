// The reminder runs' messages built from real result rows: the e-mail report and the SMS texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentDb.h"
#include "messaging/ReminderMessages.h"

using namespace vt;

namespace {

// Two rows cover the awkward values: the first has markup characters, a date without a time and a
// NULL note; the second has a date with a time and a line break inside the note.
class ReminderMessagesTest : public vt_test::ComponentDbTest {
 protected:
  void SetUp() override {
    ComponentDbTest::SetUp();
    connection_->Execute("CREATE TABLE [客户]([ID] " + IntType() + ", [名称] " + TextType() + ", [到期] " +
                         (Access() ? "DateTime" : "datetime") + ", [备注] " + TextType() + ")");
    // The dialects delimit date literals differently, so the delimiter comes from the component.
    const std::string d = v_->SysDateQuote();
    connection_->Execute("INSERT INTO [客户] VALUES (1, 'A&B <公司>', " + d + "2024-06-18" + d + ", NULL)");
    connection_->Execute("INSERT INTO [客户] VALUES (2, '甲', " + d + "2024-06-19 08:30:00" + d +
                         ", '第一行\r\n第二行')");
  }
  std::unique_ptr<db::Query> Open(const std::string& sql) {
    auto q = std::make_unique<db::Query>(*connection_);
    q->SetSql(sql);
    q->Open();
    return q;
  }
};

INSTANTIATE_TEST_SUITE_P(Dialects, ReminderMessagesTest, ::testing::Values("access", "sqlserver"));

TEST_P(ReminderMessagesTest, MailDocumentListsTheShownColumnsEscaped) {
  // The alias has blanks around it, yet the item "客户名称" must match it. [ID] is not among the items
  // and must not appear.
  auto q = Open("select [ID],[名称] As [ 客户名称 ],[到期],[备注] from [客户] order by [ID]");
  const std::string doc = messaging::ReminderMailDocument("合同<到期>", *q, "客户名称,备注, 到期");
  EXPECT_TRUE(doc.starts_with("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\""));
  EXPECT_TRUE(doc.ends_with("</table></body></html>"));
  const std::string header =
      "<td height=\"20\" nowrap bgcolor=\"#CCCCCC\"><div align=\"center\"><Font size=2><B>&nbsp;";
  const std::string cell = "<td height=\"20\"><div align=\"center\"><Font size=2>";
  // " 到期" keeps its blank and matches no column; the others keep the result's order.
  const std::string expectedTable =
      "<B><Font size=3>【合同&lt;到期&gt;】信息：<BR><BR></Font></B>"
      "<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\"><tr>" +
      header + "客户名称&nbsp;</B></Font></div></td>" + header + "备注&nbsp;</B></Font></div></td></tr><tr>" +
      cell + "A&amp;B &lt;公司&gt;</Font></div></td>" + cell + "</Font></div></td></tr><tr>" + cell +
      "甲</Font></div></td>" + cell + "第一行<br>第二行</Font></div></td></tr></table>";
  EXPECT_NE(doc.find("<body>" + expectedTable + "</body>"), std::string::npos) << doc;
}

// No column matches the item, so cells are absent but rows are not: the three empty rows are the
// header and the two customers.
TEST_P(ReminderMessagesTest, MailDocumentWithoutMatchingItemsHasEmptyRows) {
  auto q = Open("select [ID],[名称] from [客户] order by [ID]");
  EXPECT_NE(messaging::ReminderMailDocument("r", *q, "电话").find("<tr></tr><tr></tr><tr></tr></table>"),
            std::string::npos);
  EXPECT_EQ(messaging::ReminderMailSubject("合同", "2024-06-15"), "系统提醒信息【合同】(2024-06-15)");
}

TEST_P(ReminderMessagesTest, SmsTextsFillEachRowsPlaceholders) {
  auto q = Open("select [ID],[名称],[到期],[备注] from [客户] order by [ID]");
  // [名称] stands twice and must be replaced both times; [电话] is no column of the result and must
  // stay as written.
  const std::string text = "[名称]的合同[到期]到期,[备注][名称][电话]";
  std::vector<std::string> texts;
  // The text is filled from the query's current row, so moving the query on gives the next
  // customer's message.
  for (; !q->Eof(); q->Next()) texts.push_back(messaging::FillReminderText(text, *q));
  // The first date has no time part and prints as the day alone, while the second shows 08:30:00.
  // The NULL note becomes empty text, and the line break is kept, not turned into markup as in the
  // mail.
  EXPECT_EQ(texts, (std::vector<std::string>{"A&B <公司>的合同2024-06-18到期,A&B <公司>[电话]",
                                             "甲的合同2024-06-19 08:30:00到期,第一行\r\n第二行甲[电话]"}));
}

}  // namespace
