// Instructions per processing block of Glimmerax.clap, counted by callgrind in the same way
// as bench_instructions.cpp counts the VST 2.x library, for the same scenarios: the same
// state (ramps, the scenario's sequences active at 1/128 with Smooth on), 44100 Hz, 120 BPM,
// 4/4, playing, no incoming events.
//
// The count starts when the host enters the plugin's process function and stops inside
// the host's event-list callbacks, which the wrapper calls from there:
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
//       '--toggle-collect=*clap_plugin_process*' '--toggle-collect=*TClapHost::Host*'
//       glimmerax-bench-instr-clap one-64
// What remains is DPF's CLAP wrapper (events in, transport, parameter flush, events out) and
// the module behind it. scripts/bench-instructions --clap prints both figures side by side.
//
// usage: glimmerax-bench-instr-clap SCENARIO [--blocks N] [--plugin PATH]

#include <valgrind/callgrind.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "BenchHome.h"
#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"

namespace {

using namespace glimmerax;

constexpr double kSampleRate = 44100.0;
constexpr double kTempo = 120.0;

struct TScenario {
  std::string_view Name;
  int32_t Sequences;
  uint32_t Frames;
};

constexpr std::array<TScenario, 6> kScenarios = {{{"one-32", 1, 32},
                                                  {"one-64", 1, 64},
                                                  {"one-512", 1, 512},
                                                  {"one-1024", 1, 1024},
                                                  {"eight-64", 8, 64},
                                                  {"eight-1024", 8, 1024}}};

// The VST 2.x bench's state, with the scenario's settings in it: CLAP sets parameters
// through events in a block, and the state is where a host's project puts them.
std::vector<uint8_t> ScenarioChunk(int32_t sequences) {
  TVSTPlugin module;
  for (int32_t seq = 0; seq < kSequenceCount; ++seq) {
    auto& steps = module.Sequencer.Items(seq).Steps();
    for (int32_t i = 0; i < kStepCount; ++i)
      steps[static_cast<size_t>(i)].SetValue(static_cast<float>((i * (seq + 3) * 5) % 128));
    const int32_t base = seq * kKindCount;
    module.SetParameter(base + kKindActive, seq < sequences ? 1.0f : 0.0f);
    module.SetParameter(base + kKindRate, 0.0f);  // 1/128
    module.SetParameter(base + kKindSmooth, 1.0f);
  }
  const auto chunk = module.HostGetChunk(false);
  return {chunk.begin(), chunk.end()};
}

int Fail(const char* what) {
  std::fprintf(stderr, "glimmerax-bench-instr-clap: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const TScenario* scenario = nullptr;
  int32_t blocks = 2000;
  std::string pluginPath = GLIMMERAX_CLAP_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--blocks" && i + 1 < argc) {
      blocks = std::atoi(argv[++i]);
    } else if (arg == "--plugin" && i + 1 < argc) {
      pluginPath = argv[++i];
    } else {
      for (const TScenario& s : kScenarios)
        if (s.Name == arg) scenario = &s;
      if (scenario == nullptr) return Fail("unknown scenario");
    }
  }
  if (scenario == nullptr || blocks <= 0)
    return Fail("usage: SCENARIO [--blocks N] [--plugin PATH]");

  const bench::TEmptyHome home("glimmerax-bench-instr-clap");
  if (!home.Ready()) return Fail("no empty HOME folder");
  const std::vector<uint8_t> chunk = ScenarioChunk(scenario->Sequences);

  test::TClapHost host;
  if (!host.Load(pluginPath, "com.brastone.glimmerax")) return Fail(host.Error().c_str());
  if (!host.LoadState(test::DpfStateStream("chunk", test::Base64Encode(chunk))))
    return Fail("the plugin refused the state");
  if (host.ParamText(kKindRate, host.ParamValue(kKindRate)) != "1/128")
    return Fail(("the parameters do not show the scenario's settings: Seq1 Rate " +
                 host.ParamText(kKindRate, host.ParamValue(kKindRate)))
                    .c_str());
  if (!host.Start(kSampleRate, scenario->Frames)) return Fail(host.Error().c_str());

  test::TClapTransport t;
  t.Tempo = kTempo;
  const uint32_t frames = scenario->Frames;
  size_t events = 0;
  const auto block = [&] {
    events += host.Process(frames, t).size();
    t.PpqPos += frames * (kTempo / 60.0) / kSampleRate;
  };
  for (uint32_t done = 0; done < static_cast<uint32_t>(kSampleRate / 2); done += frames) block();
  if (events < 2) return Fail("the sequencer sent nothing while warming up");
  events = 0;

  CALLGRIND_START_INSTRUMENTATION;
  CALLGRIND_ZERO_STATS;
  for (int32_t i = 0; i < blocks; ++i) block();
  CALLGRIND_STOP_INSTRUMENTATION;

  std::printf("scenario=%.*s frames=%u blocks=%d events=%zu events_per_block=%.3f\n",
              int(scenario->Name.size()), scenario->Name.data(), frames, blocks, events,
              static_cast<double>(events) / blocks);
  return 0;
}
