#pragma once
// Property texts: the flat key/value lists the suite keeps a table's and an item's settings in.
// An element is "[B_KEY]value[E_KEY]"; elements are joined by ",". Values are written as they are.

#include <string>

namespace vt::metadata {

// Yes/no values of a property text.
inline constexpr const char* kYes = "是";
inline constexpr const char* kNo = "否";

// One element: "[B_" + key + "]" + value + "[E_" + key + "]".
std::string PropertyElement(const std::string& key, const std::string& value);

// The value of `key`: the text between the end of the first "[B_KEY]" and the start of the first
// "[E_KEY]". Empty when either marker is missing or the end marker comes first.
std::string PropertyValue(const std::string& text, const std::string& key);

// Builds a property text element by element, in the order added.
class PropertyTextWriter {
 public:
  void Add(const std::string& key, const std::string& value) { AddElement(PropertyElement(key, value)); }
  // An element written elsewhere, copied whole.
  void AddElement(const std::string& element);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vt::metadata
