// TVSTPluginBase: the user's folder, the settings file and preset files.
//
// Everything here runs on the GUI thread, except LoadSettings and the LoadInitPreset of
// creation, which run on the thread that creates the plugin. A file that cannot be read
// or written is a user-caused failure: it is reported through the message service and
// never escapes, so that creation always ends with a usable module.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kvCommon.h"
#include "kvDeviceNames.h"
#include "kvFiles.h"
#include "kvIniFile.h"
#include "kvMemoryStreamChunk.h"
#include "kvMessageDialog.h"
#include "kvPlatform.h"
#include "kvVSTPluginBaseDM.h"

namespace glimmerax {

namespace {

constexpr const char* kVendorFolder = "Brastone";
constexpr const char* kProductName = "Glimmerax";
constexpr const char* kPresetExtension = ".brastonep";
constexpr const char* kInitPresetName = "init";
constexpr const char* kSettingsSection = "Config";
constexpr const char* kOldSettingsParentKey = "Software\\Brastone";

constexpr int32_t kDefaultStyle = 0;
constexpr int32_t kDefaultLowestOctave = -2;

// The file at path, never a device: Windows opens "CON.brastonep" in any folder as the
// console unless the path is literal, and such a file can come from Linux. Throws when no
// literal path can be formed.
std::filesystem::path FilePath(const std::string& path) {
  std::filesystem::path p = PathFromUtf8(path);
#ifdef _WIN32
  if (!IsDeviceFileName(Utf8FromPath(p.filename()))) return p;
  // Only the folder goes through the full-path form: for the whole path it gives the device.
  std::error_code ec;
  const std::filesystem::path folder = p.has_parent_path()
                                           ? std::filesystem::absolute(p.parent_path(), ec)
                                           : std::filesystem::path();
  if (folder.empty() || ec) throw std::runtime_error("Cannot open \"" + path + "\"");
  const std::wstring full = (folder / p.filename()).lexically_normal().make_preferred().wstring();
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
#else
  return p;
#endif
}

// Blanks and control characters around a name typed by the user.
std::string TrimBlanks(const std::string& s) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(s.begin(), s.end(), isBlank);
  const auto last = std::find_if_not(s.rbegin(), s.rend(), isBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

// A report must not turn into a failure of its own: creation and the dialog callbacks
// have nobody above them to catch it.
void Report(IDialogOwner* owner, const std::string& text, const std::string& what,
            const std::string& caption) noexcept {
  try {
    ShowMessageDialog(owner, text + "\n\n\"" + what + "\"", caption, TMsgDlgType::Warning, mbOK);
  } catch (...) {
  }
}

void ClampSettings(int32_t& style, int32_t& lowestOctave) noexcept {
  style = std::clamp(style, 0, 4);
  lowestOctave = std::clamp(lowestOctave, -2, 0);
}

}  // namespace

void TVSTPluginBase::InitFolders() {
  const char delim = platform::PathDelimiter();
  std::string documents;
  try {
    documents = platform::DocumentsFolder();
  } catch (const std::exception&) {
    documents.clear();
  }
  // Unknown documents: the folder starts at the root of the current drive.
  while (!documents.empty() && (documents.back() == '/' || documents.back() == delim))
    documents.pop_back();
  SettingsFolder = documents + delim + kVendorFolder + delim + kProductName + delim;
  PresetsFolder = SettingsFolder + "Presets" + delim;
  SettingsFile = SettingsFolder + "Settings.ini";
}

void TVSTPluginBase::LoadSettings() {
  const std::string oldKey = std::string(kOldSettingsParentKey) + "\\" + kProductName;
  try {
    if (platform::RegistryKeyExists(oldKey)) {
      // Earlier versions kept the settings in the registry: move them into the file once.
      platform::TkvRegIniFile old(oldKey);
      if (old.SectionExists(kSettingsSection)) {
        Style = old.ReadInteger(kSettingsSection, "Style", kDefaultStyle);
        LowestOctave = old.ReadInteger(kSettingsSection, "LowestOctave", kDefaultLowestOctave);
        ClampSettings(Style, LowestOctave);
        SaveSettings();
      } else {
        // A key without settings left both at zero in those versions.
        Style = 0;
        LowestOctave = 0;
      }
      platform::DeleteRegistryKeyTree(kOldSettingsParentKey, kProductName);
    } else {
      TIniFile settings(SettingsFile);
      Style = settings.ReadInteger(kSettingsSection, "Style", kDefaultStyle);
      LowestOctave = settings.ReadInteger(kSettingsSection, "LowestOctave", kDefaultLowestOctave);
      ReadSettings(settings);
    }
  } catch (const std::exception&) {
    // An unreadable settings file leaves the defaults; the next save reports the file.
  }
  ClampSettings(Style, LowestOctave);
  SetProcessLowestOctave(static_cast<int8_t>(LowestOctave));
}

void TVSTPluginBase::SaveSettings() {
  std::string error;
  bool saved = false;
  try {
    if (platform::CreateFolders(SettingsFolder, &error)) {
      TIniFile settings(SettingsFile);
      settings.WriteInteger(kSettingsSection, "Style", Style);
      settings.WriteInteger(kSettingsSection, "LowestOctave", LowestOctave);
      WriteSettings(settings);
      saved = settings.UpdateFile(&error);
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!saved) Report(this, "Error saving settings.", error, "Save Settings");
}

void TVSTPluginBase::SetStyle(int32_t value) {
  if (value == Style) return;
  Style = value;
  SaveSettings();
}

void TVSTPluginBase::SetLowestOctave(int32_t value) {
  if (value == LowestOctave) return;
  LowestOctave = value;
  SetProcessLowestOctave(static_cast<int8_t>(value));
  SaveSettings();
}

void TVSTPluginBase::LoadInitPreset() {
  const TLoadWindow window(*this);
  bool loaded = false;
  try {
    const std::string path = PresetsFolder + kInitPresetName + kPresetExtension;
    if (FileExistsChecked(path)) {
      TMemoryStreamChunk chunk;
      chunk.LoadFromFile(PathFromUtf8(path));
      // A payload error has been reported by the load itself.
      if (LoadStateFromChunk(chunk, false, nullptr)) {
        SetPresetName("");  // whatever name the file carries, Init is never a named preset
        MarkStateChanged();
        loaded = true;
      }
    }
  } catch (const std::exception& e) {
    Report(this, "Error loading preset from file.", e.what(), "Load Preset");
  }
  if (!loaded) InitState();
}

void TVSTPluginBase::LoadPresetFile(const std::string& path, IDialogOwner* owner) {
  const TLoadWindow window(*this);
  if (owner == nullptr) owner = this;
  try {
    TMemoryStreamChunk chunk;
    chunk.LoadFromFile(FilePath(path));
    // A payload error is reported by the load; what was read over the defaults stays.
    LoadStateFromChunk(chunk, false, owner);
    SetPresetName(ExtractFileBaseName(path));
  } catch (const std::exception& e) {
    Report(owner, "Error loading preset from file.", e.what(), "Load Preset");
    ParameterValues.RestoreAllDefaults();
  }
}

void TVSTPluginBase::SavePreset(const std::string& name, IDialogOwner* owner,
                                std::function<void(bool)> onDone) {
  if (owner == nullptr) owner = this;
  const auto done = [onDone](bool written) {
    if (onDone) onDone(written);
  };
  // A device name would send the preset to the device on Windows ("CON.brastonep" is still
  // the console): such a name gets its safe form everywhere, so that a preset saved on
  // Linux keeps its name on Windows. PresetName is the file's name, as a load gives it.
  const std::string fileName = AvoidDeviceFileName(MakeValidFileName(TrimBlanks(name)));
  if (fileName.empty()) {
    if (!PresetName().empty()) {
      SetPresetName("");
      MarkStateChanged();
    }
    done(false);
    return;
  }
  const std::string path = PresetsFolder + fileName + kPresetExtension;

  // Runs now, or from the overwrite question's answer: nothing may escape from here.
  auto write = [this, fileName, path, owner, done]() noexcept {
    bool written = false;
    try {
      SetPresetName(fileName);  // before the state is written: the header carries it
      TMemoryStreamChunk chunk;
      if (SaveStateToChunk(chunk, owner)) {
        std::vector<uint8_t> bytes;
        chunk.SaveToBytes(bytes);
        std::string error;
        // The replacement is atomic: a failed write leaves an old preset as it was.
        if (!platform::CreateFolders(PresetsFolder, &error) ||
            !platform::WriteFileAtomically(path, bytes, &error))
          throw std::runtime_error(error);
        MarkStateChanged();
        written = true;
      }
    } catch (const std::exception& e) {
      Report(owner, "Error saving preset to file.", e.what(), "Save Preset");
    }
    try {
      done(written);
    } catch (...) {
    }
  };

  bool exists = false;
  try {
    exists = FileExistsChecked(path);
  } catch (const std::exception& e) {
    Report(owner, "Error saving preset to file.", e.what(), "Save Preset");
    done(false);
    return;
  }
  if (!exists) {
    write();
    return;
  }
  ShowMessageDialog(owner, "Overwrite existing preset?", "Preset Exists", TMsgDlgType::Confirmation,
                    mbYes | mbNo, [write, done](TModalResult result) {
                      // Only an explicit Yes may replace the user's file.
                      if (result == mbYes)
                        write();
                      else
                        done(false);
                    });
}

void TVSTPluginBase::CheckPresetStillExists() {
  const std::string name = PresetName();
  if (!name.empty() && !PresetFileExists(name)) SetPresetName("");
}

}  // namespace glimmerax
