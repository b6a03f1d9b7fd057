// The window adapter's translations that need no window: DGL's keys into the Windows
// conventions the controls are written for, and text shortened to fit.
#include <gtest/gtest.h>

#include <string>

#include "Base.hpp"
#include "toolkit/dgl/kvDglKeys.h"
#include "toolkit/dgl/kvNanoCanvas.h"
#include "toolkit/kvResources.h"

namespace glimmerax {
namespace {

TEST(DglKeys, KeysBecomeVirtualKeyCodes) {
  struct Case {
    uint32_t DglKey;
    uint32_t Expected;
  };
  const Case cases[] = {
      {'a', 'A'},  // DGL reports the unshifted key
      {'z', 'Z'},
      {'7', '7'},
      {' ', vk::Space},
      {'\r', vk::Return},
      {'\t', vk::Tab},
      {DGL::kKeyBackspace, vk::Back},
      {DGL::kKeyEscape, vk::Escape},
      {DGL::kKeyDelete, vk::Delete},
      {DGL::kKeyLeft, vk::Left},
      {DGL::kKeyDown, vk::Down},
      {DGL::kKeyHome, vk::Home},
      {DGL::kKeyEnd, vk::End},
      {DGL::kKeyPageUp, vk::Prior},
      {DGL::kKeyF1, vk::F1},
      {DGL::kKeyF12, vk::F1 + 11},
      {DGL::kKeyShiftR, vk::Shift},
      {DGL::kKeyControlL, vk::Control},
      {DGL::kKeyAltL, vk::Menu},
      {'-', 0xBD},
      {'.', 0xBE},
      {DGL::kKeyCapsLock, 0},
      {0xE9, 0},  // a letter of another layout: no code, its character still comes as text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyFromDglKey(c.DglKey), c.Expected) << "DGL key " << c.DglKey;
  }
}

TEST(DglKeys, ModifierBits) {
  EXPECT_EQ(ShiftFromDglMods(0), 0u);
  EXPECT_EQ(ShiftFromDglMods(DGL::kModifierShift | DGL::kModifierControl | DGL::kModifierAlt |
                             DGL::kModifierSuper),
            ssShift | ssCtrl | ssAlt);
}

// The numeric edit and the text edit rely on these arriving as characters, as on Windows.
TEST(DglKeys, KeyPressesTypeWindowsControlCharacters) {
  struct Case {
    uint32_t Key;
    TShiftState Shift;
    char32_t Expected;
  };
  const Case cases[] = {
      {'A', ssCtrl, 1},
      {'C', ssCtrl, 3},
      {'V', ssCtrl, 22},
      {'X', ssCtrl, 24},
      {'V', ssCtrl | ssShift, 22},
      {'A', 0, 0},               // plain letters come as text
      {'A', ssCtrl | ssAlt, 0},  // AltGr
      {vk::Return, 0, 13},
      {vk::Return, ssCtrl, 10},
      {vk::Escape, 0, 27},
      {vk::Back, 0, 8},
      {vk::Tab, 0, 9},
      {vk::Tab, ssShift, 9},
      {vk::Tab, ssCtrl, 0},
      {vk::Delete, 0, 0},
      {vk::Left, 0, 0},
      {'5', ssCtrl, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControlCharForKey(c.Key, c.Shift), c.Expected)
        << "key " << c.Key << " shift " << c.Shift;
  }
}

TEST(DglKeys, OnlyPrintableTextWithoutShortcutModifiersIsTyped) {
  EXPECT_TRUE(IsTypedCharacter(U'a', 0));
  EXPECT_TRUE(IsTypedCharacter(U'A', ssShift));
  EXPECT_TRUE(IsTypedCharacter(U'\u20AC', ssCtrl | ssAlt));  // AltGr+E on Windows
  EXPECT_TRUE(IsTypedCharacter(U'\U0001F600', 0));
  EXPECT_FALSE(IsTypedCharacter(U'a', ssCtrl));  // shortcuts type nothing
  EXPECT_FALSE(IsTypedCharacter(U'a', ssAlt));
  // Control characters come from the key press, never twice.
  EXPECT_FALSE(IsTypedCharacter(1, ssCtrl));
  EXPECT_FALSE(IsTypedCharacter(U'\r', 0));
  EXPECT_FALSE(IsTypedCharacter(U'\b', 0));
  EXPECT_FALSE(IsTypedCharacter(0x7F, 0));
}

TEST(Ellipsis, ShortensToTheLongestStartThatFits) {
  const TFont font{11.0f, false, clBlack};
  const std::string text = "Note Retrigger 1-Shot";
  const float full = MeasureText(text, font);

  EXPECT_EQ(EllipsizedText(text, font, full), text);

  const float width = full * 0.6f;
  const std::string cut = EllipsizedText(text, font, width);
  ASSERT_GE(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_LE(MeasureText(cut, font), width);
  const std::string start = cut.substr(0, cut.size() - 3);
  EXPECT_EQ(text.compare(0, start.size(), start), 0);
  // One more character would not fit.
  EXPECT_GT(MeasureText(text.substr(0, start.size() + 1) + "...", font), width);

  EXPECT_EQ(EllipsizedText(text, font, 1.0f), "...");
}

TEST(Ellipsis, NeverSplitsACharacter) {
  const TFont font{11.0f, true, clBlack};
  const std::string text = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";  // "été €€€"
  const float full = MeasureText(text, font);
  for (float width = 0.0f; width < full; width += 1.0f) {
    const std::string cut = EllipsizedText(text, font, width);
    const std::string start = cut.substr(0, cut.size() - 3);
    ASSERT_EQ(text.compare(0, start.size(), start), 0);
    // The cut lands on a character boundary: the next byte starts a character.
    ASSERT_NE(static_cast<unsigned char>(text[start.size()]) & 0xC0, 0x80) << "width " << width;
  }
}

}  // namespace
}  // namespace glimmerax
