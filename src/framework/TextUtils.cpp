// Text is UTF-8 inside, and UTF-8 never lets a match start or end inside a character: a search for valid
// UTF-8 in valid UTF-8 lands on character boundaries only, so these work on bytes and stay on characters.

#include "framework/Veltrane.h"

namespace vt::framework {

std::string TVeltrane::ReplaceText(const std::string& text, const std::string& find,
                                   const std::string& replacement, bool replaceAll) {
  if (find.empty() || find == replacement) return text;
  std::size_t at = text.find(find);
  if (at == std::string::npos) return text;
  std::string out;
  std::size_t from = 0;
  do {
    out.append(text, from, at - from);
    out += replacement;
    from = at + find.size();
    if (!replaceAll) break;
    at = text.find(find, from);
  } while (at != std::string::npos);
  out.append(text, from, std::string::npos);
  return out;
}

std::vector<std::string> TVeltrane::SplitText(const std::string& text, const std::string& separator) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  std::size_t from = 0;
  if (!separator.empty()) {
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
      items.push_back(text.substr(from, at - from));
  }
  items.push_back(text.substr(from));
  return items;
}

std::string TVeltrane::BracketName(const std::string& name) {
  return "[" + ReplaceText(name, "]", "]]", true) + "]";
}

std::string TVeltrane::QuotedLiteral(const std::string& value, const std::string& quote) {
  return quote + ReplaceText(value, quote, quote + quote, true) + quote;
}

}  // namespace vt::framework
