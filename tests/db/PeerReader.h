/*
 * Fetches another reader's view of a database file by running a Node.js script and parsing the
 * JSON it prints. Read checks that the script's package is installed, gathers the output through a
 * pipe and hands it to Parser, whose Value method calls itself for nested arrays and objects.
 * Lookups in the resulting Json tree are strict: asking for an absent field raises an error, so a
 * change in the output's shape can't pass as a null value.
 */
#pragma once
// What the independent reader (mdb-reader, through tests/db/peer/dump.mjs) reads from an Access file,
// parsed from its JSON so that the reader tests can compare value by value.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace peer {

// A JSON value; numbers keep their text so that they compare exactly.
struct Json {
  // The type tells which member is filled: items for arrays, fields for objects, and text for both
  // numbers and strings.
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  std::string text;  // number or string
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> fields;

  // Returns the first match in the order of the text. On a value that isn't an object, fields is
  // empty, so every lookup raises.
  const Json& operator[](const std::string& key) const {
    for (const auto& [k, v] : fields)
      if (k == key) return v;
    throw std::runtime_error("no field " + key);
  }
};

class Parser {
 public:
  // Only a reference is kept; the text has to live until Parse returns.
  explicit Parser(const std::string& s) : s_(s) {}
  Json Parse() {
    Json v = Value();
    Skip();
    if (at_ != s_.size()) Fail();
    return v;
  }

 private:
  [[noreturn]] void Fail() { throw std::runtime_error("bad JSON at " + std::to_string(at_)); }
  void Skip() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  // Matches at the current position without skipping blanks, which is why callers run Skip first.
  // On a mismatch the position stays, so several words can be tried in turn.
  bool Take(const char* word) {
    const std::string w(word);
    if (s_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  // Appends one code point in one to four bytes: U+87BA becomes E8 9E BA.
  static void Utf8(std::string& out, unsigned u) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | u >> 6);
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | u >> 12);
      out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | u >> 18);
      out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  // Checks the length first because substr would quietly return fewer digits at the end of the
  // text.
  unsigned Hex4() {
    if (at_ + 4 > s_.size()) Fail();
    unsigned u = static_cast<unsigned>(std::stoul(s_.substr(at_, 4), nullptr, 16));
    at_ += 4;
    return u;
  }
  // The caller must have seen the opening quote, since it is stepped over unchecked.
  std::string String() {
    std::string out;
    ++at_;  // the opening quote
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) Fail();
      c = s_[at_++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned u = Hex4();
          if (u >= 0xD800 && u < 0xDC00 && Take("\\u")) u = 0x10000 + ((u - 0xD800) << 10) + (Hex4() - 0xDC00);
          Utf8(out, u);
          break;
        }
        default: out += c;
      }
    }
    // The loop ends at a quote or at the end of the text; the latter means the string was never
    // closed.
    if (at_ >= s_.size()) Fail();
    ++at_;
    return out;
  }
  Json Value() {
    Skip();
    if (at_ >= s_.size()) Fail();
    Json v;
    const char c = s_[at_];
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      v.type = object ? Json::Type::Object : Json::Type::Array;
      ++at_;
      Skip();
      // Empty containers return here, because the loop below always reads an element first. That
      // also makes a comma before the closing bracket an error.
      if (at_ < s_.size() && s_[at_] == (object ? '}' : ']')) {
        ++at_;
        return v;
      }
      for (;;) {
        if (object) {
          Skip();
          if (at_ >= s_.size() || s_[at_] != '"') Fail();
          std::string key = String();
          Skip();
          if (!Take(":")) Fail();
          v.fields.emplace_back(std::move(key), Value());
        } else {
          v.items.push_back(Value());
        }
        Skip();
        // After an element only a comma or the bracket matching the opening one is accepted, so
        // [1} fails.
        if (Take(",")) continue;
        if (Take(object ? "}" : "]")) return v;
        Fail();
      }
    }
    if (c == '"') {
      v.type = Json::Type::String;
      v.text = String();
    } else if (Take("null")) {
      v.type = Json::Type::Null;
    } else if (Take("true")) {
      v.type = Json::Type::Bool;
      v.boolean = true;
    } else if (Take("false")) {
      // boolean is false by default.
      v.type = Json::Type::Bool;
    } else {
      v.type = Json::Type::Number;
      const std::size_t start = at_;
      while (at_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[at_]) != std::string_view::npos) ++at_;
      // Reached with nothing collected when the character can't start any value.
      if (at_ == start) Fail();
      v.text = s_.substr(start, at_ - start);
    }
    return v;
  }
  const std::string& s_;
  std::size_t at_ = 0;
};

// The peer's reading of a file: {"tables":[{"name","columns":[…],"rows":[[…]]}]}. Raises when Node.js or
// the peer's packages are missing.
inline Json Read(const std::filesystem::path& file, const std::string& password = {}) {
  const auto script = std::filesystem::path(VT_FIXTURES).parent_path() / "db/peer/dump.mjs";
  if (!std::filesystem::exists(script.parent_path() / "node_modules/mdb-reader"))
    throw std::runtime_error("mdb-reader is missing: run scripts/install-deps.sh");
  std::string command = "node '" + script.string() + "' '" + file.string() + "'";
  if (!password.empty()) command += " '" + password + "'";
  // Owning the pipe this way closes it on every way out, including when the parser throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  // The exit status isn't looked at, so empty output is what marks a failed run; without this
  // check it would surface as a JSON error at position 0.
  if (out.empty()) throw std::runtime_error("the peer read nothing from " + file.string());
  return Parser(out).Parse();
}

}  // namespace peer
