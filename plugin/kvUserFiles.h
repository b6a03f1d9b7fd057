// kvUserFiles: the user's folder of the plugin, its settings file and the preset files in
// it. It knows where files are and how they are named and written; what goes into a preset
// is the module's.
//
// Thread tags: [GUI] the editor thread; the creating thread runs InitFolders and
// LoadSettings before any other thread sees the module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace glimmerax {

class TIniFile;

class TUserFiles {
 public:
  static constexpr const char* kPresetExtension = ".brastonep";

  // Sets the three paths from the user's documents folder; an unknown documents folder
  // puts them at the root of the current drive.
  void InitFolders();
  const std::string& SettingsFolder() const noexcept { return settingsFolder_; }
  const std::string& PresetsFolder() const noexcept { return presetsFolder_; }
  const std::string& SettingsFile() const noexcept { return settingsFile_; }

  // --- settings ----------------------------------------------------------------------------
  int32_t Style() const noexcept { return style_; }
  int32_t LowestOctave() const noexcept { return lowestOctave_; }
  // Stored as given (a skin outside 1..4 shows as the default skin); what is read from a
  // file is clamped.
  void SetStyle(int32_t style) noexcept { style_ = style; }
  void SetLowestOctave(int32_t value) noexcept { lowestOctave_ = value; }
  // Reads the settings file, or moves the settings of earlier versions out of the registry
  // once (saveMigrated writes them). A file that cannot be read leaves the defaults.
  // readMore reads what the module keeps there besides.
  void LoadSettings(const std::function<void(TIniFile&)>& readMore,
                    const std::function<void()>& saveMigrated);
  // Writes the settings file, keeping what else it holds; false with the reason in error.
  bool SaveSettings(const std::function<void(TIniFile&)>& writeMore, std::string& error) const;

  // --- presets -----------------------------------------------------------------------------
  // The file of a preset name, in the presets folder.
  std::string PresetPath(const std::string& fileName) const;
  // Whether a preset of that stored name exists; a name that could point outside the
  // presets folder never does.
  bool PresetFileExists(const std::string& name) const;
  // The file name a typed preset name is saved under ("" when nothing is left of it).
  static std::string PresetFileName(const std::string& typed);
  // The path to open for a file name: never a device (Windows opens "CON.brastonep" in any
  // folder as the console). Throws when no such path can be formed.
  static std::filesystem::path OpenablePath(const std::string& path);
  // Writes a preset file whole or leaves the old one as it was; throws with the reason.
  void WritePresetFile(const std::string& path, const std::vector<uint8_t>& bytes) const;

 private:
  std::string settingsFolder_;
  std::string presetsFolder_;
  std::string settingsFile_;
  int32_t style_ = 0;
  int32_t lowestOctave_ = -2;
};

}  // namespace glimmerax
