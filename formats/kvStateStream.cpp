/*
 * Converts the module's state to and from the saved form. WriteSavedState lays out NUL-ended
 * texts: the base64 chunk, then each parameter's symbol and integer value. ParseSavedState splits
 * the bytes at NULs up to the terminator and walks the sections into a TSavedState.
 * ApplySavedState hands that state to the module. Parsing writes only into the TSavedState, so
 * bytes that fail to parse never reach the module. Base64 keeps the chunk's bytes, zeros included,
 * out of the NUL-separated texts.
 */
#include "kvStateStream.h"

#include <charconv>

#include "kvBindingParams.h"
#include "kvCommon.h"
#include "kvPlugin.h"

namespace glimmerax::formats {

namespace {

constexpr std::string_view kStatesBegin = "__dpf_state_begin__";
constexpr std::string_view kStatesEnd = "__dpf_state_end__";
constexpr std::string_view kValuesBegin = "__dpf_parameters_begin__";
constexpr std::string_view kValuesEnd = "__dpf_parameters_end__";
constexpr std::string_view kProgram = "__dpf_program__";
// Ends the sequence of texts: the parser stops at the first occurrence, and ReadSavedState stops
// reading a stream there.
constexpr uint8_t kTerminator = 0xFE;

// Value of one digit of the standard base64 alphabet, or -1 for any other character, which makes
// Base64Decode fail.
int Base64Digit(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Each text is stored with its NUL, so an empty text is a single zero byte.
void AppendText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for every three bytes or part of three: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    // With one byte left, e.g. 0x4D, v is 0x4D0000 and the group is 'T', 'Q', '=', '='.
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[v & 63] : '=');
  }
  return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  bytes.reserve(text.size() / 4 * 3);
  uint32_t v = 0;
  int bits = 0;
  size_t i = 0;
  // Each digit adds 6 bits to v, and once 8 or more are held the top 8 become a byte: 'T' (19)
  // then 'Q' (16) give v = 1232 with 12 bits, so 0x4D is pushed and 4 bits stay unused.
  for (; i < text.size() && text[i] != '='; ++i) {
    const int d = Base64Digit(text[i]);
    if (d < 0) return false;
    v = (v << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(v >> bits));
    }
  }
  // After the first '=' only more '=' may follow, so missing padding is accepted.
  for (; i < text.size(); ++i)
    if (text[i] != '=') return false;
  return true;
}

// The chunk comes first, then each parameter's symbol and reported value as text, in index order.
std::vector<uint8_t> WriteSavedState(TVSTPlugin& module, const TBindingParameters& params) {
  std::vector<uint8_t> out;
  AppendText(out, kStatesBegin);
  AppendText(out, kChunkKey);
  AppendText(out, Base64Encode(module.HostGetChunk(false)));
  AppendText(out, kStatesEnd);
  AppendText(out, kValuesBegin);
  for (int32_t i = 0; i < params.Count(); ++i) {
    AppendText(out, params[i].Symbol);
    AppendText(out, IntToSignedText(TBindingParameters::Reported(module, i), false));
  }
  AppendText(out, kValuesEnd);
  // The terminator and a final NUL close the bytes.
  out.push_back(kTerminator);
  out.push_back(0);
  return out;
}

bool ParseSavedState(std::span<const uint8_t> bytes, TSavedState& state) {
  // Starts from an empty state; after a false return it may still hold part of these bytes.
  state = TSavedState{};
  // The texts before the terminator, each ended by a NUL.
  std::vector<std::string_view> texts;
  size_t start = 0;
  bool terminated = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kTerminator) {
      if (i != start) return false;  // a text cut off by the terminator
      terminated = true;
      break;
    }
    if (bytes[i] == 0) {
      texts.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
      start = i + 1;
    }
  }
  // Bytes that never reach a terminator are refused, even when every text before the end was
  // closed.
  if (!terminated) return false;

  bool statesSeen = false, valuesSeen = false;
  for (size_t i = 0; i < texts.size();) {
    const std::string_view text = texts[i++];
    if (text == kProgram) {
      if (i == texts.size()) return false;
      ++i;  // one program: nothing to choose
    } else if (text == kStatesBegin || text == kValuesBegin) {
      const bool states = text == kStatesBegin;
      // Each kind of section may appear once; a second begin of the same kind fails.
      if (states ? statesSeen : valuesSeen) return false;
      (states ? statesSeen : valuesSeen) = true;
      const std::string_view end = states ? kStatesEnd : kValuesEnd;
      // Key and value pairs until the section's end marker; running out of texts before the marker
      // fails.
      for (;;) {
        if (i == texts.size()) return false;
        const std::string_view key = texts[i++];
        if (key == end) break;
        if (i == texts.size()) return false;
        const std::string_view value = texts[i++];
        // Parameter values keep their text here; ApplySavedState converts them.
        if (!states) {
          state.Values.emplace_back(std::string(key), std::string(value));
        } else if (key == kChunkKey && !value.empty()) {
          if (!Base64Decode(value, state.Chunk)) return false;
          state.HasChunk = true;
        }
      }
    } else {
      // A text outside any section that is not a known marker fails the parse.
      return false;
    }
  }
  return true;
}

bool ApplySavedState(TVSTPlugin& module, const TBindingParameters& params,
                     const TSavedState& state) {
  // A chunk the module refuses stops here, before any parameter value is applied.
  if (state.HasChunk && !module.HostSetChunk(false, state.Chunk)) return false;
  for (const auto& [symbol, text] : state.Values) {
    const int32_t index = params.IndexOfSymbol(symbol);
    // Symbols the parameters do not know are skipped.
    if (index < 0) continue;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only text that is wholly a decimal int64 applies; "12x" or an empty text is skipped.
    if (error != std::errc() || end != text.data() + text.size()) continue;
    TBindingParameters::SetFromHost(module, index, static_cast<double>(value));
  }
  return true;
}

}  // namespace glimmerax::formats
