#include "framework/Veltrane.h"
#include "platform/EventPump.h"
#include "platform/Progress.h"

namespace vt::framework {

TVeltrane::ProgressDialog TVeltrane::ShowProgressDialog(bool abortButton, const std::string& text1,
                                                        const std::string& text2, const std::string& text3) {
  platform::ProgressOptions options;
  // The bars shown end before the first empty text; with no first text one bar is left, unlabelled and
  // without the abort button.
  options.captions.push_back(text1);
  if (!text1.empty() && !text2.empty()) {
    options.captions.push_back(text2);
    if (!text3.empty()) options.captions.push_back(text3);
  }
  options.abortButton = abortButton && !text1.empty();
  options.form = "TfrmEventProgressBar";
  return Progress().Show(options);
}

namespace {

// A dialog the operator hid or closed is released here, so the caller's later calls find none.
bool StillShowing(TVeltrane::ProgressDialog& dialog) {
  if (!dialog) return false;
  if (dialog->Showing()) return true;
  dialog.reset();
  return false;
}

}  // namespace

void TVeltrane::SetProgressRange(ProgressDialog& dialog, int bar, int maximum) {
  if (!StillShowing(dialog)) return;
  if (bar >= 1 && bar <= 3) dialog->SetRange(bar, maximum);
  Events().ProcessMessages();
}

void TVeltrane::StepProgress(ProgressDialog& dialog, int bar, int step) {
  if (!StillShowing(dialog)) return;
  if (bar >= 1 && bar <= 3) dialog->Step(bar, step);
  Events().ProcessMessages();
}

void TVeltrane::CloseProgressDialog(ProgressDialog& dialog) {
  if (!dialog) return;
  if (dialog->Showing()) dialog->Close();
  dialog.reset();
}

}  // namespace vt::framework
