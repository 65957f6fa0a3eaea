// Qt's own texts in Chinese: the file dialog of the browse buttons and the buttons of message boxes and
// confirmations, on real dialogs (offscreen platform), and what happens when the translation is missing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QtEnvironment.h"
#include "TestDir.h"
#include "ui/MigrelloDlg.h"
#include "ui/QtTranslations.h"

namespace fs = std::filesystem;

namespace {

const auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new qt_test::QtEnvironment("ui_translations_test"));

// What a modal dialog showed: its labels and buttons without their mnemonics.
struct Shown {
  bool seen = false;
  bool fileDialog = false;
  bool nativeAllowed = false;
  QStringList labels, buttons;
  bool HasLabel(const QString& prefix) const {
    for (const QString& l : labels)
      if (l.startsWith(prefix)) return true;
    return false;
  }
};

QString Plain(QString text) { return text.remove('&'); }

// Reads the modal dialog that the next step brings up, then answers it with the button whose plain text is
// `answer` (a file dialog is cancelled). The timer fires inside the dialog's own event loop.
void AnswerNextModal(Shown& shown, const QString& answer) {
  QTimer::singleShot(0, qApp, [&shown, answer] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) {
      ADD_FAILURE() << "no modal dialog came up";
      return;
    }
    shown.seen = true;
    for (QLabel* l : d->findChildren<QLabel*>())
      if (!l->text().isEmpty()) shown.labels << Plain(l->text());
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
      if (b->isVisible() && !b->text().isEmpty()) shown.buttons << Plain(b->text());
    if (auto* f = qobject_cast<QFileDialog*>(d)) {
      shown.fileDialog = true;
      shown.nativeAllowed = !f->testOption(QFileDialog::DontUseNativeDialog);
      f->reject();
      return;
    }
    for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
      if (Plain(b->text()) == answer) {
        b->click();
        return;
      }
    ADD_FAILURE() << "no button " << answer.toStdString() << " among "
                  << shown.buttons.join('|').toStdString();
    d->done(0);
  });
}

// The window with its own Qt dialogs: the missing settings file's error, the browse dialog and the format
// confirmation all speak Chinese, Qt's parts included.
TEST(QtTranslations, TheWindowsDialogsShowQtsOwnTextsInChinese) {
  fs::path dir = vt_test::FreshTestDir("ui_translations");
  Shown error;
  AnswerNextModal(error, QString::fromUtf8("确定"));
  vt::ui::TfrmMigrello w(dir.string());
  w.show();
  QApplication::setActiveWindow(&w);
  QApplication::processEvents();
  ASSERT_TRUE(error.seen);
  EXPECT_EQ(error.buttons, QStringList{QString::fromUtf8("确定")});

  Shown browse;
  AnswerNextModal(browse, {});
  w.SpeedButton1->click();
  ASSERT_TRUE(browse.seen);
  EXPECT_TRUE(browse.fileDialog);
  EXPECT_FALSE(browse.nativeAllowed);
  for (const char* label : {"查找范围", "文件名", "文件类型"})
    EXPECT_TRUE(browse.HasLabel(QString::fromUtf8(label)))
        << label << " in " << browse.labels.join('|').toStdString();
  EXPECT_TRUE(browse.buttons.contains(QString::fromUtf8("打开(O)")))
      << browse.buttons.join('|').toStdString();
  EXPECT_TRUE(browse.buttons.contains(QString::fromUtf8("取消"))) << browse.buttons.join('|').toStdString();
  EXPECT_TRUE(w.Edit1->text().isEmpty());

  Shown confirm;
  AnswerNextModal(confirm, QString::fromUtf8("否(N)"));
  w.BitBtn5->click();  // format the Access target: asks first, and No stops there
  ASSERT_TRUE(confirm.seen);
  EXPECT_TRUE(confirm.labels.contains(QString::fromUtf8("您确定要格式化导入目的数据库么?")))
      << confirm.labels.join('|').toStdString();
  QStringList yesNo{QString::fromUtf8("是(Y)"), QString::fromUtf8("否(N)")};
  EXPECT_EQ(confirm.buttons, yesNo);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  w.close();
  fs::remove_all(dir);
}

// Without a readable translation Qt keeps its English texts, and one line on standard error names the file.
TEST(QtTranslations, WithoutTheFileQtsTextsStayEnglishAndTheFileIsNamed) {
  // The environment's translation is taken out for this test and put back after it.
  QList<QTranslator*> installed = qApp->findChildren<QTranslator*>();
  for (QTranslator* t : installed) QCoreApplication::removeTranslator(t);
  fs::path dir = vt_test::FreshTestDir("ui_translations");
  fs::path file = dir / vt::ui::kQtTranslationFile;
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "not a translation" : "missing");
    if (present) std::ofstream(file) << "not a translation\n";
    std::ostringstream err;
    EXPECT_FALSE(vt::ui::InstallQtTranslations(QString::fromStdString(dir.string()), err));
    std::string said = err.str();
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.ends_with('\n')) << said;
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Plain(box.button(QMessageBox::Yes)->text()).toStdString(), "Yes");
  }
  for (QTranslator* t : installed) QCoreApplication::installTranslator(t);
  fs::remove_all(dir);
  QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(Plain(box.button(QMessageBox::Yes)->text()), QString::fromUtf8("是(Y)"));
}

}  // namespace
