// kvMidiCC: the MIDI CC map, one controller number per bound parameter name, in the order
// the bindings were made (the order the state stores them in). [GUI and state side]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerax {

struct TMidiCCItem {
  int32_t CC = 0;
  std::string ParameterName;
};

class TMidiCCList {
 public:
  // Updates the item bound to this name, or appends one.
  TMidiCCItem& SetCC(std::string_view name, int32_t cc);
  // Position of the item bound to this name (exact, case-sensitive), or -1.
  int32_t IndexOfName(std::string_view name) const noexcept;
  TMidiCCItem& Items(int32_t index);
  const TMidiCCItem& Items(int32_t index) const;
  void Delete(int32_t index);
  void Clear() noexcept { items_.clear(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }

 private:
  std::vector<TMidiCCItem> items_;
};

}  // namespace glimmerax

#include <array>
#include <atomic>
#include <memory>

namespace glimmerax {

// The processing thread's view of the map: the controller each parameter follows and the
// map position that orders them. Built whole on the GUI side and published at once; the
// only write afterwards is a learn completed on the processing thread, one entry, atomic.
struct TCCLookup {
  static constexpr int32_t kCapacity = 128;  // parameters
  std::array<std::atomic<int16_t>, kCapacity> CC;
  std::array<std::atomic<int32_t>, kCapacity> Order;
  TCCLookup() {
    for (auto& c : CC) c.store(-1, std::memory_order_relaxed);
    for (auto& o : Order) o.store(0, std::memory_order_relaxed);
  }
};

// Publishes lookups to one reader (the processing thread) without locks: a single hazard
// pointer tells the GUI side which retired lookup the reader may still be reading.
class TCCLookupPublisher {
 public:
  TCCLookupPublisher() = default;
  TCCLookupPublisher(const TCCLookupPublisher&) = delete;
  TCCLookupPublisher& operator=(const TCCLookupPublisher&) = delete;
  ~TCCLookupPublisher();

  // [GUI] Makes the lookup current; the previous one is freed once no reader holds it.
  void Publish(std::unique_ptr<TCCLookup> lookup);
  // [GUI] Frees retired lookups the reader no longer holds.
  void Collect();
  // [processing] The current lookup, held until Release; null before the first Publish.
  TCCLookup* Acquire() noexcept;
  void Release() noexcept { hazard_.store(nullptr, std::memory_order_release); }

 private:
  std::atomic<TCCLookup*> current_{nullptr};
  std::atomic<TCCLookup*> hazard_{nullptr};
  std::vector<std::unique_ptr<TCCLookup>> retired_;
  std::unique_ptr<TCCLookup> owned_;  // the current one
};

// Learns completed on the processing thread, on their way to the GUI side's map.
// Single producer (processing), single consumer (GUI); fixed ring, never allocates.
class TLearnQueue {
 public:
  struct TItem {
    int32_t Parameter;
    int32_t CC;
  };
  static constexpr uint32_t kCapacity = 64;
  bool Push(TItem item) noexcept;  // false when full: the learn is dropped
  bool Pop(TItem& item) noexcept;

 private:
  std::array<TItem, kCapacity> items_{};
  std::atomic<uint32_t> head_{0};  // next to pop
  std::atomic<uint32_t> tail_{0};  // next to push
};

}  // namespace glimmerax
