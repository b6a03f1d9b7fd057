// glimmerax-hostile: loads the built plugin library and drives several instances of it the
// way real and broken hosts do, from a seed, checking after every step what a host may
// rely on. A failure prints the command that replays it.
//
// Exit status: 0 no fault, 1 an invariant broke, 2 bad usage or no library.
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/hostile/HostileRun.h"
#include "tools/testhost/TestHost.h"

namespace {

constexpr const char* kUsage =
    "usage: glimmerax-hostile [--seed N] [--steps N] [--verbose] PLUGIN\n"
    "  drives PLUGIN (Glimmerax.so, or Glimmerax.clap) as hostile hosts do; --seed picks the\n"
    "  run (default 1),\n"
    "  --steps its length (default 1000), --verbose prints every step\n";

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end;
}

int Usage(const std::string& why) {
  if (!why.empty()) std::cerr << "glimmerax-hostile: " << why << "\n";
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  glimmerax::hostile::TOptions options;
  options.Program = argc > 0 ? argv[0] : "glimmerax-hostile";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--verbose") {
      options.Verbose = true;
    } else if (arg == "--seed" || arg == "--steps") {
      if (i + 1 >= argc) return Usage(std::string(arg) + " needs a number");
      const std::string_view value = argv[++i];
      const bool ok = arg == "--seed" ? ParseNumber(value, options.Seed)
                                      : ParseNumber(value, options.Steps) && options.Steps >= 0;
      if (!ok) return Usage("bad number for " + std::string(arg) + ": " + std::string(value));
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else if (options.Plugin.empty()) {
      options.Plugin = arg;
    } else {
      return Usage("one plugin only");
    }
  }
  if (options.Plugin.empty()) return Usage("no plugin given");

  const std::string_view clap = ".clap";
  if (options.Plugin.size() > clap.size() &&
      options.Plugin.compare(options.Plugin.size() - clap.size(), clap.size(), clap) == 0) {
#ifdef GLIMMERAX_HOSTILE_CLAP
    return glimmerax::hostile::RunHostileClap(options);
#else
    return Usage("this build drives no CLAP plugin");
#endif
  }

  // Open for the whole run: closed instances' records live as long as the library.
  glimmerax::testhost::TPluginLibrary library;
  if (!library.Open(options.Plugin)) {
    std::cerr << "glimmerax-hostile: " << library.Error() << "\n";
    return 2;
  }
  return glimmerax::hostile::RunHostile(options, library.Entry());
}
