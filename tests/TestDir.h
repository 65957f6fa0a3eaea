#pragma once
// Scratch folders for test fixtures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vt_test {

// An empty folder of the running test's own: the process id and test name keep parallel runs and
// earlier leftovers apart.
inline std::filesystem::path FreshTestDir(const std::string& prefix,
                                          const std::filesystem::path& base = VT_TEST_TMP) {
  // A parameterized test's name ends in "/N": one folder, not two.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& ch : name)
    if (ch == '/') ch = '_';
  std::filesystem::path dir = base / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace vt_test
