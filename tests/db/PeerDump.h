/*
 * Runs a Node.js script on a database file and turns the JSON it prints into a tree of Json
 * values. PeerRead builds the command, collects the whole output and checks the exit status before
 * JsonParser sees the text. The parser descends recursively: Value picks a branch by the next
 * character and calls itself for nested values, with one shared position moving forward through
 * the text. Bad syntax and a failed run raise exceptions, while looking up a missing field gives a
 * null value.
 */
#pragma once
// What mdb-reader, an Access reader independent of mdbtools, reads from a file (tests/db/peer/dump.mjs), so
// that a test can compare our reader with it value by value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace peer_test {

// A JSON value; numbers keep their text.
struct Json {
  // The kind decides which of the other members hold data. For an object, items[i] belongs to
  // names[i], so both vectors must grow together.
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value or a number's text
  std::vector<Json> items;        // an array's values, or an object's
  std::vector<std::string> names;  // an object's field names, one for each of its items

  // A field of an object; null when there is none.
  const Json& operator[](const std::string& name) const;
};

// The first of several equal names wins. Values that aren't objects have no names and also give
// the null value, so lookups can be chained. That value is static because a reference to it is
// returned.
inline const Json& Json::operator[](const std::string& name) const {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return items[i];
  static const Json none;
  return none;
}

class JsonParser {
 public:
  // Keeps a reference, so the text must outlive the parser.
  explicit JsonParser(const std::string& s) : s_(s) {}
  Json Parse() {
    Json v = Value();
    Blank();
    // The text must hold one value and nothing but blanks after it.
    if (at_ != s_.size()) Bad();
    return v;
  }

 private:
  [[noreturn]] void Bad() const { throw std::runtime_error("bad JSON at " + std::to_string(at_)); }
  void Blank() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
  }
  // Skips blanks first and moves past c only on a match, so callers can test for optional
  // punctuation.
  bool Eat(char c) {
    Blank();
    if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
    return false;
  }
  std::string String() {
    if (!Eat('"')) Bad();
    std::string out;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) Bad();
      c = s_[at_++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (at_ + 4 > s_.size()) Bad();
          unsigned cp = static_cast<unsigned>(std::stoul(s_.substr(at_, 4), nullptr, 16));
          at_ += 4;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
            unsigned lo = static_cast<unsigned>(std::stoul(s_.substr(at_ + 2, 4), nullptr, 16));
            at_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          if (cp < 0x80) {
            out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
          } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        // Quote, backslash and slash stand for themselves after a backslash.
        default: out += c;
      }
    }
    if (!Eat('"')) Bad();
    return out;
  }
  Json Value() {
    Json v;
    Blank();
    if (at_ >= s_.size()) Bad();
    const char c = s_[at_];
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++at_;
      // An empty object has to be caught here because the loop expects a field name first. For the
      // same reason a comma before the closing brace is an error.
      if (Eat('}')) return v;
      do {
        v.names.push_back(String());
        if (!Eat(':')) Bad();
        v.items.push_back(Value());
      } while (Eat(','));
      if (!Eat('}')) Bad();
    } else if (c == '[') {
      v.kind = Json::Kind::Array;
      ++at_;
      if (Eat(']')) return v;
      do v.items.push_back(Value());
      while (Eat(','));
      if (!Eat(']')) Bad();
    } else if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = String();
    } else if (s_.compare(at_, 4, "null") == 0) {
      // The kind is already Null by default, so only the position moves.
      at_ += 4;
    } else if (s_.compare(at_, 4, "true") == 0 || s_.compare(at_, 5, "false") == 0) {
      v.kind = Json::Kind::Bool;
      v.boolean = c == 't';
      at_ += v.boolean ? 4 : 5;
    } else {
      // Whatever matched no other branch must be a number. Its characters are collected but not
      // checked as a number, and an unexpected character gives an empty run and an error.
      v.kind = Json::Kind::Number;
      const std::size_t start = at_;
      while (at_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[at_]) != std::string_view::npos) ++at_;
      if (at_ == start) Bad();
      v.text = s_.substr(start, at_ - start);
    }
    return v;
  }
  const std::string& s_;
  std::size_t at_ = 0;
};

// mdb-reader's reading of file ({"tables":[{"name","columns":[{"name",…}],"rows":[[…]]}]}); an empty
// password is passed as none.
inline Json PeerRead(const std::string& file, const std::string& password = "") {
  const auto script = std::filesystem::path(VT_FIXTURES).parent_path() / "db" / "peer" / "dump.mjs";
  std::string cmd = "node '" + script.string() + "' '" + file + "'";
  if (!password.empty()) cmd += " '" + password + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run node");
  std::string out;
  char buf[4096];
  // Reads to the end before pclose, which waits for the child: a child blocked on a full pipe
  // would never exit.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = ::pclose(p);
  // Checked before parsing, so that a failed run is reported as such and not as bad JSON. A shell
  // that can't find node also ends with a non-zero status.
  if (rc != 0) throw std::runtime_error("dump.mjs failed on " + file + " (run scripts/install-deps.sh)");
  return JsonParser(out).Parse();
}

}  // namespace peer_test
