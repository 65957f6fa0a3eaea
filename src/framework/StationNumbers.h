#pragma once
// The numbers of this installation that numbering prefixes expand (<单位编号>, <操作机编号>, <本地编号>),
// read from the component's INI file. The settings loader and the commands that load a table definition
// without it read them the same way.

namespace vt::framework {

class TVeltrane;

// From [PARAM]: UnitNumber := 单位编号 (left as it was when the key holds the word NULL); MachineNumber :=
// UnitNumber + 操作机编号; LocalNumber := 本地编号 (NULL reads as empty). Raises the component's INI error
// when there is no INI file.
void LoadStationNumbers(TVeltrane& component);

}  // namespace vt::framework
