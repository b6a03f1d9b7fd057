// What the format bindings share: parameter texts, the saved state's form, the changes
// waiting for the host, and the block's output in time order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/kvBindingParams.h"
#include "formats/kvConversions.h"
#include "formats/kvEventOrder.h"
#include "formats/kvParamChanges.h"
#include "formats/kvStateStream.h"
#include "plugin/kvPlugin.h"

namespace glimmerax::formats {
namespace {

// With sv literals the view keeps its embedded zero bytes, so they are copied too.
std::vector<uint8_t> Bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// Every value of every parameter reads as the VST 2.x build shows it, and its text reads
// back as the value.
TEST(BindingParameters, TextsMatchTheModuleAndReadBack) {
  TVSTPlugin module;
  const TBindingParameters params(module);
  ASSERT_EQ(params.Count(), kParameterCount);
  for (int32_t i = 0; i < params.Count(); ++i) {
    const TParameterProperties& p = module.ParameterProperties(i);
    // Each parameter's symbol must lead back to its own index.
    EXPECT_EQ(params.IndexOfSymbol(params[i].Symbol), i);
    // Every whole value from Min to Max is set through ExactNormalized, so the module's display is
    // for exactly v.
    for (auto v = static_cast<int32_t>(p.Min); v <= static_cast<int32_t>(p.Max); ++v) {
      module.SetParameter(i, ExactNormalized(p.Min, p.Max, static_cast<float>(v)));
      const std::string text = params.ValueText(i, v);
      EXPECT_EQ(text, module.GetParamDisplay(i)) << i << " " << v;
      double back = -1.0;
      ASSERT_TRUE(params.TextToValue(i, text, back)) << text;
      EXPECT_EQ(back, v) << text;
    }
  }
  double v = 0.0;
  // Parameter 1 (Steps) stops at 64: text past it or text that is not a number is refused, while
  // surrounding spaces are accepted.
  EXPECT_FALSE(params.TextToValue(1, "65", v)) << "outside Steps' range";
  EXPECT_FALSE(params.TextToValue(1, "many", v));
  EXPECT_TRUE(params.TextToValue(1, " 12 ", v));
  // A value far above the range reads as the maximum, "64".
  EXPECT_EQ(params.ValueText(1, 1e9), "64");
  // The fractional 2.4 reads as the text of a whole value, here "1/32".
  EXPECT_EQ(params.ValueText(4, 2.4), "1/32");
}

TEST(SavedState, Base64RoundTripAndBadText) {
  // All 256 byte values, so every byte passes through the encoder.
  const std::vector<uint8_t> all = [] {
    std::vector<uint8_t> b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
  }();
  // Lengths 0 to 4 cover the empty input and every remainder modulo 3, and 255 and 256 cover the
  // whole byte range.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
    const std::span<const uint8_t> part(all.data(), n);
    std::vector<uint8_t> back;
    ASSERT_TRUE(Base64Decode(Base64Encode(part), back)) << n;
    EXPECT_TRUE(std::equal(back.begin(), back.end(), part.begin(), part.end())) << n;
  }
  std::vector<uint8_t> out;
  EXPECT_TRUE(Base64Decode("AAE", out)) << "padding left out";
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1}));
  // A character outside the alphabet, padding before data and inner whitespace are each refused.
  for (const char* bad : {"A*==", "AA=A", "AA AA"}) EXPECT_FALSE(Base64Decode(bad, out)) << bad;
}

TEST(SavedState, ParsesWhatTheBuildsWriteAndRefusesTheRest) {
  using namespace std::string_view_literals;
  // Ok is whether parsing succeeds, Values the number of parameter values read, and Chunk whether
  // a chunk key was present.
  struct TCase {
    std::string_view Bytes;
    bool Ok;
    size_t Values;
    bool Chunk;
  };
  // A whole stream is NUL-ended texts closed by a 0xFE byte; the refused cases lack that byte,
  // leave a section open, repeat it, place a key outside one, hold bad base64 or cut a text short.
  const TCase cases[] = {
      {"__dpf_state_begin__\0chunk\0AAE=\0__dpf_state_end__\0\xFE\0"sv, true, 0, true},
      // Parameters first, a program key in front, unknown state keys: all as written once.
      {"__dpf_program__\0"
       "0\0__dpf_parameters_begin__\0Seq1_Steps\0"
       "7\0"
       "__dpf_parameters_end__\0__dpf_state_begin__\0other\0x\0chunk\0AAE=\0"
       "__dpf_state_end__\0\xFE"sv,
       true, 1, true},
      {"\xFE"sv, true, 0, false},
      {"__dpf_state_begin__\0chunk\0AAE=\0__dpf_state_end__\0"sv, false, 0, false},  // cut
      {"__dpf_state_begin__\0chunk\0AAE=\0\xFE"sv, false, 0, false},  // section not closed
      {"__dpf_state_begin__\0__dpf_state_end__\0__dpf_state_begin__\0__dpf_state_end__\0\xFE"sv,
       false, 0, false},                         // twice
      {"chunk\0AAE=\0\xFE"sv, false, 0, false},  // outside a section
      {"__dpf_state_begin__\0chunk\0A*\0__dpf_state_end__\0\xFE"sv, false, 0, false},
      {"__dpf_state_begin__\0chu\xFE"sv, false, 0, false},  // a text cut off
  };
  for (const TCase& c : cases) {
    // Built from the view, the trace text keeps its embedded zero bytes.
    SCOPED_TRACE(std::string(c.Bytes));
    TSavedState state;
    ASSERT_EQ(ParseSavedState(Bytes(c.Bytes), state), c.Ok);
    if (!c.Ok) continue;
    EXPECT_EQ(state.Values.size(), c.Values);
    EXPECT_EQ(state.HasChunk, c.Chunk);
    if (c.Chunk) {
      // "AAE=" decodes to the bytes 0 and 1.
      EXPECT_EQ(state.Chunk, (std::vector<uint8_t>{0, 1}));
    }
  }
}

TEST(ParamChanges, EachMarkIsTakenOnceWithItsGesture) {
  // Index 99 lies past the capacity of 8, and the taken list shows it is dropped.
  TParamChanges<8> changes;
  std::vector<std::pair<size_t, bool>> taken;
  const auto take = [&] {
    taken.clear();
    changes.Take([&](size_t i, bool g) { taken.emplace_back(i, g); });
  };
  take();
  EXPECT_TRUE(taken.empty());
  changes.Mark(5, false);
  changes.Mark(2, true);
  changes.Mark(5, true);  // the editor's mark on top of the processing thread's
  changes.Mark(99, true);
  EXPECT_TRUE(changes.Pending());
  take();
  // Indices come out in ascending order whatever order they were marked in, and the two marks on 5
  // come out as one, with a gesture.
  EXPECT_EQ(taken, (std::vector<std::pair<size_t, bool>>{{2, true}, {5, true}}));
  EXPECT_FALSE(changes.Pending());
  // Take cleared every mark, so nothing is taken twice.
  take();
  EXPECT_TRUE(taken.empty());
}

TEST(EventOrder, OrdersByFrameAndKeepsEqualFramesInTheirOrder) {
  // Each event is a Control Change whose controller number n tells the events apart.
  const auto cc = [](uint8_t n, int32_t frame) { return TVstMidiEvent::Make(0xB0, n, 0, frame); };
  TEventScratch scratch;
  const std::vector<TVstMidiEvent> ordered = {cc(1, 0), cc(2, 0), cc(3, 5)};
  // Input already in frame order comes back as the same memory, without being copied into scratch.
  const std::span<const TVstMidiEvent> same = InTimeOrder(ordered, scratch);
  EXPECT_EQ(same.data(), ordered.data()) << "nothing copied";

  // Frames 10 and 953 each appear twice, so the expected order also shows equal frames keeping
  // their input order: 2 before 4, 1 before 5.
  const std::vector<TVstMidiEvent> mixed = {cc(1, 953), cc(2, 10), cc(3, 921), cc(4, 10),
                                            cc(5, 953)};
  const std::span<const TVstMidiEvent> out = InTimeOrder(mixed, scratch);
  const std::vector<TVstMidiEvent> want = {cc(2, 10), cc(4, 10), cc(3, 921), cc(1, 953),
                                           cc(5, 953)};
  EXPECT_TRUE(std::equal(out.begin(), out.end(), want.begin(), want.end()));
}

}  // namespace
}  // namespace glimmerax::formats
