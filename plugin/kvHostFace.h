// kvHostFace: what the module and its host hand each other (MIDI events, time information,
// the host's callbacks) and THostLink, the module's one connection to its host.
//
// Thread tags: [processing] the host's audio thread, [GUI] the editor thread, [any] any.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "kvVstTimeFlags.h"

namespace glimmerax {

// One short MIDI message with its sample offset inside the block.
struct TVstMidiEvent {
  std::array<uint8_t, 4> MidiData{};
  int32_t DeltaFrames = 0;

  static TVstMidiEvent Make(uint8_t status, uint8_t d1, uint8_t d2, int32_t delta) noexcept {
    return TVstMidiEvent{{status, d1, d2, 0}, delta};
  }
  friend bool operator==(const TVstMidiEvent&, const TVstMidiEvent&) = default;
};

// Host time information, the fields and flags (kvVstTimeFlags.h) the plugin reads.
inline constexpr int32_t kTimeInfoFilter =
    kVstTimeSigValid | kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;  // 0x2602

struct TVstTimeInfo {
  double SamplePos = 0.0;
  double SampleRate = 44100.0;
  double PpqPos = 0.0;
  double Tempo = 120.0;
  int32_t TimeSigNumerator = 4;
  int32_t TimeSigDenominator = 4;
  int32_t Flags = 0;
};

// What the module asks of its host. The VST 2.x binding forwards these to the host's
// audioMaster callback; tests and tools implement them directly.
class IVSTHost {
 public:
  virtual ~IVSTHost() = default;
  // [processing] The current block's time information; nullptr when the host has none.
  virtual const TVstTimeInfo* GetTimeInfo(int32_t filter) noexcept = 0;
  // [any] A parameter changed on the plugin's side (audioMasterAutomate).
  virtual void Automate(int32_t index, float normalized) noexcept = 0;
  // [processing] The block's output events, right after the block (audioMasterProcessEvents).
  virtual void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept = 0;
  // [GUI] The host's product name (audioMasterGetProductString); false when it gives none.
  virtual bool GetProductString(std::string& /*name*/) noexcept { return false; }
};

// The module's side of the connection. Every call is harmless without a host.
class THostLink {
 public:
  // [any] The host to talk to; nullptr disconnects.
  void Connect(IVSTHost* host) noexcept { host_.store(host, std::memory_order_release); }
  IVSTHost* Host() const noexcept { return host_.load(std::memory_order_acquire); }

  // [any] Tells the host a parameter's new normalized value.
  void Automate(int32_t index, float normalized) const noexcept {
    if (IVSTHost* host = Host()) host->Automate(index, normalized);
  }
  // [processing] The block's time information, nullptr when there is none.
  const TVstTimeInfo* TimeInfo(int32_t filter) const noexcept {
    IVSTHost* host = Host();
    return host != nullptr ? host->GetTimeInfo(filter) : nullptr;
  }
  // [processing] Hands the block's output events over; nothing when there are none.
  void SendEvents(std::span<const TVstMidiEvent> events) const noexcept {
    if (IVSTHost* host = Host(); host && !events.empty()) host->ProcessEvents(events);
  }
  // [GUI] The host's product name, asked until the host gives one; "Unknown" until then.
  std::string ProductName() {
    if (productName_.empty()) {
      std::string name;
      if (IVSTHost* host = Host(); host && host->GetProductString(name) && !name.empty())
        productName_ = name;
    }
    return productName_.empty() ? "Unknown" : productName_;
  }

 private:
  std::atomic<IVSTHost*> host_{nullptr};
  std::string productName_;  // [GUI]
};

}  // namespace glimmerax
