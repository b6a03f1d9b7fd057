// Glimmerax.clap through a CLAP host of our own: the parameters the host sees, the state
// it saves (the VST 2.x chunk's program form) and the Control Changes it receives, each
// against the module itself or the VST 2.x build given the same state and the same script.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FormatComparison.h"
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
using test::PlayingState;
constexpr double kSampleRate = test::kCompareSampleRate;
constexpr double kTempo = test::kCompareTempo;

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

TEST(ClapFormat, PlaysTheSameControlChangesAsTheVst2BuildFromTheStateItSaved) {
  auto clap = LoadClap();
  ASSERT_TRUE(clap->LoadState(
      test::DpfStateStream(formats::kStateKey, test::Base64Encode(PlayingState()))));
  ASSERT_TRUE(clap->Start(kSampleRate));
  // The VST 2.x build gets the bytes the CLAP build saves.
  const std::vector<uint8_t> saved = SavedChunk(*clap);
  ASSERT_EQ(saved, PlayingState());

  const test::TCompareCounts counts = test::CompareWithVst2(
      saved, 120, [&](const test::TCompareBlock& b, testhost::TTestHost& vst2) {
        if (b.NoteOn) clap->AddMidi(b.Frames / 2, 0x90, 60, 100);
        if (b.NoteOff) clap->AddMidi(0, 0x80, 60, 0);
        if (b.Index == 60) {                                 // a rate change from the host half way
          clap->AddParam(0, 4 * kKindCount + kKindRate, 0);  // Seq5 Rate 1/128
          vst2.SetParameter(4 * kKindCount + kKindRate, 0.0f);
        }
        TClapTransport t;
        t.Playing = b.Playing;
        t.PpqPos = b.Quarters;
        t.Tempo = kTempo;
        const std::span<const TClapMidiOut> out = clap->Process(b.Frames, t);
        for (uint32_t f = 0; f < b.Frames; ++f) {
          EXPECT_EQ(clap->Channel(0)[f], 0.0f);
          EXPECT_EQ(clap->Channel(1)[f], 0.0f);
        }
        return std::vector<TClapMidiOut>(out.begin(), out.end());
      });
  EXPECT_GT(counts.ControlChanges, 300u) << "the script plays";
  EXPECT_GT(counts.Events, counts.ControlChanges) << "notes pass through";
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
