#include "plugin/kvMemoryStreamChunk.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace glimmerax {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::initializer_list<int> values) {
  return Bytes(values.begin(), values.end());
}

TEST(TMemoryStreamChunk, SaveAppendsNameLengthAndPayload) {
  TMemoryStreamChunk chunk;
  chunk.Payload = B({1, 2, 3});
  Bytes out = B({0xAA});
  chunk.SaveToBytes(out);
  EXPECT_EQ(out, B({0xAA, 'm', 'm', 's', 't', 3, 0, 0, 0, 1, 2, 3}));
}

TEST(TMemoryStreamChunk, LoadChecksTheEnvelope) {
  const struct {
    const char* what;
    Bytes in;
    std::string error;  // empty when the load succeeds
    Bytes payload;
  } cases[] = {
      {"good", B({'m', 'm', 's', 't', 3, 0, 0, 0, 1, 2, 3}), "", B({1, 2, 3})},
      {"empty payload", B({'m', 'm', 's', 't', 0, 0, 0, 0}), "", {}},
      {"trailing bytes", B({'m', 'm', 's', 't', 1, 0, 0, 0, 7, 8, 9}), "", B({7})},
      {"wrong name", B({'M', 'M', 'S', 'T', 1, 0, 0, 0, 7}), kStreamFormatError, {}},
      {"length beyond data", B({'m', 'm', 's', 't', 4, 0, 0, 0, 1, 2, 3}), kStreamReadError, {}},
      {"huge length", B({'m', 'm', 's', 't', 0xFF, 0xFF, 0xFF, 0xFF, 1}), kStreamReadError, {}},
      {"short header", B({'m', 'm', 's', 't', 0, 0, 0}), kStreamReadError, {}},
      {"nothing", {}, kStreamReadError, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStreamChunk chunk;
    chunk.Payload = B({0x55});
    try {
      chunk.LoadFromBytes(c.in);
      EXPECT_EQ("", c.error);
      EXPECT_EQ(chunk.Payload, c.payload);
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.what(), c.error);
      EXPECT_EQ(chunk.Payload, B({0x55}));  // untouched on failure
    }
  }
}

class TMemoryStreamChunkFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("glimmerax-chunk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(TMemoryStreamChunkFile, SavesAndLoadsTheWholeFile) {
  TMemoryStreamChunk saved;
  for (int i = 0; i < 1000; ++i) saved.Payload.push_back(static_cast<uint8_t>(i * 7));
  const auto path = dir_ / "patch.bin";
  saved.SaveToFile(path);
  EXPECT_EQ(std::filesystem::file_size(path), saved.Payload.size() + 8);

  // Saving again replaces the file rather than appending to it.
  saved.Payload.resize(10);
  saved.SaveToFile(path);
  EXPECT_EQ(std::filesystem::file_size(path), 18u);

  TMemoryStreamChunk loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(loaded.Payload, saved.Payload);
}

TEST_F(TMemoryStreamChunkFile, ReportsFileProblems) {
  TMemoryStreamChunk chunk;
  const auto missing = dir_ / "missing.bin";
  try {
    chunk.LoadFromFile(missing);
    ADD_FAILURE() << "loaded a missing file";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  EXPECT_THROW(chunk.SaveToFile(dir_ / "no-such-dir" / "x.bin"), std::system_error);

  const auto junk = dir_ / "junk.bin";
  std::ofstream(junk, std::ios::binary) << "TPF0 not a chunk";
  EXPECT_THROW(chunk.LoadFromFile(junk), EStreamError);
}

}  // namespace
}  // namespace glimmerax
