// kvPlatform: the few operating-system services the plugin needs (folders, the shell, the
// old settings registry, safe file writing), behind one interface. Linux and Windows each
// have one implementation file; texts are UTF-8 on both.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace glimmerax {

// Attribute bits of directory entries, the values Windows uses (ListFiles in kvFiles.h,
// FileAttributes below). On Linux a leading dot means hidden.
inline constexpr uint32_t kFileAttrReadOnly = 0x01;
inline constexpr uint32_t kFileAttrHidden = 0x02;
inline constexpr uint32_t kFileAttrSystem = 0x04;
inline constexpr uint32_t kFileAttrDirectory = 0x10;

}  // namespace glimmerax

namespace glimmerax::platform {

// '/' on Linux, '\\' on Windows.
char PathDelimiter() noexcept;

// The user's documents folder without a trailing delimiter; empty when unknown.
std::string DocumentsFolder();

// The plugin library's own file (not the host's program); empty when unknown.
std::string ModuleFilePath();

// true when key (relative, "\\"-separated) exists under HKEY_CURRENT_USER. Linux has no
// registry: always false.
bool RegistryKeyExists(std::string_view key);

// The registry counterpart of an INI file: sections are subkeys of the key given to the
// constructor (under HKEY_CURRENT_USER), entries are string values. On Linux nothing is
// ever found and nothing is written.
class TkvRegIniFile {
 public:
  explicit TkvRegIniFile(std::string key) : key_(std::move(key)) {}

  const std::string& Key() const noexcept { return key_; }
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // def when the entry is missing or is not a decimal (or "0x" hexadecimal) integer.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  bool SectionExists(std::string_view section) const;
  // Creates the section when needed; false when the value could not be stored.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string key_;
};

// Deletes subKey of parentKey (under HKEY_CURRENT_USER) with everything below it.
bool DeleteRegistryKeyTree(std::string_view parentKey, std::string_view subKey);

// Window show modes for ShellOpenFile (the Windows values; ignored on Linux).
inline constexpr int kShowNormal = 1;

// Opens file with its associated program. Returns > 32 on success and <= 32 on failure,
// like the Windows shell; 2 means the file (or on Linux the opener) was not found.
int ShellOpenFile(std::string_view file, std::string_view params, std::string_view dir,
                  int showCmd);

// Shows folder in the system file manager; true on success.
bool ShowFolderInExplorer(std::string_view folder);

// Linux: the path's root exists. Windows: the volume of the path's drive part (drive
// letter or \\server\share) answers a volume query, without a system error box; false for
// a path without a drive part.
bool IsDriveReady(std::string_view path);

// Writes bytes to a new file next to path, flushes it to disk and then replaces path in
// one step, so that readers see either the old or the new file, never a partial one. On
// failure the temporary file is removed, the old file is left untouched and *error (when
// given) says what went wrong.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error);

// Test seam: called with "open", "write", "flush" and "replace" as WriteFileAtomically
// reaches each stage; returning true makes that stage fail. An empty function removes it.
using TWriteFault = std::function<bool(std::string_view stage)>;
void SetWriteFaultForTests(TWriteFault fault);

// Creates folder and any missing parents; true when it exists afterwards.
bool CreateFolders(const std::string& folder, std::string* error);

// The kFileAttr* bits of the entry at path, following links, or
// kFileAttrInvalid when there is none. Linux: a leading dot is hidden, a special file
// (device, pipe, socket) counts as system, no write permission at all as read-only.
inline constexpr uint32_t kFileAttrInvalid = 0xFFFFFFFFu;
uint32_t FileAttributes(std::string_view path);

// A calendar date in the user's short date form (Windows: the user locale's format;
// Linux: strftime "%x" under the process's LC_TIME, which the host owns).
std::string ShortDateText(int year, int month, int day);

}  // namespace glimmerax::platform
