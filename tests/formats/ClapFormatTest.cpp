// Glimmerax.clap through a CLAP host of our own: the parameters the host sees, the state
// it saves (the VST 2.x chunk's program form) and the Control Changes it receives, each
// against the module itself or the VST 2.x build given the same state and the same script.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "clap/ext/note-ports.h"
#include "formats/kvDpfFormat.h"
#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"
#include "support/RichState.h"
#include "tools/testhost/TestHost.h"

namespace glimmerax {
namespace {

using test::TClapHost;
using test::TClapMidiOut;
using test::TClapTransport;

constexpr const char* kPluginId = "com.brastone.glimmerax";
constexpr double kSampleRate = 48000.0;
// 2^-14 quarter notes per frame at 48 kHz: every block position is exact in binary, in
// CLAP's fixed point and in the bar/beat/tick form DPF hands over, so the two builds see the
// same position to the last bit. A step at "1/128" lasts 512 frames.
constexpr double kTempo = 48000.0 * 60.0 / 16384.0;

std::unique_ptr<TClapHost> LoadClap() {
  auto host = std::make_unique<TClapHost>();
  EXPECT_TRUE(host->Load(GLIMMERAX_CLAP_MODULE, kPluginId)) << host->Error();
  return host;
}

std::vector<uint8_t> ProgramChunk(TVSTPlugin& module) {
  const std::span<const uint8_t> bytes = module.HostGetChunk(false);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> SavedChunk(const TClapHost& host) {
  return test::Base64Decode(test::DpfStateValue(host.SaveState(), formats::kStateKey));
}

TEST(ClapFormat, OffersTheModulesParametersWithTheirRangesAndTexts) {
  auto host = LoadClap();
  ASSERT_NE(host->Params(), nullptr);
  TVSTPlugin module;
  ASSERT_EQ(host->ParamCount(), static_cast<uint32_t>(kParameterCount));
  for (int32_t i = 0; i < kParameterCount; ++i) {
    SCOPED_TRACE(i);
    const auto info = host->ParamInfo(static_cast<uint32_t>(i));
    ASSERT_TRUE(info.has_value());
    const TParameterProperties& p = module.ParameterProperties(i);
    EXPECT_EQ(info->id, static_cast<clap_id>(i));
    EXPECT_EQ(std::string(info->name), p.DisplayName);
    EXPECT_EQ(info->min_value, p.Min);
    EXPECT_EQ(info->max_value, p.Max);
    EXPECT_EQ(info->default_value, module.ParameterValues.Items(i).DefaultValue);
    EXPECT_EQ(host->ParamValue(info->id), module.ParameterValues.Items(i).Value());
    EXPECT_TRUE(info->flags & CLAP_PARAM_IS_AUTOMATABLE);
    EXPECT_TRUE(info->flags & CLAP_PARAM_IS_STEPPED);
    // Every value reads as the VST 2.x build shows it.
    for (auto v = static_cast<int32_t>(p.Min); v <= static_cast<int32_t>(p.Max); ++v) {
      module.SetParameter(i, (static_cast<float>(v) - p.Min) / (p.Max - p.Min));
      EXPECT_EQ(host->ParamText(info->id, v), module.GetParamDisplay(i)) << "value " << v;
    }
  }
}

// MIDI comes in and the Control Changes go out on note ports, one each way.
TEST(ClapFormat, HasOneMidiNotePortEachWay) {
  auto host = LoadClap();
  const auto* ports = static_cast<const clap_plugin_note_ports_t*>(
      host->Plugin()->get_extension(host->Plugin(), CLAP_EXT_NOTE_PORTS));
  ASSERT_NE(ports, nullptr);
  for (const bool input : {true, false}) {
    ASSERT_EQ(ports->count(host->Plugin(), input), 1u) << input;
    clap_note_port_info_t info{};
    ASSERT_TRUE(ports->get(host->Plugin(), 0, input, &info));
    EXPECT_TRUE(info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) << input;
    EXPECT_EQ(info.preferred_dialect, CLAP_NOTE_DIALECT_MIDI) << input;
  }
}

TEST(ClapFormat, SavesExactlyTheProgramChunkAndLoadsItBack) {
  TVSTPlugin module;
  test::MakeRichState(module);  // fractional values among them (Steps 3.5)
  const std::vector<uint8_t> chunk = ProgramChunk(module);

  auto first = LoadClap();
  ASSERT_TRUE(
      first->LoadState(test::DpfStateStream(formats::kStateKey, test::Base64Encode(chunk))));
  EXPECT_EQ(SavedChunk(*first), chunk);
  EXPECT_EQ(first->ParamValue(1), 4.0) << "Seq1 Steps 3.5 is worked with as 4";

  // A host's own save carries every parameter after the state: loading it sets them all,
  // and the chunk still comes back byte for byte.
  const std::vector<uint8_t> saved = first->SaveState();
  auto second = LoadClap();
  ASSERT_TRUE(second->LoadState(saved));
  EXPECT_EQ(SavedChunk(*second), chunk);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kParameterCount); ++i)
    EXPECT_EQ(second->ParamValue(i), first->ParamValue(i)) << i;
}

// A state with no random choices: all eight sequences play, each differently, one at
// "1/128" with smoothing, some started by notes.
std::vector<uint8_t> PlayingState() {
  TVSTPlugin module;
  test::MakeRichState(module);
  for (int32_t s = 0; s < kSequenceCount; ++s) {
    const std::string seq = "Seq" + std::to_string(s + 1);
    module.SetParameterByName(seq + " Order", static_cast<float>(s % 7));
    module.SetParameterByName(seq + " Rate", static_cast<float>(s % 6));
    for (TCCStepItem& step : module.Sequencer.Items(s).Steps()) step.SetRandomRange(0.0f);
  }
  module.SetParameterByName("Seq1 Rate", 0);  // 1/128
  module.SetParameterByName("Seq1 Smooth", 1);
  module.SetParameterByName("Seq1 Trigger", 0);
  return ProgramChunk(module);
}

struct TBlockScript {
  uint32_t Frames;
  bool Playing;
};

TEST(ClapFormat, PlaysTheSameControlChangesAsTheVst2BuildFromTheStateItSaved) {
  auto clap = LoadClap();
  ASSERT_TRUE(clap->LoadState(
      test::DpfStateStream(formats::kStateKey, test::Base64Encode(PlayingState()))));
  ASSERT_TRUE(clap->Start(kSampleRate));
  // The VST 2.x build gets the bytes the CLAP build saves.
  const std::vector<uint8_t> saved = SavedChunk(*clap);
  ASSERT_EQ(saved, PlayingState());

  testhost::TTestHost vst2;
  ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
  vst2.Start(kSampleRate, 1024);
  ASSERT_EQ(vst2.SetChunk(1, saved), 1);
  vst2.ManageTime = false;
  vst2.Time.tempo = kTempo;
  vst2.Time.timeSigNumerator = 4;
  vst2.Time.timeSigDenominator = 4;

  const uint32_t sizes[] = {256, 100, 512, 37, 1024, 1, 700};
  int64_t position = 0;  // frames since the song's start
  size_t events = 0, ccs = 0;
  for (int32_t b = 0; b < 120; ++b) {
    SCOPED_TRACE(b);
    const uint32_t frames = sizes[static_cast<size_t>(b) % std::size(sizes)];
    const bool playing = b % 40 < 34;  // stops twice, and the song restarts from 0
    if (b % 40 == 34) position = 0;
    // Notes in (they pass through and start the note-triggered sequences), and a rate
    // change from the host half way.
    if (b % 9 == 2) {
      clap->AddMidi(frames / 2, 0x90, 60, 100);
      vst2.SendMidi(0x90, 60, 100, static_cast<int32_t>(frames / 2));
    }
    if (b % 9 == 6) {
      clap->AddMidi(0, 0x80, 60, 0);
      vst2.SendMidi(0x80, 60, 0, 0);
    }
    if (b == 60) {
      clap->AddParam(0, 4 * kKindCount + kKindRate, 0);  // Seq5 Rate 1/128
      vst2.SetParameter(4 * kKindCount + kKindRate, 0.0f);
    }
    TClapTransport t;
    t.Playing = playing;
    t.PpqPos = static_cast<double>(position) / 16384.0;
    t.Tempo = kTempo;
    vst2.Time.ppqPos = t.PpqPos;
    vst2.Time.samplePos = static_cast<double>(position);
    vst2.Time.flags = vst2::kVstTempoValid | vst2::kVstPpqPosValid | vst2::kVstTimeSigValid |
                      (playing ? vst2::kVstTransportPlaying : 0);

    const std::span<const TClapMidiOut> got = clap->Process(frames, t);
    const std::span<const testhost::TMidiRecord> want =
        vst2.ProcessBlock(static_cast<int32_t>(frames));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(static_cast<int32_t>(got[i].Time), want[i].DeltaFrames) << i;
      EXPECT_EQ(got[i].Data[0], want[i].Data[0]) << i;
      EXPECT_EQ(got[i].Data[1], want[i].Data[1]) << i;
      EXPECT_EQ(got[i].Data[2], want[i].Data[2]) << i;
      if ((got[i].Data[0] & 0xF0) == 0xB0) ++ccs;
    }
    events += got.size();
    for (uint32_t f = 0; f < frames; ++f) {
      ASSERT_EQ(clap->Channel(0)[f], 0.0f);
      ASSERT_EQ(clap->Channel(1)[f], 0.0f);
    }
    if (playing) position += frames;
  }
  EXPECT_GT(ccs, 300u) << "the script plays";
  EXPECT_GT(events, ccs) << "notes pass through";
}

TEST(ClapFormat, StoppedOrWithoutTransportOnlyPassesMidiThrough) {
  auto clap = LoadClap();
  ASSERT_TRUE(clap->LoadState(
      test::DpfStateStream(formats::kStateKey, test::Base64Encode(PlayingState()))));
  ASSERT_TRUE(clap->Start(kSampleRate));
  for (const bool present : {false, true}) {
    TClapTransport t;
    t.Present = present;
    t.Playing = false;
    clap->AddMidi(5, 0xC2, 7, 0);
    const auto out = clap->Process(256, t);
    ASSERT_EQ(out.size(), 1u) << present;
    EXPECT_EQ(out[0], (TClapMidiOut{5, {0xC2, 7, 0}}));
  }
}

// --- the conversions between DPF's view and the module's ---------------------------------

TEST(DpfFormat, NormalizedValuesLandExactlyOnEveryParameterValue) {
  TVSTPlugin module;
  for (int32_t i = 0; i < kParameterCount; ++i) {
    const TParameterProperties& p = module.ParameterProperties(i);
    for (auto v = static_cast<int32_t>(p.Min); v <= static_cast<int32_t>(p.Max); ++v) {
      module.SetParameter(i, formats::ExactNormalized(p.Min, p.Max, static_cast<float>(v)));
      ASSERT_EQ(module.ParameterValues.Items(i).Value(), static_cast<float>(v)) << i;
    }
  }
}

TEST(DpfFormat, PositionsInQuarterNotes) {
  struct TCase {
    int32_t Bar, Beat;
    double Tick, BeatsPerBar, BeatType;
    bool Quarters;
    double Ppq;
  };
  const TCase cases[] = {
      {1, 1, 0.0, 4, 4, false, 0.0},
      {3, 2, 960.0, 4, 4, false, 9.5},
      {2, 4, 480.0, 6, 8, false, (6 + 3 + 0.25) / 2},  // eighths
      {2, 4, 480.0, 6, 8, true, 6 + 3 + 0.25},         // CLAP's beats are quarters
      {5, 1, 0.0, 3, 4, false, 12.0},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(
        formats::PpqPosition(c.Bar, c.Beat, c.Tick, 1920.0, c.BeatsPerBar, c.BeatType, c.Quarters),
        c.Ppq)
        << c.Bar << "." << c.Beat;
}

TEST(DpfFormat, MidiMessageSizes) {
  const std::pair<uint8_t, uint32_t> cases[] = {{0x90, 3}, {0x80, 3}, {0xB5, 3}, {0xE0, 3},
                                                {0xC3, 2}, {0xD0, 2}, {0xF1, 2}, {0xF3, 2},
                                                {0xF2, 3}, {0xF8, 1}, {0xFA, 1}, {0xF6, 1}};
  for (const auto& [status, size] : cases)
    EXPECT_EQ(formats::MidiMessageSize(status), size) << int{status};
}

}  // namespace
}  // namespace glimmerax
