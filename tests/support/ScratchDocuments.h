// Windows takes the user's Documents folder from the shell's registry entry, not from
// HOME, so tests that need a Documents folder of their own point that entry at one for
// their duration and put it back afterwards. The entry is the user's, seen by every
// program: only a scratch profile may be changed this way (scripts/test-windows runs the
// tests in a private Wine prefix and says so in GLIMMERAX_SCRATCH_PROFILE), and CTest runs
// such tests alone (SERIAL in glimmerax_add_test).
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace glimmerax::test {

inline constexpr const char* kNoScratchProfile =
    "moves the user's Documents folder: runs only in a scratch profile "
    "(GLIMMERAX_SCRATCH_PROFILE=1, as scripts/test-windows sets it)";

inline bool ScratchProfile() {
  const char* v = std::getenv("GLIMMERAX_SCRATCH_PROFILE");
  return v != nullptr && std::string(v) == "1";
}

class TScopedDocumentsFolder {
 public:
  explicit TScopedDocumentsFolder(const std::filesystem::path& folder) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = 0;
    if (RegQueryValueExW(key_, kValue, nullptr, &oldType_, nullptr, &size) == ERROR_SUCCESS) {
      old_.resize(size);
      hadOld_ =
          RegQueryValueExW(key_, kValue, nullptr, &oldType_, old_.data(), &size) == ERROR_SUCCESS;
      old_.resize(size);
    }
    const std::wstring path = folder.wstring();
    ok_ =
        RegSetValueExW(key_, kValue, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~TScopedDocumentsFolder() {
    if (key_ == nullptr) return;
    if (hadOld_)
      RegSetValueExW(key_, kValue, 0, oldType_, old_.data(), static_cast<DWORD>(old_.size()));
    else
      RegDeleteValueW(key_, kValue);
    RegCloseKey(key_);
  }
  TScopedDocumentsFolder(const TScopedDocumentsFolder&) = delete;
  TScopedDocumentsFolder& operator=(const TScopedDocumentsFolder&) = delete;

  // False when the entry could not be changed.
  bool Ok() const noexcept { return ok_; }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static constexpr const wchar_t* kValue = L"Personal";

  HKEY key_ = nullptr;
  bool ok_ = false;
  bool hadOld_ = false;
  DWORD oldType_ = REG_NONE;
  std::vector<BYTE> old_;
};

}  // namespace glimmerax::test

#endif  // _WIN32
