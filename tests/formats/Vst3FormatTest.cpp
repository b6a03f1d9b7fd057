// The VST3 bundle through the interfaces a host uses (DPF's VST3 headers): its edit
// controller's parameters, and blocks played through its audio processor, whose MIDI
// output must match the VST 2.x build's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"
#include "support/RichState.h"
#include "support/Vst3Host.h"
#include "tools/testhost/TestHost.h"

namespace glimmerax {
namespace {

using test::Narrow;
using test::TVst3Instance;
using test::TVst3Processor;

struct TVisibleParameter {
  v3_param_info Info;
  std::string Title;
};

// Without the placeholder, DPF's wrapper would report "Seq1 Active" as 0 (its default is 1),
// and a host reloading a project would send that 0 and switch the first sequence off.
TEST(Vst3Format, ControllerOffersThePlaceholderThenTheModulesParameters) {
  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  v3_edit_controller** controller = vst3.Controller;
  std::vector<TVisibleParameter> visible;
  for (int32_t i = 0, n = v3_cpp_obj(controller)->get_parameter_count(controller); i < n; ++i) {
    v3_param_info info{};
    ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, i, &info), V3_OK);
    if ((info.flags & V3_PARAM_IS_HIDDEN) == 0) visible.push_back({info, Narrow(info.title)});
  }
  ASSERT_EQ(visible.size(), static_cast<size_t>(kParameterCount + 1));
  EXPECT_EQ(visible[0].Title, "(reserved)");
  EXPECT_TRUE(visible[0].Info.flags & V3_PARAM_READ_ONLY);

  TVSTPlugin module;
  for (int32_t i = 0; i < kParameterCount; ++i) {
    SCOPED_TRACE(i);
    const v3_param_info& info = visible[static_cast<size_t>(i) + 1].Info;
    const TParameterProperties& p = module.ParameterProperties(i);
    EXPECT_EQ(visible[static_cast<size_t>(i) + 1].Title, p.DisplayName);
    EXPECT_TRUE(info.flags & V3_PARAM_CAN_AUTOMATE);
    EXPECT_EQ(info.step_count, static_cast<int32_t>(p.Max - p.Min));
    const double normalized = module.GetParameter(i);
    EXPECT_NEAR(info.default_normalised_value, normalized, 1e-6);
    EXPECT_NEAR(v3_cpp_obj(controller)->get_parameter_normalised(controller, info.param_id),
                normalized, 1e-6);
  }
}

// The MIDI a VST3 host receives: notes pass through as note events, the sequences' Control
// Changes come as legacy MIDI CC output events, each at its frame.
test::TClapMidiOut AsMidi(const v3_event& e) {
  const auto velocity = [](float v) { return static_cast<uint8_t>(std::lround(v * 127.0f)); };
  switch (e.type) {
    case V3_EVENT_NOTE_ON:
      return {static_cast<uint32_t>(e.sample_offset),
              {static_cast<uint8_t>(0x90 | e.note_on.channel),
               static_cast<uint8_t>(e.note_on.pitch), velocity(e.note_on.velocity)}};
    case V3_EVENT_NOTE_OFF:
      return {static_cast<uint32_t>(e.sample_offset),
              {static_cast<uint8_t>(0x80 | e.note_off.channel),
               static_cast<uint8_t>(e.note_off.pitch), velocity(e.note_off.velocity)}};
    case V3_EVENT_LEGACY_MIDI_CC_OUT:
      return {static_cast<uint32_t>(e.sample_offset),
              {static_cast<uint8_t>(0xB0 | e.midi_cc_out.channel), e.midi_cc_out.cc_number,
               static_cast<uint8_t>(e.midi_cc_out.value)}};
    default:
      return {static_cast<uint32_t>(e.sample_offset), {0, 0, 0}};
  }
}

TEST(Vst3Format, PlaysTheSameControlChangesAsTheVst2Build) {
  constexpr double kSampleRate = 48000.0;
  constexpr double kTempo = 48000.0 * 60.0 / 16384.0;  // 2^-14 quarter notes per frame
  TVSTPlugin module;
  test::MakeRichState(module);
  for (int32_t s = 0; s < kSequenceCount; ++s) {
    const std::string seq = "Seq" + std::to_string(s + 1);
    module.SetParameterByName(seq + " Order", static_cast<float>(s % 7));
    module.SetParameterByName(seq + " Rate", static_cast<float>(s % 6));
    for (TCCStepItem& step : module.Sequencer.Items(s).Steps()) step.SetRandomRange(0.0f);
  }
  module.SetParameterByName("Seq1 Rate", 0);
  const auto chunkSpan = module.HostGetChunk(false);
  const std::vector<uint8_t> chunk(chunkSpan.begin(), chunkSpan.end());

  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  ASSERT_TRUE(vst3.SetState(test::DpfStateStream("chunk", test::Base64Encode(chunk))));
  TVst3Processor processor(vst3, kSampleRate, 1024);
  ASSERT_TRUE(processor.Ready());

  testhost::TTestHost vst2;
  ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
  vst2.Start(kSampleRate, 1024);
  ASSERT_EQ(vst2.SetChunk(1, chunk), 1);
  vst2.ManageTime = false;
  vst2.Time.tempo = kTempo;
  vst2.Time.timeSigNumerator = 4;
  vst2.Time.timeSigDenominator = 4;

  const uint32_t sizes[] = {256, 100, 512, 37, 1024, 1, 700};
  int64_t position = 0;
  size_t ccs = 0;
  for (int32_t b = 0; b < 80; ++b) {
    SCOPED_TRACE(b);
    const auto frames = static_cast<int32_t>(sizes[static_cast<size_t>(b) % std::size(sizes)]);
    const bool playing = b % 40 < 34;
    if (b % 40 == 34) position = 0;
    std::vector<v3_event>& in = processor.In.Events;
    in.clear();
    if (b % 9 == 2) {
      v3_event e{};
      e.sample_offset = frames / 2;
      e.type = V3_EVENT_NOTE_ON;
      e.note_on.pitch = 60;
      e.note_on.velocity = 100.0f / 127.0f;
      in.push_back(e);
      vst2.SendMidi(0x90, 60, 100, frames / 2);
    }
    if (b % 9 == 6) {
      v3_event e{};
      e.type = V3_EVENT_NOTE_OFF;
      e.note_off.pitch = 60;
      in.push_back(e);
      vst2.SendMidi(0x80, 60, 0, 0);
    }
    const double quarters = static_cast<double>(position) / 16384.0;
    processor.SetTransport(quarters, kTempo, playing);
    processor.Ctx.project_time_in_samples = position;
    ASSERT_EQ(processor.Process(frames), V3_OK);

    vst2.Time.ppqPos = quarters;
    vst2.Time.samplePos = static_cast<double>(position);
    vst2.Time.flags = vst2::kVstTempoValid | vst2::kVstPpqPosValid | vst2::kVstTimeSigValid |
                      (playing ? vst2::kVstTransportPlaying : 0);
    const std::span<const testhost::TMidiRecord> want = vst2.ProcessBlock(frames);
    const std::vector<v3_event>& out = processor.Out.Events;
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const test::TClapMidiOut got = AsMidi(out[i]);
      EXPECT_EQ(static_cast<int32_t>(got.Time), want[i].DeltaFrames) << i;
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(got.Data[k], want[i].Data[k]) << i;
      if (out[i].type == V3_EVENT_LEGACY_MIDI_CC_OUT) ++ccs;
    }
    if (playing) position += frames;
  }
  EXPECT_GT(ccs, 200u) << "the script plays";
}

// A host reloading a project restores the wrapper's hidden MIDI parameters, which reach the
// plugin as controllers, pressure and pitch bend at 0 in its first block. Passed through they
// would mute and silence what the plugin drives; real MIDI after that block passes as ever.
TEST(Vst3Format, FirstBlockAfterActivationDropsRestoredControllers) {
  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  TVst3Processor processor(vst3, 48000.0, 512);  // stopped: the sequences send nothing
  ASSERT_TRUE(processor.Ready());

  // The wrapper's hidden parameters: 130 per channel (controllers 0..127, channel pressure,
  // pitch bend), channel 1 first.
  const auto midiParam = [](int channel, int controller) {
    return static_cast<v3_param_id>(130 * (channel - 1) + controller);
  };
  test::TInputParamChanges& params = processor.Params;
  const std::vector<v3_event>& out = processor.Out.Events;
  params.Add(midiParam(1, 7), 0, 0.0);
  params.Add(midiParam(1, 123), 0, 0.0);
  params.Add(midiParam(1, 129), 0, 0.0);
  params.Add(midiParam(2, 128), 0, 0.0);
  ASSERT_EQ(processor.Process(512), V3_OK);
  EXPECT_TRUE(out.empty()) << out.size() << " restored values passed through";

  params.Clear();
  params.Add(midiParam(1, 7), 10, 1.0);
  ASSERT_EQ(processor.Process(512), V3_OK);
  ASSERT_EQ(out.size(), 1u);
  const test::TClapMidiOut cc = AsMidi(out[0]);
  EXPECT_EQ(cc.Time, 10u);
  EXPECT_EQ(cc.Data, (std::array<uint8_t, 3>{0xB0, 7, 127}));
}

}  // namespace
}  // namespace glimmerax
