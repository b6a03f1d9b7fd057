// libFuzzer entry for the host chunk load: scripts/fuzz-chunk builds and runs it. Any
// sanitizer report, or a loaded state that does not survive its own save, aborts the run
// and leaves the input behind as a crash file.
#include <cstdio>
#include <cstdlib>

#include "fuzz/ChunkCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto outcome = glimmerax::fuzz::CheckChunkInput({data, size});
  if (!outcome.Failure.empty()) {
    std::fprintf(stderr, "chunk round trip: %s\n", outcome.Failure.c_str());
    std::abort();
  }
  return 0;
}
