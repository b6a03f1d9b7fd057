// The VST3 bundle through the interfaces a host uses (DPF's VST3 headers): its edit
// controller's parameters and MIDI mapping, the state it saves and loads, blocks played
// through its audio processor (MIDI output against the VST 2.x build's), and its view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FormatComparison.h"
#include "formats/kvStateStream.h"
#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"
#include "support/RichState.h"
#include "support/Vst3Host.h"
#include "tools/testhost/TestHost.h"
#ifndef _WIN32
#include "support/PrivateXServer.h"
#endif

namespace glimmerax {
namespace {

using test::Narrow;
using test::TMemoryStream;
using test::TVst3Instance;
using test::TVst3Processor;

// Earlier builds numbered the module's parameters 2081 + index; saved projects keep them.
constexpr v3_param_id kFirstId = 2081;

std::vector<uint8_t> ProgramChunk(TVSTPlugin& module) {
  const std::span<const uint8_t> bytes = module.HostGetChunk(false);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> StateOf(const std::vector<uint8_t>& chunk) {
  return test::DpfStateStream(formats::kChunkKey, test::Base64Encode(chunk));
}

std::vector<uint8_t> SavedChunk(TVst3Instance& vst3) {
  return test::Base64Decode(test::DpfStateValue(vst3.GetState(), formats::kChunkKey));
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Plain(TVst3Instance& vst3, v3_param_id id) {
  v3_edit_controller** c = vst3.Controller;
  return v3_cpp_obj(c)->normalised_parameter_to_plain(
      c, id, v3_cpp_obj(c)->get_parameter_normalised(c, id));
}

v3_param_id MappedId(TVst3Instance& vst3, int16_t channel, int16_t controller) {
  v3_midi_mapping** mapping = nullptr;
  EXPECT_EQ(v3_cpp_obj_query_interface(vst3.Controller, v3_midi_mapping_iid, &mapping), V3_OK);
  if (mapping == nullptr) return 0;
  v3_param_id id = 0;
  EXPECT_EQ(
      v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, channel, controller, &id),
      V3_TRUE)
      << channel << " " << controller;
  v3_cpp_obj_unref(mapping);
  return id;
}

// The MIDI a VST3 host receives: notes as note events, every channel message else as a
// legacy MIDI CC output event (128 channel pressure, 129 pitch bend, 130 program change).
test::TClapMidiOut AsMidi(const v3_event& e) {
  const auto seven = [](float v) { return static_cast<uint8_t>(std::lround(v * 127.0f)); };
  const auto offset = static_cast<uint32_t>(e.sample_offset);
  switch (e.type) {
    case V3_EVENT_NOTE_ON:
      return {offset,
              {static_cast<uint8_t>(0x90 | e.note_on.channel),
               static_cast<uint8_t>(e.note_on.pitch), seven(e.note_on.velocity)}};
    case V3_EVENT_NOTE_OFF:
      return {offset,
              {static_cast<uint8_t>(0x80 | e.note_off.channel),
               static_cast<uint8_t>(e.note_off.pitch), seven(e.note_off.velocity)}};
    case V3_EVENT_LEGACY_MIDI_CC_OUT: {
      const auto channel = static_cast<uint8_t>(e.midi_cc_out.channel);
      const auto value = static_cast<uint8_t>(e.midi_cc_out.value);
      switch (e.midi_cc_out.cc_number) {
        case 128:
          return {offset, {static_cast<uint8_t>(0xD0 | channel), value, 0}};
        case 129:
          return {offset,
                  {static_cast<uint8_t>(0xE0 | channel), value,
                   static_cast<uint8_t>(e.midi_cc_out.value2)}};
        case 130:
          return {offset, {static_cast<uint8_t>(0xC0 | channel), value, 0}};
        default:
          return {offset, {static_cast<uint8_t>(0xB0 | channel), e.midi_cc_out.cc_number, value}};
      }
    }
    default:
      return {offset, {0, 0, 0}};
  }
}

std::vector<test::TClapMidiOut> Played(const TVst3Processor& processor) {
  std::vector<test::TClapMidiOut> out;
  for (const v3_event& e : processor.Out.Events) out.push_back(AsMidi(e));
  return out;
}

// --- the controller ---------------------------------------------------------------------------

// The module's 72 come first, with the IDs earlier builds gave them, so that hosts with a
// limit on parameters (Ardour offers 512) list all of ours; the MIDI mapping's parameters
// follow, hidden and not automatable.
TEST(Vst3Format, ListsTheModulesParametersFirstThenHiddenMappingOnes) {
  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  v3_edit_controller** controller = vst3.Controller;
  const int32_t count = v3_cpp_obj(controller)->get_parameter_count(controller);
  ASSERT_GT(count, kParameterCount);

  TVSTPlugin module;
  std::set<v3_param_id> ids, hidden;
  for (int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    v3_param_info info{};
    ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, i, &info), V3_OK);
    EXPECT_TRUE(ids.insert(info.param_id).second) << "IDs are unique";
    if (i >= kParameterCount) {
      EXPECT_TRUE(info.flags & V3_PARAM_IS_HIDDEN);
      EXPECT_FALSE(info.flags & V3_PARAM_CAN_AUTOMATE);
      EXPECT_TRUE(info.param_id < 2080 || info.param_id > 2152) << "clear of earlier IDs";
      hidden.insert(info.param_id);
      continue;
    }
    const TParameterProperties& p = module.ParameterProperties(i);
    EXPECT_EQ(info.param_id, kFirstId + static_cast<v3_param_id>(i));
    EXPECT_EQ(Narrow(info.title), p.DisplayName);
    EXPECT_EQ(info.flags & (V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_HIDDEN | V3_PARAM_READ_ONLY),
              V3_PARAM_CAN_AUTOMATE);
    EXPECT_EQ(info.step_count, static_cast<int32_t>(p.Max - p.Min));
    const double normalized = module.GetParameter(i);
    EXPECT_NEAR(info.default_normalised_value, normalized, 1e-6);
    EXPECT_NEAR(v3_cpp_obj(controller)->get_parameter_normalised(controller, info.param_id),
                normalized, 1e-6);
  }
  // Every controller, channel pressure, pitch bend and program change of every channel maps
  // to one of the hidden parameters.
  for (int16_t channel : {0, 15})
    for (int16_t number : {0, 7, 64, 127, 128, 129, 130})
      EXPECT_TRUE(hidden.count(MappedId(vst3, channel, number))) << channel << " " << number;
}

// --- MIDI ---------------------------------------------------------------------------------------

TEST(Vst3Format, PlaysTheSameControlChangesAsTheVst2BuildFromTheStateItSaved) {
  const std::vector<uint8_t> chunk = test::PlayingState();
  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  ASSERT_TRUE(vst3.SetState(StateOf(chunk)));
  TVst3Processor processor(vst3, test::kCompareSampleRate, 1024);
  ASSERT_TRUE(processor.Ready());
  // The VST 2.x build gets the bytes the VST3 build saves.
  const std::vector<uint8_t> saved = SavedChunk(vst3);
  ASSERT_EQ(saved, chunk);

  size_t legacyOut = 0;
  const test::TCompareCounts counts = test::CompareWithVst2(
      saved, 80,
      [&](const test::TCompareBlock& b, testhost::TTestHost&) {
        std::vector<v3_event>& in = processor.In.Events;
        in.clear();
        if (b.NoteOn) {
          v3_event e{};
          e.sample_offset = static_cast<int32_t>(b.Frames / 2);
          e.type = V3_EVENT_NOTE_ON;
          e.note_on.pitch = 60;
          e.note_on.velocity = 100.0f / 127.0f;
          in.push_back(e);
        }
        if (b.NoteOff) {
          v3_event e{};
          e.type = V3_EVENT_NOTE_OFF;
          e.note_off.pitch = 60;
          in.push_back(e);
        }
        processor.SetTransport(b.Quarters, test::kCompareTempo, b.Playing);
        processor.Ctx.project_time_in_samples = b.Position;
        EXPECT_EQ(processor.Process(static_cast<int32_t>(b.Frames)), V3_OK);
        for (const v3_event& e : processor.Out.Events)
          if (e.type == V3_EVENT_LEGACY_MIDI_CC_OUT) ++legacyOut;
        return Played(processor);
      },
      true);
  EXPECT_GT(counts.ControlChanges, 200u) << "the script plays";
  EXPECT_EQ(legacyOut, counts.ControlChanges) << "Control Changes leave as legacy MIDI CC events";
}

// Hosts hand incoming controllers over as the mapping's parameters, value / 127 in single
// precision (pitch bend / 16383): each arrives and passes through as it was sent, at its
// frame and in time order, whatever the order of the host's queues.
TEST(Vst3Format, PassesMappedMidiThroughExactlyInTimeOrder) {
  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  TVst3Processor processor(vst3, 48000.0, 512);  // stopped: the sequences send nothing
  ASSERT_TRUE(processor.Ready());
  const v3_param_id cc64 = MappedId(vst3, 0, 64);

  for (const int value : {0, 1, 2, 9, 10, 63, 64, 100, 126, 127}) {
    processor.Params.Clear();
    processor.Params.Add(cc64, 5, static_cast<float>(value / 127.0));
    ASSERT_EQ(processor.Process(512), V3_OK);
    const auto out = Played(processor);
    ASSERT_EQ(out.size(), 1u) << value;
    EXPECT_EQ(out[0], (test::TClapMidiOut{5, {0xB0, 64, static_cast<uint8_t>(value)}})) << value;
  }

  struct TCase {
    int16_t Channel, Number;
    double Value;
    int32_t Offset;
    std::array<uint8_t, 3> Want;
  };
  const TCase cases[] = {
      {3, 129, static_cast<float>(8193 / 16383.0), 40, {0xE3, 8193 & 0x7F, 8193 >> 7}},
      {1, 128, static_cast<float>(77 / 127.0), 30, {0xD1, 77, 0}},
      {2, 130, static_cast<float>(5 / 127.0), 20, {0xC2, 5, 0}},
      {9, 7, 1.0, 10, {0xB9, 7, 127}},
  };
  processor.Params.Clear();
  for (const TCase& c : cases)
    processor.Params.Add(MappedId(vst3, c.Channel, c.Number), c.Offset, c.Value);
  ASSERT_EQ(processor.Process(512), V3_OK);
  const auto out = Played(processor);
  ASSERT_EQ(out.size(), std::size(cases));
  for (size_t i = 0; i < out.size(); ++i) {
    const TCase& c = cases[std::size(cases) - 1 - i];  // the latest queue holds the earliest
    EXPECT_EQ(out[i], (test::TClapMidiOut{static_cast<uint32_t>(c.Offset), c.Want})) << i;
  }
  for (const v3_event& e : processor.Out.Events) EXPECT_EQ(e.type, V3_EVENT_LEGACY_MIDI_CC_OUT);

  // Pitch bend at its ends and centre, to the last of its 14 bits.
  for (const int bend : {0, 1, 8192, 16382, 16383}) {
    processor.Params.Clear();
    processor.Params.Add(MappedId(vst3, 0, 129), 0, static_cast<float>(bend / 16383.0));
    ASSERT_EQ(processor.Process(512), V3_OK);
    const auto bent = Played(processor);
    ASSERT_EQ(bent.size(), 1u);
    EXPECT_EQ(bent[0].Data, (std::array<uint8_t, 3>{0xE0, static_cast<uint8_t>(bend & 0x7F),
                                                    static_cast<uint8_t>(bend >> 7)}));
  }
}

// A learned controller moves "Seq1 Steps" on the processing thread: the host hears of it as
// an output parameter change of the same block, once.
TEST(Vst3Format, LearnedControllerChangesReachTheHost) {
  TVSTPlugin module;
  module.SetMidiCC("Seq1 Steps", 20);
  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  ASSERT_TRUE(vst3.SetState(StateOf(ProgramChunk(module))));
  TVst3Processor processor(vst3, 48000.0, 64);
  ASSERT_TRUE(processor.Ready());
  ASSERT_EQ(processor.Process(64), V3_OK);
  EXPECT_EQ(processor.OutParams.Count, 0u);

  processor.Params.Add(MappedId(vst3, 0, 20), 3, 1.0);
  ASSERT_EQ(processor.Process(64), V3_OK);
  ASSERT_EQ(processor.OutParams.Count, 1u);
  EXPECT_EQ(processor.OutParams.Reported[0].first, kFirstId + 1);
  EXPECT_EQ(processor.OutParams.Reported[0].second, 1.0) << "Steps 64 of 1..64";
  EXPECT_EQ(Plain(vst3, kFirstId + 1), 64.0);
  processor.Params.Clear();
  ASSERT_EQ(processor.Process(64), V3_OK);
  EXPECT_EQ(processor.OutParams.Count, 0u) << "told once";
}

// Whole-bar rates step on the bar in any meter: VST3's position counts quarter notes, a bar
// of 7/8 is 3.5 of them, and the steps fall where the VST 2.x build puts them.
TEST(Vst3Format, BarRatesStepOnTheBarInEveryMeter) {
  constexpr double kRate = 48000.0;
  constexpr double kFramesPerQuarter = 2048.0;
  constexpr double kBarTempo = kRate * 60.0 / kFramesPerQuarter;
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
    TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
    ASSERT_TRUE(vst3.Ready());
    ASSERT_TRUE(vst3.SetState(StateOf(chunk)));
    TVst3Processor processor(vst3, kRate, 4096);
    ASSERT_TRUE(processor.Ready());
    testhost::TTestHost vst2;
    ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
    vst2.Start(kRate, 4096);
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
      const double quarters = static_cast<double>(position) / kFramesPerQuarter;
      processor.SetTransport(quarters, kBarTempo, true);
      processor.Ctx.time_sig_numerator = meter.Numerator;
      processor.Ctx.time_sig_denom = meter.Denominator;
      processor.Ctx.project_time_in_samples = position;
      ASSERT_EQ(processor.Process(static_cast<int32_t>(frames)), V3_OK);
      const auto got = Played(processor);
      vst2.Time.ppqPos = quarters;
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

// --- state ----------------------------------------------------------------------------------

std::vector<uint8_t> RichStream() {
  TVSTPlugin module;
  test::MakeRichState(module);
  return StateOf(ProgramChunk(module));
}

// Hosts stream in pieces of any size (one byte included): whatever the piece, the state
// loads whole and saves as the same bytes.
TEST(Vst3Format, StateMovesThroughStreamsOfAnyPieceSize) {
  TVst3Instance reference(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(reference.Ready());
  ASSERT_TRUE(reference.SetState(RichStream()));
  const std::vector<uint8_t> saved = reference.GetState();
  ASSERT_FALSE(saved.empty());
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(reference.GetState(piece), saved);
    TVst3Instance other(GLIMMERAX_VST3_MODULE);
    ASSERT_TRUE(other.SetState(saved, piece));
    EXPECT_EQ(other.GetState(), saved);
  }
}

// A stream that ends early or fails is a failed load, and the instance keeps its state; a
// stream that stops taking bytes is a failed save.
TEST(Vst3Format, ShortOrFailingStreamsFailAndChangeNothing) {
  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  ASSERT_TRUE(vst3.SetState(StateOf(test::PlayingState())));
  const std::vector<uint8_t> before = vst3.GetState();
  const std::vector<uint8_t> other = RichStream();
  constexpr size_t kWhole = TMemoryStream::kWhole;
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    size_t Piece, FailAfter;
  };
  const auto cut = [&](size_t n) { return std::vector<uint8_t>(other.begin(), other.begin() + n); };
  const TCase cases[] = {
      {"empty", {}, kWhole, kWhole},
      {"one byte", cut(1), 1, kWhole},
      {"half", cut(other.size() / 2), 7, kWhole},
      {"all but the terminator", cut(other.size() - 2), 100, kWhole},
      {"read error", other, 7, other.size() / 3},
      {"read error at the start", other, 7, 0},
      {"chunk not base64", test::DpfStateStream(formats::kChunkKey, "not*base64"), kWhole, kWhole},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(vst3.SetState(c.Bytes, c.Piece, c.FailAfter));
    EXPECT_EQ(vst3.GetState(), before);
  }
  for (const size_t failAfter : {size_t{0}, size_t{1}, before.size() / 2, before.size() - 1})
    EXPECT_TRUE(vst3.GetState(7, failAfter).empty()) << failAfter;
}

// Projects saved with the build on DPF's VST3 wrapper load unchanged: the same chunk and
// parameters, and a save gives back the very bytes loaded.
TEST(Vst3Format, LoadsStatesSavedByEarlierBuilds) {
  const std::string dir = GLIMMERAX_SAVED_STATES;
  const std::vector<uint8_t> saved = FileBytes(dir + "/vst3-component-state.bin");
  const std::vector<uint8_t> chunk = FileBytes(dir + "/expected-chunk.bin");
  ASSERT_FALSE(saved.empty());
  ASSERT_FALSE(chunk.empty());
  for (const size_t piece : {size_t{1}, TMemoryStream::kWhole}) {
    SCOPED_TRACE(piece);
    TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
    ASSERT_TRUE(vst3.Ready());
    ASSERT_TRUE(vst3.SetState(saved, piece));
    EXPECT_EQ(SavedChunk(vst3), chunk);
    EXPECT_EQ(vst3.GetState(), saved);
    std::ifstream params(dir + "/expected-params.txt");
    int index = 0;
    double value = 0.0;
    int count = 0;
    while (params >> index >> value) {
      EXPECT_EQ(Plain(vst3, kFirstId + static_cast<v3_param_id>(index)), value) << index;
      ++count;
    }
    EXPECT_EQ(count, kParameterCount);
  }
}

// --- the editor's view -------------------------------------------------------------------------

#ifndef _WIN32
// No display, or a parent window that does not exist: attaching fails, and the host (a child
// process here, so that a crash fails the case) lives on with a working plugin.
TEST(Vst3Format, EditorOpenFailsWithoutDisplayOrWithABogusParent) {
  test::TPrivateXServer server;
  struct TCase {
    const char* What;
    std::string Display;
  };
  std::vector<TCase> cases = {{"no display", ""}};
  if (!server.Display().empty()) cases.push_back({"bogus parent", server.Display()});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string failure = test::RunInChild([&] {
      if (c.Display.empty())
        unsetenv("DISPLAY");
      else
        setenv("DISPLAY", c.Display.c_str(), 1);
      TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
      GLIMMERAX_CHILD_CHECK(vst3.Ready());
      test::TVst3EditorHost editor(vst3);
      GLIMMERAX_CHILD_CHECK(!editor.Open(0x3FFFFF1));
      GLIMMERAX_CHILD_CHECK(editor.TimerCount() == 0);
      editor.Close();
      TVst3Processor processor(vst3, 48000.0, 256);
      GLIMMERAX_CHILD_CHECK(processor.Ready());
      GLIMMERAX_CHILD_CHECK(processor.Process(256) == V3_OK);
      return std::string();
    });
    EXPECT_TRUE(failure.empty()) << failure;
  }
  if (server.Display().empty())
    GTEST_SKIP() << "Xvfb not found: only the case without a display ran";
}
#endif

}  // namespace
}  // namespace glimmerax
