// TVSTPluginBase: settings and preset files as the module sees them; where they are and
// how they are written is TUserFiles'.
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

#include "kvFiles.h"
#include "kvIniFile.h"
#include "kvMemoryStreamChunk.h"
#include "kvMessageDialog.h"
#include "kvVSTPluginBaseDM.h"

namespace glimmerax {

namespace {

constexpr const char* kInitPresetName = "init";

// A report must not turn into a failure of its own: creation and the dialog callbacks
// have nobody above them to catch it.
void Report(IDialogOwner* owner, const std::string& text, const std::string& what,
            const std::string& caption) noexcept {
  try {
    ShowMessageDialog(owner, text + "\n\n\"" + what + "\"", caption, TMsgDlgType::Warning, mbOK);
  } catch (...) {
  }
}

}  // namespace

void TVSTPluginBase::InitFolders() {
  files_.InitFolders();
}

void TVSTPluginBase::LoadSettings() {
  files_.LoadSettings([this](TIniFile& settings) { ReadSettings(settings); },
                      [this] { SaveSettings(); });
  SetProcessLowestOctave(static_cast<int8_t>(LowestOctave()));
}

void TVSTPluginBase::SaveSettings() {
  std::string error;
  bool saved = false;
  try {
    saved = files_.SaveSettings([this](TIniFile& settings) { WriteSettings(settings); }, error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!saved) Report(this, "Error saving settings.", error, "Save Settings");
}

void TVSTPluginBase::SetStyle(int32_t value) {
  if (value == Style()) return;
  files_.SetStyle(value);
  SaveSettings();
}

void TVSTPluginBase::SetLowestOctave(int32_t value) {
  if (value == LowestOctave()) return;
  files_.SetLowestOctave(value);
  SetProcessLowestOctave(static_cast<int8_t>(value));
  SaveSettings();
}

bool TVSTPluginBase::PresetFileExists(const std::string& name) const {
  return files_.PresetFileExists(name);
}

void TVSTPluginBase::LoadInitPreset() {
  const TLoadWindow window(*this);
  bool loaded = false;
  try {
    const std::string path = files_.PresetPath(kInitPresetName);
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
    chunk.LoadFromFile(TUserFiles::OpenablePath(path));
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
  // PresetName is the file's name, as a load gives it.
  const std::string fileName = TUserFiles::PresetFileName(name);
  if (fileName.empty()) {
    if (!PresetName().empty()) {
      SetPresetName("");
      MarkStateChanged();
    }
    done(false);
    return;
  }
  const std::string path = files_.PresetPath(fileName);

  // Runs now, or from the overwrite question's answer: nothing may escape from here.
  auto write = [this, fileName, path, owner, done]() noexcept {
    bool written = false;
    try {
      SetPresetName(fileName);  // before the state is written: the header carries it
      TMemoryStreamChunk chunk;
      if (SaveStateToChunk(chunk, owner)) {
        std::vector<uint8_t> bytes;
        chunk.SaveToBytes(bytes);
        files_.WritePresetFile(path, bytes);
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
