// The cost of one processing block.
//
// BM_ProcessBlock runs the module as a host does on its audio thread: all eight sequences
// active at 1/128 with Smooth on, 120 BPM, 44100 Hz, transport playing, the position
// advancing by the block's length each call. BM_SilenceFloor only fills two output
// buffers of the same length with silence, the floor that every instrument pays (the
// module silences its outputs too, so BM_ProcessBlock includes this work).
//
// Reading the result: for each frame count, the sequencer's own cost per block is
// BM_ProcessBlock minus BM_SilenceFloor. Compare medians, not single runs:
//   build/release/bench/glimmerax-bench --benchmark_repetitions=15
//       --benchmark_report_aggregates_only=true
// The "events" counter is the average number of Control Changes a block sends; it shows
// that the clock really runs (about 8 x frames / 689 at this rate and tempo).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "plugin/kvPlugin.h"

namespace {

using namespace glimmerax;

constexpr double kSampleRate = 44100.0;
constexpr double kTempo = 120.0;
constexpr int32_t kMaxFrames = 512;

// A host that hands out its time and counts the events it receives; it never allocates.
class TBenchHost final : public IVSTHost {
 public:
  TVstTimeInfo Time{};
  int64_t EventCount = 0;

  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override { return &Time; }
  void Automate(int32_t, float) noexcept override {}
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    EventCount += static_cast<int64_t>(events.size());
  }

  // Moves the transport on by one block, as the host does between processing calls.
  void Advance(int32_t frames) noexcept {
    Time.SamplePos += frames;
    Time.PpqPos += frames * (Time.Tempo / 60.0) / Time.SampleRate;
  }
};

struct TBuffers {
  alignas(64) std::array<float, kMaxFrames> Left{};
  alignas(64) std::array<float, kMaxFrames> Right{};
  float* Outputs[2] = {Left.data(), Right.data()};
  const float* Inputs[2] = {Left.data(), Right.data()};
};

int32_t FramesOf(const benchmark::State& state) {
  return static_cast<int32_t>(std::clamp<int64_t>(state.range(0), 1, kMaxFrames));
}

void BM_ProcessBlock(benchmark::State& state) {
  const int32_t frames = FramesOf(state);
  TBenchHost host;
  host.Time.SampleRate = kSampleRate;
  host.Time.Tempo = kTempo;
  host.Time.Flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;

  TVSTPlugin plugin;
  plugin.Seed(1);
  plugin.SetSampleRate(static_cast<float>(kSampleRate));
  plugin.SetBlockSize(frames);
  for (int32_t seq = 0; seq < kSequenceCount; ++seq) {
    const int32_t base = seq * kKindCount;
    plugin.SetParameter(base + kKindActive, 1.0f);
    plugin.SetParameter(base + kKindRate, 0.0f);  // tag 0: 1/128
    plugin.SetParameter(base + kKindSmooth, 1.0f);
    // A different ramp per sequence, so that smoothing has values to move between.
    auto& steps = plugin.Sequencer.Items(seq).Steps();
    for (int32_t i = 0; i < kStepCount; ++i)
      steps[static_cast<size_t>(i)].SetValue(static_cast<float>((i * (seq + 3) * 5) % 128));
  }
  plugin.Connect(&host);

  TBuffers buffers;
  // Half a second of playing first: the measured blocks are the steady state, not the
  // start of the transport.
  for (int32_t done = 0; done < static_cast<int32_t>(kSampleRate / 2); done += frames) {
    plugin.ProcessReplacing(buffers.Inputs, buffers.Outputs, 2, frames);
    host.Advance(frames);
  }
  if (host.EventCount == 0) {
    state.SkipWithError("the sequencer sent no events while warming up");
    return;
  }
  host.EventCount = 0;

  for (auto _ : state) {
    plugin.ProcessReplacing(buffers.Inputs, buffers.Outputs, 2, frames);
    benchmark::ClobberMemory();
    host.Advance(frames);
  }
  benchmark::DoNotOptimize(host.EventCount);
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(host.EventCount), benchmark::Counter::kAvgIterations);
}

void BM_SilenceFloor(benchmark::State& state) {
  int32_t frames = FramesOf(state);
  // Hidden from the optimiser, as the host's block length is: otherwise the known bound
  // turns the fill into an inline "rep stos" that is slower than the library's memset.
  benchmark::DoNotOptimize(frames);
  TBuffers buffers;
  float* left = buffers.Left.data();
  float* right = buffers.Right.data();
  benchmark::DoNotOptimize(left);
  benchmark::DoNotOptimize(right);
  for (auto _ : state) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_ProcessBlock)->ArgName("frames")->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_SilenceFloor)->ArgName("frames")->Arg(32)->Arg(64)->Arg(512);
