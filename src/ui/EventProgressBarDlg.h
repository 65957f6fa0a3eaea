#pragma once
// TfrmEventProgressBar: the component's small floating dialog for long operations, with up to three
// labelled bars and an abort button; the Qt progress port shows it for options naming it.
//
// Borderless and always on top, 455 pixels wide, centred over its owner (or the screen). The operator
// drags it by pressing anywhere on it, hides it with a double click, and closes it with the abort button
// (or Esc) after confirming. Either way the dialog is only hidden: the caller finds it not showing.

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "framework/Veltrane.h"
#include "platform/Dialogs.h"
#include "platform/Progress.h"

namespace vt::ui {

// A VCL colour (00BBGGRR); system colours (negative codes) have no fixed value: nullopt.
std::optional<QColor> ColorFromTColor(framework::TColor color);

class TfrmEventProgressBar : public QWidget {
 public:
  static constexpr int kClientWidth = 455;
  static constexpr const char* kAbortQuestion = "您确定要中止当前的操作么?(Y/N)";

  // component: whose appearance and colours the dialog takes and whose dialogs ask the abort question;
  // may be null (no appearance, the question on a Qt message box).
  TfrmEventProgressBar(QWidget* owner, framework::TVeltrane* component);

  // The three texts and the abort button, then the layout by which texts are empty: no first text → one
  // bar at top 10 without a label and no abort button; otherwise one label and bar per text up to the first
  // empty one, each label 10 below the previous bar and each bar 5 below its label. The height is the
  // last bar's bottom plus the first control's top.
  void ShowTexts(bool abortButton, const std::string& text1, const std::string& text2, const std::string& text3);

  // Asks the abort question; Yes closes (hides) the dialog.
  void BT_CloseClick();

  QLabel* Caption1;
  QLabel* Caption2;
  QLabel* Caption3;
  QProgressBar* ProgressBar1;
  QProgressBar* ProgressBar2;
  QProgressBar* ProgressBar3;
  QPushButton* BT_Close;

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CentreOverOwner();
  QPointer<QWidget> owner_;
  framework::TVeltrane* component_;
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Shows a new TfrmEventProgressBar for the options: the captions are its texts (at most three).
std::unique_ptr<platform::ProgressWindow> ShowTfrmEventProgressBar(QWidget* owner, framework::TVeltrane* component,
                                                                   const platform::ProgressOptions& options);

}  // namespace vt::ui
