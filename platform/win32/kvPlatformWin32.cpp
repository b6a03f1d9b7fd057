// Windows implementation of the platform services. Texts cross the API as UTF-16.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The shell headers need windows.h before them.
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include "kvPlatform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "kvCommon.h"
#include "kvFiles.h"
#include "kvWin32Text.h"

namespace glimmerax::platform {

namespace {

// The system's message for an error code, without its trailing line break.
std::string ErrorText(DWORD code) {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
  // buf, which is why the address of buf is cast and passed, and why LocalFree must release it
  // afterwards.
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n != 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) LocalFree(buf);
  // Trailing line breaks, blanks and periods are dropped because callers append their own period,
  // so "Access is denied." followed by a line break becomes "Access is denied".
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  // A code the system has no message for becomes "error" and the number, for example "error 1234".
  return text.empty() ? "error " + std::to_string(code) : Utf8(text);
}

// Registry paths are relative to HKEY_CURRENT_USER; a leading backslash is tolerated.
std::wstring KeyPath(std::string_view key, std::string_view sub = {}) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  // Example: key "\Software\App" with sub "Sec" gives "Software\App\Sec"; a separator is added
  // only when key does not already end with one.
  std::wstring path = Wide(key);
  if (!sub.empty()) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += Wide(sub);
  }
  return path;
}

// Owns one registry key handle under HKEY_CURRENT_USER and closes it on destruction; copying is
// deleted so the handle is closed once. Open or Create fills the handle, and get is meaningful
// only after one of them returned true.
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  bool Open(const std::wstring& path, REGSAM access) {
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_) == ERROR_SUCCESS;
  }
  // Opens the key when present, otherwise creates it with any missing parents, with write access
  // only.
  bool Create(const std::wstring& path) {
    return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE, nullptr, &key_, nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A string or DWORD value of an open key, as the registry holds it.
struct RegValue {
  DWORD type = REG_NONE;
  std::wstring text;
  DWORD number = 0;
};

// Reads a value in two calls: the first learns its type and size, the second fetches the bytes
// into a buffer with room for one extra wide character. Only REG_SZ, REG_EXPAND_SZ and four-byte
// REG_DWORD values give true; a missing value, or any other type, gives false.
bool QueryValue(HKEY key, std::string_view name, RegValue* out) {
  const std::wstring wname = Wide(name);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  std::vector<BYTE> data(size + sizeof(wchar_t));
  DWORD got = size;
  if (RegQueryValueExW(key, wname.c_str(), nullptr, &type, data.data(), &got) != ERROR_SUCCESS)
    return false;
  out->type = type;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Stored strings need not end with a terminator; stop at the first one if they do.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), got / sizeof(wchar_t));
    if (const size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    out->text = std::move(text);
    return true;
  }
  // A DWORD value of any other byte size is not taken as a number.
  if (type == REG_DWORD && got == sizeof(DWORD)) {
    std::memcpy(&out->number, data.data(), sizeof(DWORD));
    return true;
  }
  return false;
}

// Decimal with an optional sign, or hexadecimal after "$" or "0x"; the whole text must be
// the number and it must fit 32 bits.
bool ParseInt32(std::wstring_view s, int32_t* out) {
  while (!s.empty() && s.front() == L' ') s.remove_prefix(1);
  // Examples: " 42" gives 42, "-0x10" gives -16, "$FFFFFFFF" gives -1, while "4294967296" and
  // "12ab" fail.
  bool negative = false;
  if (!s.empty() && (s.front() == L'-' || s.front() == L'+')) {
    negative = s.front() == L'-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == L'$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (const wchar_t c : s) {
    int digit;
    if (c >= L'0' && c <= L'9')
      digit = c - L'0';
    else if (base == 16 && c >= L'a' && c <= L'f')
      digit = c - L'a' + 10;
    else if (base == 16 && c >= L'A' && c <= L'F')
      digit = c - L'A' + 10;
    else
      return false;
    v = v * base + digit;
    // Stopping above UINT32_MAX keeps v far inside int64 for any text length, yet still lets an
    // unsigned hexadecimal value reach the reinterpretation below.
    if (v > int64_t{UINT32_MAX}) return false;
  }
  // A hexadecimal value without a minus sign is read as a 32-bit two's-complement pattern, so
  // 0x80000000 gives INT32_MIN; decimal values get no such wrap and must fit the signed range, so
  // "2147483648" fails while "-2147483648" succeeds.
  if (base == 16 && !negative) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// "X:" for a drive-letter path, "\\server\share" for a network path, else empty.
std::wstring DrivePart(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  const auto isDelim = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 2 && isDelim(path[0]) && isDelim(path[1])) {
    size_t server = 2;
    while (server < path.size() && !isDelim(path[server])) ++server;
    if (server == 2 || server >= path.size()) return {};
    size_t share = server + 1;
    while (share < path.size() && !isDelim(path[share])) ++share;
    if (share == server + 1) return {};
    return path.substr(0, share);
  }
  return {};
}

// The test hook shared by every WriteFileAtomically call; the mutex guards both replacing it and
// calling it.
std::mutex gFaultMutex;
TWriteFault gWriteFault;

// The hook runs while the lock is held, so a hook that calls SetWriteFaultForTests would lock the
// same non-recursive mutex twice.
bool Faulted(std::string_view stage) {
  std::lock_guard lock(gFaultMutex);
  return gWriteFault && gWriteFault(stage);
}

}  // namespace

char PathDelimiter() noexcept {
  return '\\';
}

std::string DocumentsFolder() {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)) && path != nullptr)
    result = Utf8(path);
  // The known-folder path must be freed even when the call fails. The trimming below keeps at
  // least three characters, so a root such as "D:\" keeps its delimiter.
  CoTaskMemFree(path);
  while (result.size() > 3 && (result.back() == '\\' || result.back() == '/')) result.pop_back();
  return result;
}

// FROM_ADDRESS finds the module that contains this function, which is the plugin library rather
// than the host program; UNCHANGED_REFCOUNT means no FreeLibrary is owed.
std::string ModuleFilePath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&ModuleFilePath)), &module))
    return {};
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // GetModuleFileNameW returns the full buffer size when the name was cut short, so only n below
    // the size is a complete path. The room doubles from MAX_PATH (260, 520, and so on up to
    // 33280), and the search gives up once the buffer has reached 32768 characters.
    if (n < buf.size()) return Utf8(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);  // truncated: try again with more room
  }
}

// Existence is tested by opening the key for reading, so a key the user may not read counts as
// absent.
bool RegistryKeyExists(std::string_view key) {
  RegKey k;
  return k.Open(KeyPath(key), KEY_READ);
}

// A value of any non-string type, including a DWORD, gives def rather than a text.
std::string TkvRegIniFile::ReadString(std::string_view section, std::string_view key,
                                      std::string_view def) const {
  RegKey k;
  RegValue v;
  if (!k.Open(KeyPath(key_, section), KEY_READ) || !QueryValue(k.get(), key, &v) ||
      (v.type != REG_SZ && v.type != REG_EXPAND_SZ))
    return std::string(def);
  return Utf8(v.text);
}

int32_t TkvRegIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   int32_t def) const {
  RegKey k;
  RegValue v;
  if (!k.Open(KeyPath(key_, section), KEY_READ) || !QueryValue(k.get(), key, &v)) return def;
  // A DWORD value is taken as its bit pattern, so 0xFFFFFFFF reads as -1; string values go through
  // ParseInt32.
  if (v.type == REG_DWORD) return static_cast<int32_t>(v.number);
  int32_t n = 0;
  return ParseInt32(v.text, &n) ? n : def;
}

bool TkvRegIniFile::SectionExists(std::string_view section) const {
  RegKey k;
  return k.Open(KeyPath(key_, section), KEY_READ);
}

bool TkvRegIniFile::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
  RegKey k;
  if (!k.Create(KeyPath(key_, section))) return false;
  const std::wstring name = Wide(key);
  const std::wstring data = Wide(value);
  // The size counts the terminating null, so "abc" is stored as 8 bytes.
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(k.get(), name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.c_str()), bytes) == ERROR_SUCCESS;
}

bool DeleteRegistryKeyTree(std::string_view parentKey, std::string_view subKey) {
  // An empty subKey would empty the parent itself; nobody means that.
  if (subKey.empty()) return false;
  RegKey parent;
  // RegDeleteTreeW removes the values and subkeys below subKey through this handle, so it is
  // opened with enumerate, query, set and delete rights rather than KEY_READ.
  if (!parent.Open(KeyPath(parentKey),
                   DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE))
    return false;
  const std::wstring sub = Wide(subKey);
  return RegDeleteTreeW(parent.get(), sub.c_str()) == ERROR_SUCCESS;
}

int ShellOpenFile(std::string_view file, std::string_view params, std::string_view dir,
                  int showCmd) {
  // A plugin has no main window of its own; the shell gets no owner.
  const std::wstring wfile = Wide(file), wparams = Wide(params), wdir = Wide(dir);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wfile.c_str(), wparams.empty() ? nullptr : wparams.c_str(),
                    wdir.empty() ? nullptr : wdir.c_str(), showCmd);
  // ShellExecuteW reports its result in the HINSTANCE, where values above 32 mean success, so the
  // handle is narrowed back to that small integer.
  return static_cast<int>(reinterpret_cast<INT_PTR>(result));
}

bool ShowFolderInExplorer(std::string_view folder) {
  // explorer.exe gets "/e," followed by the quoted folder, so a folder name with blanks stays one
  // argument; the result follows the same above-32 rule as ShellOpenFile.
  const std::wstring params = L"/e,\"" + Wide(folder) + L"\"";
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", L"explorer.exe", params.c_str(), L"", SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool IsDriveReady(std::string_view path) {
  std::wstring root = DrivePart(Wide(path));
  if (root.empty()) return false;
  // GetVolumeInformationW is given a root with a trailing backslash: "D:\data\x" asks about "D:\",
  // and \\srv\docs\a about \\srv\docs\.
  root += L'\\';
  // An empty card reader or a lost network share must not raise a system error box.
  struct ErrorModeGuard {
    // SetErrorMode returns the mode it replaces, which the destructor puts back on every return
    // path.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    ~ErrorModeGuard() { SetErrorMode(previous); }
  } guard;
  // Only success matters; the volume details are requested and then discarded.
  DWORD maxComponent = 0, flags = 0;
  return GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &maxComponent, &flags, nullptr,
                               0) != FALSE;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  const auto fail = [&](std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
  };
  if (path.empty()) return fail("No file name was given.");
  const std::wstring target = Wide(path);
  // Splitting at the last \, / or : keeps the delimiter on folder, so "C:\out\a.dat" gives folder
  // "C:\out\" and name "a.dat", and "C:a.dat" gives "C:" and "a.dat"; a bare name leaves folder
  // empty, which is the current folder.
  const size_t slash = target.find_last_of(L"\\/:");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);

  // A name in the same folder keeps the replace on one volume, where it is atomic.
  static std::atomic<unsigned> counter{0};
  std::wstring tmp;
  HANDLE file = INVALID_HANDLE_VALUE;
  bool injected = Faulted("open");
  // Stays ERROR_WRITE_FAULT when the open stage is injected, so the message below still has a code
  // to show.
  DWORD err = ERROR_WRITE_FAULT;
  if (!injected) {
    // The temporary name is "~name.pid.counter.tmp". CREATE_NEW refuses an existing file, so a
    // taken name only moves on to the next counter value, for up to 100 tries, while any other
    // error ends the tries at once.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
      tmp = folder + L"~" + name + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
            std::to_wstring(counter++) + L".tmp";
      // Share mode 0 keeps other openers out of the temporary file while it is written.
      file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        err = GetLastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
      }
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    return fail("Could not create a temporary file in the folder \"" +
                Utf8(folder.empty() ? L"." : folder) + "\": " + ErrorText(err) + ".");
  }
  // From here on each failure closes the handle if it is still open and deletes the temporary
  // file, leaving the target as it was.
  const auto abandon = [&](const std::string& what, DWORD code) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(tmp.c_str());
    return fail(what + " \"" + path + "\": " + ErrorText(code) + ".");
  };

  injected = Faulted("write");
  DWORD writeError = injected ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
  for (size_t done = 0; writeError == ERROR_SUCCESS && done < bytes.size();) {
    // WriteFile takes a DWORD count, so the data goes out in pieces of at most 1 GiB; a 3 GiB
    // buffer takes at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    // A successful call that wrote nothing counts as a full disk, so the loop cannot spin without
    // progress.
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
      writeError = GetLastError();
    else if (written == 0)
      writeError = ERROR_DISK_FULL;
    done += written;
  }
  if (writeError != ERROR_SUCCESS) return abandon("Could not write the file", writeError);

  // Flushing before the rename puts the new bytes on disk before the target's name points at them.
  injected = Faulted("flush");
  if (injected || !FlushFileBuffers(file))
    return abandon("Could not flush the file", injected ? ERROR_WRITE_FAULT : GetLastError());
  CloseHandle(file);
  // Marked closed so that a later abandon does not close the handle a second time.
  file = INVALID_HANDLE_VALUE;

  injected = Faulted("replace");
  // MOVEFILE_REPLACE_EXISTING lets the rename overwrite the target, and MOVEFILE_WRITE_THROUGH
  // returns only after the move has reached the disk.
  if (injected ||
      !MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return abandon("Could not replace the file", injected ? ERROR_WRITE_FAULT : GetLastError());
  return true;
}

void SetWriteFaultForTests(TWriteFault fault) {
  std::lock_guard lock(gFaultMutex);
  gWriteFault = std::move(fault);
}

bool CreateFolders(const std::string& folder, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p = PathFromUtf8(folder);
  fs::create_directories(p, ec);
  // Success rests on the path being a folder afterwards, so a folder that already existed also
  // gives true; when ec holds no error, the message assumes a non-folder entry has that name.
  if (fs::is_directory(p, ec)) return true;
  if (error != nullptr)
    *error = "Could not create the folder \"" + folder +
             "\": " + (ec ? ec.message() : std::string("a file of that name is in the way")) + ".";
  return false;
}

uint32_t FileAttributes(std::string_view path) {
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return kFileAttrInvalid;
  // The kFileAttr* bits are the system's own values.
  return a & (kFileAttrReadOnly | kFileAttrHidden | kFileAttrSystem | kFileAttrDirectory);
}

std::string ShortDateText(int year, int month, int day) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  wchar_t buf[128];
  const int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 128);
  if (n <= 0) return {};
  // GetDateFormatW counts the terminating null in n, hence n - 1; a failed call gives an empty
  // text.
  return Utf8(std::wstring_view(buf, static_cast<size_t>(n - 1)));
}

}  // namespace glimmerax::platform
