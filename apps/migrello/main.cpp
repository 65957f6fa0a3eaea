// migrello: moves a whole database between an Access file and a SQL Server database.

#include <QApplication>
#include <QFont>

#include "db/EngineSettings.h"
#include "tool/Migrello.h"
#include "ui/MigrelloDlg.h"
#include "ui/QtPorts.h"
#include "ui/QtTranslations.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vt::ui::InstallQtTranslations();
  // The window asks for 宋体; any installed CJK face stands in for it.
  QFont::insertSubstitutions(QString::fromUtf8("宋体"), {"SimSun", "WenQuanYi Zen Hei", "Noto Sans CJK SC",
                                                         "Noto Sans CJK", "AR PL UMing CN"});
  QApplication::setApplicationName("migrello");
  vt::ui::QtApplication application;
  application.SetTitle(vt::tool::kTitle);
  vt::ui::TfrmMigrello window(vt::db::EngineSettings::ExecutableDir());
  window.show();
  return app.exec();
}
