#include "fuzz/PresetFileCheck.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "plugin/kvIniFile.h"
#include "plugin/kvPlugin.h"
#include "support/RecordingDialogs.h"
#include "support/ScratchDocuments.h"

namespace glimmerax::fuzz {

namespace {

namespace fs = std::filesystem;

// One instance in a home folder of its own, created once: building a module costs far more
// than reading one file. A folder in memory keeps the settings' flushes cheap.
struct TSetup {
  fs::path Home;
#ifdef _WIN32
  std::optional<test::TScopedDocumentsFolder> Documents;
#endif
  test::TRecordingDialogs Dialogs;
  std::vector<TMessageDialogRequest>& Messages = Dialogs.Messages;
  std::unique_ptr<TVSTPlugin> Plugin;

  TSetup() {
#ifdef _WIN32
    // The documents folder comes from the shell there (the caller checks ScratchProfile).
    Home = fs::temp_directory_path() / ("glimmerax-fuzz-presets-" + std::to_string(_getpid()));
    fs::create_directories(Home / "Documents");  // a profile's Documents folder always exists
    Documents.emplace(Home / "Documents");
#else
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    Home = base / ("glimmerax-fuzz-presets-" + std::to_string(getpid()));
    fs::create_directories(Home);
    // Before creation: the instance must not see the user's own settings or init preset.
    setenv("HOME", Home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Home / ".config").c_str(), 1);
#endif
    Plugin = std::make_unique<TVSTPlugin>();
    Messages = Plugin->TakePendingMessages();
    Plugin->SetDialogService(&Dialogs);
  }
  ~TSetup() {
    Plugin.reset();
#ifdef _WIN32
    Documents.reset();
#endif
    std::error_code ec;
    fs::remove_all(Home, ec);
  }
};

TSetup& Setup() {
  static TSetup setup;
  return setup;
}

void WriteFile(const std::string& file, std::span<const uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The file's lines as the settings reader sees them, line breaks of either kind removed.
std::map<std::string, int> LineCounts(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::map<std::string, int> counts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    ++counts[line];
    start = end + 1;
  }
  return counts;
}

std::string CheckPreset(TSetup& s, std::span<const uint8_t> bytes, bool& loaded) {
  TVSTPlugin& p = *s.Plugin;
  const std::string file = p.PresetsFolder() + "fuzz.brastonep";
  WriteFile(file, bytes);
  p.SetPresetName("before");
  p.LoadPresetFile(file, nullptr);
  loaded = s.Messages.empty();
  if (s.Messages.size() > 1) return "more than one message for one preset";
  if (!s.Messages.empty() && s.Messages[0].Caption != "Load Preset")
    return "unexpected message: " + s.Messages[0].Caption;
  const bool fileFailed =
      !s.Messages.empty() && s.Messages[0].Text.rfind("Error loading preset from file.", 0) == 0;
  if (p.PresetName() != (fileFailed ? "before" : "fuzz")) return "preset name " + p.PresetName();
  if (p.SelectedSequence() < 0 || p.SelectedSequence() >= kSequenceCount)
    return "selected sequence " + std::to_string(p.SelectedSequence());
  return {};
}

std::string CheckSettings(TSetup& s, std::span<const uint8_t> bytes, bool& written) {
  TVSTPlugin& p = *s.Plugin;
  WriteFile(p.SettingsFile(), bytes);
  const std::map<std::string, int> before = LineCounts(p.SettingsFile());
  p.LoadSettings();
  const int32_t style = p.Style();
  const int32_t octave = p.LowestOctave();
  if (style < 0 || style > 4) return "style " + std::to_string(style);
  if (octave < -2 || octave > 0) return "lowest octave " + std::to_string(octave);
  if (ProcessLowestOctave() != octave) return "process-wide lowest octave differs";

  p.SaveSettings();
  written = s.Messages.empty();
  if (!written) return "saving failed: " + s.Messages[0].Text;
  // Defaults that no setting can have: both entries must really be there.
  const TIniFile saved(p.SettingsFile());
  const int32_t savedStyle = saved.ReadInteger("Config", "Style", -100);
  const int32_t savedOctave = saved.ReadInteger("Config", "LowestOctave", -100);
  if (savedStyle != style || savedOctave != octave)
    return "saved settings read back as " + std::to_string(savedStyle) + ", " +
           std::to_string(savedOctave);

  // Only the two entries may change: at most two lines rewritten, and at most a blank
  // line, a section header and two entries added.
  const std::map<std::string, int> after = LineCounts(p.SettingsFile());
  int lost = 0;
  int added = 0;
  for (const auto& [line, n] : before) {
    const auto it = after.find(line);
    lost += std::max(0, n - (it == after.end() ? 0 : it->second));
  }
  for (const auto& [line, n] : after) {
    const auto it = before.find(line);
    added += std::max(0, n - (it == before.end() ? 0 : it->second));
  }
  if (lost > 2 || added > 4)
    return "saving changed other lines: " + std::to_string(lost) + " lost, " +
           std::to_string(added) + " added";
  return {};
}

}  // namespace

TPresetOutcome CheckPresetInput(std::span<const uint8_t> input) {
  TPresetOutcome outcome;
  if (input.empty()) return outcome;
  TSetup& s = Setup();
  std::error_code ec;
  fs::create_directories(s.Plugin->PresetsFolder(), ec);
  s.Plugin->InitState();
  s.Messages.clear();
  if ((input[0] & 1) == 0)
    outcome.Failure = CheckPreset(s, input.subspan(1), outcome.Loaded);
  else
    outcome.Failure = CheckSettings(s, input.subspan(1), outcome.Loaded);
  return outcome;
}

}  // namespace glimmerax::fuzz
