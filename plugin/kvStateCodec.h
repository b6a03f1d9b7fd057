// kvStateCodec: the state payload (the tagged-value stream inside a chunk or preset file)
// as a plain image, written from one and read into one. Reading never touches the module:
// the module applies what was read afterwards, in stream order, so that a payload that
// breaks off still leaves everything read before the break in place.
//
// Thread tags: [any] pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvMidiCC.h"
#include "kvSequencer.h"

namespace glimmerax {

// Settings values per sequence, in the order the stream holds them.
inline constexpr int32_t kStateSettingsPerSequence = 9;

struct TStepImage {
  bool StepFlag = false;
  float Value = 0.0f;
  float RandomRange = 0.0f;
  // How many of the three fields the stream gave, in their order; a step cut off by a
  // break keeps the fields before it.
  int32_t FieldsRead = 3;
};

struct TSequenceImage {
  std::optional<std::string> Title;
  std::vector<double> Settings;   // up to kStateSettingsPerSequence, in stream order
  std::vector<TStepImage> Steps;  // up to kStepCount
};

struct TStateImage {
  std::string Version;
  std::optional<std::string> PresetName;
  std::vector<TSequenceImage> Sequences;  // up to kSequenceCount
  std::optional<int32_t> SelectedSequence;
  // Bindings in map order; names the module does not know stay as they are.
  TMidiCCList MidiCC;
};

// What a payload held up to its end or its first fault. Error is empty when it was read
// whole; otherwise it holds the fault's text and the image what came before.
struct TDecodedState {
  TStateImage Image;
  std::optional<std::string> Error;
};

// [any] Ordinal comparison of version texts, code unit by code unit: "1.9" >= "1.10".
bool IsVersionAtLeast(std::string_view version, std::string_view minimum);

// [any] The payload of an image, with its signature.
std::vector<uint8_t> EncodeState(const TStateImage& image);
// [any] Never throws for bad bytes: a fault ends the reading and is named in Error.
TDecodedState DecodeState(std::span<const uint8_t> payload);

}  // namespace glimmerax
