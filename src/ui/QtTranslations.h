#pragma once
// Qt's own texts in Simplified Chinese: the labels and buttons of the file dialog, the standard buttons of
// message boxes (确定, 是, 否, 取消). The program's texts are Chinese already; without this every dialog Qt
// draws itself would be in English.

#include <QString>
#include <iosfwd>

namespace vt::ui {

// Where Qt keeps its translations, and the file this loads from there.
QString QtTranslationsDir();
inline constexpr const char* kQtTranslationFile = "qtbase_zh_CN.qm";

// Installs the Simplified Chinese translation of Qt's own texts from `dir` into the running application
// (called once, right after the QApplication is made, by every program and test harness with windows).
// When the file is missing or unreadable, Qt's English texts stay, one line on `err` says which file was
// looked for, and false comes back.
bool InstallQtTranslations(const QString& dir, std::ostream& err);
bool InstallQtTranslations();  // from QtTranslationsDir(), telling standard error

}  // namespace vt::ui
