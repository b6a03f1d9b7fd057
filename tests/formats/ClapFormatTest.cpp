// Glimmerax.clap through a CLAP host of our own: the parameters the host sees, the state
// it saves (the VST 2.x chunk's program form) and the Control Changes it receives, each
// against the module itself or the VST 2.x build given the same state and the same script.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FormatComparison.h"
#include "clap/ext/note-ports.h"
#include "formats/kvConversions.h"
#include "formats/kvStateStream.h"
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

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> SavedChunk(const TClapHost& host) {
  return test::Base64Decode(test::DpfStateValue(host.SaveState(), formats::kChunkKey));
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
      first->LoadState(test::DpfStateStream(formats::kChunkKey, test::Base64Encode(chunk))));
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
      test::DpfStateStream(formats::kChunkKey, test::Base64Encode(PlayingState()))));
  ASSERT_TRUE(clap->Start(kSampleRate));
  // The VST 2.x build gets the bytes the CLAP build saves.
  const std::vector<uint8_t> saved = SavedChunk(*clap);
  ASSERT_EQ(saved, PlayingState());

  const test::TCompareCounts counts = test::CompareWithVst2(
      saved, 120,
      [&](const test::TCompareBlock& b, testhost::TTestHost& vst2) {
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
      },
      true);
  EXPECT_GT(counts.ControlChanges, 300u) << "the script plays";
  EXPECT_GT(counts.Events, counts.ControlChanges) << "notes pass through";
}

TEST(ClapFormat, StoppedOrWithoutTransportOnlyPassesMidiThrough) {
  auto clap = LoadClap();
  ASSERT_TRUE(clap->LoadState(
      test::DpfStateStream(formats::kChunkKey, test::Base64Encode(PlayingState()))));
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

// --- state through host streams ---------------------------------------------------------

std::vector<uint8_t> RichStream() {
  TVSTPlugin module;
  test::MakeRichState(module);
  return test::DpfStateStream(formats::kChunkKey, test::Base64Encode(ProgramChunk(module)));
}

// Hosts stream in pieces of any size (one byte included): whatever the piece, the state
// loads whole and saves as the same bytes.
TEST(ClapFormat, StateMovesThroughStreamsOfAnyPieceSize) {
  auto reference = LoadClap();
  ASSERT_TRUE(reference->LoadState(RichStream()));
  const std::vector<uint8_t> saved = reference->SaveState();
  ASSERT_TRUE(reference->LastSaveOk);
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(reference->SaveState(piece), saved);
    auto other = LoadClap();
    ASSERT_TRUE(other->LoadState(saved, piece));
    EXPECT_EQ(other->SaveState(), saved);
    EXPECT_EQ(SavedChunk(*other), SavedChunk(*reference));
  }
}

// A stream that ends early or fails is a failed load, and the instance keeps its state; a
// stream that stops taking bytes is a failed save.
TEST(ClapFormat, ShortOrFailingStreamsFailAndChangeNothing) {
  auto host = LoadClap();
  ASSERT_TRUE(host->LoadState(
      test::DpfStateStream(formats::kChunkKey, test::Base64Encode(PlayingState()))));
  const std::vector<uint8_t> before = host->SaveState();
  const std::vector<uint8_t> other = RichStream();
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    size_t Piece, FailAfter;
  };
  const auto cut = [&](size_t n) { return std::vector<uint8_t>(other.begin(), other.begin() + n); };
  const std::vector<uint8_t> badBase64 = test::DpfStateStream(formats::kChunkKey, "not*base64");
  const TCase cases[] = {
      {"empty", {}, TClapHost::kWhole, TClapHost::kWhole},
      {"one byte", cut(1), 1, TClapHost::kWhole},
      {"half", cut(other.size() / 2), 7, TClapHost::kWhole},
      {"all but the terminator", cut(other.size() - 2), 100, TClapHost::kWhole},
      {"read error", other, 7, other.size() / 3},
      {"read error at the start", other, 7, 0},
      {"chunk not base64", badBase64, TClapHost::kWhole, TClapHost::kWhole},
      {"unknown section", {'z', 0, 0xFE, 0}, TClapHost::kWhole, TClapHost::kWhole},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(host->LoadState(c.Bytes, c.Piece, c.FailAfter));
    EXPECT_EQ(host->SaveState(), before);
  }
  for (const size_t failAfter : {size_t{0}, size_t{1}, before.size() / 2, before.size() - 1}) {
    host->SaveState(7, failAfter);
    EXPECT_FALSE(host->LastSaveOk) << failAfter;
  }
}

// Projects saved with the builds on DPF's CLAP wrapper load unchanged: the same chunk and
// parameters, and a save gives back the very bytes loaded.
TEST(ClapFormat, LoadsStatesSavedByEarlierBuilds) {
  const std::string dir = GLIMMERAX_SAVED_STATES;
  const std::vector<uint8_t> saved = FileBytes(dir + "/clap-state.bin");
  const std::vector<uint8_t> chunk = FileBytes(dir + "/expected-chunk.bin");
  ASSERT_FALSE(saved.empty());
  ASSERT_FALSE(chunk.empty());
  for (const size_t piece : {size_t{1}, TClapHost::kWhole}) {
    auto host = LoadClap();
    ASSERT_TRUE(host->LoadState(saved, piece));
    EXPECT_EQ(SavedChunk(*host), chunk);
    EXPECT_EQ(host->SaveState(), saved);
    std::ifstream params(dir + "/expected-params.txt");
    int index = 0;
    double value = 0.0;
    int count = 0;
    while (params >> index >> value) {
      EXPECT_EQ(host->ParamValue(static_cast<clap_id>(index)), value) << index;
      ++count;
    }
    EXPECT_EQ(count, kParameterCount);
  }
}

// --- changes made inside the plugin, and events that are not ours ----------------------------

// A learned controller moves "Seq1 Steps" on the processing thread: the host hears of it as
// a value event in the same block, with no gesture and no flush request.
TEST(ClapFormat, LearnedControllerChangesReachTheHost) {
  TVSTPlugin module;
  module.SetMidiCC("Seq1 Steps", 20);
  auto host = LoadClap();
  ASSERT_TRUE(host->LoadState(
      test::DpfStateStream(formats::kChunkKey, test::Base64Encode(ProgramChunk(module)))));
  ASSERT_TRUE(host->Start(kSampleRate));
  host->Process(64, {});
  EXPECT_TRUE(host->ParamOut().empty());

  host->AddMidi(3, 0xB0, 20, 127);
  host->Process(64, {});
  ASSERT_EQ(host->ParamOut().size(), 1u);
  EXPECT_EQ(host->ParamOut()[0].Type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(host->ParamOut()[0].Id, 1u);
  EXPECT_EQ(host->ParamOut()[0].Value, 64.0);
  EXPECT_EQ(host->ParamValue(1), 64.0);
  EXPECT_EQ(host->FlushRequests, 0);
  host->Process(64, {});
  EXPECT_TRUE(host->ParamOut().empty()) << "told once";
}

// Parameter events of another namespace are not ours; the host's flush while it does not
// process applies ours.
TEST(ClapFormat, AppliesOnlyItsOwnNamespacesParameterEvents) {
  auto host = LoadClap();
  ASSERT_TRUE(host->Start(kSampleRate));
  host->AddParam(0, 1, 9.0, 7);
  host->Process(64, {});
  EXPECT_EQ(host->ParamValue(1), 32.0);
  host->AddParam(0, 1, 9.0);
  host->Process(64, {});
  EXPECT_EQ(host->ParamValue(1), 9.0);

  auto idle = LoadClap();
  idle->AddParam(0, 1, 12.0, 3);
  idle->AddParam(0, 2, 5.0);
  EXPECT_TRUE(idle->Flush().empty());
  EXPECT_EQ(idle->ParamValue(1), 32.0);
  EXPECT_EQ(idle->ParamValue(2), 5.0);
}

// --- time from the host's musical position ---------------------------------------------------

// Whole-bar rates step on the bar in any meter: CLAP's song position counts quarter notes,
// a bar of 7/8 is 3.5 of them.
TEST(ClapFormat, BarRatesStepOnTheBarInEveryMeter) {
  constexpr double kFramesPerQuarter = 2048.0;
  constexpr double kBarTempo = kSampleRate * 60.0 / kFramesPerQuarter;
  TVSTPlugin module;
  for (int32_t s = 1; s < kSequenceCount; ++s)
    module.SetParameterByName("Seq" + std::to_string(s + 1) + " Active", 0);
  module.SetParameterByName("Seq1 Rate", 7);  // "1/1": one bar
  module.SetParameterByName("Seq1 Trigger", 0);
  module.SetParameterByName("Seq1 Smooth", 0);
  for (TCCStepItem& step : module.Sequencer.Items(0).Steps()) step.SetRandomRange(0.0f);
  const std::vector<uint8_t> chunk = ProgramChunk(module);

  struct TMeter {
    uint16_t Numerator, Denominator;
  };
  for (const TMeter meter : {TMeter{6, 8}, TMeter{7, 8}, TMeter{12, 8}, TMeter{5, 4}}) {
    SCOPED_TRACE(std::to_string(meter.Numerator) + "/" + std::to_string(meter.Denominator));
    auto clap = LoadClap();
    ASSERT_TRUE(
        clap->LoadState(test::DpfStateStream(formats::kChunkKey, test::Base64Encode(chunk))));
    ASSERT_TRUE(clap->Start(kSampleRate));
    testhost::TTestHost vst2;
    ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
    vst2.Start(kSampleRate, 4096);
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
      TClapTransport t;
      t.PpqPos = static_cast<double>(position) / kFramesPerQuarter;
      t.Tempo = kBarTempo;
      t.Numerator = meter.Numerator;
      t.Denominator = meter.Denominator;
      const std::vector<TClapMidiOut> got = [&] {
        const auto out = clap->Process(frames, t);
        return std::vector<TClapMidiOut>(out.begin(), out.end());
      }();
      vst2.Time.ppqPos = t.PpqPos;
      vst2.Time.samplePos = static_cast<double>(position);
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

// --- the conversions between a host's view and the module's --------------------------------

TEST(Conversions, NormalizedValuesLandExactlyOnEveryParameterValue) {
  TVSTPlugin module;
  for (int32_t i = 0; i < kParameterCount; ++i) {
    const TParameterProperties& p = module.ParameterProperties(i);
    for (auto v = static_cast<int32_t>(p.Min); v <= static_cast<int32_t>(p.Max); ++v) {
      module.SetParameter(i, formats::ExactNormalized(p.Min, p.Max, static_cast<float>(v)));
      ASSERT_EQ(module.ParameterValues.Items(i).Value(), static_cast<float>(v)) << i;
    }
  }
}

TEST(Conversions, MidiMessageSizes) {
  const std::pair<uint8_t, uint32_t> cases[] = {{0x90, 3}, {0x80, 3}, {0xB5, 3}, {0xE0, 3},
                                                {0xC3, 2}, {0xD0, 2}, {0xF1, 2}, {0xF3, 2},
                                                {0xF2, 3}, {0xF8, 1}, {0xFA, 1}, {0xF6, 1}};
  for (const auto& [status, size] : cases)
    EXPECT_EQ(formats::MidiMessageSize(status), size) << int{status};
}

}  // namespace
}  // namespace glimmerax
