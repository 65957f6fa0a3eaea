#pragma once
// The platform ports on Qt Widgets: message boxes and the open dialog, event processing, timers, the
// application object and progress windows.

#include <QPointer>
#include <QTimer>
#include <memory>

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Progress.h"
#include "platform/Timer.h"

class QWidget;
namespace vt::framework {
class TVeltrane;
}

namespace vt::ui {

class QtDialogs : public platform::Dialogs {
 public:
  void Error(const std::string& text) override;
  void Information(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& initialPath) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                      const std::string& initialPath) override;
};

// "Access数据库(*.mdb)|*.mdb|所有文件(*.*)|*.*" → "Access数据库(*.mdb) (*.mdb);;所有文件(*.*) (*.*)".
std::string QtFilterFromVcl(const std::string& filter);

class QtEventPump : public platform::EventPump {
 public:
  void ProcessMessages() override;
};

class QtTimer : public platform::Timer {
 public:
  QtTimer();
  void SetInterval(int msec) override { timer_.setInterval(msec); }
  int Interval() const override { return timer_.interval(); }
  void SetEnabled(bool on) override;
  bool Enabled() const override { return timer_.isActive(); }
  void SetOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

 private:
  QTimer timer_;
  std::function<void()> handler_;
};

class QtTimerFactory : public platform::TimerFactory {
 public:
  std::unique_ptr<platform::Timer> CreateTimer() override { return std::make_unique<QtTimer>(); }
};

class QtApplication : public platform::Application {
 public:
  std::string Title() const override;
  void SetTitle(const std::string& title) override;
  void Terminate() override;
  void Restart() override;
  void Minimize() override;
  std::string ExecutablePath() const override;
  platform::ScreenSize Screen() const override;
  std::vector<std::string> InputMethods() const override { return platform::InstalledInputMethods(); }
  std::string ShortDateFormat() const override;
};

// A plain window with one labelled bar per caption and an optional abort button (which hides it); the
// system's own window where the options name one this port knows (TfrmProgress).
class QtProgressWindows : public platform::ProgressWindows {
 public:
  explicit QtProgressWindows(QWidget* owner = nullptr, framework::TVeltrane* component = nullptr)
      : owner_(owner), component_(component) {}
  // The component whose operation dialogs (TfrmEventProgressBar) this port shows; it is usually built on
  // the port, so it may come afterwards.
  void SetComponent(framework::TVeltrane* component) { component_ = component; }
  std::unique_ptr<platform::ProgressWindow> Show(const platform::ProgressOptions& options) override;

 private:
  QPointer<QWidget> owner_;
  framework::TVeltrane* component_;
};

}  // namespace vt::ui
