// Replays the preset fuzzer's seeds and every crash it has found through its own check.
// Seed names say what must happen: "-ok-" loads a preset without any message, or saves the
// settings; "-bad-" is a preset that is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/CorpusFiles.h"
#include "fuzz/PresetFileCheck.h"
#include "support/ScratchDocuments.h"

namespace glimmerax::fuzz {
namespace {

namespace fs = std::filesystem;

TEST(PresetCorpus, SeedsBehaveAsNamed) {
#ifdef _WIN32
  // The check writes presets and the settings file in the Documents folder.
  if (!test::ScratchProfile()) GTEST_SKIP() << test::kNoScratchProfile;
#endif
  const auto files = InputsIn(GLIMMERAX_PRESET_CORPUS);
  // A wrong folder would otherwise pass with nothing checked.
  for (const char* kind : {"preset-ok-", "preset-bad-", "settings-ok-"})
    ASSERT_TRUE(std::any_of(files.begin(), files.end(), [kind](const fs::path& f) {
      return f.filename().string().rfind(kind, 0) == 0;
    })) << kind;
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> input = ReadAll(file);
    ASSERT_FALSE(input.empty());
    const TPresetOutcome outcome = CheckPresetInput(input);
    EXPECT_EQ(outcome.Failure, "");
    const bool ok = name.find("-ok-") != std::string::npos;
    EXPECT_TRUE(ok || name.find("-bad-") != std::string::npos) << "a seed's name says ok or bad";
    EXPECT_EQ(outcome.Loaded, ok);
  }
}

TEST(PresetCorpus, FoundCrashesNoLongerFail) {
#ifdef _WIN32
  // The check writes presets and the settings file in the Documents folder.
  if (!test::ScratchProfile()) GTEST_SKIP() << test::kNoScratchProfile;
#endif
  for (const auto& file : InputsIn(GLIMMERAX_PRESET_CRASHES)) {
    // Named before the replay: a sanitizer report ends the process before any trace shows.
    std::fprintf(stderr, "replaying %s\n", file.filename().string().c_str());
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(CheckPresetInput(ReadAll(file)).Failure, "");
  }
}

}  // namespace
}  // namespace glimmerax::fuzz
