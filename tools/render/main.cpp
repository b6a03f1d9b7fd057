// glimmerax-render: plays a host script through the plugin and prints the MIDI it sends.
//
// Exit status: 0 done, 1 output could not be written, 2 bad usage or a bad script.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/render/HostScript.h"
#include "tools/render/MidiFileWriter.h"

namespace {

constexpr const char* kProgram = "glimmerax-render";
constexpr const char* kUsage = "usage: glimmerax-render [--mid FILE] SCRIPT\n";

int Usage(const std::string& problem) {
  std::cerr << kProgram << ": " << problem << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The event lines are data: the same bytes on every system, no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::string scriptPath;
  std::string midiPath;
  bool haveScript = false;
  bool haveMidi = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--mid") {
      if (haveMidi) return Usage("--mid given twice");
      if (i + 1 >= argc) return Usage("--mid needs a file name");
      midiPath = argv[++i];
      haveMidi = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else if (haveScript) {
      return Usage("only one script can be played");
    } else {
      scriptPath = arg;
      haveScript = true;
    }
  }
  if (!haveScript) return Usage("no script given");

  std::ifstream script(scriptPath);
  if (!script) {
    std::cerr << kProgram << ": cannot open " << scriptPath << "\n";
    return 2;
  }

  glimmerax::render::TMidiFileWriter midi;
  try {
    // load and save take relative file names from the script's folder.
    glimmerax::render::RunHostScript(script, std::cout, haveMidi ? &midi : nullptr,
                                     std::filesystem::path(scriptPath).parent_path());
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write the events");
  } catch (const glimmerax::render::EScriptError& e) {
    std::cout.flush();
    std::cerr << kProgram << ": " << scriptPath << ": " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return 1;
  }

  if (haveMidi) {
    try {
      midi.Save(midiPath);
    } catch (const std::exception& e) {
      std::cerr << kProgram << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}
