// Replays the fuzzer's seeds and every crash it has found through the fuzzer's own check.
// Seed names say what the host load must do with them: "ok-" loads, "bad-" is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/ChunkCheck.h"
#include "fuzz/CorpusFiles.h"

namespace glimmerax::fuzz {
namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(ChunkCorpus, SeedsLoadAsNamedAndTheirStateRoundTrips) {
  const auto files = InputsIn(GLIMMERAX_CHUNK_CORPUS);
  // A wrong folder would otherwise pass with nothing checked.
  ASSERT_TRUE(std::any_of(files.begin(), files.end(), [](const fs::path& f) {
    return StartsWith(f.filename().string(), "ok-");
  }));
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> input = ReadAll(file);
    ASSERT_FALSE(input.empty());
    const TChunkOutcome outcome = CheckChunkInput(input);
    EXPECT_EQ(outcome.Failure, "");
    const bool mustLoad = StartsWith(name, "ok-");
    EXPECT_TRUE(mustLoad || StartsWith(name, "bad-")) << "a seed's name says ok- or bad-";
    EXPECT_EQ(outcome.Loaded, mustLoad);
  }
}

TEST(ChunkCorpus, FoundCrashesNoLongerFail) {
  for (const auto& file : InputsIn(GLIMMERAX_CHUNK_CRASHES)) {
    // Named before the replay: a sanitizer report ends the process before any trace shows.
    std::fprintf(stderr, "replaying %s\n", file.filename().string().c_str());
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(CheckChunkInput(ReadAll(file)).Failure, "");
  }
}

}  // namespace
}  // namespace glimmerax::fuzz
