// The 32-bit little-endian fields of the byte formats.
#include "common/kvBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace glimmerax {
namespace {

TEST(Uint32LE, LowByteFirstBothWays) {
  const struct {
    uint32_t value;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {0x80000000, {0x00, 0x00, 0x00, 0x80}},  // the top bit is no sign
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out{0xAA};  // what is there stays in front
    AppendUint32LE(out, c.value);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xAA, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]}))
        << c.value;
    EXPECT_EQ(ReadUint32LE(c.bytes), c.value);
  }
}

TEST(Uint32LE, ReadsOnlyTheFirstFourBytes) {
  const std::vector<uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF};
  EXPECT_EQ(ReadUint32LE(bytes), 0x04030201u);
}

}  // namespace
}  // namespace glimmerax
