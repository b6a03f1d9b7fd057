// kvTaggedStream: the tagged binary value stream that stored patches and host chunks are
// written in. Every value carries a one-byte kind tag; integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerax {

// Raised for any malformed or truncated stream. what() is one of the fixed texts below,
// which callers show as they are.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kStreamFormatError = "Invalid stream format";
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kPropertyValueError = "Invalid property value";

enum class TValueTag : uint8_t {
  EndOfList = 0x00,
  List = 0x01,
  Int8 = 0x02,
  Int16 = 0x03,
  Int32 = 0x04,
  Extended = 0x05,  // x87 80-bit extended precision
  String = 0x06,    // 8-bit text, one length byte
  False = 0x08,
  True = 0x09,
  LString = 0x0C,  // 8-bit text, four length bytes
  Single = 0x0F,
  WString = 0x12,  // UTF-16LE, length in code units
  Int64 = 0x13,
  Utf8String = 0x14,
  Double = 0x15,
};

inline constexpr uint8_t kStreamSignature[4] = {'T', 'P', 'F', '0'};

// 80-bit extended precision, little-endian as stored: 64-bit significand with explicit
// leading bit, then sign and 15-bit exponent. Every double converts exactly.
void DoubleToExtended(double value, uint8_t out[10]) noexcept;
// Correctly rounded (ties to even); overflow gives infinity, underflow denormals or zero.
double ExtendedToDouble(const uint8_t in[10]) noexcept;

// Appends values to a byte buffer owned by the caller.
class TValueWriter {
 public:
  explicit TValueWriter(std::vector<uint8_t>& out) : out_(out) {}

  void WriteSignature();
  void WriteListBegin();
  void WriteListEnd();
  // Smallest of the 8-, 16- and 32-bit kinds that holds the value.
  void WriteInteger(int32_t value);
  // Always the 80-bit kind.
  void WriteFloat(double value);
  void WriteSingle(float value);
  void WriteBoolean(bool value);
  // UTF-16 when that is no longer than the UTF-8 (the empty text included), UTF-8 for
  // other non-ASCII text, 8-bit text for ASCII. Bad UTF-8 is repaired first.
  void WriteString(std::string_view utf8);

 private:
  void Tag(TValueTag tag) { out_.push_back(static_cast<uint8_t>(tag)); }
  void Bytes(const void* data, size_t size);
  void U32(uint32_t value);

  std::vector<uint8_t>& out_;
};

// Reads values from a byte range it never reads past, whatever the bytes hold. Every
// failure throws EStreamError; after a failure the position is unspecified.
class TValueReader {
 public:
  explicit TValueReader(std::span<const uint8_t> data) : data_(data) {}

  void ReadSignature();
  // The tag of the next value, without consuming it.
  TValueTag NextTag() const;
  bool EndOfList() const { return NextTag() == TValueTag::EndOfList; }
  void ReadListBegin();
  void ReadListEnd();

  int32_t ReadInteger();
  // Also accepts the double, 64-bit and smaller integer kinds.
  double ReadFloat();
  // Also accepts the 64-bit and smaller integer kinds.
  float ReadSingle();
  bool ReadBoolean();
  // Any of the four text kinds, returned as well-formed UTF-8.
  std::string ReadString();
  // Skips the next value of any known kind, a whole list included.
  void SkipValue();

  size_t Position() const noexcept { return pos_; }
  bool AtEnd() const noexcept { return pos_ >= data_.size(); }

 private:
  // Consumes and returns the next size bytes, or throws if fewer remain. 64-bit so that
  // lengths taken from the data cannot wrap before the check.
  std::span<const uint8_t> Take(uint64_t size);
  // Consumes a little-endian unsigned integer of size bytes.
  uint64_t TakeUnsigned(size_t size);
  // Consumes the tag that NextTag returned.
  void SkipTag() noexcept { ++pos_; }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace glimmerax
