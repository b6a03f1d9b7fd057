// libFuzzer entry for the step paste: scripts/fuzz-step-data builds and runs it. Any
// sanitizer report, an error the paste does not own, or pasted steps that do not survive
// their own copy abort the run and leave the input behind as a crash file.
#include <cstdio>
#include <cstdlib>

#include "fuzz/StepDataCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto outcome = glimmerax::fuzz::CheckStepDataInput({data, size});
  if (!outcome.Failure.empty()) {
    std::fprintf(stderr, "step paste: %s\n", outcome.Failure.c_str());
    std::abort();
  }
  return 0;
}
