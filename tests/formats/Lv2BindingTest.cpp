// Glimmerax.lv2 on our own binding: states saved by earlier builds, bad states, positions
// that arrive inside a block or not at all, meters in eighths, and pass-through, each
// against the VST 2.x build where there is one to compare with.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FormatComparison.h"
#include "kvHostTime.h"
#include "plugin/kvPlugin.h"
#include "support/Lv2Host.h"

namespace glimmerax {
namespace {

constexpr const char* kUri = "urn:brastone:glimmerax";
constexpr const char* kKey = "urn:distrho:chunk";

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<test::TLv2Host> LoadLv2() {
  auto host = std::make_unique<test::TLv2Host>();
  if (!host->Load(GLIMMERAX_LV2_MODULE, kUri, test::kCompareSampleRate, kParameterCount))
    return nullptr;
  return host;
}

std::vector<uint8_t> ProgramChunk(TVSTPlugin& module) {
  const std::span<const uint8_t> bytes = module.HostGetChunk(false);
  return {bytes.begin(), bytes.end()};
}

void PortsFrom(const TVSTPlugin& module, test::TLv2Host& lv2) {
  for (int32_t i = 0; i < kParameterCount; ++i)
    lv2.Controls[static_cast<size_t>(i)] =
        static_cast<float>(RoundToInt(module.ParameterValues.Items(i).Value()));
}

TEST(HostTime, QuartersFromBarAndBeatInTheMetersUnit) {
  struct TCase {
    double Bar, BarBeat, BeatsPerBar, BeatUnit, Quarters;
  };
  const TCase cases[] = {
      {0, 0, 4, 4, 0},        {3, 2.5, 4, 4, 14.5}, {1, 0, 6, 8, 3}, {1, 0, 7, 8, 3.5},
      {2, 3, 7, 8, 8.5},      {1, 0, 12, 8, 6},     {1, 0, 5, 4, 5}, {5, 1.25, 3, 2, 32.5},
      {1, 6.75, 7, 8, 6.875}, {0, 0, 7, 0, 0},  // no meter: no position
  };
  for (const TCase& c : cases)
    EXPECT_EQ(formats::QuartersOfBarBeat(c.Bar, c.BarBeat, c.BeatsPerBar, c.BeatUnit), c.Quarters)
        << c.Bar << " " << c.BarBeat << " in " << c.BeatsPerBar << "/" << c.BeatUnit;
  EXPECT_EQ(formats::QuartersOfFrames(16384, test::kCompareTempo, 1.0, test::kCompareSampleRate),
            1.0);
  EXPECT_EQ(formats::QuartersOfFrames(16384, test::kCompareTempo, 0.5, test::kCompareSampleRate),
            0.5);
}

// The state as the DPF-wrapped build saved it: restored, run, and saved again unchanged.
TEST(Lv2Binding, LoadsTheStateTodaysBuildSavedAndSavesItUnchanged) {
  const std::string dir = GLIMMERAX_SAVED_STATES;
  std::string value;
  {
    std::ifstream in(dir + "/lv2-state-chunk.txt");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("value ", 0) == 0) value = line.substr(6);
  }
  ASSERT_FALSE(value.empty());
  const std::vector<uint8_t> expected = FileBytes(dir + "/expected-chunk.bin");
  auto lv2 = LoadLv2();
  ASSERT_TRUE(lv2);
  ASSERT_EQ(lv2->RestoreStatus(kKey, value), LV2_STATE_SUCCESS);
  std::ifstream params(dir + "/expected-params.txt");
  for (int32_t index = 0, v = 0; params >> index >> v;)
    lv2->Controls[static_cast<size_t>(index)] = static_cast<float>(v);
  lv2->Activate();
  lv2->BeginBlock(0, 0.0, false, test::kCompareTempo);
  lv2->Run(256);
  EXPECT_EQ(test::Base64Decode(lv2->Save(kKey)), expected);
  EXPECT_EQ(lv2->Save(kKey), value) << "the same text under the same key";
}

// The restored state holds over control ports that still show the values from before it
// (or that a session saved beside it); the host's next move of a port counts.
TEST(Lv2Binding, AStateHoldsOverPortsTheHostHasNotMovedSince) {
  TVSTPlugin module;
  module.SetParameterByName("Seq1 Steps", 20);
  const std::vector<uint8_t> chunk = ProgramChunk(module);
  auto lv2 = LoadLv2();
  ASSERT_TRUE(lv2);
  lv2->Activate();
  lv2->Controls[1] = 4.0f;
  lv2->BeginBlock(0, 0.0, false, test::kCompareTempo);
  lv2->Run(64);
  ASSERT_EQ(lv2->RestoreStatus(kKey, test::Base64Encode(chunk)), LV2_STATE_SUCCESS);
  lv2->BeginBlock(0, 0.0, false, test::kCompareTempo);
  lv2->Run(64);
  EXPECT_EQ(test::Base64Decode(lv2->Save(kKey)), chunk);
  lv2->Controls[1] = 9.0f;
  lv2->BeginBlock(0, 0.0, false, test::kCompareTempo);
  lv2->Run(64);
  TVSTPlugin saved;
  ASSERT_TRUE(saved.HostSetChunk(false, test::Base64Decode(lv2->Save(kKey))));
  EXPECT_EQ(saved.ParameterValues.Items(1).Value(), 9.0f);
}

// A value that is no state of ours is a failed restore; the instance goes on working.
TEST(Lv2Binding, ABadStateIsAFailedRestore) {
  TVSTPlugin module;
  const std::string good = test::Base64Encode(ProgramChunk(module));
  struct TCase {
    const char* Name;
    std::string Value;
    const char* Type;
  };
  const TCase cases[] = {
      {"not base64", "@@not base64@@", LV2_ATOM__String},
      {"bytes that are no chunk", test::Base64Encode(std::vector<uint8_t>(64, 0x5A)),
       LV2_ATOM__String},
      {"a chunk cut short", good.substr(0, good.size() / 2 / 4 * 4), LV2_ATOM__String},
      {"empty", "", LV2_ATOM__String},
      {"another type", good, LV2_ATOM__Chunk},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto lv2 = LoadLv2();
    ASSERT_TRUE(lv2);
    EXPECT_NE(lv2->RestoreStatus(kKey, c.Value, c.Type), LV2_STATE_SUCCESS);
    lv2->Activate();
    lv2->BeginBlock(0, 0.0, true, test::kCompareTempo);
    lv2->Run(512);
    std::vector<uint8_t> saved = test::Base64Decode(lv2->Save(kKey));
    TVSTPlugin check;
    EXPECT_TRUE(check.HostSetChunk(false, saved)) << "it still saves a state that loads";
    EXPECT_EQ(lv2->RestoreStatus(kKey, good), LV2_STATE_SUCCESS);
  }
}

// Where a position arrives inside a block, the module's block ends there and the next one
// starts from it; between positions the transport goes on. The VST 2.x build gets the
// same timeline as blocks split at the same frames.
TEST(Lv2Binding, PositionsInsideBlocksAndBetweenThemPlayAsTheVst2Build) {
  const std::vector<uint8_t> chunk = test::PlayingState();
  TVSTPlugin module;
  ASSERT_TRUE(module.HostSetChunk(false, chunk));
  auto lv2 = LoadLv2();
  ASSERT_TRUE(lv2);
  ASSERT_EQ(lv2->RestoreStatus(kKey, test::Base64Encode(chunk)), LV2_STATE_SUCCESS);
  PortsFrom(module, *lv2);
  lv2->Activate();
  testhost::TTestHost vst2;
  ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
  vst2.Start(test::kCompareSampleRate, 4096);
  ASSERT_EQ(vst2.SetChunk(1, chunk), 1);
  vst2.ManageTime = false;
  vst2.Time.tempo = test::kCompareTempo;

  // Each segment starts with a position, except the first of every fifth block: it goes
  // on from the last. A jump comes with a note at its frame, before it in the sequence.
  enum class TKind { Carry, Here, Jump, Stop, Start };
  struct TSegment {
    uint32_t Start;
    TKind Kind;
  };
  const uint32_t sizes[] = {1024, 333, 700, 64, 4096};
  double at = 0.0;
  bool rolling = true;
  size_t compared = 0;
  for (int32_t b = 0; b < 60; ++b) {
    SCOPED_TRACE(b);
    const uint32_t frames = sizes[static_cast<size_t>(b) % std::size(sizes)];
    std::vector<TSegment> segments{{0, b % 5 == 1 ? TKind::Carry : TKind::Here}};
    if (b % 5 == 2) segments.push_back({frames / 3, TKind::Jump});
    if (b % 5 == 3) segments.push_back({frames / 2, TKind::Stop});
    if (b % 5 == 4) segments.push_back({frames / 4, TKind::Start});
    lv2->BeginBlockWithoutPosition();
    std::vector<test::TClapMidiOut> want;
    for (size_t k = 0; k < segments.size(); ++k) {
      const TSegment& s = segments[k];
      const uint32_t end = k + 1 < segments.size() ? segments[k + 1].Start : frames;
      if (s.Kind == TKind::Jump) at = 4.0 * (b % 3) + 0.5;
      if (s.Kind == TKind::Stop) rolling = false;
      if (s.Kind == TKind::Start) rolling = true;
      if (s.Kind == TKind::Jump) {
        lv2->AddMidi(s.Start, 0x90, 60, 100);
        vst2.SendMidi(0x90, 60, 100, 0);
      }
      if (s.Kind != TKind::Carry) lv2->AddPosition(s.Start, 0, at, rolling, test::kCompareTempo);
      vst2.Time.ppqPos = at;
      vst2.Time.flags = vst2::kVstTempoValid | vst2::kVstPpqPosValid | vst2::kVstTimeSigValid |
                        (rolling ? vst2::kVstTransportPlaying : 0);
      for (const testhost::TMidiRecord& r : vst2.ProcessBlock(static_cast<int32_t>(end - s.Start)))
        want.push_back(
            {s.Start + static_cast<uint32_t>(r.DeltaFrames), {r.Data[0], r.Data[1], r.Data[2]}});
      if (rolling) at += (end - s.Start) / 16384.0;
    }
    const std::span<const test::TClapMidiOut> got = lv2->Run(frames);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Time, want[i].Time) << i;
      EXPECT_EQ(got[i].Data, want[i].Data) << i;
    }
    compared += got.size();
  }
  EXPECT_GT(compared, 200u) << "the script plays";
}

// Whole-bar rates step on the bar in any meter: the position arrives as bars and beats of
// the meter's unit (eighths in 6/8), every other block; the blocks between go on from it.
TEST(Lv2Binding, BarRatesStepOnTheBarInEveryMeter) {
  constexpr double kFramesPerQuarter = 2048.0;
  constexpr double kBarTempo = test::kCompareSampleRate * 60.0 / kFramesPerQuarter;
  TVSTPlugin module;
  for (int32_t s = 1; s < kSequenceCount; ++s)
    module.SetParameterByName("Seq" + std::to_string(s + 1) + " Active", 0);
  module.SetParameterByName("Seq1 Rate", 7);  // "1/1": one bar
  module.SetParameterByName("Seq1 Trigger", 0);
  module.SetParameterByName("Seq1 Smooth", 0);
  for (TCCStepItem& step : module.Sequencer.Items(0).Steps()) step.SetRandomRange(0.0f);
  const std::vector<uint8_t> chunk = ProgramChunk(module);

  struct TMeter {
    int32_t Numerator, Denominator;
  };
  for (const TMeter meter : {TMeter{6, 8}, TMeter{7, 8}, TMeter{12, 8}, TMeter{5, 4}}) {
    SCOPED_TRACE(std::to_string(meter.Numerator) + "/" + std::to_string(meter.Denominator));
    auto lv2 = LoadLv2();
    ASSERT_TRUE(lv2);
    ASSERT_EQ(lv2->RestoreStatus(kKey, test::Base64Encode(chunk)), LV2_STATE_SUCCESS);
    PortsFrom(module, *lv2);
    lv2->Activate();
    testhost::TTestHost vst2;
    ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
    vst2.Start(test::kCompareSampleRate, 4096);
    ASSERT_EQ(vst2.SetChunk(1, chunk), 1);
    vst2.ManageTime = false;
    vst2.Time.tempo = kBarTempo;
    vst2.Time.timeSigNumerator = meter.Numerator;
    vst2.Time.timeSigDenominator = meter.Denominator;

    const double barFrames = kFramesPerQuarter * 4.0 * meter.Numerator / meter.Denominator;
    const uint32_t sizes[] = {1024, 333, 4096, 1, 2048, 700};
    std::vector<int64_t> steps;
    int64_t position = 0;
    for (int32_t b = 0; position < 6 * barFrames; ++b) {
      const uint32_t frames = sizes[static_cast<size_t>(b) % std::size(sizes)];
      const double ppq = static_cast<double>(position) / kFramesPerQuarter;
      if (b % 2 == 0)
        lv2->BeginBlock(position, ppq, true, kBarTempo, static_cast<float>(meter.Numerator),
                        meter.Denominator);
      else
        lv2->BeginBlockWithoutPosition();
      const std::span<const test::TClapMidiOut> got = lv2->Run(frames);
      vst2.Time.ppqPos = ppq;
      vst2.Time.flags = vst2::kVstTempoValid | vst2::kVstPpqPosValid | vst2::kVstTimeSigValid |
                        vst2::kVstTransportPlaying;
      const auto want = vst2.ProcessBlock(static_cast<int32_t>(frames));
      ASSERT_EQ(got.size(), want.size()) << "block " << b;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(static_cast<int32_t>(got[i].Time), want[i].DeltaFrames);
        EXPECT_EQ(got[i].Data,
                  (std::array<uint8_t, 3>{want[i].Data[0], want[i].Data[1], want[i].Data[2]}));
        if ((got[i].Data[0] & 0xF0) == 0xB0) steps.push_back(position + got[i].Time);
      }
      position += frames;
    }
    ASSERT_GE(steps.size(), 6u);
    for (const int64_t frame : steps)
      EXPECT_EQ(std::fmod(static_cast<double>(frame), barFrames), 0.0) << frame;
  }
}

// Every channel message goes out as the VST 2.x build sends it, at its frame and with its
// own length; system exclusive is not the module's in either build.
TEST(Lv2Binding, PassesThroughWhatTheVst2BuildPassesThrough) {
  struct TMessage {
    uint32_t Frame;
    std::vector<uint8_t> Bytes;
  };
  const std::vector<TMessage> messages = {
      {0, {0x90, 60, 100}},    {3, {0xB0, 64, 127}},
      {3, {0xE1, 0x00, 0x40}}, {7, {0xD2, 0x55}},
      {9, {0xC3, 0x05}},       {9, {0xA4, 60, 33}},
      {12, {0x80, 60, 0}},     {20, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
      {30, {0xBF, 121, 0}},    {63, {0xB5, 7, 1}},
  };
  auto lv2 = LoadLv2();
  ASSERT_TRUE(lv2);
  lv2->Activate();
  testhost::TTestHost vst2;
  ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
  vst2.Start(test::kCompareSampleRate, 1024);
  lv2->BeginBlock(0, 0.0, false, test::kCompareTempo);
  for (const TMessage& m : messages) {
    lv2->AddMidiBytes(m.Frame, m.Bytes);
    if (m.Bytes.size() <= 3)
      vst2.SendMidi(m.Bytes[0], m.Bytes.size() > 1 ? m.Bytes[1] : 0,
                    m.Bytes.size() > 2 ? m.Bytes[2] : 0, static_cast<int32_t>(m.Frame));
  }
  const std::vector<test::TClapMidiOut> got = [&] {
    const auto out = lv2->Run(64);
    return std::vector<test::TClapMidiOut>(out.begin(), out.end());
  }();
  const std::vector<uint32_t> sizes(lv2->OutSizes().begin(), lv2->OutSizes().end());
  const auto want = vst2.ProcessBlock(64);
  ASSERT_EQ(got.size(), want.size());
  ASSERT_EQ(got.size(), messages.size() - 1) << "all but the system exclusive message";
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(static_cast<int32_t>(got[i].Time), want[i].DeltaFrames) << i;
    EXPECT_EQ(got[i].Data,
              (std::array<uint8_t, 3>{want[i].Data[0], want[i].Data[1], want[i].Data[2]}))
        << i;
    const uint8_t kind = got[i].Data[0] & 0xF0;
    EXPECT_EQ(sizes[i], kind == 0xC0 || kind == 0xD0 ? 2u : 3u) << i;
  }
}

}  // namespace
}  // namespace glimmerax
