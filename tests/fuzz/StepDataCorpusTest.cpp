// Replays the step paste fuzzer's seeds and every crash it has found through its own check.
// Seed names say what the paste must do with them: "ok-" pastes, "bad-" is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "fuzz/CorpusFiles.h"
#include "fuzz/StepDataCheck.h"

namespace glimmerax::fuzz {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

TEST(StepDataCorpus, SeedsPasteAsNamedAndSurviveTheirCopy) {
  const auto files = InputsIn(GLIMMERAX_STEP_DATA_CORPUS);
  ASSERT_TRUE(std::any_of(files.begin(), files.end(), [](const std::filesystem::path& f) {
    return StartsWith(f.filename().string(), "ok-");
  }));
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const TStepDataOutcome outcome = CheckStepDataInput(ReadAll(file));
    EXPECT_EQ(outcome.Failure, "");
    const bool mustPaste = StartsWith(name, "ok-");
    EXPECT_TRUE(mustPaste || StartsWith(name, "bad-")) << "a seed's name says ok- or bad-";
    EXPECT_EQ(outcome.Pasted, mustPaste);
  }
}

TEST(StepDataCorpus, FoundCrashesNoLongerFail) {
  for (const auto& file : InputsIn(GLIMMERAX_STEP_DATA_CRASHES)) {
    std::fprintf(stderr, "replaying %s\n", file.filename().string().c_str());
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(CheckStepDataInput(ReadAll(file)).Failure, "");
  }
}

}  // namespace
}  // namespace glimmerax::fuzz
