/*
 * Builds the converter's main window by hand and acts as the view that the tool's controller works
 * through. Clicks on the working buttons go to controller_, which gets at the controls through the
 * MigrelloView methods, where a control is named by its object name and looked up with Find. The
 * constructor fills the ports first, then makes the controls, then the controller and the
 * component, and connects the buttons last. The program list is loaded on the first show. A
 * finished transfer comes back through ShowReport, which keeps the report so that SaveReport can
 * write it out later.
 */
#include "ui/MigrelloDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <exception>
#include <fstream>
#include <iterator>

#include "platform/Dialogs.h"
#include "tool/Report.h"
#include "ui/QtControl.h"

namespace vt::ui {

namespace {

// Both overloads take UTF-8, so the Chinese literals here must reach the compiler's output as
// UTF-8 bytes.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// The small database picture beside the buttons.
QPixmap DatabasePicture(QColor body) {
  // The order of drawing matters, as each shape hides part of the one before. The lower ellipse
  // covers the rectangle's bottom edge at y 25, and the rectangle without a pen, which ends at y
  // 24, wipes out that ellipse's upper arc. It runs from x 5.5 to 26.5 so that the one-pixel side
  // lines centred on 5 and 27 stay visible. The lighter lid comes last, over the top edge.
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(body.darker(160), 1));
  p.setBrush(body);
  p.drawRect(QRectF(5, 7, 22, 18));
  p.drawEllipse(QRectF(5, 20, 22, 8));
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(5.5, 7, 21, 17));
  p.setPen(QPen(body.darker(160), 1));
  p.setBrush(body.lighter(130));
  p.drawEllipse(QRectF(5, 3, 22, 8));
  return pm;
}

// The object name set here is the key by which Find reaches the control, so a renamed control can
// no longer be found under its old name. vclClass is stored as a dynamic property, and left unset
// when null. The parent owns the new widget.
template <class W>
W* Make(QWidget* parent, const char* name, const char* vclClass = nullptr) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  if (vclClass) w->setProperty("vclClass", QString::fromLatin1(vclClass));
  return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int x, int y, int w = 150) {
  auto* l = Make<QLabel>(parent, name);
  l->setText(Q(text));
  l->setGeometry(x, y, w, 18);
  return l;
}

QFrame* MakeBevel(QWidget* parent, const char* name, int x, int y, int w) {
  auto* b = Make<QFrame>(parent, name, "TBevel");
  b->setFrameShape(QFrame::HLine);
  b->setFrameShadow(QFrame::Sunken);
  b->setGeometry(x, y, w, 4);
  return b;
}

QLabel* MakeImage(QWidget* parent, const char* name, QColor colour, int x, int y) {
  auto* i = Make<QLabel>(parent, name, "TImage");
  i->setPixmap(DatabasePicture(colour));
  i->setGeometry(x, y, 32, 32);
  return i;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int w, const char* text = "") {
  auto* e = Make<QLineEdit>(parent, name);
  e->setGeometry(x, y, w, 21);
  e->setText(Q(text));
  return e;
}

// The mask character is given twice and the two must agree: 42 in the style sheet is the code of
// the "*" stored in the PasswordChar property. Without the style sheet Qt would draw the style's
// own mask character.
QLineEdit* MakePassword(QWidget* parent, const char* name, int x, int y, int w) {
  auto* e = MakeEdit(parent, name, x, y, w);
  e->setEchoMode(QLineEdit::Password);
  e->setProperty("PasswordChar", QString("*"));
  e->setStyleSheet("lineedit-password-character: 42");
  return e;
}

// The list has no entries; the operator types the server name over the preset "(local)". Being
// editable is also what lets SetText and FocusSelectAll work on it.
QComboBox* MakeServerBox(QWidget* parent, const char* name, int x, int y) {
  auto* c = Make<QComboBox>(parent, name);
  c->setEditable(true);
  c->setGeometry(x, y, 200, 22);
  c->setEditText("(local)");
  return c;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, int x, int y, int w,
                        const char* vclClass = nullptr) {
  auto* b = Make<QPushButton>(parent, name, vclClass);
  b->setText(Q(text));
  b->setGeometry(x, y, w, 27);
  return b;
}

QToolButton* MakeBrowse(QWidget* parent, const char* name, int x, int y) {
  auto* b = Make<QToolButton>(parent, name, "TSpeedButton");
  b->setText("...");
  b->setGeometry(x, y, 23, 22);
  return b;
}

}  // namespace

TfrmMigrello::TfrmMigrello(std::string exeDir, MigrelloWindowPorts ports)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      exeDir_(std::move(exeDir)),
      ports_(ports) {
  // Each port left null falls back to the window's own Qt object. This has to come before anything
  // uses ports_, since the controller and the component below are handed these pointers.
  if (!ports_.dialogs) ports_.dialogs = &qtDialogs_;
  if (!ports_.progress) ports_.progress = &dataProgress_;
  if (!ports_.events) ports_.events = &qtEvents_;
  if (!ports_.application) ports_.application = &qtApplication_;

  setObjectName("frmMigrello");
  setProperty("vclClass", "TfrmMigrello");
  setWindowTitle(Q("Veltrane数据库转换工具：www.veltrane.com"));
  setFixedSize(486, 366);
  QFont font(Q("宋体"), 9);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);

  // ---- the top panel: program choice and exit ----
  Panel1 = Make<QFrame>(this, "Panel1", "TPanel");
  Panel1->setGeometry(0, 0, 486, 52);
  Panel1->setFrameShape(QFrame::StyledPanel);
  GroupBox2 = Make<QGroupBox>(Panel1, "GroupBox2");
  GroupBox2->setGeometry(6, 2, 370, 46);
  Label1 = MakeLabel(GroupBox2, "Label1", "软件名称：", 12, 20, 70);
  ComboBox1 = Make<QComboBox>(GroupBox2, "ComboBox1");
  ComboBox1->setEditable(false);
  ComboBox1->setGeometry(84, 16, 274, 22);
  BitBtn1 = MakeButton(Panel1, "BitBtn1", "退 出(&E)", 390, 13, 86, "TBitBtn");

  // ---- the pages ----
  PageControl1 = Make<QTabWidget>(this, "PageControl1");
  PageControl1->setGeometry(0, 54, 486, 312);
  PageControl1->setDocumentMode(true);  // flat-button tabs
  // The pages are made without a parent because addTab gives them one; from then on the tab widget
  // owns them.
  TabSheet1 = Make<QWidget>(nullptr, "TabSheet1");
  TabSheet2 = Make<QWidget>(nullptr, "TabSheet2");
  TabSheet3 = Make<QWidget>(nullptr, "TabSheet3");
  PageControl1->addTab(TabSheet1, Q("【Access 导入 SqlServer】 "));
  PageControl1->addTab(TabSheet2, Q("【SqlServer 导入 Access】"));
  PageControl1->addTab(TabSheet3, Q("【关于】"));
  // The index is the order of the addTab calls, so 2 is TabSheet3. The page is only hidden: its
  // controls still exist.
  PageControl1->setTabVisible(2, false);

  // TabSheet1: Access → SQL Server.
  GroupBox1 = Make<QGroupBox>(TabSheet1, "GroupBox1");
  GroupBox1->setGeometry(4, 2, 474, 278);
  QWidget* g = GroupBox1;
  Label3 = MakeLabel(g, "Label3", ">>数据源：Access", 10, 14, 200);
  Label2 = MakeLabel(g, "Label2", "所在位置：", 28, 40, 80);
  Edit1 = MakeEdit(g, "Edit1", 110, 37, 316);
  Edit1->setReadOnly(true);
  SpeedButton1 = MakeBrowse(g, "SpeedButton1", 430, 36);
  Bevel1 = MakeBevel(g, "Bevel1", 8, 66, 458);
  Label4 = MakeLabel(g, "Label4", ">>导入目的：SqlServer", 10, 76, 200);
  Label5 = MakeLabel(g, "Label5", "服务器名称或IP：", 28, 102, 110);
  CB1 = MakeServerBox(g, "CB1", 140, 99);
  Label6 = MakeLabel(g, "Label6", "登录的安全模式：", 28, 128, 110);
  R1_01 = Make<QRadioButton>(g, "R1_01");
  R1_01->setText(Q("使用 Windows NT 系统集成安全设置"));
  R1_01->setGeometry(140, 126, 300, 20);
  // Radio buttons with the same parent exclude one another. R1_01 and R1_02 sit in GroupBox1 and
  // the R2 pair in GroupBox3, so a choice on one page leaves the other page's alone.
  R1_01->setChecked(true);
  R1_02 = Make<QRadioButton>(g, "R1_02");
  R1_02->setText(Q("使用指定用户名称和密码"));
  R1_02->setGeometry(140, 148, 300, 20);
  Label7 = MakeLabel(g, "Label7", "用户名称：", 160, 176, 76);
  E1_01 = MakeEdit(g, "E1_01", 240, 173, 150, "sa");
  Label8 = MakeLabel(g, "Label8", "密　　码：", 160, 202, 76);
  E1_02 = MakePassword(g, "E1_02", 240, 199, 150);
  Bevel2 = MakeBevel(g, "Bevel2", 8, 230, 458);
  Image1 = MakeImage(g, "Image1", QColor(70, 130, 200), 12, 238);
  Sysset_B2 = MakeButton(g, "Sysset_B2", "测试连接", 56, 240, 80);
  BitBtn4 = MakeButton(g, "BitBtn4", "格式化导入目的数据库(&F)", 142, 240, 196, "TBitBtn");
  BitBtn2 = MakeButton(g, "BitBtn2", "导 入(&E)", 344, 240, 120, "TBitBtn");

  // TabSheet2: SQL Server → Access.
  GroupBox3 = Make<QGroupBox>(TabSheet2, "GroupBox3");
  GroupBox3->setGeometry(4, 2, 474, 278);
  // From here on g stands for the second page's group box, so a control added below lands on that
  // page.
  g = GroupBox3;
  Label11 = MakeLabel(g, "Label11", ">>数据源：SqlServer", 10, 14, 200);
  Label12 = MakeLabel(g, "Label12", "服务器名称或IP：", 28, 38, 110);
  CB2 = MakeServerBox(g, "CB2", 140, 35);
  Label13 = MakeLabel(g, "Label13", "登录的安全模式：", 28, 64, 110);
  R2_01 = Make<QRadioButton>(g, "R2_01");
  R2_01->setText(Q("使用 Windows NT 系统集成安全设置"));
  R2_01->setGeometry(140, 62, 300, 20);
  R2_01->setChecked(true);
  R2_02 = Make<QRadioButton>(g, "R2_02");
  R2_02->setText(Q("使用指定用户名称和密码"));
  R2_02->setGeometry(140, 84, 300, 20);
  Label14 = MakeLabel(g, "Label14", "用户名称：", 160, 112, 76);
  E2_01 = MakeEdit(g, "E2_01", 240, 109, 150, "sa");
  Label15 = MakeLabel(g, "Label15", "密　　码：", 160, 138, 76);
  E2_02 = MakePassword(g, "E2_02", 240, 135, 150);
  Button1 = MakeButton(g, "Button1", "测试连接", 396, 134, 70);
  Bevel3 = MakeBevel(g, "Bevel3", 8, 166, 458);
  Label9 = MakeLabel(g, "Label9", ">>导入目的：Access", 10, 176, 200);
  Label10 = MakeLabel(g, "Label10", "所在位置：", 28, 202, 80);
  Edit2 = MakeEdit(g, "Edit2", 110, 199, 316);
  Edit2->setReadOnly(true);
  SpeedButton2 = MakeBrowse(g, "SpeedButton2", 430, 198);
  Bevel4 = MakeBevel(g, "Bevel4", 8, 230, 458);
  Image2 = MakeImage(g, "Image2", QColor(200, 120, 60), 12, 238);
  BitBtn5 = MakeButton(g, "BitBtn5", "格式化导入目的数据库(&F)", 142, 240, 196, "TBitBtn");
  BitBtn3 = MakeButton(g, "BitBtn3", "导 入(&E)", 344, 240, 120, "TBitBtn");

  // TabSheet3 holds only the picture.
  Image3 = MakeImage(TabSheet3, "Image3", QColor(90, 160, 90), 220, 120);

  // The window opens on the second tab, SQL Server to Access, not on the first.
  PageControl1->setCurrentWidget(TabSheet2);

  tool::MigrelloPorts mp;
  mp.dialogs = ports_.dialogs;
  mp.events = ports_.events;
  mp.progress = ports_.progress;
  // MigrelloView is a private base, so this conversion compiles only inside the class; outside
  // code cannot use the window as a view.
  controller_ = std::make_unique<tool::TMigrelloController>(static_cast<tool::MigrelloView&>(*this), mp);
  framework::VeltranePorts vp;
  vp.dialogs = ports_.dialogs;
  vp.events = ports_.events;
  vp.application = ports_.application;
  // The component gets its own progress windows, not ports_.progress, so a progress port passed by
  // the caller reaches the controller only.
  vp.progress = &componentProgress_;
  veltrane_ = std::make_unique<framework::TVeltrane>(vp);
  // The two need each other: the component's constructor takes the address of componentProgress_,
  // which can be told of the component only once that exists.
  componentProgress_.SetComponent(veltrane_.get());

  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { controller_->SpeedButton1Click(); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { controller_->SpeedButton2Click(); });
  connect(Sysset_B2, &QPushButton::clicked, this, [this] { controller_->Sysset_B2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { controller_->Button1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { controller_->BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { controller_->BitBtn3Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { controller_->BitBtn4Click(); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { controller_->BitBtn5Click(); });

  // Centred on the desktop.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

  // Comes last because it needs veltrane_ and should find every control already in place.
  FormCreate();
}

// Members go in reverse order of declaration: controller_ first, then veltrane_, and only then the
// port objects both were given pointers to. The child widgets go later still, in the QWidget base.
// Keep that order when moving members in the header.
TfrmMigrello::~TfrmMigrello() = default;

// The QtControl wrapper is a local and lasts only for this call.
void TfrmMigrello::FormCreate() {
  QtControl form(this);
  veltrane_->ApplyFormAppearance(form, "TForm");
}

void TfrmMigrello::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  // Set before FormShow, because an error box opened there may run its own event loop, and a
  // further show event must not load the list again.
  shown_ = true;
  FormShow();
}

// A failure to read the settings is reported with the path that was tried, and the window stays
// open with whatever was loaded by then.
void TfrmMigrello::FormShow() {
  try {
    controller_->LoadProgramList(exeDir_);
  } catch (const std::exception& e) {
    ports_.dialogs->Error(std::string(e.what()) + "\n" + kLookedFor + controller_->IniIo1.IniFilePath());
  }
}

// The exit button calls close(), so it ends up here just as the title bar's close button does, and
// the busy check covers both.
void TfrmMigrello::closeEvent(QCloseEvent* event) {
  // Closing in the middle of a run would pull the connections from under it.
  if (controller_->Busy()) {
    event->ignore();
    return;
  }
  // The report window goes with the main window, so that closing it ends the program.
  if (reportWindow_) reportWindow_->close();
  QWidget::closeEvent(event);
}

// Searches all descendants, whichever page they are on, and gives null for an unknown name.
QWidget* TfrmMigrello::Find(const std::string& name) const { return findChild<QWidget*>(Q(name)); }

// An unknown name, or a control that is neither a line edit nor a combo box, gives an empty
// string, because qobject_cast of null is null.
std::string TfrmMigrello::Text(const std::string& control) const {
  QWidget* w = Find(control);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
  return {};
}

void TfrmMigrello::SetText(const std::string& control, const std::string& text) {
  QWidget* w = Find(control);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(Q(text));
  // A combo box that is not editable, such as ComboBox1, is left unchanged; its choice is made
  // with SetCurrentProgram.
  if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable()) c->setEditText(Q(text));
}

// An unknown name or a control of another type counts as not checked.
bool TfrmMigrello::Checked(const std::string& radio) const {
  auto* r = qobject_cast<QRadioButton*>(Find(radio));
  return r && r->isChecked();
}

void TfrmMigrello::FocusSelectAll(const std::string& control) {
  QWidget* w = Find(control);
  if (!w) return;
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) c->lineEdit()->selectAll();
  // The page holding the control comes to the front so that the operator sees where to look.
  for (QWidget* page : {TabSheet1, TabSheet2})
    if (page->isAncestorOf(w)) PageControl1->setCurrentWidget(page);
  // Done after the page switch, so that the control is on the front page when it takes the focus.
  // A control outside both pages, such as ComboBox1, leaves the page as it is.
  w->setFocus(Qt::OtherFocusReason);
}

void TfrmMigrello::AddProgram(const std::string& name) {
  const int before = ComboBox1->currentIndex();
  ComboBox1->addItem(Q(name));
  // Adding the first item makes it current in Qt; the list starts with none chosen.
  if (before == -1) ComboBox1->setCurrentIndex(-1);
}

// An index of -1 clears the choice; CurrentProgram returns -1 when nothing is chosen.
void TfrmMigrello::SetCurrentProgram(int index) { ComboBox1->setCurrentIndex(index); }

int TfrmMigrello::CurrentProgram() const { return ComboBox1->currentIndex(); }

// Covers the buttons that start work and the exit button. The title bar's close button cannot be
// disabled this way, which is why closeEvent asks the controller itself.
void TfrmMigrello::SetBusy(bool busy) {
  for (QWidget* w : std::initializer_list<QWidget*>{BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5, Sysset_B2, Button1,
                                                    SpeedButton1, SpeedButton2})
    w->setEnabled(!busy);
}

void TfrmMigrello::ShowReport(const tool::TransferReport& report) {
  // Text and report are stored before the early return, so after a run with nothing to report
  // ReportText() is empty instead of showing the previous run's text.
  reportText_ = Q(tool::ReportText(report));
  report_ = report;
  if (reportText_.isEmpty()) {
    // A window left from an earlier run would show rows that no longer apply.
    if (reportWindow_) reportWindow_->hide();
    return;
  }
  if (!reportWindow_) {
    // Built at the first report that has text and reused afterwards. Qt::Window makes it a
    // separate window although the main window is its parent and destroys it.
    reportWindow_ = new QWidget(this, Qt::Window);
    reportWindow_->setObjectName("TransferReport");
    reportWindow_->setWindowTitle(Q("没有导入的内容"));
    reportWindow_->resize(720, 360);
    auto* layout = new QVBoxLayout(reportWindow_);
    reportTable_ = new QTableWidget(reportWindow_);
    reportTable_->setObjectName("ReportTable");
    reportTable_->setColumnCount(static_cast<int>(std::size(tool::kReportColumns)));
    QStringList heading;
    for (const char* c : tool::kReportColumns) heading << Q(c);
    reportTable_->setHorizontalHeaderLabels(heading);
    reportTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    reportTable_->verticalHeader()->hide();
    reportTable_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(reportTable_);
    reportSave_ = new QPushButton(Q("保存为 CSV 文件(&S)..."), reportWindow_);
    reportSave_->setObjectName("ReportSave");
    connect(reportSave_, &QPushButton::clicked, this, [this] { SaveReport(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(reportSave_);
    layout->addLayout(buttons);
  }
  const auto rows = tool::ReportRows(report);
  // The rows must exist before setItem can place anything in them; a shorter report also drops the
  // surplus rows of the last one here.
  reportTable_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    // The order must match tool::kReportColumns. The column count follows that array, but this
    // list, the limit of 7 and the column numbers below are fixed, so a new column needs changes
    // in each of them.
    const std::string* cells[] = {&row.table, &row.read,    &row.posted, &row.cancelled,
                                  &row.unset, &row.changed, &row.reason};
    for (int c = 0; c < 7; ++c) {
      auto* item = new QTableWidgetItem(Q(*cells[c]));
      // Columns 1 to 5, from read to changed, are right-aligned; the table name in 0 and the
      // reason in 6 keep the default.
      if (c >= 1 && c <= 5) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The reason can be longer than its column, so the full text is also given as a tooltip.
      if (c == 6) item->setToolTip(Q(*cells[c]));
      // The table takes ownership of the item and deletes the one it replaces.
      reportTable_->setItem(r, c, item);
    }
  }
  reportTable_->resizeColumnsToContents();
  reportWindow_->show();
  reportWindow_->raise();
}

// The CSV is made from the stored report_, not from the table's cells. Cancelling the file dialog
// writes nothing.
void TfrmMigrello::SaveReport() {
  auto file = ports_.dialogs->SaveFile("保存导入报告", "CSV 文件(*.csv)|*.csv", "导入报告.csv");
  if (!file) return;
  // Binary mode keeps the line ends exactly as ReportCsv produced them; an existing file is
  // overwritten.
  std::ofstream out(*file, std::ios::binary | std::ios::trunc);
  out << tool::ReportCsv(report_);
  // Closing before the test flushes the buffer, so a write that fails only at that point is
  // reported too, as is a file that could not be opened.
  out.close();
  if (!out) ports_.dialogs->Error("无法写入文件 " + *file);
}

}  // namespace vt::ui
