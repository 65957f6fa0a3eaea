#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/Encoding.h"

namespace {

TEST(Utf8, AppendsEachCodePointInTheShortestForm) {
  struct Case {
    char32_t cp;
    const char* bytes;
  };
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {U'中', "\xE4\xB8\xAD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    vt::text::AppendUtf8(out, c.cp);
    EXPECT_EQ(out, std::string("x") + c.bytes) << static_cast<unsigned>(c.cp);
    EXPECT_TRUE(vt::text::IsValidUtf8(out)) << static_cast<unsigned>(c.cp);
  }
}

TEST(Split, KeepsEveryPieceIncludingEmptyOnes) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V pieces;
  };
  const Case cases[] = {
      {"", V{""}},
      {"a", V{"a"}},
      {"a$b", V{"a", "b"}},
      {"a$$b", V{"a", "", "b"}},
      {"$a$", V{"", "a", ""}},
      {"pbkdf2-sha256$1$ab$cd", V{"pbkdf2-sha256", "1", "ab", "cd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(vt::text::Split(c.text, '$'), c.pieces) << c.text;
}

}  // namespace

TEST(PercentEncoded, KeepsLettersDigitsAndWhatIsAskedOnly) {
  EXPECT_EQ(vt::text::PercentEncoded("a Z9/中.~", "/."), "a%20Z9/%E4%B8%AD.%7E");
  EXPECT_EQ(vt::text::PercentEncoded("%", ""), "%25");
  EXPECT_EQ(vt::text::PercentEncoded(std::string("\0\xff", 2), ""), "%00%FF");
}
