#pragma once
// TfrmMigrello: the conversion tool's main window. The handlers' logic lives in tool::TMigrelloController;
// this window supplies its controls and shows what the controller reports.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "framework/Veltrane.h"
#include "tool/Migrello.h"
#include "ui/DataprogressDlg.h"
#include "ui/QtPorts.h"

namespace vt::ui {

// What the window reaches the platform through; any left null is the Qt one.
struct MigrelloWindowPorts {
  platform::Dialogs* dialogs = nullptr;
  platform::ProgressWindows* progress = nullptr;
  platform::EventPump* events = nullptr;
  platform::Application* application = nullptr;
};

// Said under the settings reader's error: where the settings file was looked for.
inline constexpr const char* kLookedFor = "查找的位置: ";

class TfrmMigrello : public QWidget, private tool::MigrelloView {
 public:
  // exeDir: the folder whose param/Migrello.ini holds the program list.
  explicit TfrmMigrello(std::string exeDir, MigrelloWindowPorts ports = {});
  ~TfrmMigrello() override;

  tool::TMigrelloController& Controller() { return *controller_; }
  framework::TVeltrane& Veltrane1() { return *veltrane_; }
  // The text of the last transfer's report ("" when everything went through).
  QString ReportText() const { return reportText_; }
  // One row per table (数据表, 读取, 导入, 取消, 未写入的值, 原因) and the button that saves it as CSV.
  QWidget* ReportWindow() const { return reportWindow_; }
  QTableWidget* ReportTable() const { return reportTable_; }
  QPushButton* ReportSave() const { return reportSave_; }

  // Controls, by their designer names.
  QFrame* Panel1;
  QGroupBox* GroupBox2;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QPushButton* BitBtn1;
  QTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3;
  QGroupBox *GroupBox1, *GroupBox3;
  QLabel *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
  QLabel *Label9, *Label10, *Label11, *Label12, *Label13, *Label14, *Label15;
  QLineEdit *Edit1, *Edit2, *E1_01, *E1_02, *E2_01, *E2_02;
  QToolButton *SpeedButton1, *SpeedButton2;
  QComboBox *CB1, *CB2;
  QRadioButton *R1_01, *R1_02, *R2_01, *R2_02;
  QPushButton *Sysset_B2, *Button1, *BitBtn2, *BitBtn3, *BitBtn4, *BitBtn5;
  QLabel *Image1, *Image2, *Image3;
  QFrame *Bevel1, *Bevel2, *Bevel3, *Bevel4;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  QWidget* Find(const std::string& name) const;

  // MigrelloView
  std::string Text(const std::string& control) const override;
  void SetText(const std::string& control, const std::string& text) override;
  bool Checked(const std::string& radio) const override;
  void FocusSelectAll(const std::string& control) override;
  void AddProgram(const std::string& name) override;
  void SetCurrentProgram(int index) override;
  int CurrentProgram() const override;
  void SetBusy(bool busy) override;
  void ShowReport(const tool::TransferReport& report) override;
  // Asks for a file and writes the last report into it as CSV.
  void SaveReport();

  std::string exeDir_;
  QtDialogs qtDialogs_;
  QtEventPump qtEvents_;
  QtApplication qtApplication_;
  DataProgressWindows dataProgress_{this};
  QtProgressWindows componentProgress_{this};  // the component's operation dialogs
  MigrelloWindowPorts ports_;
  std::unique_ptr<framework::TVeltrane> veltrane_;
  std::unique_ptr<tool::TMigrelloController> controller_;
  bool shown_ = false;
  QString reportText_;
  tool::TransferReport report_;
  QWidget* reportWindow_ = nullptr;
  QTableWidget* reportTable_ = nullptr;
  QPushButton* reportSave_ = nullptr;
};

}  // namespace vt::ui
