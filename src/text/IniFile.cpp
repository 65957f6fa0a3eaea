#include "text/IniFile.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "text/Encoding.h"

namespace vt::text {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool HasMultiByte(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The section named by a header line ("[name]" after leading blanks), or false.
bool SectionName(const std::string& text, std::string& name) {
  std::string t = Trim(text);
  if (t.empty() || t.front() != '[') return false;
  auto close = t.find(']');
  name = Trim(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// Key and value of a "key=value" line; false for blank lines, comments and lines without '='.
bool KeyValue(const std::string& text, std::string& key, std::string* value) {
  auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  std::string k = Trim(std::string_view(text).substr(0, eq));
  if (k.empty() || k.front() == ';') return false;
  key = std::move(k);
  if (value) *value = Trim(std::string_view(text).substr(eq + 1));
  return true;
}

void RefuseLineBreaks(const std::string& s) {
  if (s.find_first_of("\r\n") != std::string::npos)
    throw std::runtime_error("INI文件的节名、键名和值不能含有换行: " + s);
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) { Reload(); }

bool IniFile::Exists() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(path_, ec);
}

void IniFile::Reload() {
  lines_.clear();
  eol_ = "\r\n";
  gbk_ = true;
  bom_ = false;
  if (!Exists()) return;
  std::ifstream in(path_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view body(bytes);
  if (body.substr(0, kBom.size()) == kBom) {
    bom_ = true;
    body.remove_prefix(kBom.size());
  }
  // UTF-8 with a BOM, or valid UTF-8 holding at least one multi-byte character; GBK only when the bytes
  // are not valid UTF-8. Plain ASCII reads the same either way; it stays GBK so that Chinese written into it
  // later is what the Windows programs expect.
  gbk_ = !bom_ && !(IsValidUtf8(body) && HasMultiByte(body));

  bool eolSeen = false;
  std::size_t pos = 0;
  while (pos < body.size()) {
    auto nl = body.find('\n', pos);
    Line line;
    if (nl == std::string_view::npos) {
      line.raw = std::string(body.substr(pos));
      pos = body.size();
    } else {
      std::size_t end = nl;
      if (end > pos && body[end - 1] == '\r') --end;
      line.raw = std::string(body.substr(pos, end - pos));
      line.eol = std::string(body.substr(end, nl + 1 - end));
      pos = nl + 1;
      if (!eolSeen) {
        eol_ = line.eol;
        eolSeen = true;
      }
    }
    if (gbk_) {
      try {
        line.text = GbkToUtf8(line.raw);
      } catch (const std::runtime_error&) {
        line.text.clear();  // a broken line matches nothing and is written back as it was
      }
    } else {
      line.text = line.raw;
    }
    lines_.push_back(std::move(line));
  }
}

// Windows looks only at the first section of a name and the first key of a name inside it.
IniFile::Found IniFile::Find(const std::string& section, const std::string& key) const {
  Found f;
  std::string wantSection = Trim(section), wantKey = Trim(key);
  std::string name;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!SectionName(lines_[i].text, name)) continue;
    if (f.section != npos) {
      f.end = i;
      break;
    }
    if (EqualsNoCase(name, wantSection)) f.section = i;
  }
  if (f.section == npos) return f;
  if (f.end == npos) f.end = lines_.size();
  for (std::size_t i = f.section + 1; i < f.end; ++i) {
    if (KeyValue(lines_[i].text, name, nullptr) && EqualsNoCase(name, wantKey)) {
      f.key = i;
      break;
    }
  }
  return f;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  Found f = Find(section, key);
  if (f.key == npos) return def;
  std::string k, value;
  KeyValue(lines_[f.key].text, k, &value);
  return value;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  Found f = Find(section, key);
  if (f.key == npos) return def;
  std::string k, value;
  KeyValue(lines_[f.key].text, k, &value);
  // Only a whole integer: "1e3" or "300ms" is not one, and taking its leading digits would read a
  // setting the user never wrote.
  std::string_view digits(value);
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  int n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return def;
  return n;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
  return Find(section, key).key != npos;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> out;
  std::string name;
  for (const Line& line : lines_) {
    if (!SectionName(line.text, name)) continue;
    bool seen = false;
    for (const auto& s : out) seen = seen || EqualsNoCase(s, name);
    if (!seen) out.push_back(name);
  }
  return out;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
  std::vector<std::string> out;
  Found f = Find(section, std::string());
  if (f.section == npos) return out;
  std::string key;
  for (std::size_t i = f.section + 1; i < f.end; ++i) {
    if (!KeyValue(lines_[i].text, key, nullptr)) continue;
    bool seen = false;
    for (const auto& k : out) seen = seen || EqualsNoCase(k, key);
    if (!seen) out.push_back(key);
  }
  return out;
}

std::string IniFile::Encode(const std::string& utf8) const { return gbk_ ? Utf8ToGbk(utf8) : utf8; }

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  RefuseLineBreaks(section);
  RefuseLineBreaks(key);
  RefuseLineBreaks(value);
  auto make = [this](std::string text) {
    Line line;
    line.raw = Encode(text);
    line.text = std::move(text);
    line.eol = eol_;
    return line;
  };
  std::vector<Line> saved = lines_;
  Found f = Find(section, key);
  if (f.key != npos) {
    // Keep the line's own spelling of the key and the blanks around '='.
    Line& line = lines_[f.key];
    std::size_t eq = line.text.find('=');
    std::size_t start = line.text.find_first_not_of(" \t", eq + 1);
    if (start == std::string::npos) start = line.text.size();
    Line updated = make(line.text.substr(0, start) + value);
    updated.eol = line.eol;
    line = std::move(updated);
  } else {
    std::vector<Line> add;
    std::size_t at;
    if (f.section == npos) {
      add.push_back(make("[" + Trim(section) + "]"));
      at = lines_.size();
    } else {
      // After the section's last non-blank line, so blank lines between sections stay where they are.
      at = f.end;
      while (at > f.section + 1 && Trim(lines_[at - 1].text).empty() && Trim(lines_[at - 1].raw).empty())
        --at;
    }
    add.push_back(make(Trim(key) + "=" + value));
    if (at > 0 && lines_[at - 1].eol.empty()) {
      // The file ended without a line end: it still does, after the new lines.
      lines_[at - 1].eol = eol_;
      add.back().eol.clear();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
  }
  try {
    Save();
  } catch (...) {
    lines_ = std::move(saved);
    throw;
  }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::Save() const {
  std::string out;
  if (bom_) out += kBom;
  for (const Line& line : lines_) {
    out += line.raw;
    out += line.eol;
  }
  std::ofstream file(path_, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("无法写入INI文件: " + path_);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) throw std::runtime_error("无法写入INI文件: " + path_);
}

}  // namespace vt::text
