#pragma once
// A Windows INI file with GetPrivateProfileString semantics: section and key names without regard to case,
// first occurrence wins, values trimmed, ';' comments at line start, a missing file or key gives the
// caller's default. Read as UTF-8 when the bytes are valid UTF-8 (BOM or not), as GBK otherwise; written back
// in the encoding it was read in with its line endings; a new file is written in GBK with CRLF. Writing a key
// changes only that line (or adds it, or the section, at the end) and keeps every other byte.

#include <string>
#include <vector>

namespace vt::text {

class IniFile {
 public:
  // Reads the file if it exists; nothing is created until a write.
  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }
  bool Exists() const;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // The value as a whole decimal integer; def when missing or anything else ("1e3", "300ms", "").
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key,
                bool def) const;  // integer, non-zero true
  bool HasKey(const std::string& section, const std::string& key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;

  // Each write is saved to disk at once; raises std::runtime_error when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"

  // Reads the file again from disk.
  void Reload();

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // One line as read: its bytes and line end are written back untouched unless the line is rewritten.
  struct Line {
    std::string raw;   // file bytes without the line end
    std::string eol;   // "\r\n", "\n" or empty (last line without one)
    std::string text;  // UTF-8 reading of raw
  };
  struct Found {
    std::size_t section = npos;  // index of the section's header line
    std::size_t end = npos;      // one past the section's last line
    std::size_t key = npos;      // index of the key's line
  };
  std::string path_;
  std::vector<Line> lines_;
  std::string eol_ = "\r\n";  // for lines this program adds
  bool gbk_ = true;
  bool bom_ = false;
  Found Find(const std::string& section, const std::string& key) const;
  std::string Encode(const std::string& utf8) const;
  void Save() const;
};

}  // namespace vt::text
