#pragma once
// The application object as the services see it, and what the machine itself offers (own executable,
// installed input methods, date format) without any window toolkit.

#include <optional>
#include <string>
#include <vector>

namespace vt::platform {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual std::string Title() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Ends the program once the current handler returns.
  virtual void Terminate() = 0;
  // Starts the own executable again, without arguments (a fresh start of the program, so that a restart
  // can never repeat the command that led to it), then terminates; raises std::runtime_error when the
  // new process cannot be started (and then does not terminate).
  virtual void Restart() = 0;
  virtual void Minimize() = 0;
  virtual std::string ExecutablePath() const = 0;
  virtual ScreenSize Screen() const = 0;
  // Names of the installed input methods in the platform's order; empty when there are none.
  virtual std::vector<std::string> InputMethods() const = 0;
  // The system's short date format in VCL pattern letters ("yyyy-MM-dd", "yyyy/M/d").
  virtual std::string ShortDateFormat() const = 0;
};

// Without windows: the command line and tests. The screen is whatever it is told (1920×1080 unless set).
class HeadlessApplication : public Application {
 public:
  std::string Title() const override { return title_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  void Terminate() override { terminated_ = true; }
  void Restart() override;
  void Minimize() override { ++minimized_; }
  std::string ExecutablePath() const override;
  ScreenSize Screen() const override { return screen_; }
  std::vector<std::string> InputMethods() const override;
  std::string ShortDateFormat() const override;

  bool terminated() const { return terminated_; }
  int minimized() const { return minimized_; }
  int restarts() const { return restarts_; }
  void SetScreen(ScreenSize s) { screen_ = s; }
  void SetInputMethods(std::vector<std::string> names) { inputMethods_ = std::move(names); }
  void SetShortDateFormat(std::string format) { shortDate_ = std::move(format); }
  // Without windows nothing is started again unless asked: Restart only counts and terminates.
  void SetSpawnOnRestart(bool on) { spawn_ = on; }

 private:
  std::string title_;
  bool terminated_ = false;
  int minimized_ = 0;
  int restarts_ = 0;
  bool spawn_ = false;
  ScreenSize screen_{1920, 1080};
  std::optional<std::vector<std::string>> inputMethods_;
  std::optional<std::string> shortDate_;
};

// The running program's executable (/proc/self/exe).
std::string OwnExecutablePath();
// Starts a program without waiting for it; raises std::runtime_error when it cannot be started.
void SpawnProgram(const std::string& path, const std::vector<std::string>& args);

// Where input-method engines describe themselves: IBus component XML files and Fcitx (4 and 5) input
// method conf files.
struct InputMethodDirs {
  std::vector<std::string> ibusComponents{"/usr/share/ibus/component"};
  std::vector<std::string> fcitxInputMethods{"/usr/share/fcitx5/inputmethod", "/usr/share/fcitx/inputmethod"};
};
// IBus engines (keyboard layouts left out) by file name order, then Fcitx input methods; a name that
// appears twice is listed once.
std::vector<std::string> InstalledInputMethods(const InputMethodDirs& dirs = InputMethodDirs());

// The short date format fixed for the process (SetFixedShortDateFormat), else the locale's (LC_TIME) one
// turned into VCL pattern letters.
std::string SystemShortDateFormat();
// strftime conversions to VCL letters: %Y → yyyy, %y → yy, %m → MM, %d → dd, %e → d, %b → MMM.
std::string ShortDateFormatFromStrftime(const std::string& format);

}  // namespace vt::platform
