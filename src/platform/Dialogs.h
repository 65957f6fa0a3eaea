#pragma once
// Message boxes and the open- and save-file dialogs as the services see them.

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vt::platform {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void Error(const std::string& text) = 0;
  virtual void Information(const std::string& text) = 0;
  // Yes and No; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // filter in the VCL form "Access数据库(*.mdb)|*.mdb|所有文件(*.*)|*.*"; nothing when cancelled.
  virtual std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                              const std::string& initialPath) = 0;
  // The file to write to, same filter form; nothing when cancelled or where no one can answer.
  virtual std::optional<std::string> SaveFile(const std::string& /*title*/, const std::string& /*filter*/,
                                              const std::string& /*initialPath*/) {
    return std::nullopt;
  }
};

// Remembers every box shown and answers from a script; an unscripted question is answered No / cancelled.
class RecordingDialogs : public Dialogs {
 public:
  enum class Kind { Error, Information, Confirm, OpenFile, SaveFile };
  struct Shown {
    Kind kind;
    std::string text;  // the message, or the open dialog's title
  };

  void Error(const std::string& text) override { shown_.push_back({Kind::Error, text}); }
  void Information(const std::string& text) override { shown_.push_back({Kind::Information, text}); }
  bool Confirm(const std::string& text) override;
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& initialPath) override;
  std::optional<std::string> SaveFile(const std::string& title, const std::string& filter,
                                      const std::string& initialPath) override;

  void AnswerConfirm(bool yes) { confirms_.push_back(yes); }
  // Both file dialogs answer from this one script.
  void AnswerOpenFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }
  const std::vector<Shown>& shown() const { return shown_; }
  // The texts of the boxes of one kind, in order.
  std::vector<std::string> Texts(Kind kind) const;
  void Clear() { shown_.clear(); }

 private:
  std::vector<Shown> shown_;
  std::deque<bool> confirms_;
  std::deque<std::optional<std::string>> files_;
};

// The command line: messages on standard error; questions asked on the terminal, and answered No (or
// cancelled) when there is no terminal unless assumeYes.
class TerminalDialogs : public Dialogs {
 public:
  explicit TerminalDialogs(bool assumeYes = false);
  TerminalDialogs(std::istream& in, std::ostream& out, bool interactive, bool assumeYes = false);
  void Error(const std::string& text) override;
  void Information(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  std::optional<std::string> OpenFile(const std::string& title, const std::string& filter,
                                      const std::string& initialPath) override;

 private:
  std::istream& in_;
  std::ostream& out_;
  bool interactive_;
  bool assumeYes_;
};

}  // namespace vt::platform
