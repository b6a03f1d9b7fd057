// The hostile host's run: several instances of the plugin, driven through its entry point
// with calls drawn from one seeded random source, and the invariants checked after every
// step. Two of the instances are twins: they get the same calls, so they must answer
// alike whatever the others get meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "tools/testhost/TestHost.h"

namespace glimmerax::hostile {

struct TOptions {
  uint64_t Seed = 1;
  int64_t Steps = 1000;
  std::string Plugin;   // the library's path, for the replay line
  std::string Program;  // how this tool was started, for the replay line
  bool Verbose = false;
};

// 0 when every step kept the invariants; 1 after printing the first broken one with the
// command that replays it.
int RunHostile(const TOptions& options, testhost::EntryProc entry);

// The same for Glimmerax.clap, loaded from options.Plugin (builds with the CLAP plugin).
int RunHostileClap(const TOptions& options);

}  // namespace glimmerax::hostile
