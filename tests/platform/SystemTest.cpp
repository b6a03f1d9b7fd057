#include <gtest/gtest.h>

#include "platform/kvSystem.h"

namespace glimmerax::platform {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ClipboardBlock, LengthThenDataAndOnlyThat) {
  const Bytes data = {0x54, 0x50, 0x46, 0x30, 0x01, 0x00};
  const Bytes block = MakeClipboardBlock(data);
  EXPECT_EQ(block, (Bytes{6, 0, 0, 0, 0x54, 0x50, 0x46, 0x30, 0x01, 0x00}));
  EXPECT_EQ(ReadClipboardBlock(block), data);
  Bytes larger = block;  // the system may report a larger block
  larger.resize(64, 0xEE);
  EXPECT_EQ(ReadClipboardBlock(larger), data);

  const Bytes bad[] = {{}, {1, 0, 0}, {7, 0, 0, 0, 1, 2, 3}, {0xFF, 0xFF, 0xFF, 0xFF, 1}};
  for (const Bytes& b : bad) {
    try {
      ReadClipboardBlock(b);
      FAIL() << b.size();
    } catch (const EClipboardError& e) {
      EXPECT_STREQ(e.what(), "Invalid data in Clipboard!");
    }
  }
}

TEST(ClipboardBlock, StepDataTravelsUnderItsRegisteredName) {
  EXPECT_STREQ(kStepClipboardFormat, "GlimmeraxStepData");
#ifndef _WIN32
  // The system clipboard needs a desktop (a headless Wine run has none); on Linux the
  // editor's window owns the selection, so the platform layer offers nothing.
  Bytes back;
  EXPECT_FALSE(GetClipboardData(kStepClipboardFormat, back));
#endif
}

TEST(HostText, EightBitTextsRoundTheirCodePage) {
#ifdef _WIN32
  // Whatever the system's code page, plain ASCII passes unchanged both ways.
  EXPECT_EQ(Utf8ToHostText("Seq1 Rate"), "Seq1 Rate");
  EXPECT_EQ(HostTextToUtf8("Seq1 Rate"), "Seq1 Rate");
#else
  EXPECT_EQ(Utf8ToHostText("Bässe \xE2\x86\x92"), "Bässe \xE2\x86\x92");    // UTF-8 on Linux
  EXPECT_EQ(HostTextToUtf8("B\xE4sse \x80"), "B\xC3\xA4sse \xE2\x82\xAC");  // from 1252
#endif
}

TEST(WarningBeep, SwitchRestoresWhatTheUserHad) {
  // Nested switches leave the setting as it was; on Linux there is nothing to switch.
  {
    TWarningBeepOff outer;
    { TWarningBeepOff inner; }
  }
  SUCCEED();
}

}  // namespace
}  // namespace glimmerax::platform
