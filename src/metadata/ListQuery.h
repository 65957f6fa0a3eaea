#pragma once
// The SELECT that lists a user table's rows, built from its item texts: one column per item, named by the
// item's name, with optional null replacements, the OLE items' path and data columns, the items' sort
// order and a condition written with item names.

#include <string>
#include <vector>

namespace vt::framework {
class TVeltrane;
}

namespace vt::metadata {

// "<NULL>" as a null text: no replacement.
inline constexpr const char* kNoNullText = "<NULL>";

// The defaults are what the reminder runs use.
struct ListQueryOptions {
  std::string whereText;                     // condition written with item names; empty for none
  bool withId = true;                        // [ID] first
  bool withPictureData = false;              // data columns of picture OLE items
  bool withFileData = false;                 // data columns of other OLE items
  std::string orderOverride;                 // replaces the items' order when not empty
  std::string excludedItems;                 // item names separated by ","
  std::string stringNullText = kNoNullText;  // shown for a null in 字符型 items
  std::string numberNullText = kNoNullText;  // in 数字型 items, when a number
  std::string dateNullText = kNoNullText;    // in 日期型 items, when a date
  bool prefixColumnGroup = false;            // columns named "列组|项目"
};

struct ListQuery {
  std::string statement;
  std::string selectList;  // [ID] (when asked) and the item columns
  std::string orderBy;     // the order text, followed by ",[ID]" when the first sort is descending
};

// Builds the statement for `tableName` in the component's dialect; HideParameterItems drops parameter items
// from the picture lists. No items give an empty result. Raises std::runtime_error when there would be no
// column at all (every item skipped and no [ID]).
ListQuery BuildListQuery(const framework::TVeltrane& component, const std::string& tableName,
                         const std::vector<std::string>& items, const ListQueryOptions& options = {});

}  // namespace vt::metadata
