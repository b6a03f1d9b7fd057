// Glimmerax.lv2 played by a minimal LV2 host of ours (the LV2 headers DPF ships): the state
// restored through the state interface, the host's position as time:Position objects in
// the event input, MIDI in and out as atom MIDI events. Its Control Changes and their frames
// must equal those of the VST 2.x build given the state it saved and the same script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormatComparison.h"
#include "plugin/kvPlugin.h"
#include "support/Lv2Host.h"

namespace glimmerax {
namespace {

TEST(Lv2Format, PlaysTheSameControlChangesAsTheVst2BuildFromTheStateItSaved) {
  const std::vector<uint8_t> chunk = test::PlayingState();
  TVSTPlugin module;
  ASSERT_TRUE(module.HostSetChunk(false, chunk));

  test::TLv2Host lv2;
  ASSERT_TRUE(lv2.Load(GLIMMERAX_LV2_MODULE, "urn:brastone:glimmerax", test::kCompareSampleRate,
                       kParameterCount));
  // The state first, then every control port at the value the module works with, as a
  // host restoring a session does.
  ASSERT_TRUE(lv2.Restore("urn:distrho:chunk", test::Base64Encode(chunk)));
  for (int32_t i = 0; i < kParameterCount; ++i)
    lv2.Controls[static_cast<size_t>(i)] =
        static_cast<float>(RoundToInt(module.ParameterValues.Items(i).Value()));
  lv2.Activate();
  // The VST 2.x build gets the bytes the LV2 build saves.
  const std::vector<uint8_t> saved = test::Base64Decode(lv2.Save("urn:distrho:chunk"));
  ASSERT_EQ(saved, chunk);

  const test::TCompareCounts counts =
      test::CompareWithVst2(saved, 80, [&](const test::TCompareBlock& b, testhost::TTestHost&) {
        lv2.BeginBlock(b.Position, b.Quarters, b.Playing, test::kCompareTempo);
        if (b.NoteOn) lv2.AddMidi(b.Frames / 2, 0x90, 60, 100);
        if (b.NoteOff) lv2.AddMidi(0, 0x80, 60, 0);
        const std::span<const test::TClapMidiOut> out = lv2.Run(b.Frames);
        return std::vector<test::TClapMidiOut>(out.begin(), out.end());
      });
  EXPECT_GT(counts.ControlChanges, 200u) << "the script plays";
}

}  // namespace
}  // namespace glimmerax
