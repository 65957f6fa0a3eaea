#pragma once
// TfrmProgress: the mail sender's small borderless window, with the stage text L and the bar PB on the
// panel G; and the progress window that drives it (caption 1 is L, bar 1 is PB).

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <memory>

#include "platform/Progress.h"

namespace vt::ui {

class TfrmProgress : public QWidget {
 public:
  // Centred on the owner's window (on the screen without one).
  explicit TfrmProgress(QWidget* owner);
  QFrame* G;
  QLabel* L;
  QProgressBar* PB;

 protected:
  // Showing appends an ideographic space to L's text and repaints it.
  void showEvent(QShowEvent* event) override;
};

// Shows a new TfrmProgress for the options (a non-empty first caption replaces L's design text).
std::unique_ptr<platform::ProgressWindow> ShowTfrmProgress(QWidget* owner,
                                                           const platform::ProgressOptions& options);

}  // namespace vt::ui
