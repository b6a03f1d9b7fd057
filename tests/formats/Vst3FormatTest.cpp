// The VST3 bundle through the interfaces a host uses (DPF's VST3 headers): its edit
// controller's parameters, the state it saves, and blocks played through its audio
// processor, whose MIDI output must match the VST 2.x build's given that state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FormatComparison.h"
#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"
#include "support/Vst3Host.h"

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

TEST(Vst3Format, PlaysTheSameControlChangesAsTheVst2BuildFromTheStateItSaved) {
  const std::vector<uint8_t> chunk = test::PlayingState();
  TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  ASSERT_TRUE(vst3.SetState(test::DpfStateStream("chunk", test::Base64Encode(chunk))));
  TVst3Processor processor(vst3, test::kCompareSampleRate, 1024);
  ASSERT_TRUE(processor.Ready());
  // The VST 2.x build gets the bytes the VST3 build saves.
  const std::vector<uint8_t> saved =
      test::Base64Decode(test::DpfStateValue(vst3.GetState(), "chunk"));
  ASSERT_EQ(saved, chunk);

  size_t legacyOut = 0;
  const test::TCompareCounts counts =
      test::CompareWithVst2(saved, 80, [&](const test::TCompareBlock& b, testhost::TTestHost&) {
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
        std::vector<test::TClapMidiOut> out;
        for (const v3_event& e : processor.Out.Events) {
          out.push_back(AsMidi(e));
          if (e.type == V3_EVENT_LEGACY_MIDI_CC_OUT) ++legacyOut;
        }
        return out;
      });
  EXPECT_GT(counts.ControlChanges, 200u) << "the script plays";
  EXPECT_EQ(legacyOut, counts.ControlChanges) << "Control Changes leave as legacy MIDI CC events";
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
