/*
 * Maps and mangles a plugin state chunk for a hostile-host test. TChunkMap walks the "mmst"
 * envelope and its "TPF0" tagged value stream into a list of tokens, and records where the 80-bit
 * floats and the texts lie and which text holds the preset name. Corrupt builds such a map,
 * applies one drawn change and returns a text saying what it did. The change may aim at a float, a
 * text, a length field, a list or the raw bytes. FixLengths rewrites the length fields after edits
 * meant to keep the envelope consistent, and Normalized blanks what a valid load may alter so that
 * two chunks can be compared.
 */
#include "tools/hostile/HostileChunk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/kvBytes.h"

namespace glimmerax::hostile {
namespace {

// The stream's value kinds (one tag byte each).
enum : uint8_t {
  kEndOfList = 0x00,
  kList = 0x01,
  kInt8 = 0x02,
  kInt16 = 0x03,
  kInt32 = 0x04,
  kExtended = 0x05,
  kString = 0x06,
  kFalse = 0x08,
  kTrue = 0x09,
  kLString = 0x0C,
  kSingle = 0x0F,
  kWString = 0x12,
  kInt64 = 0x13,
  kUtf8String = 0x14,
  kDouble = 0x15,
};

// Per sequence: nine settings, then value and random range of each of the 64 steps.
constexpr size_t kSettings = 9;
// The setting index, among the nine, that holds a sequence's order; SafeForTwins excludes it.
constexpr size_t kOrderSetting = 6;
// That is 9 + 128 = 137 floats per sequence, so a fully parsed chunk holds 8 × 137 = 1096 floats.
constexpr size_t kFloatsPerSequence = kSettings + 64 * 2;
constexpr size_t kSequences = 8;

// Reads four bytes at `at` as little-endian; the caller must make sure four bytes exist there.
uint32_t U32At(std::span<const uint8_t> b, size_t at) {
  return ReadUint32LE(b.subspan(at));
}

// Writes little-endian into bytes that must already exist; the vector never grows here.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The size of the token at `at`, tag included; none when it is unknown or runs past end.
std::optional<size_t> TokenSize(std::span<const uint8_t> b, size_t at, size_t end) {
  // Counts the bytes after the tag; callers keep at < end, so this cannot wrap.
  const size_t rest = end - at - 1;
  // Kept in 64 bits so that 5 + 2 * n, with n up to 0xFFFFFFFF, cannot overflow before the bound
  // check below.
  uint64_t size = 0;
  switch (b[at]) {
    case kEndOfList:
    case kList:
    case kFalse:
    case kTrue:
      size = 1;
      break;
    case kInt8:
      size = 2;
      break;
    case kInt16:
      size = 3;
      break;
    case kInt32:
    case kSingle:
      size = 5;
      break;
    case kExtended:
      size = 11;
      break;
    case kInt64:
    case kDouble:
      size = 9;
      break;
    case kString:
      // The length byte must exist. Example: a length byte of 3 gives 2 + 3 = 5 bytes.
      if (rest < 1) return std::nullopt;
      size = 2 + uint64_t{b[at + 1]};
      break;
    case kLString:
    case kUtf8String:
    case kWString: {
      if (rest < 4) return std::nullopt;
      // A 32-bit count follows the tag, and a wide string counts 16-bit units: n = 2 gives 5 + 4 =
      // 9 bytes.
      const uint64_t n = U32At(b, at + 1);
      size = 5 + (b[at] == kWString ? 2 * n : n);
      break;
    }
    default:
      return std::nullopt;
  }
  // Any token that would end past `end` is rejected, whether its size is fixed or declared.
  if (size > end - at) return std::nullopt;
  return static_cast<size_t>(size);
}

// An 80-bit extended float as the stream stores it: 64-bit significand with its leading
// bit, then sign and 15-bit exponent, little-endian.
std::array<uint8_t, 10> Extended(double value) {
  // Worked: 1.0 has exponent 1023 and fraction 0, giving mantissa 0x8000000000000000 and biased
  // 16383 = 0x3FFF, so the bytes are seven zeros, then 0x80, 0xFF, 0x3F.
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  constexpr uint64_t top = uint64_t{1} << 63;
  uint64_t mantissa = 0;
  int biased = 0;
  // Infinity keeps only the explicit bit. Any NaN becomes the pattern with the top two bits set,
  // and its payload is dropped.
  if (exponent == 0x7FF) {
    biased = 0x7FFF;
    mantissa = fraction == 0 ? top : top | (top >> 1);
  } else if (exponent == 0) {
    if (fraction != 0) {
      // A subnormal double is fraction × 2^-1074. Shifting until the top bit reaches bit 63, and
      // lowering the exponent by the same shift, keeps the value. Example: fraction 1 shifts by
      // 63, giving biased 16383 + 63 - 63 - 1074 = 15309.
      const int shift = std::countl_zero(fraction);
      mantissa = fraction << shift;
      biased = 16383 + 63 - shift - 1074;
    }
  } else {
    mantissa = top | (fraction << 11);
    biased = exponent - 1023 + 16383;
  }
  // The double's sign bit becomes bit 15, above the 15-bit exponent.
  const auto se = static_cast<uint16_t>(biased | static_cast<int>((bits >> 63) << 15));
  std::array<uint8_t, 10> out{};
  for (int i = 0; i < 8; ++i)
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<uint8_t>(se);
  out[9] = static_cast<uint8_t>(se >> 8);
  return out;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values that sit on rounding edges, range ends and beyond what a float holds.
constexpr double kOddValues[] = {
    kNaN,         kInf,          -kInf, 0.0,       -0.0,  1e300,    -1e300, 3.4e38,  1e39,  -1e39,
    2147483648.0, -2147483649.0, 1e10,  0.4999999, 0.5,   1.5,      2.5,    6.49,    6.5,   7.0,
    8.0,          9.0,           12.5,  13.0,      63.5,  64.0,     65.0,   127.0,   127.5, 128.0,
    16.5,         17.0,          -1.0,  -0.5,      1e-30, 4.9e-324, 1e-310, 100000.0};

// Overwrites the 10 bytes of an 80-bit float with an odd value or bit pattern.
std::string OddFloat(uint8_t* f, TRandom& rng) {
  // f points at the ten value bytes after the tag. Bytes 0 to 7 are the significand; bytes 8 and 9
  // hold the exponent and sign.
  switch (rng.Below(6)) {
    case 0: {
      const double v = rng.Pick(kOddValues);
      const auto e = Extended(v);
      std::memcpy(f, e.data(), e.size());
      return "value " + std::to_string(v);
    }
    case 1: {  // exponent all ones: infinity or NaN, whatever the explicit bit says
      for (int i = 0; i < 8; ++i) f[i] = rng.Chance(50) ? 0 : static_cast<uint8_t>(rng.Next());
      f[8] = 0xFF;
      // With 0xFF in the low byte, 0x7F or 0xFF in the high byte gives exponent 0x7FFF with the
      // sign clear or set.
      f[9] = rng.Chance(50) ? 0x7F : 0xFF;
      return "exponent all ones";
    }
    case 2:  // an unnormal: exponent set, explicit bit clear
      // Byte 7 holds bit 63, the explicit leading bit.
      f[7] &= 0x7F;
      return "explicit bit cleared";
    case 3:
      f[8] = static_cast<uint8_t>(rng.Next());
      f[9] = static_cast<uint8_t>(rng.Next());
      return "random exponent";
    case 4:
      for (int i = 0; i < 10; ++i) f[i] = static_cast<uint8_t>(rng.Next());
      return "random bytes";
    default: {
      // One of the 80 bits: bit / 8 is the byte and bit % 8 its place, so bit 79 is the sign.
      const auto bit = rng.Below(80);
      f[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      return "bit " + std::to_string(bit) + " flipped";
    }
  }
}

// A text token of the given kind; lies about its length when asked to.
std::vector<uint8_t> TextToken(TRandom& rng) {
  // The kind is drawn here, not passed in. Now and then the text is replaced by a run of 256 to
  // 5000 'x'.
  static const char* const kTexts[] = {"",         "1.09",         "1.10",   "9.99",
                                       "0",        "Seq1 Order",   "..",     "../../x",
                                       "a/b",      "C:\\x",        "con",    "\xC3\xA9t\xC3\xA9",
                                       "\xFF\xFE", "\xED\xA0\x80", "Default"};
  std::string text = rng.Pick(kTexts);
  if (rng.Chance(10)) text.assign(static_cast<size_t>(rng.Int(256, 5000)), 'x');
  std::vector<uint8_t> t;
  const uint8_t kind = rng.Pick({kString, kLString, kUtf8String, kWString});
  t.push_back(kind);
  uint32_t n = static_cast<uint32_t>(text.size());
  // A short string has one length byte, so at most 255 text bytes are written.
  if (kind == kString) n = std::min<uint32_t>(n, 255);
  if (kind == kWString) {
    std::vector<uint8_t> units;
    // Each byte becomes a 16-bit unit with a zero high byte. Multi-byte UTF-8 texts are widened
    // byte by byte, not decoded.
    for (size_t i = 0; i < n; ++i) {
      units.push_back(static_cast<uint8_t>(text[i]));
      units.push_back(0);
    }
    // The bytes 0x00, 0xD8 form the unit 0xD800 in little-endian order.
    if (rng.Chance(30)) units.insert(units.end(), {0x00, 0xD8});  // a lone surrogate
    n = static_cast<uint32_t>(units.size() / 2);
    // When lying, the count grows by 1 to 1 << 30 while only n units are written, so the declared
    // count runs past the data.
    AppendUint32LE(t, rng.Chance(15) ? n + static_cast<uint32_t>(rng.Int(1, 1 << 30)) : n);
    t.insert(t.end(), units.begin(), units.end());
    return t;
  }
  // The same lie for the other kinds. For a short string the count is cut to its low byte, so it
  // may wrap below n or even land on n.
  const uint32_t told = rng.Chance(15) ? n + static_cast<uint32_t>(rng.Int(1, 1 << 30)) : n;
  if (kind == kString)
    t.push_back(static_cast<uint8_t>(told));
  else
    AppendUint32LE(t, told);
  // Exactly n bytes are written, whatever count was told.
  t.insert(t.end(), text.begin(), text.begin() + n);
  return t;
}

// A value of another kind than a float stands where one should.
std::vector<uint8_t> OtherToken(TRandom& rng) {
  std::vector<uint8_t> t;
  // Each case builds a complete token of its kind, tag plus payload, so the stream still parses
  // while the float's slot holds the wrong kind.
  switch (rng.Below(8)) {
    case 0: {
      t.push_back(kDouble);
      const uint64_t bits = std::bit_cast<uint64_t>(rng.Pick(kOddValues));
      for (int i = 0; i < 8; ++i) t.push_back(static_cast<uint8_t>(bits >> (8 * i)));
      break;
    }
    case 1: {
      t.push_back(kInt64);
      // 1 << 63 is the most negative 64-bit integer when read as signed.
      const uint64_t v = rng.Chance(50) ? uint64_t{1} << 63 : rng.Next();
      for (int i = 0; i < 8; ++i) t.push_back(static_cast<uint8_t>(v >> (8 * i)));
      break;
    }
    case 2:
      t = {kInt8, static_cast<uint8_t>(rng.Next())};
      break;
    case 3:
      t = {kInt16, static_cast<uint8_t>(rng.Next()), static_cast<uint8_t>(rng.Next())};
      break;
    case 4:
      t.push_back(kInt32);
      AppendUint32LE(t, rng.Chance(50) ? 0x80000000u : static_cast<uint32_t>(rng.Next()));
      break;
    case 5:
      t.push_back(kSingle);
      // A 32-bit NaN in the single-precision slot.
      AppendUint32LE(t, std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()));
      break;
    case 6:
      // A lone list opener leaves the stream unbalanced; true is a one-byte value.
      t = {rng.Chance(50) ? kTrue : kList};
      break;
    default:
      t = TextToken(rng);
      break;
  }
  return t;
}

// Where the list opened by token i ends (the index of its end token), if it does.
std::optional<size_t> ListEnd(const TChunkMap& map, size_t i) {
  // Token i must be a list opener. It raises depth to 1, and the end that brings depth back to 0
  // is its own. Example: list, list, end, end starting at i yields the fourth token.
  size_t depth = 0;
  for (size_t k = i; k < map.Tokens.size(); ++k) {
    if (map.Tokens[k].Tag == kList) ++depth;
    if (map.Tokens[k].Tag == kEndOfList && --depth == 0) return k;
  }
  // No matching end exists before the token list stops, as in a cut or unterminated stream.
  return std::nullopt;
}

// Replaces `remove` bytes at `at` with `insert`; at + remove must not pass the end. The lengths
// are left for FixLengths.
void Splice(std::vector<uint8_t>& b, size_t at, size_t remove, std::span<const uint8_t> insert) {
  b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + remove));
  b.insert(b.begin() + static_cast<ptrdiff_t>(at), insert.begin(), insert.end());
}

// Values written over a length field: zero, small counts around 8, and the edges of the 32-bit
// range.
constexpr uint32_t kOddLengths[] = {0, 1, 7, 8, 9, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF8};

}  // namespace

TChunkMap::TChunkMap(std::span<const uint8_t> b, bool bank) {
  // The bank form puts a 4-byte length before "mmst".
  Envelope = bank ? 4 : 0;
  // Needs "mmst", a 4-byte payload length and "TPF0", which is 12 bytes from Envelope. Otherwise
  // the map stays empty and Complete stays false.
  if (b.size() < Envelope + 12 || std::memcmp(b.data() + Envelope, "mmst", 4) != 0) return;
  // The declared end is computed in 64 bits so a huge length cannot wrap. It is then clamped to
  // the buffer, so a lying length never leads to reads past it.
  const uint64_t end64 = Envelope + 8 + uint64_t{U32At(b, Envelope + 4)};
  const size_t end = static_cast<size_t>(std::min<uint64_t>(end64, b.size()));
  if (end < Envelope + 12 || std::memcmp(b.data() + Envelope + 8, "TPF0", 4) != 0) return;
  size_t at = Envelope + 12;
  // Stops at the first unknown or overrunning token, keeps the tokens before it, and leaves
  // Complete false.
  while (at < end) {
    const auto size = TokenSize(b, at, end);
    if (!size) return;
    const uint8_t tag = b[at];
    // Floats and Strings hold indices into Tokens, not byte offsets.
    if (tag == kExtended) Floats.push_back(Tokens.size());
    if (tag == kString || tag == kLString || tag == kWString || tag == kUtf8String)
      Strings.push_back(Tokens.size());
    Tokens.push_back({at, *size, tag});
    at += *size;
  }
  // The name is the second text in stream order. With fewer than two texts, NameToken stays empty.
  if (Strings.size() >= 2) NameToken = Strings[1];
  // True only if the declared payload end lies within the buffer and, in the bank form, the prefix
  // equals every byte after it.
  Complete = end == end64 && (!bank || U32At(b, 0) == b.size() - 4);
}

bool TChunkMap::SafeForTwins(size_t floatNumber) const {
  // Without exactly eight sequences of 137 floats the layout is unknown, so no float counts as
  // safe.
  if (!Complete || Floats.size() != kSequences * kFloatsPerSequence) return false;
  // The position inside its sequence. Example: float 146 gives j = 9, the first step's value,
  // which is safe. Float 147 gives 10, that step's random range, and float 143 gives 6, the order;
  // neither is safe.
  const size_t j = floatNumber % kFloatsPerSequence;
  return j < kSettings ? j != kOrderSetting : (j - kSettings) % 2 == 0;
}

void FixLengths(std::vector<uint8_t>& b, bool bank, size_t envelope) {
  // The bank prefix counts everything after itself. The payload length counts everything after
  // "mmst" and its own field: a 100-byte bank chunk gets 96 and 100 - 4 - 8 = 88. Both are written
  // whenever they fit, valid envelope or not.
  if (bank && b.size() >= 4) PutU32(b, 0, static_cast<uint32_t>(b.size() - 4));
  if (b.size() >= envelope + 8)
    PutU32(b, envelope + 4, static_cast<uint32_t>(b.size() - envelope - 8));
}

std::vector<uint8_t> Normalized(std::span<const uint8_t> bytes, bool bank) {
  std::vector<uint8_t> b(bytes.begin(), bytes.end());
  // The map comes from the unmodified input. Its offsets still hold for the length fields, which
  // lie before the name token and do not move.
  const TChunkMap map(bytes, bank);
  if (map.NameToken) {
    const TToken& t = map.Tokens[*map.NameToken];
    const uint8_t empty[] = {kString, 0};
    // The name becomes a two-byte empty short string whatever kind it had, so a cleared name and
    // the original compare equal.
    Splice(b, t.Offset, t.Size, empty);
  }
  // The lengths are zeroed rather than recomputed, so the size change from blanking the name does
  // not show in a comparison.
  if (bank && b.size() >= 4) PutU32(b, 0, 0);
  if (b.size() >= map.Envelope + 8) PutU32(b, map.Envelope + 4, 0);
  return b;
}

std::string Corrupt(std::vector<uint8_t>& b, bool bank, bool twinSafe, TRandom& rng) {
  const TChunkMap map(b, bank);
  // With twinSafe only ops 0 to 6 are drawn, and 6 becomes 15. Twins therefore never see bit
  // flips, rewritten tokens or floats outside the safe set. Otherwise op 14 falls to the default
  // case.
  uint64_t op = rng.Below(twinSafe ? 7 : 16);
  if (twinSafe && op == 6) op = 15;
  switch (op) {
    case 0:
      return "unchanged";
    case 1: {
      // Holds indices into Floats. All are rejected unless the map is complete, so an incomplete
      // chunk ends as "unchanged".
      std::vector<size_t> candidates;
      for (size_t i = 0; i < map.Floats.size(); ++i)
        if (map.SafeForTwins(i)) candidates.push_back(i);
      if (candidates.empty()) break;
      const size_t i = rng.Pick(std::span<const size_t>(candidates));
      const TToken& t = map.Tokens[map.Floats[i]];
      // Offset + 1 skips the tag to reach the ten value bytes.
      return "float " + std::to_string(i) + ": " + OddFloat(&b[t.Offset + 1], rng);
    }
    case 2: {
      // Cut without fixing the lengths, so the declared sizes overrun what remains.
      const size_t n = static_cast<size_t>(rng.Below(b.size()));
      b.resize(n);
      return "truncated to " + std::to_string(n);
    }
    case 3: {
      // Only the bank form has a prefix; otherwise the payload length after "mmst" is hit.
      const bool prefix = bank && rng.Chance(50);
      const size_t at = prefix ? 0 : map.Envelope + 4;
      if (b.size() < at + 4) break;
      const uint32_t real = U32At(b, at);
      const uint32_t v =
          rng.Chance(50) ? rng.Pick(kOddLengths) : real + static_cast<uint32_t>(rng.Int(-16, 16));
      PutU32(b, at, v);
      return std::string(prefix ? "bank" : "payload") + " length " + std::to_string(v);
    }
    case 4:
      b.clear();
      return "empty";
    case 5: {
      // Between 1 and 20000 random bytes, so b[0] always exists.
      b.assign(static_cast<size_t>(rng.Int(1, 20000)), 0);
      for (uint8_t& x : b) x = static_cast<uint8_t>(rng.Next());
      b[0] = 'x';  // never an envelope: a twin may not load random tokens
      // In the bank form "mmst" would start at byte 4, so that byte is spoiled too.
      if (bank && b.size() > 4) b[4] = 'x';
      return "garbage";
    }
    case 6: {
      if (b.empty()) break;
      const int flips = rng.Int(1, 8);
      for (int i = 0; i < flips; ++i) {
        // A bit may be drawn twice and flipped back. Lengths are not fixed, so the envelope may
        // survive or break.
        const uint64_t bit = rng.Below(b.size() * 8);
        b[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(1u << (bit % 8));
      }
      return std::to_string(flips) + " bits flipped";
    }
    case 7: {
      // Unlike case 1, this may hit an order or a random range, which is why twinSafe never draws
      // it.
      if (map.Floats.empty()) break;
      const size_t i = static_cast<size_t>(rng.Below(map.Floats.size()));
      const TToken& t = map.Tokens[map.Floats[i]];
      return "any float " + std::to_string(i) + ": " + OddFloat(&b[t.Offset + 1], rng);
    }
    case 8: {
      if (map.Floats.empty()) break;
      const size_t i = static_cast<size_t>(rng.Below(map.Floats.size()));
      const TToken& t = map.Tokens[map.Floats[i]];
      const std::vector<uint8_t> other = OtherToken(rng);
      // The new token's size differs, so the lengths are recomputed and only the value's kind is
      // wrong.
      Splice(b, t.Offset, t.Size, other);
      FixLengths(b, bank, map.Envelope);
      return "float " + std::to_string(i) + " replaced by tag " + std::to_string(other[0]);
    }
    case 9: {
      if (map.Strings.empty()) break;
      const size_t i = static_cast<size_t>(rng.Below(map.Strings.size()));
      const TToken& t = map.Tokens[map.Strings[i]];
      Splice(b, t.Offset, t.Size, TextToken(rng));
      FixLengths(b, bank, map.Envelope);
      return "text " + std::to_string(i) + " rewritten";
    }
    case 10: {
      // MIDI CC map entries before the stream's last end (the map's own list).
      if (!map.Complete) break;
      static const char* const kNames[] = {"Seq1 Order", "Seq3 Rate", "Seq8 Smooth",
                                           "Seq2 Steps", "Seq1 CC#",  "Seq9 Order",
                                           "",           "Nothing"};
      std::vector<uint8_t> entries;
      // Usually a few entries, now and then hundreds to thousands.
      const int n = rng.Chance(10) ? rng.Int(100, 3000) : rng.Int(1, 8);
      for (int k = 0; k < n; ++k) {
        const std::string name = rng.Pick(kNames);
        // Each entry is a list holding a short-string name and a 32-bit controller number, then an
        // end. "Seq3 Rate" makes 1 + 2 + 9 + 5 + 1 = 18 bytes.
        entries.insert(entries.end(), {kList, kString, static_cast<uint8_t>(name.size())});
        entries.insert(entries.end(), name.begin(), name.end());
        const int32_t cc = rng.Pick({0, 1, 64, 127, 128, -1, 1000000, INT32_MIN});
        entries.push_back(kInt32);
        AppendUint32LE(entries, static_cast<uint32_t>(cc));
        entries.push_back(kEndOfList);
      }
      // Inserted before the final byte. Complete implies at least the 12 header bytes, so size() -
      // 1 is in range.
      Splice(b, b.size() - 1, 0, entries);
      FixLengths(b, bank, map.Envelope);
      return std::to_string(n) + " CC map entries";
    }
    case 11:
    case 12: {
      if (map.Tokens.empty()) break;
      const size_t i = static_cast<size_t>(rng.Below(map.Tokens.size()));
      size_t last = i;
      // A list opener takes its whole list through the matching end. An unterminated list is
      // treated as the single token.
      if (map.Tokens[i].Tag == kList) last = ListEnd(map, i).value_or(i);
      const size_t from = map.Tokens[i].Offset;
      const size_t to = map.Tokens[last].Offset + map.Tokens[last].Size;
      if (op == 11) {
        const std::vector<uint8_t> copy(b.begin() + static_cast<ptrdiff_t>(from),
                                        b.begin() + static_cast<ptrdiff_t>(to));
        // The copy goes right after the original, so the tokens repeat in place.
        Splice(b, to, 0, copy);
      } else {
        Splice(b, from, to - from, {});
      }
      FixLengths(b, bank, map.Envelope);
      return std::string(op == 11 ? "duplicated" : "removed") + " tokens " + std::to_string(i) +
             ".." + std::to_string(last);
    }
    case 13: {
      // A well-formed envelope around random tokens.
      std::vector<uint8_t> body = {'T', 'P', 'F', '0'};
      const int n = rng.Int(1, 400);
      for (int k = 0; k < n; ++k) {
        // kList appears twice in this pool, so nesting can be left open at the end.
        const uint8_t tags[] = {kList, kList, kEndOfList, kInt8, kTrue, kExtended, kString};
        const uint8_t tag = rng.Pick(tags);
        body.push_back(tag);
        if (tag == kInt8) body.push_back(static_cast<uint8_t>(rng.Next()));
        if (tag == kExtended) {
          uint8_t f[10] = {};
          OddFloat(f, rng);
          body.insert(body.end(), f, f + 10);
        }
        // A well-formed three-letter short string.
        if (tag == kString) body.insert(body.end(), {3, 'a', 'b', 'c'});
      }
      b.clear();
      if (bank) b.resize(4);
      // Zeros stand in for the payload length (and the bank prefix) until FixLengths fills them
      // below.
      b.insert(b.end(), {'m', 'm', 's', 't', 0, 0, 0, 0});
      b.insert(b.end(), body.begin(), body.end());
      FixLengths(b, bank, bank ? 4 : 0);
      return "random tokens";
    }
    case 15: {
      // Bytes past the lengths: hosts hand over larger buffers than the chunk.
      const size_t n = static_cast<size_t>(rng.Int(1, 64));
      // Lengths are not fixed, so a reader that trusts them should ignore these bytes.
      for (size_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(rng.Next()));
      return std::to_string(n) + " bytes after the chunk";
    }
    default: {
      // Lists nested deeper than any reader should recurse.
      const size_t depth = static_cast<size_t>(rng.Int(1000, 200000));
      const size_t at = map.Complete && map.Tokens.size() > 1 ? map.Tokens[1].Offset : b.size();
      std::vector<uint8_t> nest(depth, kList);
      // Half the time closed by as many ends, otherwise left open.
      if (rng.Chance(50)) nest.insert(nest.end(), depth, kEndOfList);
      Splice(b, at, 0, nest);
      FixLengths(b, bank, map.Envelope);
      return std::to_string(depth) + " nested lists";
    }
  }
  // Reached when a case broke off because its target was missing; the bytes are then as they were.
  return "unchanged";
}

}  // namespace glimmerax::hostile
