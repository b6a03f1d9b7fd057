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
#include "BenchScenarios.h"
#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"

namespace {

using namespace glimmerax;

using bench::kSampleRate;
using bench::kTempo;
using bench::TScenario;

// The VST 2.x bench's state, with the scenario's settings in it: CLAP sets parameters
// through events in a block, and the state is where a host's project puts them.
std::vector<uint8_t> ScenarioChunk(const TScenario& scenario) {
  TVSTPlugin module;
  bench::ApplyRamps(module);
  bench::ApplyScenarioSettings(
      scenario, [&module](int32_t index, float value) { module.SetParameter(index, value); });
  const auto chunk = module.HostGetChunk(false);
  return {chunk.begin(), chunk.end()};
}

int Fail(const char* what) {
  std::fprintf(stderr, "glimmerax-bench-instr-clap: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bench::TBenchArgs args;
  args.PluginPath = GLIMMERAX_CLAP_PATH;
  if (!args.Parse("glimmerax-bench-instr-clap", argc, argv)) return 2;
  const TScenario* scenario = args.Scenario;
  const int32_t blocks = args.Blocks;

  const bench::TEmptyHome home("glimmerax-bench-instr-clap");
  if (!home.Ready()) return Fail("no empty HOME folder");
  const std::vector<uint8_t> chunk = ScenarioChunk(*scenario);

  test::TClapHost host;
  if (!host.Load(args.PluginPath, "com.brastone.glimmerax")) return Fail(host.Error().c_str());
  if (!host.LoadState(test::DpfStateStream("chunk", test::Base64Encode(chunk))))
    return Fail("the plugin refused the state");
  if (host.ParamText(kKindRate, host.ParamValue(kKindRate)) != "1/128")
    return Fail(("the parameters do not show the scenario's settings: Seq1 Rate " +
                 host.ParamText(kKindRate, host.ParamValue(kKindRate)))
                    .c_str());
  if (!host.Start(kSampleRate, static_cast<uint32_t>(scenario->Frames)))
    return Fail(host.Error().c_str());

  test::TClapTransport t;
  t.Tempo = kTempo;
  const auto frames = static_cast<uint32_t>(scenario->Frames);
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
