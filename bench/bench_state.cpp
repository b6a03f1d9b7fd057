// The cost of the host's state calls and of an instance's life.
//
// BM_StateSave is the host's effGetChunk in program form for a full state: all eight
// sequences active and different, non-ASCII titles, fractional steps, random ranges and a
// MIDI CC map. BM_StateLoad is effSetChunk of those same bytes, with a host connected that
// takes the automation notices a load sends. BM_InstanceCreateClose is what a host pays
// to open a plugin and close it again, through the same entry the shared library
// exports, with an audioMaster that only answers the version.
//
// HOME points at an empty folder for the whole run, so no user preset or settings file
// can change what an instance starts with. Compare medians:
//   build/release/bench/glimmerax-bench --benchmark_filter='State|Instance'
//       --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "BenchHome.h"
#include "plugin/kvPlugin.h"
#include "support/RichState.h"
#include "vst2/kvVst2Plugin.h"

namespace {

using namespace glimmerax;

bool EmptyHomeReady() {
  static bench::TEmptyHome home("glimmerax-bench");
  return home.Ready();
}

class TQuietHost final : public IVSTHost {
 public:
  int64_t Automations = 0;
  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override { return nullptr; }
  void Automate(int32_t, float) noexcept override { ++Automations; }
  void ProcessEvents(std::span<const TVstMidiEvent>) noexcept override {}
};

std::vector<uint8_t> RichChunk() {
  TVSTPlugin p;
  test::MakeRichState(p);
  const auto chunk = p.HostGetChunk(false);
  return {chunk.begin(), chunk.end()};
}

void BM_StateSave(benchmark::State& state) {
  if (!EmptyHomeReady()) return state.SkipWithError("no empty HOME folder");
  TVSTPlugin plugin;
  test::MakeRichState(plugin);
  size_t size = 0;
  for (auto _ : state) {
    const auto chunk = plugin.HostGetChunk(false);
    size = chunk.size();
    benchmark::DoNotOptimize(chunk.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void BM_StateLoad(benchmark::State& state) {
  if (!EmptyHomeReady()) return state.SkipWithError("no empty HOME folder");
  const std::vector<uint8_t> chunk = RichChunk();
  TQuietHost host;
  TVSTPlugin plugin;
  plugin.Connect(&host);
  if (!plugin.HostSetChunk(false, chunk))
    return state.SkipWithError("the rich state does not load");
  for (auto _ : state) {
    const bool loaded = plugin.HostSetChunk(false, chunk);
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["bytes"] = static_cast<double>(chunk.size());
  state.counters["automations"] =
      benchmark::Counter(static_cast<double>(host.Automations), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(chunk.size()));
}

intptr_t VersionOnlyHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void BM_InstanceCreateClose(benchmark::State& state) {
  if (!EmptyHomeReady()) return state.SkipWithError("no empty HOME folder");
  for (auto _ : state) {
    vst2::AEffect* effect = vst2::CreateEffect(VersionOnlyHost);
    if (effect == nullptr) return state.SkipWithError("CreateEffect gave no instance");
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
  }
}

}  // namespace

BENCHMARK(BM_StateSave);
BENCHMARK(BM_StateLoad);
BENCHMARK(BM_InstanceCreateClose);
