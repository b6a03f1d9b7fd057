/*
 * Drives one plugin through randomised host calls drawn from a single seed and stops at the first
 * broken invariant. Two twin instances, A and B, get the same startup plan and every twin action,
 * and must show identical events, automation, parameter answers and chunks. Zero to two hostile
 * instances take the harsher cases, including loads of kept chunks, and closed records stay in
 * stale_ to be called again. Each step draws a TAction (a text and a closure), applies it, and
 * Collect and RunBlock check what the host recorded and advance host time. A broken rule throws
 * TFailure, which Run catches to print a replay command.
 */
#include "tools/hostile/HostileRun.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "tools/hostile/HostileChunk.h"
#include "tools/hostile/HostileRandom.h"

namespace glimmerax::hostile {
namespace {

using namespace vst2;
using testhost::TBlockCall;
using testhost::TTestHost;

// Parameter indices 0..71 are the valid range drawn by GenParameter; 72 and above are drawn on
// purpose as out of range, and ReadAllParameters reads exactly this many.
constexpr int32_t kParams = 72;
// Used as index % 9, so parameters 6, 15, 24 and so on up to 69 are the ones twin actions keep
// away from random orders.
constexpr int32_t kOrderKind = 6;  // a sequence's order: its last two are random
// Size of every text buffer passed through ptr; texts are copied to at most one byte less, so the
// last byte stays NUL.
constexpr size_t kTextBuffer = 1024;
// RunBlock demands at least min(Passing, kQueue) events out: after 3000 channel messages it asks
// for 1024, after 5 it asks for 5.
constexpr int64_t kQueue = 1024;  // the plugin's output queue; more may be dropped
constexpr float kFInf = std::numeric_limits<float>::infinity();
constexpr float kFNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first broken invariant; ends the run.
struct TFailure {
  std::string Invariant;
  std::string What;
};

// Throwing lets any depth of a step end the run; only Run catches it, so nothing after the failure
// runs.
[[noreturn]] void Fail(const char* invariant, const std::string& what) {
  throw TFailure{invariant, what};
}

// Each text starts with its invariant number, which Run prints after "invariant" in the failure
// line.
constexpr const char* kEventsInBlock = "1 (output events lie inside their block)";
constexpr const char* kEventsKept = "1 (incoming MIDI goes out with the next block with frames)";
constexpr const char* kNormalized = "2 (automation and parameters finite, in 0..1)";
constexpr const char* kSilence = "3 (outputs silent, or untouched by the adding call)";
constexpr const char* kRoundTrip = "4 (chunk round trip)";
constexpr const char* kTwins = "5 (twin instances answer alike)";
constexpr const char* kCreation = "creation (a plugin for a willing host)";

// The system-exclusive event's record; only its type matters to a MIDI plugin.
struct TSysexEvent {
  // Filled and copied into an event slot by BuildEventList; sysexDump is set only by Bind, once
  // the slot has its final address.
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t dumpBytes;
  intptr_t resvd1;
  char* sysexDump;
  intptr_t resvd2;
};
// With 8-byte pointers the five int32 fields take 20 bytes, pad to 24, and the three pointer-sized
// fields bring it to 48, which leaves the dump room at byte 64 of its 128-byte slot.
static_assert(sizeof(TSysexEvent) == 48);

// One event list in one buffer: the header, the pointers, then a slot for each event. The
// pointers are kept as slot offsets (0 for a null entry) until Bind, so the list can be
// copied.
struct TEventList {
  // Layout: the VstEvents header up to its events array, max(n, 2) pointer slots, then n slots of
  // kSlot bytes each.
  std::vector<uint8_t> Bytes;
  // The n built entries; Bind walks all of them whatever numEvents claims.
  int32_t Entries = 0;
  // Counted only over the first clamp(numEvents, 0, n) entries, the ones a plugin is told about.
  int32_t Passing = 0;  // channel messages within numEvents: MIDI through sends them on
};
// A sysex record fills the first 48 bytes and its 64-byte dump sits at bytes 64..127.
constexpr size_t kSlot = 128;  // an event record, and a sysex dump behind it

// One plugin in its own TTestHost plus the harness's model of it: its transport loop, whether
// samples advance, the last announced block size, and how many channel messages it owes (Passing
// starts at -1, so the first block checks nothing).
struct TInstance {
  std::string Name;
  // True only for A and B; GenChunk passes it to Corrupt.
  bool Twin = false;
  std::unique_ptr<TTestHost> Host;
  // Loop, LoopStart and LoopEnd are beats; RunBlock jumps ppqPos back to LoopStart once it reaches
  // LoopEnd.
  bool Loop = false;
  double LoopStart = 0.0;
  double LoopEnd = 0.0;
  // When false, RunBlock leaves samplePos where the sample-position action put it.
  bool AdvanceSamples = true;
  // GenBlock's oversized blocks are built from this; GenRateAndSize records only sizes from 1 to
  // 8192.
  int32_t Announced = 512;  // the last block size the host announced
  // Channel messages handed over since the last block with frames; -1 when another call
  // came in between (which may have a say over the queue).
  int64_t Passing = -1;
  // Event lists handed over stay alive until the next block, as hosts keep them.
  std::vector<std::unique_ptr<TEventList>> Kept;
};

// What one instance showed during a step, for comparing twins.
struct TObservation {
  // Packed as deltaFrames in the top 32 bits and the three bytes below: delta 5 with 0x90 0x3C
  // 0x64 becomes 0x0000000500903C64.
  std::vector<uint64_t> Events;  // delta frames and the three data bytes
  // Parameter index in the top 32 bits, the value's float bits below, so -0.0 and 0.0 count as
  // different.
  std::vector<uint64_t> Automations;
  std::vector<uint32_t> Answers;  // getParameter, as bits
  // From GetChunk after twin steps, from effGetChunk through the dispatcher, and from round trips.
  std::vector<std::vector<uint8_t>> Chunks;
  // Only appended to the step's printed text; twins never compare it.
  std::string Detail;
};

// What a run did, to show that it reached the sequencer at all.
struct TCounts {
  // Printed on success, to show blocks ran and events and automation came out.
  int64_t Blocks = 0;
  int64_t EventsOut = 0;
  int64_t Automations = 0;
};
// Shared by all instances and free functions, so the totals cover the whole run.
TCounts gCounts;

// Drawn once from rng_ and applied to one hostile instance or to both twins; every closure uses
// only captured values or its own TRandom seeded from one, so both twins receive exactly the same
// calls.
struct TAction {
  std::string Text;
  std::function<void(TInstance&, TObservation&)> Apply;
  // Step sets Passing back to -1 after any action without this flag, since other calls may change
  // what the plugin queues.
  bool OnlyMidiAndBlocks = false;  // leaves TInstance::Passing known
};

std::string Fmt(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// NaN and infinities fail isfinite; -0.0f passes, since it compares equal to 0.0f.
bool Normal01(float v) {
  return std::isfinite(v) && v >= 0.0f && v <= 1.0f;
}

// --- what every call leaves behind ---------------------------------------------------

// Takes the host's records since the last look. blockFrames: the block that just ran,
// null when none did.
void Collect(TInstance& in, TObservation& obs, const int32_t* blockFrames) {
  // Copies and clears the host's records, so each event and automation is checked once. With null
  // blockFrames any event fails; a block of 256 frames accepts deltaFrames 0..255 and nothing in a
  // block of 0 or fewer frames.
  const auto events = in.Host->Events();
  const auto automations = in.Host->Automations();
  // Cleared right after copying, so the next Collect sees only what later calls produced.
  in.Host->ClearRecords();
  for (const auto& e : events) {
    const std::string data = std::to_string(e.Data[0]) + " " + std::to_string(e.Data[1]) + " " +
                             std::to_string(e.Data[2]);
    if (blockFrames == nullptr)
      Fail(kEventsInBlock, in.Name + " sent an event (" + data + ") outside any block");
    if (*blockFrames <= 0)
      Fail(kEventsInBlock, in.Name + " sent an event (" + data + ") in a block of " +
                               std::to_string(*blockFrames) + " frames");
    if (e.DeltaFrames < 0 || e.DeltaFrames >= *blockFrames)
      Fail(kEventsInBlock, in.Name + " sent deltaFrames " + std::to_string(e.DeltaFrames) +
                               " in a block of " + std::to_string(*blockFrames) +
                               " frames (event " + data + ")");
    ++gCounts.EventsOut;
    // See TObservation::Events for the packing; the cast through uint32_t keeps a delta's bits
    // from sign-extending into the data bytes.
    obs.Events.push_back(static_cast<uint64_t>(static_cast<uint32_t>(e.DeltaFrames)) << 32 |
                         uint64_t{e.Data[0]} << 16 | uint64_t{e.Data[1]} << 8 | e.Data[2]);
  }
  for (const auto& a : automations) {
    if (!Normal01(a.Value))
      Fail(kNormalized,
           in.Name + " automated parameter " + std::to_string(a.Index) + " with " + Fmt(a.Value));
    ++gCounts.Automations;
    // Values here already passed Normal01, so the bits compared are never NaN.
    obs.Automations.push_back(static_cast<uint64_t>(static_cast<uint32_t>(a.Index)) << 32 |
                              std::bit_cast<uint32_t>(a.Value));
  }
}

// Every answer, in range or not, is checked and recorded, so twins compare the exact bits of each
// read, out-of-range indices included.
float ReadParameter(TInstance& in, TObservation& obs, int32_t index) {
  const float v = in.Host->GetParameter(index);
  if (!Normal01(v))
    Fail(kNormalized,
         in.Name + " answered getParameter(" + std::to_string(index) + ") with " + Fmt(v));
  obs.Answers.push_back(std::bit_cast<uint32_t>(v));
  return v;
}

// Reads indices 0..71 in order, adding 72 answers to the observation.
void ReadAllParameters(TInstance& in, TObservation& obs) {
  for (int32_t i = 0; i < kParams; ++i) ReadParameter(in, obs, i);
}

// nullOutputs: 1 no output array, 2 an array of null channels (processReplacing, straight
// through, without effProcessEvents before it).
void RunBlock(TInstance& in, TObservation& obs, int32_t frames, TBlockCall call,
              int nullOutputs = 0) {
  // Anything the plugin recorded since the last look is judged as sent outside any block, before
  // the block's own events come in.
  Collect(in, obs, nullptr);
  TTestHost& h = *in.Host;
  const size_t before = obs.Events.size();
  if (nullOutputs != 0) {
    AEffect* e = h.Effect();
    float* nulls[2] = {nullptr, nullptr};
    // Calls the plugin directly with null inputs and either no output array or two null channels,
    // bypassing ProcessBlock; the silence check below skips these blocks.
    e->processReplacing(e, nullptr, nullOutputs == 1 ? nullptr : nulls, frames);
  } else {
    h.ProcessBlock(frames, call);
  }
  ++gCounts.Blocks;
  Collect(in, obs, &frames);
  // Zero and negative blocks leave Passing as it is, so messages handed over before them are still
  // owed.
  if (frames > 0) {
    // What came in before, blocks of no frames included, goes out now: all of it, or a
    // full queue.
    const auto sent = static_cast<int64_t>(obs.Events.size() - before);
    // Counts every event of this block, not only passed-on ones. With Passing 5 and 3 events sent
    // it fails; with Passing -1 nothing is checked.
    if (in.Passing >= 0 && sent < std::min<int64_t>(in.Passing, kQueue))
      Fail(kEventsKept, in.Name + " sent " + std::to_string(sent) + " events in a block of " +
                            std::to_string(frames) + " frames after receiving " +
                            std::to_string(in.Passing) + " channel messages to pass on");
    // Back to 0, not -1: the next block with frames again expects whatever MIDI arrives before it.
    in.Passing = 0;
  }
  // Lists handed over by effProcessEvents die only here, after a block has run, so pointers Bind
  // made stay valid until then.
  in.Kept.clear();
  // Double-precision and raw calls are not checked for silence.
  if (call != TBlockCall::DoubleReplacing && nullOutputs == 0) {
    for (int32_t c = 0; c < 2; ++c) {
      const auto out = h.Output(c);
      for (size_t i = 0; i < out.size(); ++i) {
        const float s = out[i];
        // Replacing must leave every sample exactly 0.0f; the adding call must leave every sample
        // at TTestHost::kUnwritten, so it wrote nothing.
        const bool ok = call == TBlockCall::Replacing ? s == 0.0f : s == TTestHost::kUnwritten;
        if (!ok)
          Fail(kSilence, in.Name + " left " + Fmt(s) + " in output " + std::to_string(c) +
                             " frame " + std::to_string(i) + " of " + std::to_string(frames) +
                             (call == TBlockCall::Replacing ? " (replacing)" : " (adding)"));
      }
    }
  }
  // Time moves only for blocks with frames; zero and negative counts leave it.
  if (frames <= 0) return;
  VstTimeInfo& t = h.Time;
  if (in.AdvanceSamples) t.samplePos += frames;
  // Beats advance only while playing with a finite tempo and a finite positive rate: 512 frames at
  // 120 bpm and 44100 Hz add 512 * 120 / 60 / 44100, about 0.0232 beats.
  if ((t.flags & kVstTransportPlaying) != 0 && std::isfinite(t.tempo) &&
      std::isfinite(t.sampleRate) && t.sampleRate > 0.0) {
    t.ppqPos += static_cast<double>(frames) * t.tempo / 60.0 / t.sampleRate;
    // Jumps to LoopStart instead of carrying the overshoot; with a loop length of 0 every playing
    // block lands on LoopStart.
    if (in.Loop && t.ppqPos >= in.LoopEnd) t.ppqPos = in.LoopStart;
  }
}

// --- the run ---------------------------------------------------------------------------

class THostileRun {
 public:
  // The single rng_ is seeded here, so one seed and the same options replay the same run.
  THostileRun(const TOptions& options, testhost::EntryProc entry)
      : options_(options), entry_(entry), rng_(options.Seed) {}

  int Run();

 private:
  // Instances
  std::unique_ptr<TTestHost> NewHost(const std::string& product);
  void Startup(TInstance& in, uint64_t plan);
  void AddHostile();
  void CloseHostile();
  void CallStale();

  // Steps
  void Step();
  TAction Generate(bool twin);
  TAction GenBlock();
  TAction GenMidi(bool twin);
  TAction GenTransport();
  TAction GenParameter(bool twin);
  TAction GenDispatch(bool twin);
  TAction GenChunk(bool twin);
  TAction GenRoundTrip();
  TAction GenRateAndSize();
  TAction GenEditor();
  TAction GenLifecycle();

  void Say(const std::string& text) {
    // Prints only with Verbose, prefixed by the current step.
    if (options_.Verbose) std::cout << "step " << step_ << ": " << text << "\n";
  }
  // Keeps at most 8 chunks, dropping the oldest; empty chunks are not stored.
  void Remember(std::vector<uint8_t> chunk, bool bank) {
    if (chunk.empty()) return;
    if (library_.size() >= 8) library_.erase(library_.begin());
    library_.push_back({std::move(chunk), bank});
  }

  struct TStored {
    std::vector<uint8_t> Bytes;
    bool Bank;
  };

  TOptions options_;
  testhost::EntryProc entry_;
  TRandom rng_;
  // The step in progress; 0 during setup, and used in the replay's --steps.
  int64_t step_ = 0;
  // Counts hostile instances made; names run from C to Z and repeat after 24.
  int32_t names_ = 0;
  std::vector<TInstance> twins_;    // always two
  std::vector<TInstance> hostile_;  // zero to two
  std::vector<AEffect*> stale_;     // closed records that broken hosts still call
  std::vector<TStored> library_;    // chunks seen, for loading into other instances
};

// RunBlock moves samplePos and ppqPos itself, with these two host flags off.
std::unique_ptr<TTestHost> THostileRun::NewHost(const std::string& product) {
  auto h = std::make_unique<TTestHost>();
  h->ManageTime = false;
  h->AdvanceTime = false;
  h->ProductName = product;
  h->Time.sampleRate = 44100.0;
  h->Time.tempo = 120.0;
  // Every host starts playing at 120 bpm, 44100 Hz, with tempo, position and time signature marked
  // valid.
  h->Time.flags = kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid | kVstTransportPlaying;
  // A plugin that will not load for an ordinary host breaks the creation invariant, with the
  // host's error text.
  if (!h->Load(entry_)) Fail(kCreation, h->Error());
  return h;
}

// What hosts do after creation, in their many orders and omissions.
void THostileRun::Startup(TInstance& in, uint64_t plan) {
  // A private TRandom from plan keeps rng_ untouched, so both twins, given one plan, get the same
  // startup.
  TRandom r(plan);
  int calls[] = {0, 1, 2, 3, 4};
  // Fisher-Yates: for i from 4 down to 1, swaps calls[i] with one of calls[0..i], giving one of
  // the 120 orders.
  for (int i = 4; i > 0; --i) std::swap(calls[i], calls[r.Below(static_cast<uint64_t>(i) + 1)]);
  TObservation obs;
  TTestHost& h = *in.Host;
  for (int c : calls) {
    // Each call is dropped with a 15 percent chance, so some plugins are never opened, started or
    // told a rate.
    if (r.Chance(15)) continue;
    switch (c) {
      case 0:
        h.Dispatch(effOpen);
        break;
      case 1:
        h.Dispatch(effSetSampleRate, 0, 0, nullptr,
                   r.Pick({44100.0f, 48000.0f, 96000.0f, 22050.0f}));
        break;
      case 2:
        // Announced changes only when this call is made; otherwise it keeps its 512.
        in.Announced = r.Pick({64, 256, 512, 1024, 4096});
        h.Dispatch(effSetBlockSize, 0, in.Announced);
        break;
      case 3:
        h.Dispatch(effMainsChanged, 0, 1);
        break;
      default:
        h.Dispatch(effStartProcess);
        break;
    }
  }
  // Drawn from the same plan, so twins share it too.
  h.EventsEveryBlock = r.Chance(70);
  // Startup is outside any block, so any event sent during it fails.
  Collect(in, obs, nullptr);
}

// Picks a product name, sometimes first checks that a host answering version 0 is refused, then
// loads and starts the new instance with its own plan.
void THostileRun::AddHostile() {
  TInstance in;
  in.Name = std::string(1, static_cast<char>('C' + names_++ % 24));
  const std::string product = rng_.Pick({"Glimmerax Test Host", "", "Live"});
  if (rng_.Chance(20)) {
    // A host too old to answer its version gets no plugin, and nothing is left behind.
    auto refused = std::make_unique<TTestHost>();
    refused->VersionAnswer = 0;
    // Loading must fail for such a host; the refused host is simply destroyed.
    if (refused->Load(entry_)) Fail(kCreation, "a host answering version 0 got a plugin");
  }
  in.Host = NewHost(product);
  // Drawn after the load, so the seed still fixes every later draw.
  const uint64_t plan = rng_.Next();
  Say("new instance " + in.Name + " in host \"" + product + "\"");
  Startup(in, plan);
  hostile_.push_back(std::move(in));
}

// Picks a hostile instance, sometimes suspends it, closes it, and keeps its record in stale_ for
// CallStale.
void THostileRun::CloseHostile() {
  const size_t i = static_cast<size_t>(rng_.Below(hostile_.size()));
  TInstance& in = hostile_[i];
  Say("close " + in.Name);
  AEffect* e = in.Host->Effect();
  if (rng_.Chance(50)) in.Host->Dispatch(effMainsChanged, 0, 0);
  in.Host->Close();
  // The record stays the plugin's; the host's own field no longer leads to a host.
  e->resvd1 = 0;
  stale_.push_back(e);
  hostile_.erase(hostile_.begin() + static_cast<ptrdiff_t>(i));
}

// Sends a random dispatcher call, a 64-frame block, a setParameter and a getParameter to a closed
// record; only the getParameter answer is checked.
void THostileRun::CallStale() {
  AEffect* e = stale_[static_cast<size_t>(rng_.Below(stale_.size()))];
  Say("call a closed instance");
  char text[kTextBuffer] = {};
  // One draw per statement: the order of a call's arguments is the compiler's choice.
  const int32_t opcode = rng_.Int(0, 80);
  void* ptr = rng_.Chance(50) ? text : nullptr;
  e->dispatcher(e, opcode, 0, 0, ptr, 0.0f);
  float a[64] = {}, b[64] = {};
  float* outs[2] = {a, b};
  // Inputs and outputs are the same two 64-sample arrays.
  e->processReplacing(e, outs, outs, 64);
  e->setParameter(e, rng_.Int(0, kParams - 1), 0.5f);
  const float v = e->getParameter(e, rng_.Int(0, kParams - 1));
  if (!Normal01(v)) Fail(kNormalized, "a closed instance answered getParameter with " + Fmt(v));
}

// Builds the twins, starts them from one plan, adds one or two hostile instances, then runs the
// steps; on success it closes hostile instances first, then the twins.
int THostileRun::Run() {
  try {
    for (int k = 0; k < 2; ++k) {
      TInstance in;
      in.Name = k == 0 ? "A" : "B";
      in.Twin = true;
      in.Host = NewHost("Glimmerax Test Host");
      twins_.push_back(std::move(in));
    }
    // One plan for both twins, so they start alike.
    const uint64_t plan = rng_.Next();
    for (TInstance& t : twins_) Startup(t, plan);
    const int hostile = rng_.Int(1, 2);
    for (int k = 0; k < hostile; ++k) AddHostile();

    for (step_ = 1; step_ <= options_.Steps; ++step_) Step();
  } catch (const TFailure& f) {
    std::cout << "FAIL at step " << step_ << ", invariant " << f.Invariant << ": " << f.What
              << "; replay: " << options_.Program << " --seed " << options_.Seed << " --steps "
              << std::max<int64_t>(step_, 1) << " " << options_.Plugin << std::endl;
    return 1;
  }
  for (auto* set : {&hostile_, &twins_})
    for (TInstance& in : *set) in.Host->Close();
  std::cout << "seed " << options_.Seed << ": " << options_.Steps << " steps, no fault ("
            << gCounts.Blocks << " blocks, " << gCounts.EventsOut << " events out, "
            << gCounts.Automations << " automations)" << std::endl;
  return 0;
}

void THostileRun::Step() {
  // 2 percent add or close a hostile instance, 1 percent call a stale record (or close one when
  // none exists), the rest run an action.
  const uint64_t kind = rng_.Below(100);
  if (kind < 2) {
    if (hostile_.size() < 2)
      AddHostile();
    else
      CloseHostile();
    return;
  }
  if (kind < 3) {
    if (!stale_.empty())
      CallStale();
    else if (!hostile_.empty())
      CloseHostile();
    return;
  }
  // Twins act whenever no hostile instance exists, otherwise 45 percent of the time; Generate
  // learns which, to keep twin actions away from random orders.
  const bool twin = hostile_.empty() || rng_.Chance(45);
  TAction action = Generate(twin);
  if (!twin) {
    TInstance& in = hostile_[static_cast<size_t>(rng_.Below(hostile_.size()))];
    TObservation obs;
    action.Apply(in, obs);
    Collect(in, obs, nullptr);
    // Any action other than MIDI and blocks makes the owed count unknown.
    if (!action.OnlyMidiAndBlocks) in.Passing = -1;
    Say(in.Name + ": " + action.Text + obs.Detail);
    return;
  }
  // Now and then the twins also hand over their state, to be compared and kept.
  const bool withChunk = rng_.Chance(10);
  // Drawn on every twin step, chunk or not; 0 asks for a bank, 1 for a program.
  const int32_t form = rng_.Int(0, 1);
  TObservation obs[2];
  for (int k = 0; k < 2; ++k) {
    TInstance& in = twins_[static_cast<size_t>(k)];
    action.Apply(in, obs[k]);
    // Fetching a chunk is another call, so it also makes Passing unknown.
    if (!action.OnlyMidiAndBlocks || withChunk) in.Passing = -1;
    // Taken before Collect, so whatever GetChunk makes the plugin record is checked too.
    if (withChunk) obs[k].Chunks.push_back(in.Host->GetChunk(form));
    Collect(in, obs[k], nullptr);
  }
  Say("A+B: " + action.Text + obs[0].Detail);
  // Reports the first index where the two lists part, with both sizes; equal lists return at once.
  const auto differ = [&](const char* what, auto const& a, auto const& b) {
    if (a == b) return;
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    Fail(kTwins, std::string("the twins differ in ") + what + " at entry " + std::to_string(i) +
                     " (A has " + std::to_string(a.size()) + ", B " + std::to_string(b.size()) +
                     ") after: " + action.Text);
  };
  differ("output events", obs[0].Events, obs[1].Events);
  differ("automation", obs[0].Automations, obs[1].Automations);
  differ("parameter values", obs[0].Answers, obs[1].Answers);
  // Compares the count and content of the chunk lists; the loop below then names the first
  // differing byte, when the counts agree.
  differ("chunks", obs[0].Chunks, obs[1].Chunks);
  for (size_t c = 0; c < obs[0].Chunks.size(); ++c)
    differ("chunk bytes", obs[0].Chunks[c], obs[1].Chunks[c]);
  // Twin A's chunk is kept for hostile loads, marked a bank when form is 0.
  if (withChunk) Remember(obs[0].Chunks.back(), form == 0);
}

TAction THostileRun::Generate(bool twin) {
  // Blocks 30 percent, MIDI 15, transport 10, parameters 11, dispatcher 10, chunk loads 8, round
  // trips 3, rate and size 5, editor 3, lifecycle 5.
  const uint64_t r = rng_.Below(100);
  if (r < 30) return GenBlock();
  if (r < 45) return GenMidi(twin);
  if (r < 55) return GenTransport();
  if (r < 66) return GenParameter(twin);
  if (r < 76) return GenDispatch(twin);
  if (r < 84) return GenChunk(twin);
  if (r < 87) return GenRoundTrip();
  if (r < 92) return GenRateAndSize();
  if (r < 95) return GenEditor();
  return GenLifecycle();
}

// --- blocks ------------------------------------------------------------------------------

TAction THostileRun::GenBlock() {
  // Every value is drawn here, before the closure, whatever the shape; shapes are zero 10 percent,
  // one 5, odd 10, typical 60, above 12, negative 3.
  const uint64_t r = rng_.Below(100);
  // Above the announced size is relative, so it is drawn as a factor.
  enum { kZero, kOne, kOdd, kTypical, kAbove, kNegative } shape;
  if (r < 10)
    shape = kZero;
  else if (r < 15)
    shape = kOne;
  else if (r < 25)
    shape = kOdd;
  else if (r < 85)
    shape = kTypical;
  else if (r < 97)
    shape = kAbove;
  else
    shape = kNegative;
  // Half the time a power of two from 64 to 8192, else any size in that range.
  const int32_t typical =
      rng_.Chance(50) ? rng_.Pick({64, 128, 256, 512, 1024, 2048, 4096, 8192}) : rng_.Int(64, 8192);
  const int32_t odd = rng_.Int(2, 63);
  const int32_t extra = rng_.Int(1, 4096);
  const int32_t factor = rng_.Chance(10) ? 16 : 1;  // hosts that render offline in one go
  // Negative counts include INT32_MIN.
  const int32_t negative = rng_.Pick({-1, -512, INT32_MIN});
  const uint64_t c = rng_.Below(100);
  // processReplacing 85 percent, process 10, processDoubleReplacing 5.
  const TBlockCall call = c < 85   ? TBlockCall::Replacing
                          : c < 95 ? TBlockCall::Accumulating
                                   : TBlockCall::DoubleReplacing;
  // One block usually; 20 percent of the time 2 to 16 blocks of the same size.
  const int blocks = rng_.Chance(20) ? rng_.Int(2, 16) : 1;
  // Null outputs only with processReplacing, 3 percent of those.
  const int nullOutputs = call == TBlockCall::Replacing && rng_.Chance(3) ? rng_.Int(1, 2) : 0;
  static const char* const kCalls[] = {"processReplacing", "process", "processDoubleReplacing"};
  static const char* const kNulls[] = {"", " (no outputs)", " (null outputs)"};
  // kCalls is indexed by the TBlockCall value, in the order Replacing, Accumulating,
  // DoubleReplacing.
  return {std::to_string(blocks) + " block(s) by " + kCalls[static_cast<int>(call)] +
              kNulls[nullOutputs],
          [=](TInstance& in, TObservation& obs) {
            int32_t frames = 0;
            switch (shape) {
              case kZero:
                frames = 0;
                break;
              case kOne:
                frames = 1;
                break;
              case kOdd:
                frames = odd;
                break;
              case kTypical:
                frames = typical;
                break;
              case kAbove:
                // Uses the instance's own announced size: Announced 512, factor 16 and extra 100
                // give 8292 frames.
                frames = std::max(in.Announced, 1) * factor + extra;
                break;
              default:
                frames = negative;
                break;
            }
            const size_t before = obs.Events.size();
            for (int b = 0; b < blocks; ++b) RunBlock(in, obs, frames, call, nullOutputs);
            obs.Detail = " of " + std::to_string(frames) +
                         " frames: " + std::to_string(obs.Events.size() - before) + " events out";
          },
          true};
}

// --- incoming MIDI ---------------------------------------------------------------------

int32_t DrawDelta(TRandom& r) {
  // deltaFrames: 0 in 20 percent, 0..511 in 20, 0..8191 in 10, negative in 10, 8192 or more in 10,
  // otherwise 0..63.
  switch (r.Below(10)) {
    case 0:
    case 1:
      return 0;
    case 2:
    case 3:
      return r.Int(0, 511);
    case 4:
      return r.Int(0, 8191);
    case 5:
      return r.Pick({-1, -100000, INT32_MIN});
    case 6:
      return r.Pick({INT32_MAX, 8192, 1 << 20});
    default:
      return r.Int(0, 63);
  }
}

// Fills four MIDI bytes: mostly channel messages, some system statuses and stray data bytes, data
// bytes above 0x7F one time in ten, and a fourth byte that is nonzero one time in ten.
void DrawMessage(TRandom& r, char out[4]) {
  const uint8_t ch = static_cast<uint8_t>(r.Below(16));
  const uint64_t k = r.Below(100);
  uint8_t status;
  if (k < 40)
    status = 0x90;
  else if (k < 50)
    status = 0x90;  // with velocity 0 below
  else if (k < 60)
    status = 0x80;
  else if (k < 70)
    status = 0xB0;
  else if (k < 75)
    status = 0xC0;
  else if (k < 80)
    status = 0xD0;
  else if (k < 84)
    status = 0xA0;
  else if (k < 88)
    status = 0xE0;
  else if (k < 94)
    status = static_cast<uint8_t>(0xF0 + r.Below(16));
  else
    status = static_cast<uint8_t>(r.Below(0x80));  // a stray data byte
  // Only channel statuses 0x80..0xEF take the channel; system statuses and stray bytes stay as
  // drawn.
  if (status >= 0x80 && status < 0xF0) status |= ch;
  const auto data = [&] {
    return static_cast<uint8_t>(r.Chance(90) ? r.Below(0x80) : 0x80 + r.Below(0x80));
  };
  out[0] = static_cast<char>(status);
  out[1] = static_cast<char>(data());
  // Draws k from 40 to 49 are note-ons whose velocity is forced to 0.
  out[2] = static_cast<char>(k >= 40 && k < 50 ? 0 : data());
  out[3] = static_cast<char>(r.Chance(90) ? 0 : r.Next());
}

// Pointers as slot offsets for now (see Bind).
TEventList BuildEventList(TRandom& r, std::string& text) {
  // Entry counts: 1..8 in 70 percent, 9..100 in 20, 500..3000 in 10.
  const uint64_t size = r.Below(100);
  const int32_t n = size < 70 ? r.Int(1, 8) : size < 90 ? r.Int(9, 100) : r.Int(500, 3000);
  const size_t head = offsetof(VstEvents, events);
  // At least two pointer slots, even for a single event.
  const size_t pointers = std::max<size_t>(static_cast<size_t>(n), 2) * sizeof(VstEvent*);
  std::vector<uint8_t> buffer(head + pointers + static_cast<size_t>(n) * kSlot, 0);
  int32_t nulls = 0, others = 0;
  std::vector<bool> passing(static_cast<size_t>(n), false);
  for (int32_t i = 0; i < n; ++i) {
    size_t offset = head + pointers + static_cast<size_t>(i) * kSlot;
    uint8_t* slot = buffer.data() + offset;
    // Per entry: null 4 percent, sysex 3, an event of another or bad type 3, MIDI 90.
    const uint64_t kind = r.Below(100);
    if (kind < 4) {
      // Offset 0 marks a null entry; the header lies at 0, so no real slot has that offset.
      offset = 0;
      ++nulls;
    } else if (kind < 7) {
      TSysexEvent s{};
      s.type = kVstSysExType;
      s.byteSize = sizeof s;
      s.deltaFrames = DrawDelta(r);
      s.dumpBytes = 64;
      std::memcpy(slot, &s, sizeof s);
      // The 64 dump bytes are slot[64..127], starting with 0xF0 and ending with 0xF7.
      slot[64] = 0xF0;
      slot[127] = 0xF7;
      ++others;
    } else if (kind < 10) {
      VstEvent e{};
      e.type = r.Pick({0, 2, 3, 4, 5, 7, -1, INT32_MAX});
      e.byteSize = sizeof e;
      e.deltaFrames = DrawDelta(r);
      for (char& c : e.data) c = static_cast<char>(r.Next());
      std::memcpy(slot, &e, sizeof e);
      ++others;
    } else {
      VstMidiEvent m{};
      m.type = kVstMidiType;
      // 95 percent correct byteSize, otherwise 0, -1 or 1000.
      m.byteSize = r.Chance(95) ? static_cast<int32_t>(sizeof m) : r.Pick({0, -1, 1000});
      m.deltaFrames = DrawDelta(r);
      m.flags = r.Chance(90) ? 0 : static_cast<int32_t>(r.Next());
      m.noteLength = r.Chance(90) ? 0 : static_cast<int32_t>(r.Next());
      DrawMessage(r, m.midiData);
      const auto status = static_cast<uint8_t>(m.midiData[0]);
      // Counts as passed on by status alone, however odd its deltaFrames, byteSize or flags.
      passing[static_cast<size_t>(i)] = status >= 0x80 && status < 0xF0;
      std::memcpy(slot, &m, sizeof m);
    }
    // The offset is stored as a size_t in the entry's pointer slot, for Bind to read back.
    std::memcpy(buffer.data() + head + static_cast<size_t>(i) * sizeof offset, &offset,
                sizeof offset);
  }
  // A count that says less than the list holds; never more.
  int32_t count = n;
  // 5 percent of lists claim 0, -1, INT32_MIN or n/2 events.
  if (r.Chance(5)) count = r.Pick({0, -1, INT32_MIN, n / 2});
  std::memcpy(buffer.data() + offsetof(VstEvents, numEvents), &count, sizeof count);
  text += std::to_string(n) + " events (numEvents " + std::to_string(count) + ", " +
          std::to_string(nulls) + " null, " + std::to_string(others) + " not MIDI)";
  // A negative count delivers nothing; n = 7 with numEvents 3 counts only the first 3 entries.
  const int32_t delivered = std::clamp(count, 0, n);
  const auto through = std::count(passing.begin(), passing.begin() + delivered, true);
  return {std::move(buffer), n, static_cast<int32_t>(through)};
}

// Turns the slot offsets into pointers into the list's own bytes, where they now lie.
VstEvents* Bind(TEventList& list) {
  // Must run on the copy that will be handed over, after it sits in in.Kept: the pointers lead
  // into that vector's bytes, and copying a bound list would leave them pointing into the old
  // copy.
  uint8_t* base = list.Bytes.data();
  const size_t head = offsetof(VstEvents, events);
  for (int32_t i = 0; i < list.Entries; ++i) {
    uint8_t* at = base + head + static_cast<size_t>(i) * sizeof(VstEvent*);
    size_t offset = 0;
    std::memcpy(&offset, at, sizeof offset);
    VstEvent* p = offset == 0 ? nullptr : reinterpret_cast<VstEvent*>(base + offset);
    std::memcpy(at, &p, sizeof p);
    // Each sysex record's sysexDump is set to its own slot's byte 64.
    if (p != nullptr && p->type == kVstSysExType) {
      char* dump = reinterpret_cast<char*>(base + offset + 64);
      std::memcpy(base + offset + offsetof(TSysexEvent, sysexDump), &dump, sizeof dump);
    }
  }
  return reinterpret_cast<VstEvents*>(base);
}

TAction THostileRun::GenMidi(bool /*twin*/) {
  // One list 75 percent of the time, otherwise 2 to 4 lists, then a processReplacing block half
  // the time.
  const int lists = rng_.Chance(75) ? 1 : rng_.Int(2, 4);
  std::string text = "effProcessEvents: ";
  std::vector<TEventList> built;
  for (int k = 0; k < lists; ++k) {
    if (k > 0) text += "; ";
    built.push_back(BuildEventList(rng_, text));
  }
  const bool block = rng_.Chance(50);
  // A block of 0 frames 15 percent of the time, so the owed messages carry over to a later block.
  const int32_t frames = rng_.Chance(15) ? 0 : rng_.Int(1, 1024);
  if (block) text += ", then a block of " + std::to_string(frames);
  return {text,
          [=](TInstance& in, TObservation& obs) {
            for (const TEventList& list : built) {
              // built keeps offsets only; each instance binds its own copy, so one action can feed
              // both twins.
              in.Kept.push_back(std::make_unique<TEventList>(list));
              in.Host->Dispatch(effProcessEvents, 0, 0, Bind(*in.Kept.back()));
              if (in.Passing >= 0) in.Passing += list.Passing;
              // effProcessEvents is outside any block, so an event sent during it fails.
              Collect(in, obs, nullptr);
            }
            if (block) RunBlock(in, obs, frames, TBlockCall::Replacing);
          },
          true};
}

// --- host time -----------------------------------------------------------------------------

TAction THostileRun::GenTransport() {
  // Draws 10 to 13 all reset the transport, 4 chances in 14; every value below is drawn whichever
  // case runs.
  const uint64_t k = rng_.Below(14);  // 10 and above: back to a usable transport
  const double sign = rng_.Pick({1.0, -1.0});
  // A jump within (-64, 64) beats.
  const double ppqJump = sign * rng_.Unit() * 64.0;
  const double ppqOdd =
      rng_.Pick({-0.5, -1000.0, 1e9, 1e10, 1e300, std::numeric_limits<double>::max(), kNaN, kInf,
                 -kInf, 0.0, 4.9e-324, -1e-300});
  const double tempo =
      rng_.Chance(50)
          ? 20.0 + rng_.Unit() * 280.0
          : rng_.Pick({kNaN, kInf, -kInf, 0.0, -120.0, 1e-10, 1.0, 999.0, 1e5, 1e6, 1e300});
  const int32_t sigParts[] = {0, -1, 1, 2, 3, 4, 5, 7, 13, 16, 64, 256, 257, INT32_MAX, INT32_MIN};
  const int32_t num = rng_.Pick(sigParts), den = rng_.Pick(sigParts);
  const int32_t flagBits[] = {kVstTransportPlaying, kVstTempoValid,           kVstPpqPosValid,
                              kVstTimeSigValid,     kVstTransportCycleActive, kVstCyclePosValid,
                              kVstBarsValid,        kVstTransportChanged,     kVstNanosValid};
  const int32_t flag = rng_.Pick(flagBits);
  const double loopStart = rng_.Unit() * 32.0;
  const double loopLength = rng_.Pick({0.0, 0.001, 0.25, 1.0, 4.0, 16.0});
  const double rate = rng_.Pick({0.0, -44100.0, kNaN, kInf, 1.0, 8000.0, 44100.0, 192000.0, 1e9});
  const double sampleOdd = rng_.Pick({-1.0, -1e12, kNaN, 1e18, 0.0});
  switch (k) {
    case 0:
      return {"transport start/stop",
              [](TInstance& in, TObservation&) { in.Host->Time.flags ^= kVstTransportPlaying; }};
    case 1:
      return {"position moves by " + Fmt(ppqJump) + " beats",
              [=](TInstance& in, TObservation&) { in.Host->Time.ppqPos += ppqJump; }};
    case 2:
      return {"position " + Fmt(ppqOdd),
              [=](TInstance& in, TObservation&) { in.Host->Time.ppqPos = ppqOdd; }};
    case 3:
      return {"tempo " + Fmt(tempo),
              [=](TInstance& in, TObservation&) { in.Host->Time.tempo = tempo; }};
    case 4:
      return {"time signature " + std::to_string(num) + "/" + std::to_string(den),
              [=](TInstance& in, TObservation&) {
                in.Host->Time.timeSigNumerator = num;
                in.Host->Time.timeSigDenominator = den;
              }};
    case 5:
      return {"time flag " + std::to_string(flag) + " toggled",
              [=](TInstance& in, TObservation&) { in.Host->Time.flags ^= flag; }};
    case 6:
      return {"no time information toggled",
              [](TInstance& in, TObservation&) { in.Host->ProvideTime = !in.Host->ProvideTime; }};
    case 7:
      return {"loop " + Fmt(loopStart) + " + " + Fmt(loopLength) + " toggled",
              [=](TInstance& in, TObservation&) {
                in.Loop = !in.Loop;
                in.LoopStart = loopStart;
                in.LoopEnd = loopStart + loopLength;
                VstTimeInfo& t = in.Host->Time;
                t.cycleStartPos = loopStart;
                t.cycleEndPos = in.LoopEnd;
                // The cycle flags follow the loop: set when it turns on, cleared when it turns
                // off.
                t.flags = in.Loop ? t.flags | (kVstTransportCycleActive | kVstCyclePosValid)
                                  : t.flags & ~(kVstTransportCycleActive | kVstCyclePosValid);
              }};
    case 8:
      return {"host time sample rate " + Fmt(rate),
              [=](TInstance& in, TObservation&) { in.Host->Time.sampleRate = rate; }};
    case 9:
      return {"sample position " + Fmt(sampleOdd), [=](TInstance& in, TObservation&) {
                in.Host->Time.samplePos = sampleOdd;
                // Each use flips AdvanceSamples, so the sample position alternates between frozen
                // and moving.
                in.AdvanceSamples = !in.AdvanceSamples;
              }};
    default:
      return {"position back to 0, playing", [](TInstance& in, TObservation&) {
                in.Host->Time.ppqPos = 0.0;
                in.Host->Time.tempo = 120.0;
                in.Host->Time.flags |= kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
              }};
  }
}

// --- parameters ----------------------------------------------------------------------------

TAction THostileRun::GenParameter(bool twin) {
  // 85 percent a valid index, otherwise -1, 72, 73, 1000 or the int32 extremes.
  const int32_t index = rng_.Chance(85) ? rng_.Int(0, kParams - 1)
                                        : rng_.Pick({-1, 72, 73, 1000, INT32_MIN, INT32_MAX});
  const uint64_t k = rng_.Below(100);
  float value;
  if (k < 40) {
    value = static_cast<float>(rng_.Unit());
  } else if (k < 60) {
    const float steps = static_cast<float>(rng_.Int(0, 127));
    // Steps over a divisor can exceed 1: 127 / 127 gives 1, 64 / 8 gives 8.
    value = steps / static_cast<float>(rng_.Pick({1, 2, 8, 12, 15, 63, 127}));
  } else {
    value = rng_.Pick({kFNaN, kFInf, -kFInf, -0.0f, -1e-7f, -1.0f, 1.0000001f, 2.0f, 1e30f, -1e30f,
                       1e-40f, std::numeric_limits<float>::max(), 0.0f, 1.0f});
  }
  // Only valid indices 6, 15, 24 and so on are replaced, and only for twins.
  if (twin && index >= 0 && index < kParams && index % 9 == kOrderKind) {
    // The twins stay with the orders that draw no random numbers.
    value =
        rng_.Pick({kFNaN, -kFInf, -1.0f, 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.8f});
  }
  const bool setIt = rng_.Chance(80);
  // other and all are drawn even for a plain get.
  const int32_t other = rng_.Int(0, kParams - 1);
  const bool all = rng_.Chance(10);
  return {(setIt ? "setParameter(" : "getParameter(") + std::to_string(index) +
              (setIt ? ", " + Fmt(value) : "") + ")",
          [=](TInstance& in, TObservation& obs) {
            if (setIt) in.Host->SetParameter(index, value);
            Collect(in, obs, nullptr);
            // An out-of-range index must still answer a value in 0..1, since ReadParameter checks
            // every answer.
            ReadParameter(in, obs, index);
            ReadParameter(in, obs, other);
            if (all) ReadAllParameters(in, obs);
          }};
}

// --- the dispatcher ------------------------------------------------------------------------

TAction THostileRun::GenDispatch(bool twin) {
  // 80 percent an opcode 0..80 but never effClose, otherwise 81..200 or an odd value.
  int32_t opcode;
  if (rng_.Chance(80)) {
    do opcode = rng_.Int(0, 80);
    while (opcode == effClose);
  } else {
    opcode =
        rng_.Chance(70) ? rng_.Int(81, 200) : rng_.Pick({-1, -80, INT32_MAX, INT32_MIN, 256, 1000});
  }
  int32_t index =
      rng_.Chance(70) ? rng_.Int(-1, 73) : rng_.Pick({INT32_MAX, INT32_MIN, 1000, 0, 1});
  // For twins, effString2Parameter never aims at an order parameter, so index 6, 15 and so on
  // become 0.
  if (twin && opcode == effString2Parameter && index % 9 == kOrderKind) index = 0;
  intptr_t value =
      rng_.Chance(70)
          ? rng_.Int(-1, 2)
          : rng_.Pick({intptr_t{512}, intptr_t{INT32_MAX}, std::numeric_limits<intptr_t>::max(),
                       std::numeric_limits<intptr_t>::min()});
  const float opt = rng_.Pick({0.0f, 1.0f, -1.0f, 44100.0f, kFNaN, kFInf});
  const bool nullPtr = rng_.Chance(30);
  // A text for the calls that read one; the buffer is always large and ends in a NUL.
  static const char* const kTexts[] = {"sendVstEvents",
                                       "receiveVstMidiEvent",
                                       "receiveVstTimeInfo",
                                       "bypass",
                                       "",
                                       "0.5",
                                       "1e40",
                                       "nan",
                                       "-3",
                                       "Whee",
                                       "plugAsChannelInsert",
                                       "\xFF\xFE\xC3"};
  std::string text = rng_.Pick(kTexts);
  // 5 percent of texts are 1023 'y' characters, filling the buffer up to its NUL.
  if (rng_.Chance(5)) text.assign(kTextBuffer - 1, 'y');
  // The byte count used for effSetChunk, 0..1024, never past the buffer.
  const size_t setSize = static_cast<size_t>(rng_.Int(0, static_cast<int32_t>(kTextBuffer)));
  const uint64_t fill = rng_.Next();
  std::string shown = "dispatcher(" + std::to_string(opcode) + ", " + std::to_string(index) + ", " +
                      std::to_string(value) + ", " + (nullPtr ? "null" : "buffer") + ", " +
                      Fmt(opt) + ")";
  return {shown, [=](TInstance& in, TObservation& obs) {
            intptr_t v = value;
            std::vector<char> buffer(kTextBuffer, '\0');
            // Copies at most 1023 bytes, so the buffer's last byte stays NUL.
            std::memcpy(buffer.data(), text.data(), std::min(text.size(), kTextBuffer - 1));
            void* ptr = nullPtr ? nullptr : buffer.data();
            void* out = nullptr;
            ERect* rect = nullptr;
            switch (opcode) {
              case effGetChunk:
                // With a buffer requested, ptr points at out, where the plugin leaves the chunk's
                // address.
                if (!nullPtr) ptr = &out;
                break;
              case effSetChunk: {
                // Never more bytes than the buffer holds; never an envelope (see Corrupt).
                TRandom r(fill);
                // The same fill seed gives both twins the same random bytes.
                for (char& c : buffer) c = static_cast<char>(r.Next());
                buffer[0] = buffer[4] = 'x';
                v = static_cast<intptr_t>(setSize);
                break;
              }
              case effProcessEvents:
                std::memset(buffer.data(), 0, buffer.size());  // an empty list
                break;
              case effEditGetRect:
                if (!nullPtr) ptr = &rect;
                break;
              case effEditOpen:
                ptr = nullptr;  // no parent window: no window is ever opened
                break;
              case 42:  // effSetSpeakerArrangement and effGetSpeakerArrangement pass
              case 69:  // pointers in value too
                // A pointer into the buffer's middle, leaving 512 bytes behind it.
                v = nullPtr ? 0 : reinterpret_cast<intptr_t>(buffer.data() + 512);
                break;
              default:
                break;
            }
            const intptr_t result = in.Host->Dispatch(opcode, index, v, ptr, opt);
            // All result bytes are read from the returned pointer and stored for twin comparison.
            if (opcode == effGetChunk && result > 0 && out != nullptr) {
              const auto* bytes = static_cast<const uint8_t*>(out);
              obs.Chunks.emplace_back(bytes, bytes + result);  // read all of it, as hosts do
            }
            if (opcode == effEditGetRect && rect != nullptr) {
              // Reads the whole rectangle the plugin returned, as a host would.
              const ERect copy = *rect;
              (void)copy;
            }
            Collect(in, obs, nullptr);
          }};
}

TAction THostileRun::GenEditor() {
  // One to eight editor calls, with effEditIdle weighted twice; no call gets a parent window.
  std::vector<int32_t> calls;
  const int n = rng_.Int(1, 8);
  for (int k = 0; k < n; ++k)
    calls.push_back(
        rng_.Pick({effEditGetRect, effEditOpen, effEditIdle, effEditIdle, effEditClose, effIdle}));
  std::string text = "editor calls";
  for (int32_t c : calls) text.append(" ").append(std::to_string(c));
  return {text, [=](TInstance& in, TObservation& obs) {
            for (int32_t c : calls) {
              ERect* rect = nullptr;
              in.Host->Dispatch(c, 0, 0, c == effEditGetRect ? static_cast<void*>(&rect) : nullptr);
              if (rect != nullptr) {
                const ERect copy = *rect;
                (void)copy;
              }
              Collect(in, obs, nullptr);
            }
          }};
}

TAction THostileRun::GenLifecycle() {
  // One to six lifecycle calls in any order, including repeated opens, suspends and resumes,
  // bypass on or off, and precisions -1 to 2.
  std::vector<std::pair<int32_t, intptr_t>> calls;
  const int n = rng_.Int(1, 6);
  for (int k = 0; k < n; ++k) {
    switch (rng_.Below(7)) {
      case 0:
        calls.push_back({effOpen, 0});
        break;
      case 1:
        calls.push_back({effMainsChanged, 0});
        break;
      case 2:
        calls.push_back({effMainsChanged, 1});
        break;
      case 3:
        calls.push_back({effStartProcess, 0});
        break;
      case 4:
        calls.push_back({effStopProcess, 0});
        break;
      case 5:
        calls.push_back({effSetBypass, rng_.Int(0, 1)});
        break;
      default:
        calls.push_back({effSetProcessPrecision, rng_.Int(-1, 2)});
        break;
    }
  }
  std::string text = "lifecycle";
  for (const auto& c : calls)
    text.append(" ")
        .append(std::to_string(c.first))
        .append("(")
        .append(std::to_string(c.second))
        .append(")");
  return {text, [=](TInstance& in, TObservation& obs) {
            for (const auto& c : calls) {
              in.Host->Dispatch(c.first, 0, c.second);
              Collect(in, obs, nullptr);
            }
          }};
}

TAction THostileRun::GenRateAndSize() {
  // Rates include zero, negative, NaN, infinite and tiny values.
  const float rate = rng_.Pick({0.0f, -1.0f, -44100.0f, kFNaN, kFInf, 1.0f, 8000.0f, 22050.0f,
                                44100.0f, 48000.0f, 96000.0f, 192000.0f, 1e9f, 1e-30f});
  const int32_t size = rng_.Chance(60) ? rng_.Int(64, 8192)
                                       : rng_.Pick({0, 1, 32, 100000, -1, INT32_MAX, INT32_MIN});
  // which 0 sets the rate only, 1 the block size only, 2 both.
  const uint64_t which = rng_.Below(3);
  const bool suspend = rng_.Chance(50);
  std::string text = suspend ? "suspended, " : "";
  if (which != 1) text += "sample rate " + Fmt(rate) + " ";
  if (which != 0) text += "block size " + std::to_string(size);
  return {text, [=](TInstance& in, TObservation& obs) {
            // Suspended ones are wrapped in effMainsChanged 0 and 1.
            if (suspend) in.Host->Dispatch(effMainsChanged, 0, 0);
            if (which != 1) in.Host->Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
            if (which != 0) {
              in.Host->Dispatch(effSetBlockSize, 0, size);
              // Only sizes 1..8192 become the announced size.
              if (size >= 1 && size <= 8192) in.Announced = size;
            }
            if (suspend) in.Host->Dispatch(effMainsChanged, 0, 1);
            Collect(in, obs, nullptr);
          }};
}

// --- chunks ----------------------------------------------------------------------------------

TAction THostileRun::GenChunk(bool twin) {
  // Twins load only what came from themselves: another's state may hold a random order.
  const bool fromLibrary = !twin && !library_.empty() && rng_.Chance(40);
  // A hostile instance loads a kept chunk 40 percent of the time when one exists; otherwise the
  // instance's own chunk in a drawn form.
  TStored source{};
  if (fromLibrary) source = library_[static_cast<size_t>(rng_.Below(library_.size()))];
  const int32_t ownForm = rng_.Int(0, 1);
  // A kept chunk keeps its stored form; the own chunk's form comes from ownForm, 0 meaning bank.
  const bool srcBank = fromLibrary ? source.Bank : ownForm == 0;
  const bool crossForm = !twin && rng_.Chance(10);
  // 0 loads as a bank, 1 as a program; crossForm swaps it, so a program chunk with crossForm is
  // loaded as a bank.
  const int32_t setForm = (srcBank ? 0 : 1) ^ (crossForm ? 1 : 0);
  // Seeds the corruption, so twins receive the same changes.
  const uint64_t corruption = rng_.Next();
  const bool remember = !twin && rng_.Chance(30);
  const std::string text = std::string("setChunk(") + (setForm == 0 ? "bank" : "program") +
                           ") of " + (fromLibrary ? "a kept" : "its own") + " " +
                           (srcBank ? "bank" : "program") + " chunk";
  return {text, [=, this](TInstance& in, TObservation& obs) {
            std::vector<uint8_t> bytes = fromLibrary ? source.Bytes : in.Host->GetChunk(ownForm);
            Collect(in, obs, nullptr);
            TRandom r(corruption);
            // Corrupt's returned text goes to the step's detail.
            obs.Detail = ", " + Corrupt(bytes, srcBank, in.Twin, r);
            in.Host->SetChunk(setForm, bytes);
            Collect(in, obs, nullptr);
            // After a load every parameter must still read as finite and in 0..1.
            ReadAllParameters(in, obs);
            if (remember) Remember(in.Host->GetChunk(setForm), setForm == 0);
          }};
}

TAction THostileRun::GenRoundTrip() {
  // Gets a chunk, loads it back, gets it again, and requires both to match once passed through
  // Normalized; an empty first chunk fails.
  const int32_t form = rng_.Int(0, 1);
  return {std::string("chunk round trip (") + (form == 0 ? "bank" : "program") + ")",
          [=](TInstance& in, TObservation& obs) {
            const std::vector<uint8_t> first = in.Host->GetChunk(form);
            if (first.empty()) Fail(kRoundTrip, in.Name + " gave no chunk");
            in.Host->SetChunk(form, first);
            Collect(in, obs, nullptr);
            const std::vector<uint8_t> second = in.Host->GetChunk(form);
            const auto a = Normalized(first, form == 0), b = Normalized(second, form == 0);
            if (a != b) {
              size_t i = 0;
              while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
              Fail(kRoundTrip,
                   in.Name + "'s chunk changed by loading it: " + std::to_string(first.size()) +
                       " bytes, then " + std::to_string(second.size()) +
                       ", first difference at normalised byte " + std::to_string(i));
            }
            // The second chunk joins the observation, so twins also compare it.
            obs.Chunks.push_back(second);
          }};
}

}  // namespace

int RunHostile(const TOptions& options, testhost::EntryProc entry) {
  // The run holds every instance; its result is 0 for no fault, 1 for the first failure.
  THostileRun run(options, entry);
  return run.Run();
}

}  // namespace glimmerax::hostile
