// Text, rounding, file-name, folder, colour and date helpers of kvCommon.
#include "common/kvCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/kvFiles.h"
#include "platform/kvPlatform.h"
#include "support/TempFolder.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace glimmerax {
namespace {

namespace fs = std::filesystem;

using TempFolder = test::TTempFolder;

const std::string kFigureSpace = "\xE2\x80\x87";   // U+2007, one UTF-16 unit
const std::string kGrinning = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

// Packs a colour with red in the low byte and blue in bits 16 to 23, so Rgb(200, 100, 0) is 200 |
// 100 << 8. This is the layout the colour helpers read.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | (g << 8) | (b << 16);
}

// Creates or overwrites the file with one byte. PathFromUtf8 lets the non-ASCII names below reach
// the file system as the same characters.
void Touch(const std::string& path) {
  std::ofstream(PathFromUtf8(path)) << "x";
}

// Sets a file's write time to a calendar time in UTC.
void SetWriteTimeUtc(const std::string& path, std::chrono::sys_seconds t) {
  // file_clock::from_sys turns the UTC time point into the file clock, so the stored time does not
  // depend on the machine's zone.
  fs::last_write_time(PathFromUtf8(path), std::chrono::file_clock::from_sys(t));
}

// Runs with TZ set, then puts the previous zone back.
class ScopedTimeZone {
 public:
  // Copies the current TZ into old_ before overwriting it, because the pointer getenv returns need
  // not stay valid once the variable changes.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(tz);
  }
  // With no previous TZ, null is passed, which removes the variable rather than leaving the test's
  // zone in place.
  ~ScopedTimeZone() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  // After the variable changes, tzset (_tzset on Windows) makes the C runtime read TZ again.
  // Without it, local-time conversions such as those behind GetFileDateTime could keep the old
  // zone.
  static void Set(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
#else
    if (tz)
      setenv("TZ", tz, 1);
    else
      unsetenv("TZ");
    tzset();
#endif
  }

  // Empty when TZ was unset, which keeps "unset" apart from "set to an empty string".
  std::optional<std::string> old_;
};

// Widths count UTF-16 units, not bytes. "5" padded to 3 gets two fill strings in front, while the
// emoji fills width 2 by itself. A width at or below the length leaves the text as it is, and a
// repeat count of zero or below gives empty text.
TEST(CommonHelpersText, RepeatAndPadCountUtf16Units) {
  EXPECT_EQ(RepeatString(3, "ab"), "ababab");
  EXPECT_EQ(RepeatString(0, "ab"), "");
  EXPECT_EQ(RepeatString(-2, "ab"), "");

  const struct {
    std::string s;
    int32_t width;
    std::string out;
  } cases[] = {
      {"5", 3, kFigureSpace + kFigureSpace + "5"},
      {"1234", 3, "1234"},
      {"123", 3, "123"},
      {"\xC3\xA9", 2, kFigureSpace + "\xC3\xA9"},  // é is one unit, not two bytes
      {kGrinning, 2, kGrinning},                   // a surrogate pair is two units
      {"", 0, ""},
      {"7", -5, "7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PadLeftWith(c.s, kFigureSpace, c.width), c.out) << c.s << " to " << c.width;
}

// Positions are 1-based over the five units A, é, high, low, Z. StrFrom(s, 3) starts at the high
// surrogate, index 0 clamps to the whole string, and 6, one past the end, gives empty text.
TEST(CommonHelpersText, PositionsCountFromOneAndClamp) {
  const std::string s = "A\xC3\xA9" + kGrinning + "Z";  // units: A é hi lo Z
  EXPECT_EQ(StrLeft(s, 2), "A\xC3\xA9");
  EXPECT_EQ(StrLeft(s, 0), "");
  EXPECT_EQ(StrLeft(s, 99), s);
  EXPECT_EQ(StrRight(s, 3), kGrinning + "Z");
  EXPECT_EQ(StrRight(s, -1), "");
  EXPECT_EQ(StrRight(s, 99), s);
  EXPECT_EQ(StrFrom(s, 3), kGrinning + "Z");
  EXPECT_EQ(StrFrom(s, 0), s);
  EXPECT_EQ(StrFrom(s, 6), "");

  // ReplaceRange accepts index 6, one past the end, for appending. A count that runs past the end
  // is cut there, so {2, 99} leaves only "A". {3, 2} removes both units of the surrogate pair
  // together.
  const struct {
    int32_t index, count;
    std::string repl, out;
  } ranges[] = {
      {2, 1, "e", "Ae" + kGrinning + "Z"},
      {1, 0, ">", ">" + s},
      {6, 0, "!", s + "!"},
      {3, 2, "", "A\xC3\xA9Z"},
      {2, 99, "", "A"},
  };
  for (const auto& r : ranges)
    EXPECT_EQ(ReplaceRange(s, r.index, r.count, r.repl), r.out) << r.index << "," << r.count;
}

// Matches are replaced left to right and inserted text is never searched again. So "aaa" with a→aa
// gives six a's instead of looping, and "aaaa" with aa→b matches the two pairs without overlap. An
// empty search string changes nothing. With ignoreCase, letters beyond ASCII fold too, and the
// inserted text keeps the replacement's own case, as "AbAb" shows.
TEST(CommonHelpersText, ReplaceAllNeverSearchesInsertedText) {
  const struct {
    std::string s, old, repl;
    bool ignoreCase;
    std::string out;
  } cases[] = {
      {"aaa", "a", "aa", false, "aaaaaa"},
      {"aaaa", "aa", "b", false, "bb"},
      {"abc", "", "x", false, "abc"},
      {"Hello HELLO hello", "hello", "x", false, "Hello HELLO x"},
      {"Hello HELLO hello", "hello", "x", true, "x x x"},
      {"\xC3\x84rger \xC3\xA4rger", "\xC3\xA4r", "_", true, "_ger _ger"},        // Ä/ä
      {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC", "M", true, "M\xD0\xB8\xD1\x80"},  // М/м
      {"x" + kGrinning + "x", kGrinning, "-", true, "x-x"},
      {"AbAb", "ab", "ab", true, "abab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.s, c.old, c.repl, c.ignoreCase), c.out) << c.s << " / " << c.old;
}

TEST(CommonHelpersRounding, MultiplesTakenAs32BitIntegers) {
  const struct {
    double value, step, down, up;
  } cases[] = {
      {7.5, 2, 6, 8},
      {-7.5, 2, -8, -6},
      {8, 2, 8, 8},
      {0.3, 0.25, 0.25, 0.5},
      {1e12, 1, INT32_MAX, INT32_MAX},
      {5, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(RoundDownToMultiple(c.value, c.step), c.down) << c.value << "/" << c.step;
    EXPECT_DOUBLE_EQ(RoundUpToMultiple(c.value, c.step), c.up) << c.value << "/" << c.step;
  }
}

// Each of the nine characters in the second call becomes one underscore. Everything else,
// including spaces, dots and non-ASCII letters, passes through.
TEST(CommonHelpersFileNames, ValidNamesAndBaseNames) {
  EXPECT_EQ(MakeValidFileName("A/B: C?"), "A_B_ C_");
  EXPECT_EQ(MakeValidFileName("\\/:*?\"<>|"), "_________");
  EXPECT_EQ(MakeValidFileName(" \xC3\x84 x. "), " \xC3\x84 x. ");  // no trimming

  // Backslash, slash and a drive colon all end the folder part. Only the last dot of the final
  // name is cut, so dots in folder names or earlier in the name stay. A trailing separator leaves
  // no name.
  const struct {
    std::string path, base;
  } cases[] = {
      {"C:\\Presets\\My Preset.v2.brastonep", "My Preset.v2"},
      {"C:\\a.b\\noext", "noext"},
      {"/home/u/a.b/Bass.brastonep", "Bass"},
      {"C:name.txt", "name"},
      {"mixed\\dir/file.ext", "file"},
      {"plain", "plain"},
      {"dir/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFileBaseName(c.path), c.base) << c.path;
}

// Darkening scales each channel by (100 - percent) / 100, so 200 and 100 at 10% give 180 and 90.
// Lightening moves each channel toward 255 by the percentage, so 200 + 5.5, 100 + 15.5 and 0 +
// 25.5 round half away from zero to 206, 116 and 26.
TEST(CommonHelpersColors, ShadesRoundHalfAwayFromZero) {
  const struct {
    uint32_t color;
    uint8_t percent;
    uint32_t darker, lighter;
  } cases[] = {
      {Rgb(200, 100, 0), 10, Rgb(180, 90, 0), Rgb(206, 116, 26)},
      {Rgb(200, 100, 0), 0, Rgb(200, 100, 0), Rgb(200, 100, 0)},
      {Rgb(200, 100, 0), 100, Rgb(0, 0, 0), Rgb(255, 255, 255)},
      {Rgb(200, 100, 0), 250, Rgb(0, 0, 0), Rgb(255, 255, 255)},  // above 100 acts as 100
      {0x01000000u | Rgb(10, 20, 30), 0, Rgb(10, 20, 30), Rgb(10, 20, 30)},  // top byte dropped
      {0x8000000Fu, 10, Rgb(216, 216, 216), Rgb(242, 242, 242)},  // button face 240,240,240
      {0xFF00000Fu, 10, Rgb(216, 216, 216), Rgb(242, 242, 242)},
      {0x800000FFu, 50, Rgb(0, 0, 0), Rgb(128, 128, 128)},  // unknown index: black
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DarkenColor(c.color, c.percent), c.darker) << std::hex << c.color;
    EXPECT_EQ(LightenColor(c.color, c.percent), c.lighter) << std::hex << c.color;
  }
}

// The patterns are split at semicolons, with blanks around them ignored. Found names are added to
// what the list already holds, and the whole list is then sorted ignoring case. That is why the
// earlier "m" and "zz" land among the new names and "notes.txt" comes before "Readme.TXT".
TEST(CommonHelpersFiles, ListFilesAppendsOrdinaryFilesSorted) {
  TempFolder dir;
  for (const char* name : {"b.brastonep", "A.brastonep", "notes.txt", "Readme.TXT", "other.dat",
                           ".hidden.brastonep", "\xC3\x84rger.brastonep"})
    Touch(dir / name);
  fs::create_directory(PathFromUtf8(dir / "folder.brastonep"));
#ifdef _WIN32
  // Elsewhere the leading dot alone makes the file count as hidden, while Windows needs the
  // attribute set. Without kFileAttrHidden the first listing leaves the file out.
  SetFileAttributesW(PathFromUtf8(dir / ".hidden.brastonep").c_str(), FILE_ATTRIBUTE_HIDDEN);
#endif

  std::vector<std::string> list = {"zz.brastonep", "m.brastonep"};
  EXPECT_TRUE(ListFiles(dir / "*.brastonep; *.txt ", 0, &list));
  // Non-ASCII names are found; where they sort is the collation's business.
  const auto umlaut = std::find(list.begin(), list.end(), "\xC3\x84rger.brastonep");
  ASSERT_NE(umlaut, list.end());
  list.erase(umlaut);
  const std::vector<std::string> expected = {"A.brastonep", "b.brastonep", "m.brastonep",
                                             "notes.txt",   "Readme.TXT",  "zz.brastonep"};
  EXPECT_EQ(list, expected);

  std::vector<std::string> hidden;
  EXPECT_TRUE(ListFiles(dir / "*.brastonep", kFileAttrHidden, &hidden));
  EXPECT_NE(std::find(hidden.begin(), hidden.end(), ".hidden.brastonep"), hidden.end());

  // Folders that match count as found when asked for, yet are never listed.
  std::vector<std::string> folders;
  EXPECT_TRUE(ListFiles(dir / "folder.*", kFileAttrDirectory, &folders));
  EXPECT_TRUE(folders.empty());
}

// Only the last pattern decides the return value, though names found by earlier patterns are still
// added. Calls that fail leave the list as it was.
TEST(CommonHelpersFiles, ListFilesResultFollowsTheLastPattern) {
  TempFolder dir;
  Touch(dir / "a.txt");
  std::vector<std::string> list;
  EXPECT_FALSE(ListFiles(dir / "*.txt;*.none", 0, &list));  // found, but not by the last
  EXPECT_EQ(list, std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(ListFiles("*.txt", 0, &list));  // no folder part, no pattern
  EXPECT_FALSE(ListFiles(dir / "missing/*.txt", 0, &list));
  EXPECT_FALSE(ListFiles(dir.str() + "/", 0, &list));
  EXPECT_EQ(list, std::vector<std::string>{"a.txt"});
  // A null list trips the helper's assertion, which reaches the test as a std::logic_error with
  // this fixed text.
  try {
    ListFiles(dir / "*.txt", 0, nullptr);
    ADD_FAILURE() << "a null list must throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Assertion failure");
  }
}

// Quotes and blanks around the path are stripped, including blanks inside the quotes. A folder is
// not a file, and a path that strips down to nothing gives false.
TEST(CommonHelpersFiles, FileExistsChecked) {
  TempFolder dir;
  const std::string file = dir / "My Preset.brastonep";
  Touch(file);
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {file, true},
      {"\"" + file + "\"", true},
      {"  " + file + "\t", true},
      {"\" " + file + " \"", true},
      {dir.str(), false},
      {dir / "missing", false},
      {"", false},
      {"\"\"", false},
      {"Q:\\nowhere\\file.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExistsChecked(c.path), c.exists) << c.path;
}

// Day 0 is 30 December 1899, so 1 January 1900 is day 2, and the time is the fraction of a day:
// 13:30 is 13.5 / 24 = 0.5625. Before day 0 the fraction counts away from zero, so 06:00 on the
// day before is -1 - 0.25.
TEST(CommonHelpersDates, EncodesDaysSince30December1899) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1, 0, 0, 0), 2.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2021, 3, 4, 13, 30, 0), 44259.5625);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 2, 29, 18, 0, 0), 36585.75);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
}

TEST(CommonHelpersDates, FileDateTimeIsLocalTime) {
  using namespace std::chrono;
  TempFolder dir;
  Touch(dir / "b.brastonep");
  Touch(dir / "A.brastonep");
  // 13:30 UTC on this day encodes as 44259.5625, the value the UTC block expects.
  SetWriteTimeUtc(dir / "A.brastonep", sys_days{2021y / March / 4} + 13h + 30min);
  SetWriteTimeUtc(dir / "b.brastonep", sys_days{2022y / July / 1} + 6h);

  {
    ScopedTimeZone utc("UTC0");
    EXPECT_DOUBLE_EQ(GetFileDateTime(dir / "A.brastonep"), 44259.5625);
    // Wildcards: the first name in case-insensitive order.
    EXPECT_DOUBLE_EQ(GetFileDateTime(dir / "*.BRASTONEP"), 44259.5625);
  }
  {
    // POSIX TZ strings give the offset west of UTC, so the minus sign puts the zone east. Local
    // times move forward two hours, and 06:00 UTC becomes 08:00.
    ScopedTimeZone east("XYZ-2");  // two hours ahead of UTC
    EXPECT_NEAR(GetFileDateTime(dir / "A.brastonep"), 44259.5625 + 2.0 / 24, 1e-9);
    // The ? matches any one character, here the s.
    EXPECT_NEAR(GetFileDateTime(dir / "b.bra?tonep"), EncodeDateTime(2022, 7, 1, 8, 0, 0), 1e-9);
  }
  // A missing file, a pattern that matches nothing and an empty path all give 0, which is day 0 of
  // the encoding.
  EXPECT_EQ(GetFileDateTime(dir / "missing.brastonep"), 0.0);
  EXPECT_EQ(GetFileDateTime(dir / "*.none"), 0.0);
  EXPECT_EQ(GetFileDateTime(""), 0.0);
}

#ifndef _WIN32
TEST(CommonHelpersDates, DateTextUsesTheProcessLocale) {
  using namespace std::chrono;
  // Nobody in this process calls setlocale, so LC_TIME is "C": %x is mm/dd/yy.
  TempFolder dir;
  Touch(dir / "a.txt");
  SetWriteTimeUtc(dir / "a.txt", sys_days{2021y / March / 4} + 12h);
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(GetFileDateText(dir / "a.txt"), "03/04/21");
  // A missing file has date 0, which formats as 30 December 1899.
  EXPECT_EQ(GetFileDateText(dir / "missing"), "12/30/99");
  // GetModuleDateText reads the date of the module's own file. Its differing from the missing-file
  // text shows that the file was found.
  EXPECT_EQ(GetModuleDateText(), GetFileDateText(platform::ModuleFilePath()));
  EXPECT_NE(GetModuleDateText(), "12/30/99");
}
#endif

}  // namespace
}  // namespace glimmerax
