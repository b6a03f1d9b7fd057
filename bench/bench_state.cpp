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

#include "engine/kvPlugin.h"
#include "plugin/vst2/kvVst2Plugin.h"

namespace {

using namespace glimmerax;

// An empty HOME for the process, removed at exit.
class TEmptyHome {
 public:
  TEmptyHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "glimmerax-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
      folder_ = pattern;
      setenv("HOME", folder_.c_str(), 1);
    }
  }
  ~TEmptyHome() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  bool Ready() const noexcept { return !folder_.empty(); }

 private:
  std::string folder_;
};

bool EmptyHomeReady() {
  static TEmptyHome home;
  return home.Ready();
}

class TQuietHost final : public IVSTHost {
 public:
  int64_t Automations = 0;
  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override { return nullptr; }
  void Automate(int32_t, float) noexcept override { ++Automations; }
  void ProcessEvents(std::span<const TVstMidiEvent>) noexcept override {}
};

void MakeRich(TVSTPlugin& p) {
  const char* titles[kSequenceCount] = {"Bässe \xE2\x86\x92 1",
                                        "\xC3\xA9",
                                        "Filter cutoff",
                                        "\xE6\x97\xA5\xE6\x9C\xAC",
                                        "Pan",
                                        "Mod wheel",
                                        "",
                                        "Seq 8 \xE2\x80\x94 last"};
  for (int32_t s = 0; s < kSequenceCount; ++s) {
    const std::string seq = "Seq" + std::to_string(s + 1);
    p.SetParameterByName(seq + " Active", 1);
    p.SetParameterByName(seq + " Steps", 3.5f + static_cast<float>(s * 8));
    p.SetParameterByName(seq + " Channel", static_cast<float>(1 + s * 2));
    p.SetParameterByName(seq + " Rate", static_cast<float>(s % 13));
    p.SetParameterByName(seq + " Order", static_cast<float>(s % 9));
    TSequencerItem& item = p.Sequencer.Items(s);
    item.Title = titles[s];
    for (int32_t i = 0; i < kStepCount; ++i) {
      TCCStepItem& step = item.Steps()[static_cast<size_t>(i)];
      step.SetValue(static_cast<float>((i * (s + 3) * 5) % 128) +
                    0.25f * static_cast<float>(i % 4));
      step.SetRandomRange(static_cast<float>((i * 7 + s) % 33) * 0.5f);
      step.SetStepFlag(i % 5 != 3);
    }
  }
  p.SelectSequence(6);
  p.MidiCCList.SetCC("Seq1 Steps", 7);
  p.MidiCCList.SetCC("Seq4 Rate", 74);
  p.MidiCCList.SetCC("Seq8 Smooth", 127);
}

std::vector<uint8_t> RichChunk() {
  TVSTPlugin p;
  MakeRich(p);
  const auto chunk = p.HostGetChunk(false);
  return {chunk.begin(), chunk.end()};
}

void BM_StateSave(benchmark::State& state) {
  if (!EmptyHomeReady()) return state.SkipWithError("no empty HOME folder");
  TVSTPlugin plugin;
  MakeRich(plugin);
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
