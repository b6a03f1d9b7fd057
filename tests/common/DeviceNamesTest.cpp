// File names that Windows would open as a device, and their safe form.
#include "common/kvDeviceNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimmerax {
namespace {

struct TNameCase {
  std::string name, safe;
};

// Checks each name both ways. It counts as a device exactly when its safe form differs, and the
// safe form is no device and maps to itself, so applying AvoidDeviceFileName twice adds nothing.
void ExpectCase(const TNameCase& c) {
  SCOPED_TRACE("\"" + c.name + "\"");
  EXPECT_EQ(IsDeviceFileName(c.name), c.safe != c.name);
  EXPECT_EQ(AvoidDeviceFileName(c.name), c.safe);
  EXPECT_FALSE(IsDeviceFileName(c.safe));
  EXPECT_EQ(AvoidDeviceFileName(c.safe), c.safe);
}

// Adding 32 lowers an ASCII capital, and mixed lowers only the odd positions, so "CONIN$" becomes
// "CoNiN$". Every spelling must get the underscore right after the word.
TEST(DeviceNames, EveryDeviceWordInAnyCaseGetsAnUnderscore) {
  std::vector<std::string> words = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* port : {"COM", "LPT"}) {
    for (char digit = '0'; digit <= '9'; ++digit) words.push_back(port + std::string(1, digit));
    for (const char* superscript : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"})
      words.push_back(port + std::string(superscript));
  }
  for (const std::string& word : words) {
    std::string lower = word, mixed = word;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] >= 'A' && word[i] <= 'Z') {
        lower[i] = static_cast<char>(word[i] + 32);
        if (i % 2 == 1) mixed[i] = lower[i];
      }
    }
    for (const std::string& name : {word, lower, mixed}) ExpectCase({name, name + "_"});
  }
}

// The underscore goes straight after the device word, before any extension, dots, blanks or colon,
// because what follows the word does not stop it from naming the device.
TEST(DeviceNames, ExtensionsTrailingDotsAndBlanksStillNameADevice) {
  const TNameCase cases[] = {
      {"con.x", "con_.x"},
      {"com1.take2", "com1_.take2"},
      {"nul.preset", "nul_.preset"},
      {"Aux.tar.gz", "Aux_.tar.gz"},
      {"LPT\xC2\xB2.txt", "LPT\xC2\xB2_.txt"},
      {"CON.", "CON_."},
      {"prn...", "prn_..."},
      {"CON ", "CON_ "},
      {"NUL  . x", "NUL_  . x"},
      {"CONOUT$. ", "CONOUT$_. "},
      {"CON:stream", "CON_:stream"},
  };
  for (const auto& c : cases) ExpectCase(c);
}

// Longer words, words inside other text, a name after a dot, two-digit port numbers and an already
// underscored word are left alone. So are the empty name, the dot names and a lone blank.
TEST(DeviceNames, OtherNamesStayAsTheyAre) {
  const std::string names[] = {"CONSOLE",     "Auxiliary", "COM10",   "LPT",      "COM",   "NULL",
                               "NULL.x",      "CO N",      "xCON",    "my.CON",   "LPT1x", "CON_",
                               "com1_.take2", "CONIN",     "CONIN$$", "Bass CON", "CON-1", "",
                               ".",           "..",        ".con",    " "};
  for (const std::string& name : names) ExpectCase({name, name});
  // Other superscripts, and two of them, are no port numbers.
  for (const char* name : {"COM\xC2\xB9\xC2\xB2", "COM\xC2\xBD", "LPT\xE2\x81\xB4"})
    ExpectCase({name, name});
}

}  // namespace
}  // namespace glimmerax
