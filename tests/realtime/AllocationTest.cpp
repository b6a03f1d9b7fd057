// The processing path must never touch the heap once the first block has run: a host's
// audio thread cannot wait for the allocator. This executable replaces every global
// allocation function with a counting one; counting is armed only around the calls a
// host makes on its processing thread, so gtest's and the driver's own allocations
// never show up.

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <malloc.h>
#include <windows.h>
#else
#include <execinfo.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "plugin/kvPlugin.h"

namespace {

// The stack of an allocation, and aligned blocks, the way each system offers them.
#ifdef _WIN32
int CaptureStack(void** frames, int size) {
  return RtlCaptureStackBackTrace(0, static_cast<DWORD>(size), frames, nullptr);
}
void PrintStack(void* const* frames, int depth) {
  for (int i = 0; i < depth; ++i) std::fprintf(stderr, "  #%d %p\n", i, frames[i]);
}
void* AlignedBlock(size_t size, size_t alignment) {
  return _aligned_malloc(size, alignment);
}
void FreeAlignedBlock(void* p) {
  _aligned_free(p);
}
#else
int CaptureStack(void** frames, int size) {
  return backtrace(frames, size);
}
void PrintStack(void* const* frames, int depth) {
  backtrace_symbols_fd(frames, depth, STDERR_FILENO);
}
void* AlignedBlock(size_t size, size_t alignment) {
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
void FreeAlignedBlock(void* p) {
  std::free(p);
}
#endif

struct TAllocationCounter {
  std::atomic<bool> Armed{false};
  std::atomic<int64_t> News{0};
  std::atomic<int64_t> Deletes{0};
  // Where the driver is, so that the first offending allocation can be located.
  std::atomic<const char*> Call{""};
  std::atomic<int64_t> Block{-1};
  // The first allocation seen while armed.
  const char* FirstCall = nullptr;
  int64_t FirstBlock = -1;
  size_t FirstSize = 0;
  std::array<void*, 32> FirstStack{};
  int FirstDepth = 0;
};

// Constant-initialized: allocations before main must find it ready.
constinit TAllocationCounter gCounter;

void CountNew(size_t size) noexcept {
  if (!gCounter.Armed.load(std::memory_order_relaxed)) return;
  if (gCounter.News.fetch_add(1) != 0) return;
  gCounter.FirstCall = gCounter.Call.load();
  gCounter.FirstBlock = gCounter.Block.load();
  gCounter.FirstSize = size;
  gCounter.FirstDepth =
      CaptureStack(gCounter.FirstStack.data(), static_cast<int>(gCounter.FirstStack.size()));
}

void CountDelete(void* p) noexcept {
  if (p != nullptr && gCounter.Armed.load(std::memory_order_relaxed)) gCounter.Deletes.fetch_add(1);
}

void* RawAllocate(size_t size) noexcept {
  CountNew(size);
  return std::malloc(size == 0 ? 1 : size);
}

void* RawAllocateAligned(size_t size, std::align_val_t alignment) noexcept {
  CountNew(size);
  const size_t a = std::max(static_cast<size_t>(alignment), sizeof(void*));
  return AlignedBlock(size == 0 ? 1 : size, a);
}

void* Allocate(size_t size) {
  if (void* p = RawAllocate(size)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
  if (void* p = RawAllocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}

void Release(void* p) noexcept {
  CountDelete(p);
  std::free(p);
}

void ReleaseAligned(void* p) noexcept {
  CountDelete(p);
  FreeAlignedBlock(p);
}

}  // namespace

// clang-format off
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return RawAllocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return RawAllocate(n); }
void* operator new(size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return RawAllocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return RawAllocateAligned(n, a); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(p); }
// clang-format on

namespace glimmerax {
namespace {

// Counting is on for the lifetime of this object.
class TArmed {
 public:
  explicit TArmed(const char* call, bool on = true) noexcept {
    gCounter.Call.store(call);
    gCounter.Armed.store(on);
  }
  ~TArmed() { gCounter.Armed.store(false); }
  TArmed(const TArmed&) = delete;
  TArmed& operator=(const TArmed&) = delete;
};

void ResetCounter() {
  // backtrace() loads its unwinder on first use; do that before anything is armed.
  std::array<void*, 4> warm{};
  CaptureStack(warm.data(), static_cast<int>(warm.size()));
  gCounter.News = 0;
  gCounter.Deletes = 0;
  gCounter.FirstCall = nullptr;
  gCounter.FirstBlock = -1;
  gCounter.FirstDepth = 0;
}

// Answers from its own members only, so no host callback allocates.
class TQuietHost final : public IVSTHost {
 public:
  TVstTimeInfo Time{};
  bool HasTime = true;
  int64_t Automations = 0;
  int32_t BlockEvents = 0;  // events handed over during the current block

  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override { return HasTime ? &Time : nullptr; }
  void Automate(int32_t, float) noexcept override { ++Automations; }
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    BlockEvents += static_cast<int32_t>(events.size());
  }
};

void* volatile gSink = nullptr;

TEST(RealtimeAllocation, CounterSeesEveryFormOfNewAndDelete) {
  struct alignas(64) TWide {
    char Bytes[64];
  };
  struct TCase {
    const char* Name;
    void (*Run)();
  };
  const TCase cases[] = {
      {"new",
       [] {
         int* p = new int(1);
         gSink = p;
         delete p;
       }},
      {"new[]",
       [] {
         int* p = new int[8];
         gSink = p;
         delete[] p;
       }},
      {"nothrow new",
       [] {
         int* p = new (std::nothrow) int(1);
         gSink = p;
         delete p;
       }},
      {"nothrow new[]",
       [] {
         int* p = new (std::nothrow) int[8];
         gSink = p;
         delete[] p;
       }},
      {"aligned new",
       [] {
         TWide* p = new TWide;
         gSink = p;
         delete p;
       }},
      {"aligned new[]",
       [] {
         TWide* p = new TWide[2];
         gSink = p;
         delete[] p;
       }},
      {"aligned nothrow new",
       [] {
         TWide* p = new (std::nothrow) TWide;
         gSink = p;
         delete p;
       }},
      {"std::vector",
       [] {
         std::vector<int> v(100);
         gSink = v.data();
       }},
      {"std::string",
       [] {
         std::string s(100, 'x');
         gSink = s.data();
       }},
  };
  for (const TCase& c : cases) {
    ResetCounter();
    {
      TArmed armed(c.Name);
      c.Run();
    }
    EXPECT_EQ(gCounter.News.load(), 1) << c.Name;
    EXPECT_EQ(gCounter.Deletes.load(), 1) << c.Name;
  }
  ResetCounter();
  gSink = new int(2);  // not armed: not counted
  delete static_cast<int*>(gSink);
  EXPECT_EQ(gCounter.News.load(), 0);
}

// --- the processing-path scenario -----------------------------------------------------

constexpr int32_t kBlockSizes[] = {1, 7, 32, 64, 512, 4096};
constexpr int32_t kRateTags[] = {0 /* 1/128 */, 1, 3, 5, 7, 9, 11, 12 /* 32/1 */};
constexpr int32_t kStepCounts[] = {1, 2, 3, 4, 5, 64, 16, 7};
constexpr double kTempos[] = {120.0, 60.0, 97.5, 174.0, 300.0};
struct TSignature {
  int32_t Numerator;
  int32_t Denominator;
};
constexpr TSignature kSignatures[] = {{4, 4}, {3, 4}, {6, 8}, {7, 8}};

// Every phase gives each sequence new settings; 256 phases of 400 blocks run more than
// 100,000 blocks and meet every order x trigger x smoothing combination many times.
constexpr int32_t kPhases = 256;
constexpr int32_t kPhaseBlocks = 400;
constexpr int32_t kOverflowEvents = 1100;
constexpr int32_t kMaxFrames = 4096;

class TScenario {
 public:
  TScenario() {
    plugin_.Seed(7);
    plugin_.SetSampleRate(44100.0f);
    plugin_.Connect(&host_);
    for (auto& buffer : buffers_) buffer.assign(kMaxFrames, 1.0f);
    outputs_ = {buffers_[0].data(), buffers_[1].data()};
    inputs_ = {buffers_[0].data(), buffers_[1].data()};
    for (int32_t i = 0; i < kOverflowEvents; ++i)
      flood_[static_cast<size_t>(i)] = TVstMidiEvent::Make(0xB3, static_cast<uint8_t>(i % 120),
                                                           static_cast<uint8_t>(i % 128), 0);
    GiveStepsRandomRanges();
    host_.Time.Flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid | kVstTransportPlaying;
  }

  void Run() {
    RunBlock(0, 64, /*armed=*/false, /*flood=*/false);  // the first block may set things up
    ResetCounter();
    int64_t block = 1;
    for (int32_t phase = 0; phase < kPhases; ++phase)
      for (int32_t b = 0; b < kPhaseBlocks; ++b, ++block) {
        gCounter.Block.store(block);
        Drive(phase, b);
        const bool flood = b == 333;
        RunBlock(b, flood ? 512 : kBlockSizes[rng_() % std::size(kBlockSizes)], true, flood);
      }
    blocks_ = block - 1;
  }

  int64_t Blocks() const { return blocks_; }
  int64_t OwnEvents() const { return ownEvents_; }
  int64_t MiscountedBlocks() const { return miscounted_; }
  int64_t FirstMiscountedBlock() const { return firstMiscounted_; }
  int64_t OverflowBlocks() const { return overflowBlocks_; }
  int64_t Automations() const { return host_.Automations; }
  bool SawEveryCombination() const {
    return std::all_of(seen_.begin(), seen_.end(), [](bool s) { return s; });
  }

 private:
  // Steps with values across the range and random spreads, some reaching past 127.
  void GiveStepsRandomRanges() {
    std::mt19937 rng(11);
    for (int32_t k = 0; k < kSequenceCount; ++k) {
      TCCStepList steps;
      for (int32_t i = 0; i < kStepCount; ++i) {
        TCCStepItem& step = steps.Add();
        step.SetValue(static_cast<float>(rng() % 128));
        step.SetRandomRange(i % 3 == 0 ? static_cast<float>(rng() % 128) : 0.0f);
        step.SetStepFlag(i % 5 != 0);
      }
      plugin_.Sequencer.Items(k).SetStepValues(steps);
    }
  }

  float Normalized(int32_t index, int32_t value) const {
    const TParameterProperties& p = plugin_.ParameterProperties(index);
    return (static_cast<float>(value) - p.Min) / (p.Max - p.Min);
  }

  void Set(int32_t seq, int32_t kind, int32_t value) {
    const int32_t index = seq * kKindCount + kind;
    const float h = Normalized(index, value);
    const bool automated = (index + static_cast<int32_t>(rng_() & 1)) % 2 == 0;
    TArmed armed(automated ? "SetParameterAutomated" : "SetParameter");
    if (automated)
      plugin_.SetParameterAutomated(index, h);
    else
      plugin_.SetParameter(index, h);
  }

  void ApplyPhaseSettings(int32_t phase) {
    for (int32_t k = 0; k < kSequenceCount; ++k) {
      const int32_t c = (phase * kSequenceCount + k) % 90;
      const int32_t order = c % 9, trigger = (c / 9) % 5, smooth = c / 45;
      seen_[static_cast<size_t>(c)] = true;
      Set(k, kKindActive, (phase + k) % 7 != 0);
      Set(k, kKindSteps, kStepCounts[(phase * 5 + k) % 8]);
      Set(k, kKindChannel, 1 + (phase + k) % 16);
      Set(k, kKindCC, (phase * 7 + k * 13) % 128);
      Set(k, kKindRate, kRateTags[(phase + 3 * k) % 8]);
      Set(k, kKindRateType, (phase + k) % 3);
      Set(k, kKindOrder, order);
      Set(k, kKindTrigger, trigger);
      Set(k, kKindSmooth, smooth);
    }
  }

  void SetTeach(int32_t cc) {
    TArmed armed("SetTeachCC");
    plugin_.SetTeachCC(cc);
  }

  // Host time, settings and teach for block b of a phase.
  void Drive(int32_t phase, int32_t b) {
    TVstTimeInfo& t = host_.Time;
    if (b == 0) {
      ApplyPhaseSettings(phase);
      t.Tempo = kTempos[phase % 5];
      t.TimeSigNumerator = kSignatures[phase % 4].Numerator;
      t.TimeSigDenominator = kSignatures[phase % 4].Denominator;
      if (phase % 4 == 1) t.PpqPos = -4.37;  // a count-in
      if (phase % 4 == 2) t.PpqPos = 0.0;
    }
    // Stopped at each phase's start and for a moment later on.
    const bool playing = !(b < 3 || (b >= 350 && b < 353));
    t.Flags =
        kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid | (playing ? kVstTransportPlaying : 0);
    host_.HasTime = !(phase % 5 == 4 && b >= 320 && b < 323);
    if (b == 150) t.PpqPos -= 7.25;                   // loop back
    if (b == 260) t.PpqPos += 33.3;                   // jump ahead
    if (b == 300 && phase % 3 == 0) t.PpqPos = -1.5;  // back into the count-in
    if (b == 200) t.Tempo = kTempos[(phase + 2) % 5];
    if (b == 220 && phase % 2 == 1) {
      t.TimeSigNumerator = kSignatures[(phase + 1) % 4].Numerator;
      t.TimeSigDenominator = kSignatures[(phase + 1) % 4].Denominator;
    }
    if (phase % 3 == 1 && b == 100) SetTeach((phase * 3) % 128);
    if (phase % 3 == 1 && b == 180) SetTeach(-1);
    if (phase % 3 == 2 && b == 1) SetTeach(5);  // taught while stopped; the start ends it
    if (b % 37 == 0) {
      const int32_t index = static_cast<int32_t>(rng_() % kParameterCount);
      const float h = static_cast<float>(rng_() % 1001) / 1000.0f;
      TArmed armed("SetParameterAutomated");
      plugin_.SetParameterAutomated(index, h);
    }
  }

  // One block of incoming MIDI: held and released notes for the note modes, controllers,
  // pitch bend, the other channel messages and system messages.
  std::span<const TVstMidiEvent> BuildEvents(int32_t b, int32_t frames, int32_t& passed) {
    int32_t n = 0;
    passed = 0;
    auto add = [&](uint8_t status, uint8_t d1, uint8_t d2) {
      events_[static_cast<size_t>(n)] = TVstMidiEvent::Make(status, d1, d2, (n * 5) % frames);
      ++n;
      if (status < 0xF0) ++passed;
    };
    const uint8_t ch = static_cast<uint8_t>(b % 16);
    switch (b % 40) {
      case 0:
        add(0x90 | ch, 60, 100);
        break;
      case 10:
        add(0x90 | ch, 64, 90);
        break;  // a second note retriggers
      case 20:
        add(0x80 | ch, 60, 0);
        break;
      case 28:
        add(0x90 | ch, 64, 0);
        break;  // velocity 0 releases the last note
      case 33:
        add(0x90, 67, 80);
        add(0x80, 67, 0);
        break;
      default:
        break;
    }
    add(0xB0 | ch, 74, static_cast<uint8_t>(b % 128));
    add(0xE0 | ch, static_cast<uint8_t>(b % 128), 64);
    static constexpr uint8_t kOthers[] = {0xA0, 0xC0, 0xD0};
    add(kOthers[b % 3] | ch, 61, 33);
    add(0xF8, 0, 0);
    add(b % 2 == 0 ? 0xFE : 0xFA, 0, 0);
    return {events_.data(), static_cast<size_t>(n)};
  }

  // A flood block passes more events than the output queue holds.
  void RunBlock(int32_t b, int32_t frames, bool armed, bool flood) {
    int32_t passed = 0;
    std::span<const TVstMidiEvent> events =
        flood ? std::span<const TVstMidiEvent>(flood_) : BuildEvents(b, frames, passed);
    host_.BlockEvents = 0;
    {
      TArmed on("ProcessEvents", armed);
      plugin_.ProcessEvents(events);
    }
    {
      TArmed on("ProcessReplacing", armed);
      plugin_.ProcessReplacing(inputs_.data(), outputs_.data(), 2, frames);
    }
    if (flood) {
      ++overflowBlocks_;
      if (host_.BlockEvents != TMidiOutQueue::kCapacity) Miscounted();
    } else {
      // Beyond what passes through: per sequence, one late entry and one per shortest
      // step (a 1/128 triplet) that fits in the block; and a teach value.
      const double length = frames / (host_.Time.SampleRate / (host_.Time.Tempo / 60.0));
      const int32_t perSequence = static_cast<int32_t>(length / (0.03125 * 2.0 / 3.0)) + 2;
      const int32_t own = host_.BlockEvents - passed;
      if (own < 0 || own > kSequenceCount * perSequence + 1) Miscounted();
      ownEvents_ += std::max(own, 0);
    }
    const double beats = frames / (host_.Time.SampleRate / (host_.Time.Tempo / 60.0));
    if (host_.Time.Flags & kVstTransportPlaying) host_.Time.PpqPos += beats;
  }

  void Miscounted() {
    if (miscounted_++ == 0) firstMiscounted_ = gCounter.Block.load();
  }

  TVSTPlugin plugin_;
  TQuietHost host_;
  std::mt19937 rng_{3};
  std::array<std::vector<float>, 2> buffers_;
  std::array<float*, 2> outputs_{};
  std::array<const float*, 2> inputs_{};
  std::array<TVstMidiEvent, 16> events_{};
  std::array<TVstMidiEvent, kOverflowEvents> flood_{};
  std::array<bool, 90> seen_{};
  int64_t blocks_ = 0;
  int64_t ownEvents_ = 0;
  int64_t miscounted_ = 0;
  int64_t firstMiscounted_ = -1;
  int64_t overflowBlocks_ = 0;
};

TEST(RealtimeAllocation, ProcessingPathNeverAllocatesAfterTheFirstBlock) {
  auto scenario = std::make_unique<TScenario>();
  scenario->Run();

  const int64_t news = gCounter.News.load();
  const int64_t deletes = gCounter.Deletes.load();
  if (news > 0) {
    ADD_FAILURE() << news << " allocation(s) on the processing path; the first in "
                  << gCounter.FirstCall << " of block " << gCounter.FirstBlock << ", "
                  << gCounter.FirstSize << " bytes. Its stack follows on standard error.";
    PrintStack(gCounter.FirstStack.data(), gCounter.FirstDepth);
  }
  EXPECT_EQ(deletes, 0) << "deallocations on the processing path";

  // The scenario really ran what it claims.
  EXPECT_GE(scenario->Blocks(), 100000);
  EXPECT_TRUE(scenario->SawEveryCombination());
  EXPECT_EQ(scenario->OverflowBlocks(), kPhases);
  EXPECT_GT(scenario->OwnEvents(), 10000) << "the sequences hardly played";
  EXPECT_GT(scenario->Automations(), 0);
  EXPECT_EQ(scenario->MiscountedBlocks(), 0)
      << "a block handed the host an unexpected number of events, first in block "
      << scenario->FirstMiscountedBlock();
}

}  // namespace
}  // namespace glimmerax

namespace glimmerax {
namespace {

// Bound controllers and learns completed on the processing thread: the map lookup, the
// learn hand-over and the parameter changes they cause all run without allocation.
TEST(RealtimeAllocation, ControllerMapAndLearnNeverAllocate) {
  TVSTPlugin plugin;
  TQuietHost host;
  plugin.Connect(&host);
  for (int k = 0; k < kSequenceCount; ++k) {
    const std::string seq = "Seq" + std::to_string(k + 1);
    plugin.SetMidiCC(seq + " Steps", 7);
    plugin.SetMidiCC(seq + " Rate", 8 + k);
    plugin.SetMidiCC(seq + " Order", 20);
  }
  ResetCounter();
  for (int round = 0; round < 2000; ++round) {
    if (round % 100 == 0) {  // GUI side, unarmed: start a learn
      plugin.ApplyLearnCompletions();
      plugin.LearnToggle();
      plugin.ControlPressLearn("Seq" + std::to_string(round / 100 % 8 + 1) + " Trigger");
    }
    TArmed armed("ProcessEvents with a controller map");
    for (uint8_t cc : {7, 8, 12, 20, 30}) {
      const TVstMidiEvent e = TVstMidiEvent::Make(static_cast<uint8_t>(0xB0 | (round & 15)), cc,
                                                  static_cast<uint8_t>(round * 7 % 128), 0);
      plugin.ProcessEvents({&e, 1});
    }
  }
  EXPECT_EQ(gCounter.News.load(), 0);
  EXPECT_EQ(gCounter.Deletes.load(), 0);
  plugin.ApplyLearnCompletions();
  EXPECT_GT(plugin.MidiCCList().Count(), 24);  // the learns arrived in the map
}

}  // namespace
}  // namespace glimmerax

#if defined(GLIMMERAX_CLAP_MODULE) || defined(GLIMMERAX_LV2_MODULE) || \
    defined(GLIMMERAX_VST3_MODULE)
#include "support/ClapHost.h"  // the state's encoding
#include "support/RichState.h"

namespace glimmerax {
namespace {

// The further formats' proofs: the same rule through each format's wrapper, driven by a host
// whose blocks allocate nothing themselves (the wrapper's allocations resolve to this
// executable's counting functions). Each plays these blocks as its format hands them over.
struct TFormatBlock {
  uint32_t Frames;
  bool Playing;
  bool PositionKnown;
  double Tempo;
  double Quarters;
  int32_t Parameter;  // moved to Fraction of its range in this block; -1: none
  double Fraction;
  uint8_t Channel;  // a note starts at the first frame or ends at the last, a controller
  bool NoteOn;      // (74) moves at the middle frame
  bool NoteOff;
  uint8_t Controller;
};

constexpr int64_t kFormatBlocks = 20000;

// Blocks of 1 to 4096 frames with tempo changes, jumps, stops and blocks without a position;
// every 11th block moves a parameter, every channel gets notes and a controller in turn.
// After a warm-up block of 512 frames (which may set things up) the counter counts.
template <class Block>
void PlayFormatBlocks(uint32_t seed, Block&& block) {
  std::mt19937 rng(seed);
  TFormatBlock f{512, true, true, 140.0, 0.0, -1, 0.0, 0, false, false, 0};
  block(f);
  ResetCounter();
  constexpr uint32_t kSizes[] = {1, 7, 64, 256, 1024, 4096};
  for (int64_t b = 0; b < kFormatBlocks; ++b) {
    gCounter.Block.store(b);
    f.Frames = kSizes[rng() % std::size(kSizes)];
    f.Playing = b % 500 >= 3;
    f.PositionKnown = b % 700 != 350;
    if (b % 250 == 0) f.Tempo = 60.0 + static_cast<double>(rng() % 240);
    if (b % 333 == 0) f.Quarters = static_cast<double>(rng() % 64);
    f.Parameter = -1;
    if (b % 11 == 0) {
      f.Parameter = static_cast<int32_t>(rng() % kParameterCount);
      f.Fraction = static_cast<double>(rng() % 200) / 199.0;
    }
    f.Channel = static_cast<uint8_t>(b % 16);
    f.NoteOn = b % 40 == 0;
    f.NoteOff = b % 40 == 20;
    f.Controller = static_cast<uint8_t>(b % 128);
    block(f);
    if (f.Playing && f.PositionKnown) f.Quarters += f.Frames / (44100.0 * 60.0 / f.Tempo);
  }
}

void ExpectNoAllocations(const char* where) {
  if (gCounter.News.load() > 0) {
    ADD_FAILURE() << gCounter.News.load() << " allocation(s) in the plugin's " << where
                  << "; the first in block " << gCounter.FirstBlock << ", " << gCounter.FirstSize
                  << " bytes. Its stack follows on standard error.";
    PrintStack(gCounter.FirstStack.data(), gCounter.FirstDepth);
  }
  EXPECT_EQ(gCounter.Deletes.load(), 0);
}

// Every sequence playing, at rates that keep the wrapper's output busy; as a host saves it.
void MakeBusy(TVSTPlugin& module) {
  test::MakeRichState(module);
  for (int32_t s = 0; s < kSequenceCount; ++s)
    module.SetParameterByName("Seq" + std::to_string(s + 1) + " Rate", static_cast<float>(s % 3));
}
std::string BusyState(TVSTPlugin& module) {
  return test::Base64Encode(module.HostGetChunk(false));
}
std::string BusyState() {
  TVSTPlugin module;
  MakeBusy(module);
  return BusyState(module);
}

}  // namespace
}  // namespace glimmerax
#endif

#ifdef GLIMMERAX_CLAP_MODULE
namespace glimmerax {
namespace {

// Parameter changes and MIDI arrive as the block's events, as CLAP hosts send them.
TEST(RealtimeAllocation, ClapPluginsProcessingNeverAllocatesAfterTheFirstBlock) {
  test::TClapHost host;
  ASSERT_TRUE(host.Load(GLIMMERAX_CLAP_MODULE, "com.brastone.glimmerax")) << host.Error();
  ASSERT_TRUE(host.LoadState(test::DpfStateStream("chunk", BusyState())));
  ASSERT_TRUE(host.Start(44100.0));
  size_t out = 0;
  PlayFormatBlocks(5, [&](const TFormatBlock& f) {
    test::TClapTransport t;
    t.Tempo = f.Tempo;
    t.PpqPos = f.Quarters - 4.0;  // a count-in first
    t.Playing = f.Playing;
    t.Present = f.PositionKnown;
    if (f.Parameter >= 0) {
      const auto info = host.ParamInfo(static_cast<clap_id>(f.Parameter));
      host.AddParam(0, static_cast<clap_id>(f.Parameter),
                    info->min_value + f.Fraction * (info->max_value - info->min_value));
    }
    if (f.NoteOn) host.AddMidi(0, 0x90 | f.Channel, 60, 100);
    if (f.NoteOff) host.AddMidi(f.Frames - 1, 0x80 | f.Channel, 60, 0);
    host.AddMidi(f.Frames / 2, 0xB0 | f.Channel, 74, f.Controller);
    host.AddMidi(0, 0xF8, 0, 0);
    {
      TArmed armed("clap process");
      out += host.Process(f.Frames, t).size();
    }
    ASSERT_EQ(host.LastStatus, CLAP_PROCESS_CONTINUE);
  });
  ExpectNoAllocations("process");
  EXPECT_GT(out, 50000u) << "the sequences hardly played";
}

}  // namespace
}  // namespace glimmerax
#endif

#ifdef GLIMMERAX_LV2_MODULE
#include "support/Lv2Host.h"

namespace glimmerax {
namespace {

// Parameter changes arrive as control port values, the position as time:Position objects,
// MIDI as atom events.
TEST(RealtimeAllocation, Lv2PluginsRunNeverAllocatesAfterTheFirstBlock) {
  test::TLv2Host host;
  ASSERT_TRUE(host.Load(GLIMMERAX_LV2_MODULE, "urn:brastone:glimmerax", 44100.0, kParameterCount));
  TVSTPlugin module;
  MakeBusy(module);
  ASSERT_TRUE(host.Restore("urn:distrho:chunk", BusyState(module)));
  for (int32_t i = 0; i < kParameterCount; ++i)
    host.Controls[static_cast<size_t>(i)] =
        static_cast<float>(RoundToInt(module.ParameterValues.Items(i).Value()));
  host.Activate();
  size_t out = 0;
  int64_t frame = 0;
  PlayFormatBlocks(9, [&](const TFormatBlock& f) {
    if (f.Parameter >= 0) {
      const TParameterProperties& p = module.ParameterProperties(f.Parameter);
      host.Controls[static_cast<size_t>(f.Parameter)] =
          p.Min + static_cast<float>(f.Fraction) * (p.Max - p.Min);
    }
    host.BeginBlock(frame, f.Quarters, f.Playing, f.Tempo);
    if (f.NoteOn) host.AddMidi(0, 0x90 | f.Channel, 60, 100);
    host.AddMidi(f.Frames / 2, 0xB0 | f.Channel, 74, f.Controller);
    if (f.NoteOff) host.AddMidi(f.Frames - 1, 0x80 | f.Channel, 60, 0);
    {
      TArmed armed("lv2 run");
      out += host.Run(f.Frames).size();
    }
    if (f.Playing) frame += f.Frames;
  });
  ExpectNoAllocations("run");
  EXPECT_GT(out, 50000u) << "the sequences hardly played";
}

}  // namespace
}  // namespace glimmerax
#endif

#ifdef GLIMMERAX_VST3_MODULE
#include "support/Vst3Host.h"

namespace glimmerax {
namespace {

// Parameter changes arrive as the block's value queues, notes as events; notes and Control
// Changes go out as events into a list with room reserved.
TEST(RealtimeAllocation, Vst3PluginsProcessNeverAllocatesAfterTheFirstBlock) {
  test::TVst3Instance vst3(GLIMMERAX_VST3_MODULE);
  ASSERT_TRUE(vst3.Ready());
  std::vector<v3_param_id> ids;  // the module's parameters, after the placeholder
  for (int32_t i = 0, n = v3_cpp_obj(vst3.Controller)->get_parameter_count(vst3.Controller); i < n;
       ++i) {
    v3_param_info info{};
    v3_cpp_obj(vst3.Controller)->get_parameter_info(vst3.Controller, i, &info);
    if ((info.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_READ_ONLY)) == 0) ids.push_back(info.param_id);
  }
  ASSERT_EQ(ids.size(), static_cast<size_t>(kParameterCount));
  ASSERT_TRUE(vst3.SetState(test::DpfStateStream("chunk", BusyState())));
  test::TVst3Processor processor(vst3, 44100.0, 4096);
  ASSERT_TRUE(processor.Ready());
  size_t sent = 0;
  PlayFormatBlocks(13, [&](const TFormatBlock& f) {
    processor.In.Events.clear();
    processor.Params.Clear();
    if (f.Parameter >= 0)
      processor.Params.Add(ids[static_cast<size_t>(f.Parameter)], 0, f.Fraction);
    if (f.NoteOn || f.NoteOff) {
      v3_event e{};
      e.sample_offset = f.NoteOn ? 0 : static_cast<int32_t>(f.Frames) - 1;
      e.type = f.NoteOn ? V3_EVENT_NOTE_ON : V3_EVENT_NOTE_OFF;
      e.note_on.channel = f.Channel;
      e.note_on.pitch = 60;
      e.note_on.velocity = 0.8f;
      processor.In.Events.push_back(e);
    }
    processor.SetTransport(f.Quarters, f.Tempo, f.Playing);
    if (!f.PositionKnown) processor.Ctx.state &= ~V3_PROCESS_CTX_PROJECT_TIME_VALID;
    v3_result status;
    {
      TArmed armed("vst3 process");
      status = processor.Process(static_cast<int32_t>(f.Frames));
    }
    ASSERT_EQ(status, V3_OK);
    sent += processor.Out.Events.size();
  });
  ExpectNoAllocations("process");
  EXPECT_GT(sent, 20000u) << "the sequences hardly played";
}

}  // namespace
}  // namespace glimmerax
#endif
