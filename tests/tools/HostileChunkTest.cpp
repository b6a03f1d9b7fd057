// The hostile host's picture of the state chunk, against the built plugin's own chunk: if
// the layout moved, its aimed corruptions would silently miss, and the twins could be
// handed a random order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/hostile/HostileChunk.h"
#include "tools/testhost/TestHost.h"

namespace glimmerax::hostile {
namespace {

constexpr size_t kFloats = 8 * (9 + 64 * 2);
// 3.0 as the stream's 80-bit float.
constexpr uint8_t kThree[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40};

class HostileChunk : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(GLIMMERAX_VST2_MODULE)) << host.Error();
    host.Start();
    // Every order at 3 (no setting has that value by default): the floats to avoid.
    for (int32_t seq = 0; seq < 8; ++seq) host.SetParameter(seq * 9 + 6, 3.0f / 8.0f);
    chunk = host.GetChunk(GetParam() ? 0 : 1);
  }
  testhost::TTestHost host;
  std::vector<uint8_t> chunk;
};

TEST_P(HostileChunk, MapFindsTheOrdersAmongTheFloats) {
  const TChunkMap map(chunk, GetParam());
  ASSERT_TRUE(map.Complete);
  ASSERT_EQ(map.Floats.size(), kFloats);
  ASSERT_TRUE(map.NameToken.has_value());
  size_t safe = 0, orders = 0;
  for (size_t i = 0; i < kFloats; ++i) {
    const bool three = std::memcmp(&chunk[map.Tokens[map.Floats[i]].Offset + 1], kThree, 10) == 0;
    const bool setting = i % 137 < 9;
    if (map.SafeForTwins(i)) ++safe;
    if (setting && !map.SafeForTwins(i)) {
      ++orders;
      EXPECT_TRUE(three) << "float " << i;
    } else if (setting) {
      EXPECT_FALSE(three) << "float " << i;
    }
  }
  EXPECT_EQ(orders, 8u);
  EXPECT_EQ(safe, 8u * (8 + 64));  // the other settings and the step values
}

// What a twin may be given: the chunk with only safe floats or length fields changed, or
// with bytes after it, or something that cannot load at all (cut short, empty, no
// envelope).
TEST_P(HostileChunk, TwinCorruptionsKeepAwayFromRandomness) {
  const bool bank = GetParam();
  const TChunkMap map(chunk, bank);
  std::vector<bool> mayChange(chunk.size(), false);
  for (size_t i = 0; i < map.Floats.size(); ++i)
    if (map.SafeForTwins(i))
      for (size_t b = 1; b < 11; ++b) mayChange[map.Tokens[map.Floats[i]].Offset + b] = true;
  for (size_t b = 0; b < 4; ++b) {
    if (bank) mayChange[b] = true;
    mayChange[map.Envelope + 4 + b] = true;
  }
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    std::vector<uint8_t> bytes = chunk;
    TRandom rng(seed);
    const std::string how = Corrupt(bytes, bank, true, rng);
    if (bytes.size() == chunk.size()) {
      for (size_t b = 0; b < bytes.size(); ++b)
        ASSERT_TRUE(bytes[b] == chunk[b] || mayChange[b]) << how << ", byte " << b;
    } else if (bytes.size() < chunk.size() &&
               std::equal(bytes.begin(), bytes.end(), chunk.begin())) {
      // cut short: never a whole stream
    } else if (bytes.size() > chunk.size() &&
               std::equal(chunk.begin(), chunk.end(), bytes.begin())) {
      // bytes after the chunk, which its lengths leave out
    } else {
      ASSERT_FALSE(bytes.size() > map.Envelope && std::memcmp(&bytes[map.Envelope], "mmst", 4) == 0)
          << how;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, HostileChunk, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& test) {
                           return test.param ? "Bank" : "Program";
                         });

}  // namespace
}  // namespace glimmerax::hostile
