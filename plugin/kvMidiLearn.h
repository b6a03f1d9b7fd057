// kvMidiLearn: the MIDI CC map and the modes that change it (learn, set CC) or use it to
// teach a host (teach). The map belongs to the GUI and state side; the processing thread
// reads a published lookup and hands completed learns back through a queue.
//
// Thread tags: [processing] the host's audio thread, [GUI] the editor thread, [any] any
// thread, including a host thread of its own that saves or loads state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "kvCoalescedRun.h"
#include "kvMidiCC.h"
#include "kvParameterStore.h"
#include "kvSnapshot.h"

namespace glimmerax {

class TMidiLearn {
 public:
  // onLearnsFiled runs after learns from the processing thread reached the map, on the
  // thread that filed them.
  TMidiLearn(const TParameterStore& parameters, std::function<void()> onLearnsFiled);
  TMidiLearn(const TMidiLearn&) = delete;
  TMidiLearn& operator=(const TMidiLearn&) = delete;

  // --- modes [any] ---------------------------------------------------------------------
  uint8_t Mode() const noexcept { return mode_.load(std::memory_order_acquire); }
  // 0 off, 1 learn, 2 set CC. Leaving learn mode forgets the chosen control.
  void SetMode(uint8_t mode) noexcept {
    if (mode != 1) targetIndex_.store(-1, std::memory_order_release);
    mode_.store(mode, std::memory_order_release);
  }
  int32_t TeachCC() const noexcept { return teachCC_.load(std::memory_order_acquire); }
  double TeachValue() const noexcept { return teachValue_.load(std::memory_order_relaxed); }
  // Teach mode on (0..127) or off (-1); the ramp restarts at 0.
  void SetTeachCC(int32_t cc) noexcept;

  // --- processing thread -----------------------------------------------------------------
  // The teach ramp's next value.
  int32_t NextTeachValue() noexcept;
  // A learn waiting for a controller takes this one: it drives the chosen parameter from
  // now on, and learn mode ends. False when no learn waits for a controller.
  bool TakeController(int32_t cc) noexcept;
  // The parameters bound to this controller, in map order; returns how many were written.
  int32_t BoundParameters(int32_t cc, std::span<int32_t> out) noexcept;

  // --- GUI thread ------------------------------------------------------------------------
  // The parameter whose control was clicked in learn mode, while learning.
  std::string Target() const;
  void ChooseTarget(const std::string& parameterName);
  // The learn filed last, once: false when none is waiting.
  bool TakeLastLearn(int32_t& parameter, int32_t& cc) noexcept;

  // --- the map [any] -----------------------------------------------------------------------
  TMidiCCList Map() const { return map_.Get(); }
  // Changes the map whole and republishes the lookup. Learns still in flight are filed
  // first, so that a change never loses or revives one.
  void ChangeMap(const std::function<void(TMidiCCList&)>& change);
  // Files learns completed on the processing thread and republishes the lookup when the
  // map changed. When another thread is doing it at the same moment, that thread does it.
  void Sync();
  // Frees map versions and lookups no reader holds any more.
  void Collect();

 private:
  void SyncOnce();

  const TParameterStore& parameters_;
  std::function<void()> onLearnsFiled_;
  std::atomic<uint8_t> mode_{0};
  std::atomic<int32_t> targetIndex_{-1};
  std::string target_;  // [GUI]
  std::atomic<int32_t> teachCC_{-1};
  std::atomic<double> teachValue_{0.0};
  // The last learn filed, as parameter << 8 | controller; -1 when none is waiting.
  std::atomic<int64_t> lastLearn_{-1};
  TSnapshot<TMidiCCList> map_;
  TCCLookupPublisher lookup_;
  TLearnQueue queue_;
  int32_t learnOrder_ = 1 << 20;  // [processing] map positions for learned bindings
  // Filing learns and publishing the lookup run on one thread at a time.
  TCoalescedRun sync_;
  std::atomic<uint32_t> generation_{1};
  uint32_t publishedGeneration_ = 0;  // inside sync_ only
};

}  // namespace glimmerax
