// Instructions per processing block of the format plugins (Glimmerax.clap, the VST3 and
// the LV2 bundle), counted by callgrind in the same way as bench_instructions.cpp counts the
// VST 2.x library, for the same scenarios: the same state (ramps, the scenario's sequences
// active at 1/128 with Smooth on), 44100 Hz, 120 BPM, 4/4, playing, no incoming events.
//
// The count starts when the host enters the plugin's processing function and stops inside
// the host's callbacks that the wrapper calls from there (CLAP: the event lists; VST3: the
// output event list; LV2 calls none):
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
//       '--toggle-collect=*TClapInstance::ProcessEntry*' '--toggle-collect=*TClapHost::Host*'
//       glimmerax-bench-instr-formats clap one-64
//   (vst3: '*TVst3Plugin::ProcessEntry*' and the host's '*test::TEventList::*',
//   '*test::TInputParamChanges::*', '*test::TParamChanges::*'; lv2: '*TLv2Instance::RunEntry*')
// What remains is our binding (events in, transport, parameter changes, events out) and the
// module behind it. scripts/bench-instructions --formats prints every figure side by side.
//
// usage: glimmerax-bench-instr-formats clap|vst3|lv2 SCENARIO [--blocks N] [--plugin PATH]

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "BenchScenarios.h"
#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"
#include "support/Lv2Host.h"
#include "support/Vst3Host.h"

namespace {

using namespace glimmerax;
using bench::kSampleRate;
using bench::kTempo;
using bench::TScenario;

// The VST 2.x bench's state, with the scenario's settings in it: the formats set
// parameters through their blocks, and the state is where a host's project puts them.
void ScenarioModule(const TScenario& scenario, TVSTPlugin& module) {
  bench::ApplyRamps(module);
  bench::ApplyScenarioSettings(
      scenario, [&module](int32_t index, float value) { module.SetParameter(index, value); });
}

std::string ScenarioState(const TScenario& scenario) {
  TVSTPlugin module;
  ScenarioModule(scenario, module);
  return test::Base64Encode(module.HostGetChunk(false));
}

// One format's host: set up with the scenario, then one block per call, at the position
// that follows the last; returns the events the plugin sent.
using TBlock = std::function<size_t()>;

struct TFormat {
  const char* Name;
  const char* DefaultPath;
  std::function<TBlock(const std::string& path, const TScenario&, std::string* error)> Make;
};

TBlock MakeClap(const std::string& path, const TScenario& scenario, std::string* error) {
  auto host = std::make_shared<test::TClapHost>();
  if (!host->Load(path, "com.brastone.glimmerax")) {
    *error = host->Error();
    return nullptr;
  }
  if (!host->LoadState(test::DpfStateStream("chunk", ScenarioState(scenario))) ||
      host->ParamText(kKindRate, host->ParamValue(kKindRate)) != "1/128") {
    *error = "the plugin does not show the scenario's state";
    return nullptr;
  }
  const auto frames = static_cast<uint32_t>(scenario.Frames);
  if (!host->Start(kSampleRate, frames)) {
    *error = host->Error();
    return nullptr;
  }
  auto t = std::make_shared<test::TClapTransport>();
  t->Tempo = kTempo;
  return [host, t, frames] {
    const size_t events = host->Process(frames, *t).size();
    t->PpqPos += frames * (kTempo / 60.0) / kSampleRate;
    return events;
  };
}

TBlock MakeVst3(const std::string& path, const TScenario& scenario, std::string* error) {
  auto vst3 = std::make_shared<test::TVst3Instance>(path.c_str());
  if (!vst3->Ready() || !vst3->SetState(test::DpfStateStream("chunk", ScenarioState(scenario)))) {
    *error = "the VST3 plugin could not be made with the scenario's state";
    return nullptr;
  }
  auto processor = std::make_shared<test::TVst3Processor>(*vst3, kSampleRate, scenario.Frames);
  if (!processor->Ready()) {
    *error = "the VST3 processor could not be started";
    return nullptr;
  }
  auto ppq = std::make_shared<double>(0.0);
  const int32_t frames = scenario.Frames;
  return [vst3, processor, ppq, frames] {
    processor->SetTransport(*ppq, kTempo, true);
    processor->Process(frames);
    *ppq += frames * (kTempo / 60.0) / kSampleRate;
    return processor->Out.Events.size();
  };
}

TBlock MakeLv2(const std::string& path, const TScenario& scenario, std::string* error) {
  auto host = std::make_shared<test::TLv2Host>();
  TVSTPlugin module;
  ScenarioModule(scenario, module);
  if (!host->Load(path.c_str(), "urn:brastone:glimmerax", kSampleRate, kParameterCount) ||
      !host->Restore("urn:distrho:chunk", test::Base64Encode(module.HostGetChunk(false)))) {
    *error = "the LV2 plugin could not be made with the scenario's state";
    return nullptr;
  }
  // The control ports carry the scenario's values, as a host restoring a session sets them.
  for (int32_t i = 0; i < kParameterCount; ++i)
    host->Controls[static_cast<size_t>(i)] =
        static_cast<float>(RoundToInt(module.ParameterValues.Items(i).Value()));
  host->Activate();
  auto position = std::make_shared<std::pair<int64_t, double>>(0, 0.0);
  const auto frames = static_cast<uint32_t>(scenario.Frames);
  return [host, position, frames] {
    host->BeginBlock(position->first, position->second, true, kTempo);
    const size_t events = host->Run(frames).size();
    position->first += frames;
    position->second += frames * (kTempo / 60.0) / kSampleRate;
    return events;
  };
}

const TFormat kFormats[] = {{"clap", GLIMMERAX_CLAP_PATH, MakeClap},
                            {"vst3", GLIMMERAX_VST3_PATH, MakeVst3},
                            {"lv2", GLIMMERAX_LV2_PATH, MakeLv2}};

int Fail(const std::string& what) {
  std::fprintf(stderr, "glimmerax-bench-instr-formats: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const TFormat* format = nullptr;
  for (const TFormat& f : kFormats)
    if (argc > 1 && std::strcmp(argv[1], f.Name) == 0) format = &f;
  if (format == nullptr) return Fail("usage: clap|vst3|lv2 SCENARIO [--blocks N] [--plugin PATH]");
  bench::TBenchArgs args;
  args.PluginPath = format->DefaultPath;
  if (!args.Parse("glimmerax-bench-instr-formats FORMAT", argc - 1, argv + 1)) return 2;
  const TScenario* scenario = args.Scenario;
  const int32_t blocks = args.Blocks;

  const bench::TEmptyHome home("glimmerax-bench-instr-formats");
  if (!home.Ready()) return Fail("no empty HOME folder");
  std::string error;
  const TBlock block = format->Make(args.PluginPath, *scenario, &error);
  if (!block) return Fail(error);

  size_t events = 0;
  for (int32_t done = 0; done < static_cast<int32_t>(kSampleRate / 2); done += scenario->Frames)
    events += block();
  if (events < 2) return Fail("the sequencer sent nothing while warming up");
  events = 0;

  CALLGRIND_START_INSTRUMENTATION;
  CALLGRIND_ZERO_STATS;
  for (int32_t i = 0; i < blocks; ++i) events += block();
  CALLGRIND_STOP_INSTRUMENTATION;

  std::printf("scenario=%.*s frames=%d blocks=%d events=%zu events_per_block=%.3f\n",
              int(scenario->Name.size()), scenario->Name.data(), scenario->Frames, blocks, events,
              static_cast<double>(events) / blocks);
  return 0;
}
