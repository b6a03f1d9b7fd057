// The system's loader, behind three small functions: LoadLibraryW on Windows (paths are
// UTF-8 here), dlopen elsewhere. For the hosts of every plugin format.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

namespace glimmerax::testhost {

#ifdef _WIN32
inline void* OpenLibrary(const std::string& path, std::string* why) {
  // The first conversion only measures how many wide characters the UTF-8 path needs. The second
  // fills a string of exactly that size. The explicit length leaves the terminator to c_str.
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(
                        CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(),
                      static_cast<int>(wide.size()));
  HMODULE module = LoadLibraryW(wide.c_str());
  // why is written only on failure, and then holds the system error code.
  if (module == nullptr) *why = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}
inline void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
inline void CloseLibrary(void* handle) {
  FreeLibrary(static_cast<HMODULE>(handle));
}
#else
inline void* OpenLibrary(const std::string& path, std::string* why) {
  // RTLD_NOW resolves every symbol at load time, so a library with an unresolved one fails here
  // rather than at its first call. RTLD_LOCAL keeps the plugin's symbols out of later lookups.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    *why = text != nullptr ? text : "unknown error";
  }
  return handle;
}
inline void* FindSymbol(void* handle, const char* name) {
  return dlsym(handle, name);
}
inline void CloseLibrary(void* handle) {
  dlclose(handle);
}
#endif

}  // namespace glimmerax::testhost
