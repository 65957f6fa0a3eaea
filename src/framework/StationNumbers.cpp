#include "framework/StationNumbers.h"

#include <string>

#include "framework/Veltrane.h"

namespace vt::framework {

void LoadStationNumbers(TVeltrane& component) {
  // A key holding the four letters NULL asks for the default.
  auto read = [&](const char* key) {
    std::string value = component.IniReadString("PARAM", key);
    return value == "NULL" ? std::string() : value;
  };
  const std::string unit = component.IniReadString("PARAM", "单位编号");
  if (unit != "NULL") component.UnitNumber = unit;
  component.MachineNumber = component.UnitNumber + read("操作机编号");
  component.LocalNumber = read("本地编号");
}

}  // namespace vt::framework
