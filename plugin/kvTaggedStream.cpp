/*
 * Reads and writes the tagged-value stream. Each value is a one-byte TValueTag followed by
 * little-endian data, lists run from a List tag to an EndOfList tag, and a payload opens with a
 * four-byte signature. TValueWriter appends to a byte vector, choosing the smallest integer tag
 * and the more compact string form. TValueReader walks a byte span by position, peeks each tag
 * with NextTag, and throws EStreamError through Fail on a wrong tag or too few bytes. Floats
 * travel as 80-bit extended values, converted from and to double with round-to-nearest-even.
 */
#include "kvTaggedStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "kvBytes.h"
#include "kvSystem.h"
#include "kvUnicode.h"

namespace glimmerax {
namespace {

// The explicit integer bit of the 64-bit extended mantissa.
constexpr uint64_t kTopBit = uint64_t{1} << 63;
// Standard exponent biases of the 80-bit extended and 64-bit double formats.
constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;

[[noreturn]] void Fail(const char* text) {
  throw EStreamError(text);
}

// m / 2^shift rounded to nearest, ties to even.
uint64_t ShiftRounded(uint64_t m, int shift) noexcept {
  // Callers pass shift of at least 11. For example, m=11 and shift 2 gives q=2, rem=3, half=2, so
  // 3; m=10 ties and stays at even 2; m=14 ties and rises to 4.
  if (shift > 64) return 0;  // below half of the last place
  // Here q is 0, so only m above half rounds up, and an exact half ties to even 0.
  if (shift == 64) return m > kTopBit ? 1 : 0;
  const uint64_t q = m >> shift;
  const uint64_t rem = m & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return rem > half || (rem == half && (q & 1)) ? q + 1 : q;
}

// The 8-bit text kinds hold the writer's ANSI code page: the system's on Windows, and on
// Linux the one such data was written with on Windows, 1252.
std::string AnsiToUtf8(std::span<const uint8_t> bytes) {
  return platform::HostTextToUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace

void DoubleToExtended(double value, uint8_t out[10]) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa;
  int biased;
  if (exponent == 0x7FF) {
    biased = 0x7FFF;
    // A NaN's payload is not kept: every NaN becomes a quiet NaN with the same sign.
    mantissa = fraction == 0 ? kTopBit : kTopBit | (kTopBit >> 1);  // infinity, quiet NaN
  } else if (exponent == 0) {
    // Zero, or a denormal double (fraction * 2^-1074), which is normal in 80 bits.
    const int shift = fraction == 0 ? 0 : std::countl_zero(fraction);
    mantissa = fraction << shift;
    // Smallest denormal: fraction 1, shift 63, so the mantissa is 2^63 and the biased exponent is
    // 16383-1074, which is 2^-1074.
    biased = fraction == 0 ? 0 : kExtendedBias + 63 - shift - 1074;
  } else {
    // Normal doubles gain the implicit leading bit as the explicit top bit, and their 52 fraction
    // bits move to the top below it.
    mantissa = kTopBit | (fraction << 11);
    biased = exponent - kDoubleBias + kExtendedBias;
  }
  const uint16_t signExponent = static_cast<uint16_t>(biased | ((bits >> 63) << 15));
  // Bytes 0..7 hold the mantissa low byte first, and bytes 8..9 hold the exponent with the sign in
  // the top bit.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<uint8_t>(signExponent);
  out[9] = static_cast<uint8_t>(signExponent >> 8);
}

double ExtendedToDouble(const uint8_t in[10]) noexcept {
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa |= uint64_t{in[i]} << (8 * i);
  const int signExponent = in[8] | (in[9] << 8);
  const uint64_t sign = static_cast<uint64_t>(signExponent >> 15) << 63;
  const int biased = signExponent & 0x7FFF;
  const uint64_t infinity = uint64_t{0x7FF} << 52;

  if (biased == 0x7FFF) {
    // Only the fraction tells infinity from NaN; the explicit bit is ignored.
    if ((mantissa << 1) == 0) return std::bit_cast<double>(sign | infinity);
    return std::bit_cast<double>(sign | infinity | (uint64_t{1} << 51));
  }
  // A zero mantissa reads as signed zero whatever the exponent.
  if (mantissa == 0) return std::bit_cast<double>(sign);

  // value = mantissa / 2^63 * 2^exp2 after normalising. Denormals (biased 0) share the
  // exponent of biased 1; unnormals (explicit bit clear) are taken at their face value.
  int exp2 = (biased == 0 ? 1 : biased) - kExtendedBias;
  const int shift = std::countl_zero(mantissa);
  mantissa <<= shift;
  exp2 -= shift;

  // Beyond the double range, so the result saturates to signed infinity.
  if (exp2 > kDoubleBias) return std::bit_cast<double>(sign | infinity);
  if (exp2 >= 1 - kDoubleBias) {
    // The rounded significand lies in [2^52, 2^53]; adding it carries its leading bit (and
    // a round-up to 2^53) into the exponent field, up to infinity.
    const uint64_t significand = ShiftRounded(mantissa, 11);
    // The -1 offsets the significand's leading bit. For 1.0, exp2 is 0 and the significand is
    // 2^52, so (1022<<52)+2^52 gives exponent field 1023.
    return std::bit_cast<double>(sign | ((uint64_t(exp2 + kDoubleBias - 1) << 52) + significand));
  }
  // Denormal result; a round-up to 2^52 lands on the smallest normal.
  return std::bit_cast<double>(sign | ShiftRounded(mantissa, 11 + (1 - kDoubleBias) - exp2));
}

// ---- TValueWriter ----

void TValueWriter::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + size);
}

void TValueWriter::U32(uint32_t value) {
  AppendUint32LE(out_, value);
}

void TValueWriter::WriteSignature() {
  Bytes(kStreamSignature, sizeof kStreamSignature);
}
void TValueWriter::WriteListBegin() {
  Tag(TValueTag::List);
}
void TValueWriter::WriteListEnd() {
  Tag(TValueTag::EndOfList);
}

void TValueWriter::WriteInteger(int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  // The smallest tag that holds the value: -1 takes one byte 0xFF, and 200 takes Int16 as two
  // bytes.
  if (value >= -128 && value <= 127) {
    Tag(TValueTag::Int8);
    out_.push_back(static_cast<uint8_t>(u));
  } else if (value >= -32768 && value <= 32767) {
    Tag(TValueTag::Int16);
    out_.push_back(static_cast<uint8_t>(u));
    out_.push_back(static_cast<uint8_t>(u >> 8));
  } else {
    Tag(TValueTag::Int32);
    U32(u);
  }
}

void TValueWriter::WriteFloat(double value) {
  uint8_t ext[10];
  DoubleToExtended(value, ext);
  // Every float is written in extended form, ten bytes after its tag, whatever its precision.
  Tag(TValueTag::Extended);
  Bytes(ext, sizeof ext);
}

void TValueWriter::WriteSingle(float value) {
  Tag(TValueTag::Single);
  U32(std::bit_cast<uint32_t>(value));
}

void TValueWriter::WriteBoolean(bool value) {
  Tag(value ? TValueTag::True : TValueTag::False);
}

void TValueWriter::WriteString(std::string_view utf8) {
  // The choice keeps our files byte-identical to the ones already in circulation.
  const std::string text = SanitizeUtf8(utf8);
  const size_t units = Utf16Length(text);
  // UTF-16 units never outnumber bytes, so this bound covers both counts.
  if (text.size() > std::numeric_limits<uint32_t>::max()) Fail("Stream write error");
  // UTF-16 is chosen when it is no longer than the UTF-8 bytes. For example, "é" is 2 bytes and 1
  // unit, so it is written as WString.
  if (text.size() >= 2 * units) {
    Tag(TValueTag::WString);
    U32(static_cast<uint32_t>(units));
    for (const char16_t unit : Utf8ToUtf16(text)) {
      out_.push_back(static_cast<uint8_t>(unit));
      out_.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return;
  }
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  // Example: "aé" is 3 bytes and 2 units, so it is not WString. It is not ASCII, so it is written
  // as Utf8String with a four-byte length.
  if (!ascii) {
    Tag(TValueTag::Utf8String);
    U32(static_cast<uint32_t>(text.size()));
  } else if (text.size() <= 255) {
    Tag(TValueTag::String);
    out_.push_back(static_cast<uint8_t>(text.size()));
  } else {
    Tag(TValueTag::LString);
    U32(static_cast<uint32_t>(text.size()));
  }
  Bytes(text.data(), text.size());
}

// ---- TValueReader ----

std::span<const uint8_t> TValueReader::Take(uint64_t size) {
  // Compared against the remaining bytes rather than pos_+size, which cannot wrap. A uint64 size
  // also holds a WString's count times 2.
  if (size > data_.size() - pos_) Fail(kStreamReadError);
  const auto bytes = data_.subspan(pos_, static_cast<size_t>(size));
  pos_ += static_cast<size_t>(size);
  return bytes;
}

uint64_t TValueReader::TakeUnsigned(size_t size) {
  uint64_t value = 0;
  const auto bytes = Take(size);
  // Little-endian: byte i adds 8*i bits.
  for (size_t i = 0; i < size; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

void TValueReader::ReadSignature() {
  if (std::memcmp(Take(4).data(), kStreamSignature, 4) != 0) Fail(kStreamFormatError);
}

TValueTag TValueReader::NextTag() const {
  // Only peeks. Callers skip the tag once it matched, so a mismatch throws with the position still
  // on the tag.
  if (AtEnd()) Fail(kStreamReadError);
  return static_cast<TValueTag>(data_[pos_]);
}

void TValueReader::ReadListBegin() {
  if (NextTag() != TValueTag::List) Fail(kPropertyValueError);
  SkipTag();
}

void TValueReader::ReadListEnd() {
  if (NextTag() != TValueTag::EndOfList) Fail(kPropertyValueError);
  SkipTag();
}

int32_t TValueReader::ReadInteger() {
  switch (NextTag()) {
    case TValueTag::Int8:
      SkipTag();
      // The narrowing casts sign-extend: Int8 byte 0xFF reads as -1.
      return static_cast<int8_t>(TakeUnsigned(1));
    case TValueTag::Int16:
      SkipTag();
      return static_cast<int16_t>(TakeUnsigned(2));
    case TValueTag::Int32:
      SkipTag();
      return static_cast<int32_t>(TakeUnsigned(4));
    default:
      Fail(kPropertyValueError);
  }
}

double TValueReader::ReadFloat() {
  switch (NextTag()) {
    case TValueTag::Extended:
      SkipTag();
      return ExtendedToDouble(Take(10).data());
    case TValueTag::Double:
      SkipTag();
      return std::bit_cast<double>(TakeUnsigned(8));
    case TValueTag::Int64:
      SkipTag();
      // Int64 values above 2^53 round to the nearest double.
      return static_cast<double>(static_cast<int64_t>(TakeUnsigned(8)));
    case TValueTag::Int8:
    case TValueTag::Int16:
    case TValueTag::Int32:
      // No SkipTag here, because ReadInteger consumes the tag itself.
      return ReadInteger();
    default:
      Fail(kPropertyValueError);
  }
}

float TValueReader::ReadSingle() {
  switch (NextTag()) {
    case TValueTag::Single:
      SkipTag();
      return std::bit_cast<float>(static_cast<uint32_t>(TakeUnsigned(4)));
    case TValueTag::Int64:
      SkipTag();
      return static_cast<float>(static_cast<int64_t>(TakeUnsigned(8)));
    case TValueTag::Int8:
    case TValueTag::Int16:
    case TValueTag::Int32:
      return static_cast<float>(ReadInteger());
    default:
      Fail(kPropertyValueError);
  }
}

bool TValueReader::ReadBoolean() {
  const TValueTag tag = NextTag();
  if (tag != TValueTag::False && tag != TValueTag::True) Fail(kPropertyValueError);
  SkipTag();
  return tag == TValueTag::True;
}

std::string TValueReader::ReadString() {
  switch (NextTag()) {
    case TValueTag::String:
      SkipTag();
      // String and LString hold 8-bit code-page text, converted to UTF-8.
      return AnsiToUtf8(Take(TakeUnsigned(1)));
    case TValueTag::LString:
      SkipTag();
      return AnsiToUtf8(Take(TakeUnsigned(4)));
    case TValueTag::WString: {
      SkipTag();
      // The count is in UTF-16 units, so the bytes taken are twice the count.
      const auto bytes = Take(TakeUnsigned(4) * 2);
      std::u16string units(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      }
      return Utf16ToUtf8(units);
    }
    case TValueTag::Utf8String: {
      SkipTag();
      const auto bytes = Take(TakeUnsigned(4));
      return SanitizeUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    default:
      Fail(kPropertyValueError);
  }
}

void TValueReader::SkipValue() {
  // Iterative, so that deeply nested lists in hostile data cannot exhaust the stack.
  size_t depth = 0;
  // A scalar at top level is skipped in one pass. For List, Int8, EndOfList the depth goes 1, 1, 0
  // and the loop stops after the end.
  do {
    const TValueTag tag = NextTag();
    SkipTag();
    switch (tag) {
      case TValueTag::List:
        ++depth;
        break;
      case TValueTag::EndOfList:
        // An EndOfList with no open list is not a value, so it fails.
        if (depth == 0) Fail(kPropertyValueError);
        --depth;
        break;
      case TValueTag::False:
      case TValueTag::True:
        break;
      case TValueTag::Int8:
        Take(1);
        break;
      case TValueTag::Int16:
        Take(2);
        break;
      case TValueTag::Int32:
      case TValueTag::Single:
        Take(4);
        break;
      case TValueTag::Int64:
      case TValueTag::Double:
        Take(8);
        break;
      case TValueTag::Extended:
        Take(10);
        break;
      case TValueTag::String:
        Take(TakeUnsigned(1));
        break;
      case TValueTag::LString:
      case TValueTag::Utf8String:
        Take(TakeUnsigned(4));
        break;
      case TValueTag::WString:
        Take(TakeUnsigned(4) * 2);
        break;
      default:
        Fail(kPropertyValueError);
    }
  } while (depth > 0);
}

}  // namespace glimmerax
