// The settings file: Windows-like reading, and writing that leaves the user's lines alone.
#include "plugin/kvIniFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/kvPlatform.h"

namespace glimmerax {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kNl = "\r\n";
#else
constexpr const char* kNl = "\n";
#endif

class IniFile : public ::testing::Test {
 protected:
  fs::path dir;
  std::string file;

  void SetUp() override {
    std::random_device random;
    do {
      dir = fs::temp_directory_path() / ("glimmerax-ini-" + std::to_string(random()));
    } while (!fs::create_directory(dir));
    file = (dir / "Settings.ini").string();
  }
  void TearDown() override {
    platform::SetWriteFaultForTests({});
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  std::string Get() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(IniFile, ReadsLikeTheWindowsProfileFunctions) {
  Put("; Style=1\n"
      "Loose=before any section\n"
      "[Config]\n"
      "  Style = 3 \n"
      "lowestoctave=-1\n"
      "Quoted=\"  spaced  \"\n"
      "Single='x'\n"
      "Half=\"x\n"
      "Empty=\n"
      "#Hash=5\n"
      "NoEquals\n"
      "=nokey\n"
      "[config]\n"
      "Style=9\n"
      "Late=only in the second\n"
      "[ Other ]\n"
      "Tabs\t=\ttab value\t\n"
      "Uni=B\xC3\xA4sse \xE2\x86\x92\n");
  const TIniFile ini(file);
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Config", "Style", "3"},         {"CONFIG", "STYLE", "3"},
      {"Config", "LowestOctave", "-1"}, {"Config", "Quoted", "  spaced  "},
      {"Config", "Single", "x"},        {"Config", "Half", "\"x"},
      {"Config", "Empty", ""},          {"Config", "#Hash", "def"},
      {"Config", "NoEquals", "def"},    {"Config", "Loose", "def"},
      {"Config", "Late", "def"},  // the first section of a name is the one
      {"Other", "Tabs", "tab value"},   {"Other", "Uni", "B\xC3\xA4sse \xE2\x86\x92"},
      {"Missing", "Style", "def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected);
  }
}

TEST_F(IniFile, ReadIntegerTakesOnlyWholeDecimalNumbers) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"12", 12},
      {" -3 ", -3},
      {"+4", 4},
      {"-0", 0},
      {"\"7\"", 7},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483648", 42},
      {"99999999999", 42},
      {"0x10", 42},
      {"1.5", 42},
      {"1e3", 42},
      {"", 42},
      {"12a", 42},
      {"a12", 42},
      {"+-5", 42},
      {"- 5", 42},
      {"+", 42},
      {"--1", 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Put(std::string("[Config]\nValue=") + c.text + "\n");
    EXPECT_EQ(TIniFile(file).ReadInteger("Config", "Value", 42), c.expected);
  }
  EXPECT_EQ(TIniFile(file).ReadInteger("Config", "Missing", 42), 42);
}

TEST_F(IniFile, WritingChangesOnlyItsOwnLines) {
  Put("; kept by hand\n"
      "[Window]\n"
      "Left = 10\n"
      "\n"
      "[Config]\n"
      "Future=yes\n"
      "STYLE = 1\n"
      "; about the next section\n"
      "\n"
      "[Empty]\n"
      "[Later]\n"
      "Key=1\n");
  TIniFile ini(file);
  ini.WriteString("Window", "left", "10");  // unchanged: the user's spacing stays
  ini.WriteInteger("Config", "Style", 2);   // in place, with the file's spelling
  ini.WriteInteger("Config", "LowestOctave", -1);
  ini.WriteString("empty", "First", "a");
  ini.WriteString("New", "Key", "v");
  ini.WriteString("New", "Other", "w");
  std::string error;
  ASSERT_TRUE(ini.UpdateFile(&error)) << error;
  EXPECT_EQ(Get(),
            "; kept by hand\n"
            "[Window]\n"
            "Left = 10\n"
            "\n"
            "[Config]\n"
            "Future=yes\n"
            "STYLE=2\n"
            "LowestOctave=-1\n"
            "; about the next section\n"
            "\n"
            "[Empty]\n"
            "First=a\n"
            "[Later]\n"
            "Key=1\n"
            "\n"
            "[New]\n"
            "Key=v\n"
            "Other=w\n");
}

TEST_F(IniFile, KeepsTheFilesLineEndingsAndByteOrderMark) {
  const std::string nl = kNl;
  const struct {
    const char* what;
    bool exists;
    std::string before;
    std::string after;  // after Config/Style := 1
  } cases[] = {
      {"LF", true, "[Config]\nStyle=0\n", "[Config]\nStyle=1\n"},
      {"CRLF", true, "[Config]\r\nStyle=0\r\n", "[Config]\r\nStyle=1\r\n"},
      {"mixed: the first break counts", true, "[Config]\r\nStyle=0\nX=1",
       "[Config]\r\nStyle=1\r\nX=1\r\n"},
      {"byte order mark", true, "\xEF\xBB\xBF[Config]\r\nStyle=0\r\n",
       "\xEF\xBB\xBF[Config]\r\nStyle=1\r\n"},
      {"no line break", true, "; x", "; x" + nl + nl + "[Config]" + nl + "Style=1" + nl},
      {"empty", true, "", "[Config]" + nl + "Style=1" + nl},
      {"missing", false, "", "[Config]" + nl + "Style=1" + nl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    if (c.exists) Put(c.before);
    TIniFile ini(file);
    ini.WriteInteger("Config", "Style", 1);
    std::string error;
    ASSERT_TRUE(ini.UpdateFile(&error)) << error;
    EXPECT_EQ(Get(), c.after);
    EXPECT_EQ(TIniFile(file).ReadInteger("Config", "Style", 0), 1);
  }
}

TEST_F(IniFile, FailuresLeaveTheOldFileAlone) {
  // A file that exists but cannot be read must not be written over later.
  fs::create_directory(file);
  EXPECT_THROW(TIniFile{file}, std::system_error);
  fs::remove(file);

  Put("[Config]\nStyle=0\n");
  for (const char* stage : {"open", "write", "flush", "replace"}) {
    SCOPED_TRACE(stage);
    int hits = 0;
    platform::SetWriteFaultForTests([&](std::string_view s) { return s == stage && ++hits; });
    TIniFile ini(file);
    ini.WriteInteger("Config", "Style", 3);
    std::string error;
    EXPECT_FALSE(ini.UpdateFile(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(Get(), "[Config]\nStyle=0\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
  platform::SetWriteFaultForTests({});

  TIniFile elsewhere((dir / "no such folder" / "Settings.ini").string());
  elsewhere.WriteInteger("Config", "Style", 1);
  std::string error;
  EXPECT_FALSE(elsewhere.UpdateFile(&error));
  EXPECT_FALSE(error.empty());
}

TEST_F(IniFile, RefusesNamesAndValuesThatWouldNotReadBack) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"", "Key", "v"},         {"Con]fig", "Key", "v"},   {" Config", "Key", "v"},
      {"Con\nfig", "Key", "v"}, {"Config", "", "v"},       {"Config", "K=y", "v"},
      {"Config", "Key ", "v"},  {"Config", ";Key", "v"},   {"Config", "#Key", "v"},
      {"Config", "[Key", "v"},  {"Config", "Key", "a\nb"}, {"Config", "Key", "a\rb"},
  };
  Put("[Config]\nKey=old\n");
  TIniFile ini(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument);
  }
  std::string error;
  ASSERT_TRUE(ini.UpdateFile(&error)) << error;
  EXPECT_EQ(Get(), "[Config]\nKey=old\n");
}

}  // namespace
}  // namespace glimmerax
