// libFuzzer entry for preset files and the settings file. Any sanitizer report, or an
// outcome that a user's file must never cause, aborts the run and leaves the input behind
// as a crash file.
#include <cstdio>
#include <cstdlib>

#include "fuzz/PresetFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto outcome = glimmerax::fuzz::CheckPresetInput({data, size});
  if (!outcome.Failure.empty()) {
    std::fprintf(stderr, "preset or settings file: %s\n", outcome.Failure.c_str());
    std::abort();
  }
  return 0;
}
