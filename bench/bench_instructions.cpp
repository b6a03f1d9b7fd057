// Instructions per processing block, counted by valgrind's callgrind: a figure that does
// not move with the machine's load, unlike the times of glimmerax-bench.
//
// The program opens the built Glimmerax.so with dlopen and creates the instance through
// its exported VSTPluginMain, so the code measured is the shipped library's, entered the
// way a host enters it: effProcessEvents (an empty list, as many hosts send before each
// block) and processReplacing through the AEffect record. The host callback answers
// audioMasterVersion, audioMasterGetTime (44100 Hz, 120 BPM, 4/4, playing; the position
// moves on after each block) and audioMasterProcessEvents (it counts the events), and
// nothing else.
//
// Scenarios, one per run: BenchScenarios.h.
//
// Counting: the instance is set up and warmed up (half a second of audio) without
// instrumentation; instrumentation runs only around the measured blocks. Collection is
// switched by function entry and exit (--toggle-collect): on when the host enters the
// plugin's dispatcher or processReplacing procedure, off again inside the host callback,
// which the plugin calls from there (the toggles nest). What remains is exactly the
// instructions executed inside the plugin, counted from the entry points, including the
// C library functions it calls, without the host's callback and without the bench's loop:
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
//       --toggle-collect='*DispatcherProcedure*' --toggle-collect='*ProcessReplacingProcedure*'
//       --toggle-collect=glimmerax_bench_audio_master glimmerax-bench-instr one-64
// Ir divided by the block count (printed on stdout) is the cost of one block. (The same
// figure as the inclusive Ir of the two procedures minus that of the callback, from a
// run that collects everything.)
//
// Two things to know when reading the figures. The C library picks its memset for the
// processor, so the silencing costs a few Ir more or less on another machine. And
// callgrind counts a rep-prefixed string instruction once per repetition: from 1024
// frames on, the library silences with "rep stosb", which then counts one Ir per byte
// (8 KiB per block) although the processor does it in a few cycles.
// scripts/bench-instructions runs every scenario that way and prints the table.
//
// usage: glimmerax-bench-instr SCENARIO [--blocks N] [--plugin PATH]
// Without valgrind the program runs the same blocks and only prints the event counts.

#include <dlfcn.h>
#include <valgrind/callgrind.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "BenchHome.h"
#include "BenchScenarios.h"
#include "plugin/kvPlugin.h"
#include "vst2/kvVst2Abi.h"

namespace {

using namespace glimmerax;

using bench::kSampleRate;
using bench::kScenarios;
using bench::kTempo;
using bench::TScenario;

// The host's side, kept in plain globals: the callback must cost as little as possible
// and does nothing the plugin could be charged for.
vst2::VstTimeInfo gTime{};
int64_t gEvents = 0;
// Events whose value differs from the one before on the same channel and controller.
int64_t gValueChanges = 0;
std::array<int16_t, 16 * 128> gLastValue{};

void CountEvents(const vst2::VstEvents& events) noexcept {
  for (int32_t i = 0; i < events.numEvents; ++i) {
    const auto* m = reinterpret_cast<const vst2::VstMidiEvent*>(events.events[i]);
    if (m == nullptr || m->type != vst2::kVstMidiType) continue;
    ++gEvents;
    const auto status = static_cast<uint8_t>(m->midiData[0]);
    if ((status & 0xF0) != 0xB0) continue;
    int16_t& last =
        gLastValue[(status & 0x0Fu) * 128u + (static_cast<uint8_t>(m->midiData[1]) & 0x7Fu)];
    const int16_t value = static_cast<uint8_t>(m->midiData[2]);
    if (value != last) ++gValueChanges;
    last = value;
  }
}

void AdvanceTime(int32_t frames) noexcept {
  gTime.samplePos += frames;
  gTime.ppqPos += frames * (gTime.tempo / 60.0) / gTime.sampleRate;
}

// The instance gets the ramps as a host restores a project, from a state chunk: the
// interface has no call for step values.
std::vector<uint8_t> RampChunk() {
  TVSTPlugin module;
  bench::ApplyRamps(module);
  const auto chunk = module.HostGetChunk(true);
  return {chunk.begin(), chunk.end()};
}

int Fail(const char* what) {
  std::fprintf(stderr, "glimmerax-bench-instr: %s\n", what);
  return 1;
}

}  // namespace

// The host callback. Its name is unique and unmangled so that callgrind's --toggle-collect
// can take it out of the count.
extern "C" __attribute__((noinline)) intptr_t glimmerax_bench_audio_master(vst2::AEffect*,
                                                                           int32_t opcode, int32_t,
                                                                           intptr_t, void* ptr,
                                                                           float) {
  switch (opcode) {
    case vst2::audioMasterVersion:
      return 2400;
    case vst2::audioMasterGetTime:
      return reinterpret_cast<intptr_t>(&gTime);
    case vst2::audioMasterProcessEvents:
      if (ptr != nullptr) CountEvents(*static_cast<const vst2::VstEvents*>(ptr));
      return 1;
    default:
      return 0;
  }
}

int main(int argc, char** argv) {
  bench::TBenchArgs args;
  args.PluginPath = GLIMMERAX_PLUGIN_PATH;
  if (!args.Parse("glimmerax-bench-instr", argc, argv)) return 2;
  const TScenario* scenario = args.Scenario;
  const int32_t blocks = args.Blocks;

  const bench::TEmptyHome home("glimmerax-bench-instr");
  if (!home.Ready()) return Fail("no empty HOME folder");
  const std::vector<uint8_t> chunk = RampChunk();

  void* library = dlopen(args.PluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(dlerror());
  using EntryProc = vst2::AEffect* (*)(vst2::AudioMasterCallback);
  const auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"));
  if (entry == nullptr) return Fail("the library has no VSTPluginMain");
  vst2::AEffect* effect = entry(glimmerax_bench_audio_master);
  if (effect == nullptr || effect->magic != vst2::kEffectMagic)
    return Fail("VSTPluginMain gave no instance");

  const int32_t frames = scenario->Frames;
  const auto dispatch = [effect](int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  };
  dispatch(vst2::effOpen, 0, 0, nullptr, 0.0f);
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
  dispatch(vst2::effSetBlockSize, 0, frames, nullptr, 0.0f);
  if (dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(chunk.size()),
               const_cast<uint8_t*>(chunk.data()), 0.0f) != 1)
    return Fail("the instance refused the state chunk");
  bench::ApplyScenarioSettings(*scenario, [effect](int32_t index, float value) {
    effect->setParameter(effect, index, value);
  });
  // What the figures claim to measure, read back as a host shows it.
  for (int32_t seq = 0; seq < kSequenceCount; ++seq) {
    const int32_t base = seq * kKindCount;
    const auto shows = [&](int32_t kind, std::string_view expected) {
      std::array<char, 256> text{};
      dispatch(vst2::effGetParamDisplay, base + kind, 0, text.data(), 0.0f);
      return expected == text.data();
    };
    if (!shows(kKindActive, seq < scenario->Sequences ? "On" : "Off") ||
        !shows(kKindRate, "1/128") || !shows(kKindSmooth, "On"))
      return Fail("the parameters do not show the scenario's settings");
  }
  dispatch(vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
  dispatch(vst2::effStartProcess, 0, 0, nullptr, 0.0f);

  gTime.sampleRate = kSampleRate;
  gTime.tempo = kTempo;
  gTime.timeSigNumerator = 4;
  gTime.timeSigDenominator = 4;
  gTime.flags = vst2::kVstTransportPlaying | vst2::kVstPpqPosValid | vst2::kVstTempoValid |
                vst2::kVstTimeSigValid;

  std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  std::array<float*, 2> outputs = {left.data(), right.data()};
  std::array<float*, 2> inputs = {left.data(), right.data()};
  vst2::VstEvents noEvents{};

  const auto block = [&] {
    effect->dispatcher(effect, vst2::effProcessEvents, 0, 0, &noEvents, 0.0f);
    effect->processReplacing(effect, inputs.data(), outputs.data(), frames);
    AdvanceTime(frames);
  };

  for (int32_t done = 0; done < static_cast<int32_t>(kSampleRate / 2); done += frames) block();
  if (gValueChanges < 2) return Fail("the sequencer sent no changing values while warming up");
  gEvents = 0;

  CALLGRIND_START_INSTRUMENTATION;
  CALLGRIND_ZERO_STATS;
  for (int32_t i = 0; i < blocks; ++i) block();
  CALLGRIND_STOP_INSTRUMENTATION;

  std::printf("scenario=%.*s frames=%d blocks=%d events=%lld events_per_block=%.3f\n",
              int(scenario->Name.size()), scenario->Name.data(), frames, blocks,
              static_cast<long long>(gEvents), static_cast<double>(gEvents) / blocks);

  dispatch(vst2::effStopProcess, 0, 0, nullptr, 0.0f);
  dispatch(vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
  dispatch(vst2::effClose, 0, 0, nullptr, 0.0f);
  // The library stays loaded: closed records live until it unloads, and the process ends.
  return 0;
}
