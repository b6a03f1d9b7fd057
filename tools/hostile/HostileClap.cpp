// The hostile host for Glimmerax.clap: twin instances that get the same calls and must
// answer alike, and others that get what broken hosts send (blocks of any size, events at
// frames outside their block, values that are not numbers, parameters that do not exist,
// other namespaces, corrupted and cut states, streams that move one byte at a time), with
// what a CLAP host may rely on checked after every step.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tools/hostile/HostileRandom.h"
#include "tools/hostile/HostileRun.h"
#include "tools/testhost/ClapHost.h"

namespace glimmerax::hostile {
namespace {

using test::TClapHost;
using test::TClapMidiOut;
using test::TClapParamOut;
using test::TClapTransport;

constexpr const char* kPluginId = "com.brastone.glimmerax";
// Parameter ids run from 0 to 71. Ids from 72 up name no parameter, and CheckAllValues reads each
// of the 72.
constexpr uint32_t kParams = 72;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Invariant labels, printed in the failure line to name the rule that broke.
constexpr const char* kStatus = "1 (process answers, never an error)";
constexpr const char* kEventsInBlock = "2 (output events lie inside their block, in time order)";
constexpr const char* kValues = "3 (parameter values finite and in range)";
constexpr const char* kSilence = "4 (outputs silent)";
constexpr const char* kRoundTrip = "5 (a saved state loads and saves as the same bytes)";
constexpr const char* kFailedLoad = "6 (a failed load changes nothing)";
constexpr const char* kTwins = "7 (twin instances answer alike)";

// Thrown by Fail and caught only in Run, which ends the session at the first broken rule.
struct TFailure {
  std::string Invariant;
  std::string What;
};

// Never returns, so a check can stop a step from anywhere in the calls.
[[noreturn]] void Fail(const char* invariant, const std::string& what) {
  throw TFailure{invariant, what};
}

// What one step showed of an instance.
struct TSeen {
  // The MIDI events from every block of the step, in order.
  std::vector<TClapMidiOut> Midi;
  // get_value readings are stored with type 0 next to the output events.
  std::vector<std::array<double, 3>> Params;  // type, id, value
  std::vector<uint8_t> State;
};

// One plugin instance with its name, its host, the block limit it was activated with, and its own
// song position.
struct TInstance {
  std::string Name;
  std::unique_ptr<TClapHost> Host;
  // Changed by restarts; a block longer than this is skipped for this instance.
  uint32_t MaxFrames = TClapHost::kMaxFrames;
  // Song position in quarter notes, advanced after each played block.
  double Ppq = 0.0;
};

class TClapRun {
 public:
  // Every random choice comes from rng_, seeded from the options, so the same seed and step count
  // replay the same calls.
  TClapRun(const TOptions& options) : options_(options), rng_(options.Seed) {}

  int Run() {
    try {
      // The twins share one rate so their answers can be compared; the first hostile instance runs
      // at another.
      for (const char* name : {"A", "B"}) twins_.push_back(NewInstance(name, 48000.0));
      hostile_.push_back(NewInstance("C", 44100.0));
      for (step_ = 1; step_ <= options_.Steps; ++step_) Step();
    } catch (const TFailure& f) {
      std::cout << "FAIL at step " << step_ << ", invariant " << f.Invariant << ": " << f.What
                << "; replay: " << options_.Program << " --seed " << options_.Seed << " --steps "
                << std::max<int64_t>(step_, 1) << " " << options_.Plugin << std::endl;
      return 1;
    }
    std::cout << "seed " << options_.Seed << ": " << options_.Steps << " steps, no fault ("
              << blocks_ << " blocks, " << eventsOut_ << " events out, " << loads_
              << " state loads)" << std::endl;
    return 0;
  }

 private:
  // Loads and activates the plugin; a failure of either ends the run under invariant 1.
  TInstance NewInstance(const std::string& name, double rate) {
    TInstance in;
    in.Name = name;
    in.Host = std::make_unique<TClapHost>();
    if (!in.Host->Load(options_.Plugin, kPluginId))
      Fail(kStatus, "no instance: " + in.Host->Error());
    if (!in.Host->Start(rate, in.MaxFrames)) Fail(kStatus, "no activation: " + in.Host->Error());
    return in;
  }

  // Prints only in verbose mode.
  void Say(const std::string& text) {
    if (options_.Verbose) std::cout << "step " << step_ << ": " << text << "\n";
  }

  // One step's calls, drawn once and made on each instance it goes to.
  struct TAction {
    std::string Text;
    std::function<void(TInstance&, TSeen&)> Apply;
  };

  void Step() {
    // Kinds 0 and 1 of 0 to 99 change the hostile pool instead of calling the plugin.
    const uint64_t kind = rng_.Below(100);
    if (kind < 2) {
      // The pool holds at most two instances. Below two one is added; at two the oldest is
      // destroyed, so the pool can shrink to empty.
      if (hostile_.size() < 2) {
        // names_ starts at 1, so the first added instance is "D". After 24 names the letters cycle
        // back to "C".
        hostile_.push_back(NewInstance(std::string(1, static_cast<char>('C' + names_++ % 24)),
                                       rng_.Pick({44100.0, 48000.0, 96000.0})));
        Say("new instance " + hostile_.back().Name);
      } else {
        Say("destroy " + hostile_.front().Name);
        hostile_.erase(hostile_.begin());
      }
      return;
    }
    // With no hostile instance left, every action goes to the twins.
    const bool twin = hostile_.empty() || rng_.Chance(50);
    // Drawn once before it is applied. The applied calls draw nothing from rng_, so both twins get
    // the very same calls.
    const TAction action = Generate(twin);
    if (!twin) {
      TInstance& in = hostile_[static_cast<size_t>(rng_.Below(hostile_.size()))];
      TSeen seen;
      action.Apply(in, seen);
      Say(in.Name + ": " + action.Text);
      return;
    }
    TSeen seen[2];
    for (int k = 0; k < 2; ++k) action.Apply(twins_[static_cast<size_t>(k)], seen[k]);
    Say("A+B: " + action.Text);
    // Compares the MIDI output, the parameter events and readings, and any saved state.
    if (seen[0].Midi != seen[1].Midi || seen[0].Params != seen[1].Params ||
        seen[0].State != seen[1].State)
      Fail(kTwins, "the twins answered differently after: " + action.Text);
  }

  TAction Generate(bool twin) {
    // r of 0 to 54 gives a block, 55 to 64 a flush, 65 to 74 a round trip, 75 to 87 a load, and 88
    // to 99 a restart.
    const uint64_t r = rng_.Below(100);
    if (r < 55) return GenBlock(twin);
    if (r < 65) return GenFlush();
    if (r < 75) return GenRoundTrip();
    if (r < 88) return GenLoad(twin);
    return GenRestart();
  }

  // A block with its transport and input events, drawn from what hosts send.
  TAction GenBlock(bool twin) {
    // Chained draws: 0 frames, else 1, else a common size, else anything from 2 to 8192.
    const uint32_t frames = rng_.Chance(10)   ? 0
                            : rng_.Chance(10) ? 1
                            : rng_.Chance(20) ? rng_.Pick({64u, 256u, 1024u, 4096u, 8192u})
                                              : static_cast<uint32_t>(rng_.Int(2, 8192));
    TClapTransport t;
    t.Present = !rng_.Chance(10);
    t.Playing = !rng_.Chance(15);
    const bool jump = rng_.Chance(10);
    // A jump target may lie before the start, very far ahead, or be NaN.
    const double jumpTo = rng_.Chance(10) ? rng_.Pick({-4.0, 1e12, kNaN}) : rng_.Unit() * 64.0;
    // Bad tempos include zero, negative, NaN, infinite and huge values.
    t.Tempo = rng_.Chance(5) ? rng_.Pick({0.0, -1.0, kNaN, kInf, 1e7}) : 40.0 + rng_.Unit() * 200;
    t.Numerator = static_cast<uint16_t>(rng_.Chance(5) ? rng_.Int(0, 300) : rng_.Int(1, 13));
    t.Denominator =
        static_cast<uint16_t>(rng_.Chance(5) ? rng_.Int(0, 300) : rng_.Pick({2, 4, 8, 16}));
    struct TIn {
      bool Param;
      uint32_t Time;
      uint32_t Id;
      double Value;
      uint16_t Space;
      std::array<uint8_t, 3> Midi;
    };
    std::vector<TIn> events;
    // Twins get at most 8 events; hostile instances get up to 40.
    const int32_t count = rng_.Chance(40) ? 0 : rng_.Int(1, twin ? 8 : 40);
    for (int32_t i = 0; i < count; ++i) {
      TIn e{};
      // Hosts should keep events inside the block and in order; broken ones do not.
      e.Time = rng_.Chance(90) ? static_cast<uint32_t>(rng_.Below(std::max<uint32_t>(frames, 1)))
                               : static_cast<uint32_t>(rng_.Int(0, 20000));
      e.Param = rng_.Chance(35);
      // A nonzero namespace stands for an event from another namespace.
      e.Space = rng_.Chance(10) ? static_cast<uint16_t>(rng_.Int(1, 9)) : 0;
      if (e.Param) {
        // Ids from 72 up name no parameter.
        e.Id = rng_.Chance(10) ? static_cast<uint32_t>(rng_.Int(72, 100000))
                               : static_cast<uint32_t>(rng_.Below(kParams));
        // Unit() scaled to the range -5 to 135.
        e.Value =
            rng_.Chance(10) ? rng_.Pick({kNaN, kInf, -kInf, -1e9, 1e9}) : rng_.Unit() * 140.0 - 5.0;
      } else {
        const uint8_t kinds[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
        // A status kind with a random channel. Data bytes are sometimes 128 or more.
        e.Midi = {static_cast<uint8_t>(rng_.Pick(kinds) | rng_.Below(16)),
                  static_cast<uint8_t>(rng_.Chance(90) ? rng_.Below(128) : rng_.Below(256)),
                  static_cast<uint8_t>(rng_.Chance(90) ? rng_.Below(128) : rng_.Below(256))};
        // A controller the learned map may hold, now and then.
        if ((e.Midi[0] & 0xF0) == 0xB0 && rng_.Chance(30)) e.Midi[1] = 20;
      }
      events.push_back(e);
    }
    // Sometimes the sort is skipped and events stay out of time order. stable_sort keeps events at
    // the same time in the order they were drawn.
    if (rng_.Chance(80))
      std::stable_sort(events.begin(), events.end(),
                       [](const TIn& a, const TIn& b) { return a.Time < b.Time; });
    const std::string text = "block of " + std::to_string(frames) + " frames, " +
                             std::to_string(events.size()) + " events" +
                             (t.Present ? "" : ", no transport");
    // Everything is captured by value, so each twin replays the same frames, transport and events.
    return {text, [=, this](TInstance& in, TSeen& seen) {
              TClapHost& h = *in.Host;
              if (!h.Active()) return;
              // Keeps the limit the instance was activated with.
              if (frames > in.MaxFrames) return;  // a host never exceeds its own maximum
              for (const TIn& e : events) {
                if (e.Param)
                  h.AddParam(e.Time, e.Id, e.Value, e.Space);
                else
                  h.AddMidi(e.Time, e.Midi[0], e.Midi[1], e.Midi[2]);
              }
              TClapTransport block = t;
              // A jump sets this instance's own position; otherwise the block starts where its
              // last one ended.
              if (jump) in.Ppq = jumpTo;
              block.PpqPos = in.Ppq;
              const auto out = h.Process(frames, block);
              ++blocks_;
              if (h.LastStatus == CLAP_PROCESS_ERROR) Fail(kStatus, "process answered an error");
              CheckBlock(h, frames, out, seen);
              // The advance uses 48000 Hz for every instance: 48000 frames at 120 per minute add
              // 48000 / 48000 × 120 / 60 = 2 quarter notes. A non-finite position stays until a
              // later jump.
              if (std::isfinite(in.Ppq) && std::isfinite(t.Tempo) && t.Tempo > 0 && t.Playing)
                in.Ppq += frames / 48000.0 * t.Tempo / 60.0;
            }};
  }

  void CheckBlock(TClapHost& h, uint32_t frames, std::span<const TClapMidiOut> out, TSeen& seen) {
    uint32_t last = 0;
    for (const TClapMidiOut& m : out) {
      // Each event must lie before the block's end, come no earlier than the previous one, and
      // start with a status byte of 0x80 or more.
      if ((frames > 0 && m.Time >= frames) || m.Time < last || m.Data[0] < 0x80)
        Fail(kEventsInBlock, "event at " + std::to_string(m.Time) + " in a block of " +
                                 std::to_string(frames) + " after one at " + std::to_string(last));
      last = m.Time;
    }
    // A zero-frame block has no end to test against, so any output from it fails.
    if (frames == 0 && !out.empty()) Fail(kEventsInBlock, "events from a block of no frames");
    eventsOut_ += out.size();
    seen.Midi.insert(seen.Midi.end(), out.begin(), out.end());
    for (const TClapParamOut& p : h.ParamOut()) {
      CheckOut(h, p, "an output event");
      seen.Params.push_back({static_cast<double>(p.Type), static_cast<double>(p.Id), p.Value});
    }
    // Both output channels must be exactly zero on every frame.
    for (uint32_t f = 0; f < frames; ++f)
      if (h.Channel(0)[f] != 0.0f || h.Channel(1)[f] != 0.0f)
        Fail(kSilence, "sample " + std::to_string(f) + " is not silent");
  }

  void CheckValue(TClapHost& h, clap_id id, double value, const char* where) {
    const auto info = h.ParamInfo(id);
    // A value fails if the id has no info, if the value is not finite, or if it lies outside that
    // parameter's own min and max.
    if (!info || !std::isfinite(value) || value < info->min_value || value > info->max_value)
      Fail(kValues, std::string(where) + " gave parameter " + std::to_string(id) + " = " +
                        std::to_string(value));
  }

  void CheckOut(TClapHost& h, const TClapParamOut& p, const char* where) {
    // Value events are range-checked; other kinds, such as gestures, only need an existing id.
    if (p.Type == CLAP_EVENT_PARAM_VALUE)
      CheckValue(h, p.Id, p.Value, where);
    else if (p.Id >= kParams)
      Fail(kValues, std::string(where) + " gave a gesture of parameter " + std::to_string(p.Id));
  }

  void CheckAllValues(TClapHost& h, TSeen& seen) {
    // Records every reading so that twins also compare their current values.
    for (clap_id id = 0; id < kParams; ++id) {
      const double v = h.ParamValue(id);
      CheckValue(h, id, v, "get_value");
      seen.Params.push_back({0.0, static_cast<double>(id), v});
    }
  }

  // The host's flush, with parameter events of its own, while active or not.
  TAction GenFlush() {
    // Ids reach kParams + 2, so three of them name no parameter.
    const uint32_t id = static_cast<uint32_t>(rng_.Below(kParams + 3));
    const double value = rng_.Chance(10) ? kNaN : rng_.Unit() * 130.0;
    return {"flush with parameter " + std::to_string(id), [=, this](TInstance& in, TSeen& seen) {
              // Adds the host's own event at time 0, then flushes, whether or not the instance is
              // active.
              in.Host->AddParam(0, id, value);
              for (const TClapParamOut& p : in.Host->Flush()) CheckOut(*in.Host, p, "flush");
              CheckAllValues(*in.Host, seen);
            }};
  }

  // Saved through a stream of one piece size, loaded into a new instance through another:
  // the new instance saves the same bytes.
  TAction GenRoundTrip() {
    // Piece sizes range from one byte at a time to the whole state at once.
    const size_t savePiece =
        rng_.Pick({size_t{1}, size_t{7}, size_t{100}, size_t{4096}, TClapHost::kWhole});
    const size_t loadPiece = rng_.Pick({size_t{1}, size_t{7}, size_t{100}, TClapHost::kWhole});
    return {"state round trip", [=, this](TInstance& in, TSeen& seen) {
              const std::vector<uint8_t> saved = in.Host->SaveState(savePiece);
              if (!in.Host->LastSaveOk) Fail(kRoundTrip, "the save failed");
              // A fresh instance, loaded but never activated, must accept the state and save
              // identical bytes.
              TClapHost other;
              if (!other.Load(options_.Plugin, kPluginId)) Fail(kStatus, other.Error());
              if (!other.LoadState(saved, loadPiece)) Fail(kRoundTrip, "its own state failed");
              if (other.SaveState() != saved) Fail(kRoundTrip, "saved other bytes");
              ++loads_;
              // Keeps the eight most recent states, shared by all instances, so a twin's state may
              // later load into a hostile one.
              if (library_.size() >= 8) library_.erase(library_.begin());
              library_.push_back(saved);
              seen.State = saved;
            }};
  }

  // A state from the library, whole, cut, corrupted or through a failing stream.
  TAction GenLoad(bool twin) {
    // Empty while nothing has been saved yet, in which case zero bytes are loaded.
    std::vector<uint8_t> bytes =
        library_.empty() ? std::vector<uint8_t>{} : library_[rng_.Below(library_.size())];
    std::string text = "load a saved state";
    size_t failAfter = TClapHost::kWhole;
    // Only hostile instances get altered states; twins always load a saved state unchanged.
    if (!bytes.empty() && !twin && rng_.Chance(60)) {
      switch (rng_.Below(4)) {
        case 0:
          bytes.resize(static_cast<size_t>(rng_.Below(bytes.size())));
          text = "load a cut state";
          break;
        case 1:
          for (int k = rng_.Int(1, 8); k > 0; --k)
            bytes[static_cast<size_t>(rng_.Below(bytes.size()))] =
                static_cast<uint8_t>(rng_.Below(256));
          text = "load a corrupted state";
          break;
        case 2:
          // The stream fails after this many bytes.
          failAfter = static_cast<size_t>(rng_.Below(bytes.size()));
          text = "load through a failing stream";
          break;
        default:
          // 0 to 64 random bytes with no envelope.
          bytes.assign(static_cast<size_t>(rng_.Int(0, 64)), 0);
          for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng_.Below(256));
          text = "load noise";
          break;
      }
    }
    const size_t piece = rng_.Pick({size_t{1}, size_t{7}, TClapHost::kWhole});
    return {text, [=, this](TInstance& in, TSeen& seen) {
              // The state before the load, kept to compare against after a failed one.
              const std::vector<uint8_t> before = in.Host->SaveState();
              const bool loaded = in.Host->LoadState(bytes, piece, failAfter);
              ++loads_;
              // Only a load that failed through the failing stream must leave the state untouched;
              // other failures are not compared here.
              if (!loaded && failAfter != TClapHost::kWhole && in.Host->SaveState() != before)
                Fail(kFailedLoad, "a load through a failing stream changed the state");
              CheckAllValues(*in.Host, seen);
              seen.State = in.Host->SaveState();
            }};
  }

  // Deactivated and activated again, maybe with another rate and maximum block.
  TAction GenRestart() {
    const double rate = rng_.Pick({22050.0, 44100.0, 48000.0, 96000.0, 192000.0});
    const uint32_t max = rng_.Pick({1u, 64u, 512u, 8192u});
    // Some restarts leave the instance stopped; blocks then skip it until a later restart
    // activates it.
    const bool reactivate = !rng_.Chance(10);
    return {
        "restart at " + std::to_string(static_cast<int>(rate)) + " Hz, max " + std::to_string(max),
        [=](TInstance& in, TSeen&) {
          in.Host->Stop();
          if (!reactivate) return;
          // Changes only when the instance is activated again.
          in.MaxFrames = max;
          if (!in.Host->Start(rate, max)) Fail(kStatus, "activate failed");
        }};
  }

  TOptions options_;
  TRandom rng_;
  int64_t step_ = 0;
  // Counter for the names of added hostile instances.
  int32_t names_ = 1;
  std::vector<TInstance> twins_;
  std::vector<TInstance> hostile_;
  std::vector<std::vector<uint8_t>> library_;
  // Totals reported when the session passes.
  uint64_t blocks_ = 0, eventsOut_ = 0, loads_ = 0;
};

}  // namespace

// Runs one seeded session and returns 0 if no invariant broke, or 1 at the first that did.
int RunHostileClap(const TOptions& options) {
  return TClapRun(options).Run();
}

}  // namespace glimmerax::hostile
