#include "kvUserFiles.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "kvCommon.h"
#include "kvDeviceNames.h"
#include "kvFiles.h"
#include "kvIniFile.h"
#include "kvPlatform.h"

namespace glimmerax {

namespace {

constexpr const char* kVendorFolder = "Brastone";
constexpr const char* kProductName = "Glimmerax";
constexpr const char* kSettingsSection = "Config";
constexpr const char* kOldSettingsParentKey = "Software\\Brastone";

constexpr int32_t kDefaultStyle = 0;
constexpr int32_t kDefaultLowestOctave = -2;

// Blanks and control characters around a name typed by the user.
std::string TrimBlanks(const std::string& s) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(s.begin(), s.end(), isBlank);
  const auto last = std::find_if_not(s.rbegin(), s.rend(), isBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

void ClampSettings(int32_t& style, int32_t& lowestOctave) noexcept {
  style = std::clamp(style, 0, 4);
  lowestOctave = std::clamp(lowestOctave, -2, 0);
}

}  // namespace

void TUserFiles::InitFolders() {
  const char delim = platform::PathDelimiter();
  std::string documents;
  try {
    documents = platform::DocumentsFolder();
  } catch (const std::exception&) {
    documents.clear();
  }
  while (!documents.empty() && (documents.back() == '/' || documents.back() == delim))
    documents.pop_back();
  settingsFolder_ = documents + delim + kVendorFolder + delim + kProductName + delim;
  presetsFolder_ = settingsFolder_ + "Presets" + delim;
  settingsFile_ = settingsFolder_ + "Settings.ini";
}

void TUserFiles::LoadSettings(const std::function<void(TIniFile&)>& readMore,
                              const std::function<void()>& saveMigrated) {
  const std::string oldKey = std::string(kOldSettingsParentKey) + "\\" + kProductName;
  try {
    if (platform::RegistryKeyExists(oldKey)) {
      platform::TkvRegIniFile old(oldKey);
      if (old.SectionExists(kSettingsSection)) {
        style_ = old.ReadInteger(kSettingsSection, "Style", kDefaultStyle);
        lowestOctave_ = old.ReadInteger(kSettingsSection, "LowestOctave", kDefaultLowestOctave);
        ClampSettings(style_, lowestOctave_);
        saveMigrated();
      } else {
        // A key without settings left both at zero in those versions.
        style_ = 0;
        lowestOctave_ = 0;
      }
      platform::DeleteRegistryKeyTree(kOldSettingsParentKey, kProductName);
    } else {
      TIniFile settings(settingsFile_);
      style_ = settings.ReadInteger(kSettingsSection, "Style", kDefaultStyle);
      lowestOctave_ = settings.ReadInteger(kSettingsSection, "LowestOctave", kDefaultLowestOctave);
      readMore(settings);
    }
  } catch (const std::exception&) {
    // An unreadable settings file leaves the defaults; the next save reports the file.
  }
  ClampSettings(style_, lowestOctave_);
}

bool TUserFiles::SaveSettings(const std::function<void(TIniFile&)>& writeMore,
                              std::string& error) const {
  if (!platform::CreateFolders(settingsFolder_, &error)) return false;
  TIniFile settings(settingsFile_);
  settings.WriteInteger(kSettingsSection, "Style", style_);
  settings.WriteInteger(kSettingsSection, "LowestOctave", lowestOctave_);
  writeMore(settings);
  return settings.UpdateFile(&error);
}

std::string TUserFiles::PresetPath(const std::string& fileName) const {
  return presetsFolder_ + fileName + kPresetExtension;
}

bool TUserFiles::PresetFileExists(const std::string& name) const {
  // A stored name is outside input: it may only ever name a file inside the presets folder.
  if (presetsFolder_.empty() || name.empty() || name.find_first_of("\\/:") != std::string::npos ||
      name == "." || name == "..")
    return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(PathFromUtf8(PresetPath(name)), ec);
}

std::string TUserFiles::PresetFileName(const std::string& typed) {
  // A device name would send the preset to the device on Windows ("CON.brastonep" is still
  // the console): such a name gets its safe form everywhere, so that a preset saved on
  // Linux keeps its name on Windows.
  return AvoidDeviceFileName(MakeValidFileName(TrimBlanks(typed)));
}

std::filesystem::path TUserFiles::OpenablePath(const std::string& path) {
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

void TUserFiles::WritePresetFile(const std::string& path, const std::vector<uint8_t>& bytes) const {
  std::string error;
  // The replacement is atomic: a failed write leaves an old preset as it was.
  if (!platform::CreateFolders(presetsFolder_, &error) ||
      !platform::WriteFileAtomically(path, bytes, &error))
    throw std::runtime_error(error);
}

}  // namespace glimmerax
