// Glimmerax.lv2 played by a minimal LV2 host of ours (the LV2 headers DPF ships): the state
// restored through the state interface, the host's position as time:Position objects in
// the event input, MIDI in and out as atom MIDI events. Its Control Changes and their frames
// must equal those of the VST 2.x build given the same state and the same script.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lv2/atom-forge.h"
#include "lv2/atom-util.h"
#include "lv2/buf-size.h"
#include "lv2/lv2.h"
#include "lv2/midi.h"
#include "lv2/options.h"
#include "lv2/parameters.h"
#include "lv2/state.h"
#include "lv2/time.h"
#include "lv2/urid.h"
#include "lv2/worker.h"
#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"
#include "support/RichState.h"
#include "tools/testhost/TestHost.h"

namespace glimmerax {
namespace {

constexpr double kSampleRate = 48000.0;
constexpr double kTempo = 48000.0 * 60.0 / 16384.0;  // 2^-14 quarter notes per frame
constexpr uint32_t kMaxFrames = 1024;
constexpr uint32_t kControlPorts = kParameterCount;
constexpr uint32_t kFirstControlPort = 4;  // two audio outputs, events in, events out

class TUridMap {
 public:
  LV2_URID Map(const char* uri) {
    const auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
    return it->second;
  }
  static LV2_URID MapCallback(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<TUridMap*>(handle)->Map(uri);
  }

 private:
  std::map<std::string, LV2_URID> ids_;
};

struct TRetrieve {
  LV2_URID Key;
  LV2_URID Type;
  std::string Value;
};

const void* RetrieveState(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                          uint32_t* flags) {
  const auto& r = *static_cast<const TRetrieve*>(handle);
  if (key != r.Key) return nullptr;
  *size = r.Value.size() + 1;
  *type = r.Type;
  *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  return r.Value.c_str();
}

LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle, uint32_t, const void*) {
  return LV2_WORKER_ERR_UNKNOWN;
}

// The same deterministic state as the CLAP test's: every sequence plays, one at "1/128".
std::vector<uint8_t> PlayingState(TVSTPlugin& module) {
  test::MakeRichState(module);
  for (int32_t s = 0; s < kSequenceCount; ++s) {
    const std::string seq = "Seq" + std::to_string(s + 1);
    module.SetParameterByName(seq + " Order", static_cast<float>(s % 7));
    module.SetParameterByName(seq + " Rate", static_cast<float>(s % 6));
    for (TCCStepItem& step : module.Sequencer.Items(s).Steps()) step.SetRandomRange(0.0f);
  }
  module.SetParameterByName("Seq1 Rate", 0);
  const auto chunk = module.HostGetChunk(false);
  return {chunk.begin(), chunk.end()};
}

TEST(Lv2Format, PlaysTheSameControlChangesAsTheVst2Build) {
  TVSTPlugin module;
  const std::vector<uint8_t> chunk = PlayingState(module);

  void* library = dlopen(GLIMMERAX_LV2_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto descriptorOf =
      reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
  ASSERT_NE(descriptorOf, nullptr);
  const LV2_Descriptor* descriptor = descriptorOf(0);
  ASSERT_NE(descriptor, nullptr);
  ASSERT_STREQ(descriptor->URI, "urn:brastone:glimmerax");

  TUridMap uris;
  LV2_URID_Map map{&uris, TUridMap::MapCallback};
  int32_t maxBlock = kMaxFrames;
  float rate = static_cast<float>(kSampleRate);
  const LV2_URID atomInt = uris.Map(LV2_ATOM__Int), atomFloat = uris.Map(LV2_ATOM__Float);
  const LV2_Options_Option options[] = {
      {LV2_OPTIONS_INSTANCE, 0, uris.Map(LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock, atomInt,
       &maxBlock},
      {LV2_OPTIONS_INSTANCE, 0, uris.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof maxBlock,
       atomInt, &maxBlock},
      {LV2_OPTIONS_INSTANCE, 0, uris.Map(LV2_PARAMETERS__sampleRate), sizeof rate, atomFloat,
       &rate},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  LV2_Worker_Schedule schedule{nullptr, Schedule};
  const LV2_Feature mapFeature{LV2_URID__map, &map};
  const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
  const LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
  const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &scheduleFeature, nullptr};
  LV2_Handle plugin = descriptor->instantiate(descriptor, kSampleRate, "", features);
  ASSERT_NE(plugin, nullptr);

  // The state first, then every control port at the value the module works with, as a
  // host restoring a session does.
  const auto* state =
      static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
  ASSERT_NE(state, nullptr);
  TRetrieve retrieve{uris.Map("urn:distrho:chunk"), uris.Map(LV2_ATOM__String),
                     test::Base64Encode(chunk)};
  ASSERT_EQ(state->restore(plugin, RetrieveState, &retrieve, 0, nullptr), LV2_STATE_SUCCESS);
  std::array<float, kControlPorts> controls{};
  for (uint32_t i = 0; i < kControlPorts; ++i)
    controls[i] = static_cast<float>(
        RoundToInt(module.ParameterValues.Items(static_cast<int32_t>(i)).Value()));

  std::array<std::array<float, kMaxFrames>, 2> audio{};
  alignas(8) std::array<uint8_t, 16384> in{};
  alignas(8) std::array<uint8_t, 65536> out{};
  descriptor->connect_port(plugin, 0, audio[0].data());
  descriptor->connect_port(plugin, 1, audio[1].data());
  descriptor->connect_port(plugin, 2, in.data());
  descriptor->connect_port(plugin, 3, out.data());
  for (uint32_t i = 0; i < kControlPorts; ++i)
    descriptor->connect_port(plugin, kFirstControlPort + i, &controls[i]);
  descriptor->activate(plugin);

  testhost::TTestHost vst2;
  ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
  vst2.Start(kSampleRate, kMaxFrames);
  ASSERT_EQ(vst2.SetChunk(1, chunk), 1);
  vst2.ManageTime = false;
  vst2.Time.tempo = kTempo;
  vst2.Time.timeSigNumerator = 4;
  vst2.Time.timeSigDenominator = 4;

  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &map);
  const LV2_URID midiEvent = uris.Map(LV2_MIDI__MidiEvent);
  const uint32_t sizes[] = {256, 100, 512, 37, 1024, 1, 700};
  int64_t position = 0;
  size_t ccs = 0;
  for (int32_t b = 0; b < 80; ++b) {
    SCOPED_TRACE(b);
    const uint32_t frames = sizes[static_cast<size_t>(b) % std::size(sizes)];
    const bool playing = b % 40 < 34;
    if (b % 40 == 34) position = 0;
    const double ppq = static_cast<double>(position) / 16384.0;

    // Input: the position at frame 0, then the block's MIDI.
    lv2_atom_forge_set_buffer(&forge, in.data(), in.size());
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, uris.Map(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, uris.Map(LV2_TIME__frame));
    lv2_atom_forge_long(&forge, position);
    lv2_atom_forge_key(&forge, uris.Map(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, playing ? 1.0f : 0.0f);
    lv2_atom_forge_key(&forge, uris.Map(LV2_TIME__bar));
    lv2_atom_forge_long(&forge, static_cast<int64_t>(ppq / 4.0));
    lv2_atom_forge_key(&forge, uris.Map(LV2_TIME__barBeat));
    lv2_atom_forge_double(&forge, ppq - 4.0 * static_cast<double>(static_cast<int64_t>(ppq / 4.0)));
    lv2_atom_forge_key(&forge, uris.Map(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, 4);
    lv2_atom_forge_key(&forge, uris.Map(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, 4.0f);
    lv2_atom_forge_key(&forge, uris.Map(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_double(&forge, kTempo);
    lv2_atom_forge_pop(&forge, &object);
    const auto addMidi = [&](uint32_t frame, uint8_t s, uint8_t d1, uint8_t d2) {
      const uint8_t bytes[3] = {s, d1, d2};
      lv2_atom_forge_frame_time(&forge, frame);
      lv2_atom_forge_atom(&forge, 3, midiEvent);
      lv2_atom_forge_write(&forge, bytes, 3);
      vst2.SendMidi(s, d1, d2, static_cast<int32_t>(frame));
    };
    if (b % 9 == 2) addMidi(frames / 2, 0x90, 60, 100);
    if (b % 9 == 6) addMidi(0, 0x80, 60, 0);
    lv2_atom_forge_pop(&forge, &sequence);
    auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*>(out.data());
    outSequence->atom.size = static_cast<uint32_t>(out.size() - sizeof(LV2_Atom));
    outSequence->atom.type = uris.Map(LV2_ATOM__Chunk);

    vst2.Time.ppqPos = ppq;
    vst2.Time.samplePos = static_cast<double>(position);
    vst2.Time.flags = vst2::kVstTempoValid | vst2::kVstPpqPosValid | vst2::kVstTimeSigValid |
                      (playing ? vst2::kVstTransportPlaying : 0);

    descriptor->run(plugin, frames);
    const std::span<const testhost::TMidiRecord> want =
        vst2.ProcessBlock(static_cast<int32_t>(frames));
    std::vector<test::TClapMidiOut> got;
    LV2_ATOM_SEQUENCE_FOREACH(outSequence, event) {
      if (event->body.type != midiEvent || event->body.size < 1) continue;
      const auto* data = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
      got.push_back({static_cast<uint32_t>(event->time.frames),
                     {data[0], event->body.size > 1 ? data[1] : uint8_t{0},
                      event->body.size > 2 ? data[2] : uint8_t{0}}});
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(static_cast<int32_t>(got[i].Time), want[i].DeltaFrames) << i;
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(got[i].Data[k], want[i].Data[k]) << i;
      if ((got[i].Data[0] & 0xF0) == 0xB0) ++ccs;
    }
    if (playing) position += frames;
  }
  EXPECT_GT(ccs, 200u) << "the script plays";

  descriptor->deactivate(plugin);
  descriptor->cleanup(plugin);
}

}  // namespace
}  // namespace glimmerax
