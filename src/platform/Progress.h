#pragma once
// The system's progress windows as the long operations drive them (the transfer's table and row bars, the
// dictionary restructuring's operation dialog): a window, a terminal progress line or a test recorder.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace vt::platform {

struct ProgressOptions {
  std::string title;                  // the window's own text (may be empty)
  std::vector<std::string> captions;  // one per bar, in order; an empty caption shows the bar without a label
  bool abortButton = false;
  // The system's window for this operation ("TfrmProgress" for mail); a port without that window shows
  // its own. Empty: any window.
  std::string form = {};
};

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  // Bars are numbered from 1; a number without a bar does nothing.
  virtual void SetCaption(int bar, const std::string& text) = 0;
  // Maximum; minimum and position go to 0.
  virtual void SetRange(int bar, int maximum) = 0;
  virtual void Step(int bar, int by = 1) = 0;
  virtual int Position(int bar) const = 0;
  // False once the operator has hidden or closed the window.
  virtual bool Showing() const = 0;
  virtual void Close() = 0;
};

class ProgressWindows {
 public:
  virtual ~ProgressWindows() = default;
  // A new window, shown without being modal.
  virtual std::unique_ptr<ProgressWindow> Show(const ProgressOptions& options) = 0;
};

// One line on a terminal, redrawn in place: "title  caption 3/10  caption 50/200". It starts once every bar
// has had its range set.
class TerminalProgressWindows : public ProgressWindows {
 public:
  explicit TerminalProgressWindows(std::ostream& out);
  std::unique_ptr<ProgressWindow> Show(const ProgressOptions& options) override;

 private:
  std::ostream& out_;
};

// Keeps a log of what was done to every window it showed; the operator's hiding can be played.
class RecordingProgressWindows : public ProgressWindows {
 public:
  struct Record {
    ProgressOptions options;
    std::vector<std::string> log;  // "range 1 10", "step 1 1", "caption 2 text", "close"
    std::vector<int> maximum, position;
    bool showing = true;
    bool alive = true;  // false once the caller released the window
  };
  std::unique_ptr<ProgressWindow> Show(const ProgressOptions& options) override;
  const std::vector<std::shared_ptr<Record>>& windows() const { return windows_; }
  // As if the operator had hidden window i.
  void Hide(std::size_t i) { windows_.at(i)->showing = false; }

 private:
  std::vector<std::shared_ptr<Record>> windows_;
};

}  // namespace vt::platform
