#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestDir.h"
#include "text/Encoding.h"
#include "text/IniFile.h"

namespace fs = std::filesystem;
using vt::text::IniFile;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vt_test::FreshTestDir("ini");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  std::string Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// A settings file as the Windows suite leaves it: GBK, CRLF, Chinese sections and keys, comments, blanks.
const char* const kSuiteIni =
    "; 系统参数\r\n"
    "[PARAM]\r\n"
    "默认输入法=中文 (简体) - 微软拼音\r\n"
    "单位编号 = 0101 \r\n"
    "DbBarSleepNum=500\r\n"
    "\r\n"
    "[SHOWPARAM]\r\n"
    "T_Win_ComItemColor=-2147483640\r\n"
    "T_Win_NotShowToolBitmap=1\r\n"
    "\r\n"
    "[WIN]\r\n"
    "ISAUTOMAX=0\r\n"
    "WIDTH=1000\r\n";

TEST_F(IniFileTest, SuiteFileInGbkReadsBackEveryValue) {
  std::string path = Put("suite.ini", vt::text::Utf8ToGbk(kSuiteIni));
  IniFile ini(path);
  ASSERT_TRUE(ini.Exists());
  EXPECT_EQ(ini.ReadString("PARAM", "默认输入法", "x"), "中文 (简体) - 微软拼音");
  EXPECT_EQ(ini.ReadString("PARAM", "单位编号", "x"), "0101");
  EXPECT_EQ(ini.ReadInteger("PARAM", "DbBarSleepNum", -1), 500);
  EXPECT_EQ(ini.ReadInteger("SHOWPARAM", "T_Win_ComItemColor", 0), -2147483640);
  EXPECT_TRUE(ini.ReadBool("SHOWPARAM", "T_Win_NotShowToolBitmap", false));
  EXPECT_FALSE(ini.ReadBool("WIN", "ISAUTOMAX", true));
  EXPECT_EQ(ini.ReadInteger("WIN", "WIDTH", 0), 1000);
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"PARAM", "SHOWPARAM", "WIN"}));
  EXPECT_EQ(ini.Keys("param"), (std::vector<std::string>{"默认输入法", "单位编号", "DbBarSleepNum"}));
}

TEST_F(IniFileTest, WritingOneKeyKeepsEveryOtherByte) {
  const std::string original = vt::text::Utf8ToGbk(kSuiteIni);
  std::string path = Put("suite.ini", original);
  IniFile ini(path);

  ini.WriteString("param", "单位编号", "0202");
  std::string expected = original;
  const std::string oldLine = vt::text::Utf8ToGbk("单位编号 = 0101 \r\n");
  expected.replace(expected.find(oldLine), oldLine.size(), vt::text::Utf8ToGbk("单位编号 = 0202\r\n"));
  EXPECT_EQ(Bytes(path), expected);

  // A new key goes after the section's last key, before the blank line; a new section at the end.
  ini.WriteInteger("SHOWPARAM", "机子标识", -5);
  ini.WriteBool("登录", "记住", true);
  const std::string anchor = "T_Win_NotShowToolBitmap=1\r\n";
  expected.insert(expected.find(anchor) + anchor.size(), vt::text::Utf8ToGbk("机子标识=-5\r\n"));
  expected += vt::text::Utf8ToGbk("[登录]\r\n记住=1\r\n");
  EXPECT_EQ(Bytes(path), expected);

  IniFile again(path);
  EXPECT_EQ(again.ReadInteger("SHOWPARAM", "机子标识", 0), -5);
  EXPECT_EQ(again.ReadString("PARAM", "默认输入法", ""), "中文 (简体) - 微软拼音");
}

TEST_F(IniFileTest, NamesWithoutCaseFirstOccurrenceWinsCommentsIgnored) {
  std::string path = Put("rules.ini",
                         "top=ignored\n"
                         "[Mail]\n"
                         ";Host=commented\n"
                         "  ; Port=1\n"
                         "Host=first\n"
                         "HOST=second\n"
                         "noequals\n"
                         "Value =  spaced out  \n"
                         "Port=25abc\n"
                         "Bad=abc\n"
                         "Big=99999999999\n"
                         "[mail]\n"
                         "Later=only in the repeated section\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("MAIL", "host", "d"), "first");
  EXPECT_EQ(ini.ReadString("mail", "Value", "d"), "spaced out");
  EXPECT_EQ(ini.ReadString("Mail", "Port", "d"), "25abc");
  EXPECT_EQ(ini.ReadInteger("Mail", "Port", 7), 7);  // not a whole number: the default
  EXPECT_EQ(ini.ReadInteger("Mail", "Bad", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Mail", "Big", 7), 7);
  EXPECT_FALSE(ini.HasKey("Mail", ";Host"));
  EXPECT_FALSE(ini.HasKey("Mail", "noequals"));
  EXPECT_FALSE(ini.HasKey("Mail", "Later"));
  EXPECT_FALSE(ini.HasKey("", "top"));
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Mail"}));
  EXPECT_EQ(ini.Keys("MAIL"), (std::vector<std::string>{"Host", "Value", "Port", "Bad", "Big"}));

  ini.WriteString("MAIL", "HOST", "smtp.example.com");
  IniFile again(path);
  EXPECT_EQ(again.ReadString("mail", "host", ""), "smtp.example.com");
  EXPECT_NE(Bytes(path).find(";Host=commented\n  ; Port=1\nHost=smtp.example.com\nHOST=second\n"),
            std::string::npos);
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndIsCreatedInGbkWithCrlf) {
  std::string path = PathOf("new.ini");
  IniFile ini(path);
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadString("PARAM", "默认输入法", "默认"), "默认");
  EXPECT_EQ(ini.ReadInteger("PARAM", "X", -1), -1);
  EXPECT_TRUE(ini.ReadBool("PARAM", "X", true));
  EXPECT_TRUE(ini.Sections().empty());
  EXPECT_FALSE(fs::exists(path));

  ini.WriteString("PARAM", "本地编号", "甲01");
  EXPECT_TRUE(ini.Exists());
  EXPECT_EQ(Bytes(path), vt::text::Utf8ToGbk("[PARAM]\r\n本地编号=甲01\r\n"));
}

TEST_F(IniFileTest, Utf8FileStaysUtf8WithItsBomAndLineEnds) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string path = Put("utf8.ini", bom + "[参数]\n名称=值\n[其他]\nA=1");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("参数", "名称", ""), "值");
  EXPECT_EQ(ini.ReadInteger("其他", "A", 0), 1);
  ini.WriteString("参数", "新键", "新值");
  ini.WriteString("其他", "B", "2");
  EXPECT_EQ(Bytes(path), bom + "[参数]\n名称=值\n新键=新值\n[其他]\nA=1\nB=2");

  // Without a BOM, valid UTF-8 with Chinese text is read as UTF-8 too.
  std::string plain = Put("plain.ini", "[参数]\r\n名称=值\r\n");
  IniFile utf8(plain);
  utf8.WriteString("参数", "名称", "新");
  EXPECT_EQ(Bytes(plain), "[参数]\r\n名称=新\r\n");
}

// Without a BOM: bytes that are valid UTF-8 and hold a multi-byte character are UTF-8, whatever script
// (names like 阿依古丽·买买提, Latin accents); only bytes that are not valid UTF-8 are GBK. Whatever is
// written back is in the encoding the file was read in.
TEST_F(IniFileTest, EncodingFollowsTheBytesAndWritesStayInIt) {
  for (const char* value : {"阿依古丽·买买提", "café", "Zoë Brontë", "状态：好", "°C"}) {
    SCOPED_TRACE(value);
    std::string path = Put("utf8.ini", std::string("[LOGIN]\r\nUSER=") + value + "\r\nWIDTH=800\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("LOGIN", "USER", ""), value);
    ini.WriteString("LOGIN", "上次", "张三·李");
    ini.WriteString("WIN", "WIDTH", "1024");
    EXPECT_EQ(Bytes(path), std::string("[LOGIN]\r\nUSER=") + value + "\r\nWIDTH=800\r\n上次=张三·李\r\n[WIN]\r\nWIDTH=1024\r\n");
    EXPECT_TRUE(vt::text::IsValidUtf8(Bytes(path)));
  }
  // GBK that is not valid UTF-8 stays GBK, also for what is added.
  const std::string gbk = vt::text::Utf8ToGbk("[A]\r\nK=单位编号·甲\r\n");
  ASSERT_FALSE(vt::text::IsValidUtf8(gbk));
  std::string path = Put("gbk.ini", gbk);
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("A", "K", ""), "单位编号·甲");
  ini.WriteString("A", "新", "值·二");
  EXPECT_EQ(Bytes(path), vt::text::Utf8ToGbk("[A]\r\nK=单位编号·甲\r\n新=值·二\r\n"));
  // Plain ASCII is GBK: Chinese written into it is what the Windows programs read.
  std::string ascii = Put("ascii.ini", "[A]\r\nK=1\r\n");
  IniFile(ascii).WriteString("A", "名", "值");
  EXPECT_EQ(Bytes(ascii), vt::text::Utf8ToGbk("[A]\r\nK=1\r\n名=值\r\n"));
}

TEST_F(IniFileTest, IntegersAreWholeNumbersOrTheDefault) {
  const std::pair<const char*, int> cases[] = {
      {"1024", 1024},  {"-5", -5},        {"+7", 7},          {" 42 ", 42},       {"2147483647", 2147483647},
      {"1e3", -1},     {"300ms", -1},     {"12 34", -1},      {"", -1},           {"0x10", -1},
      {"1.5", -1},     {"+-3", -1},       {"2147483648", -1}, {"abc", -1},        {"--1", -1},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    std::string path = Put("n.ini", std::string("[WIN]\r\nWIDTH=") + value + "\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("WIN", "WIDTH", -1), expected);
    EXPECT_EQ(ini.ReadBool("WIN", "WIDTH", false), expected != -1 && expected != 0);
  }
}

TEST_F(IniFileTest, WritesThatWouldBreakTheFileAreRefused) {
  std::string path = Put("safe.ini", vt::text::Utf8ToGbk("[A]\r\nK=1\r\n"));
  IniFile ini(path);
  EXPECT_THROW(ini.WriteString("A", "K", "1\r\n[B]\r\nX=2"), std::runtime_error);
  EXPECT_THROW(ini.WriteString("A", "K", "😀"), std::runtime_error);  // GBK has no such character
  EXPECT_EQ(Bytes(path), vt::text::Utf8ToGbk("[A]\r\nK=1\r\n"));
  EXPECT_EQ(ini.ReadString("A", "K", ""), "1");

  IniFile unwritable((fs::path(PathOf("no-such-dir")) / "x.ini").string());
  EXPECT_THROW(unwritable.WriteString("A", "K", "1"), std::runtime_error);
}

TEST_F(IniFileTest, ReloadSeesChangesOnDisk) {
  std::string path = Put("r.ini", "[A]\r\nK=1\r\n");
  IniFile ini(path);
  Put("r.ini", "[A]\r\nK=2\r\n");
  EXPECT_EQ(ini.ReadInteger("A", "K", 0), 1);
  ini.Reload();
  EXPECT_EQ(ini.ReadInteger("A", "K", 0), 2);
}

}  // namespace
