// Linux implementation of the platform services.
#include "kvPlatform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "kvCommon.h"
#include "kvFiles.h"

extern char** environ;

namespace glimmerax::platform {

namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int err) {
  return std::strerror(err);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

std::string StripTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs, which the desktop writes as
// XDG_DOCUMENTS_DIR="$HOME/Documents" or with an absolute path. Only a leading $HOME is
// expanded, as the file's format allows nothing else; empty when absent or unusable.
// home comes without a trailing slash ("" for the root folder).
std::string XdgDocumentsFolder(const std::string& home) {
  std::string config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && c[0] == '/')
    config = c;
  else
    config = home + "/.config";
  std::ifstream in(PathFromUtf8(config + "/user-dirs.dirs"));
  std::string line, value;
  bool found = false;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    constexpr std::string_view kName = "XDG_DOCUMENTS_DIR";
    if (line.compare(i, kName.size(), kName) != 0) continue;
    i = line.find_first_not_of(" \t", i + kName.size());
    if (i == std::string::npos || line[i] != '=') continue;
    std::string_view raw = std::string_view(line).substr(i + 1);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t'))
      raw.remove_suffix(1);
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
      raw = raw.substr(1, raw.size() - 2);
    value.clear();
    for (size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] == '\\' && k + 1 < raw.size()) ++k;
      value += raw[k];
    }
    found = true;  // the last assignment wins, as when the file is sourced
  }
  if (!found) return {};
  if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) value = home + value.substr(5);
  if (value.empty() || value[0] != '/') return {};
  value = StripTrailingSlashes(value);
  // A documents folder set to the home folder itself means "disabled".
  if (value == (home.empty() ? "/" : home)) return {};
  return value;
}

// The ELF object that holds this code, or null when that is the main program.
const link_map* OwnObject() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&OwnObject), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
    return nullptr;
  return map;
}

// A reaper thread runs our code until the opener exits, which may be long after the host
// has unloaded the plugin. Keeping the library mapped for the rest of the process makes
// that safe; it costs nothing the host would notice.
void PinModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const link_map* map = OwnObject())
      dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);  // one reference, kept
  });
}

std::mutex gFaultMutex;
TWriteFault gWriteFault;

bool Faulted(std::string_view stage) {
  std::lock_guard lock(gFaultMutex);
  return gWriteFault && gWriteFault(stage);
}

// The calling thread's errno, or EIO for an injected failure.
int FailureCode(bool injected) {
  return injected ? EIO : errno;
}

}  // namespace

char PathDelimiter() noexcept {
  return '/';
}

std::string DocumentsFolder() {
  std::string home = StripTrailingSlashes(HomeFolder());
  if (home.empty()) return {};
  if (home == "/") home.clear();  // so that "$HOME/x" becomes "/x", not "//x"
  if (std::string xdg = XdgDocumentsFolder(home); !xdg.empty()) return xdg;
  return home + "/Documents";
}

namespace {

// The file mapped at addr, from the kernel's list of this process's mappings.
std::string MappedFile(const void* addr) {
  std::ifstream maps("/proc/self/maps");
  const auto a = reinterpret_cast<uintptr_t>(addr);
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 ||
        a < start || a >= end || pathAt <= 0)
      continue;
    const std::string path = line.substr(static_cast<size_t>(pathAt));
    return !path.empty() && path[0] == '/' ? path : std::string();
  }
  return {};
}

}  // namespace

std::string ModuleFilePath() {
  std::error_code ec;
  if (const link_map* map = OwnObject()) {
    if (map->l_name[0] == '/') return PathFromUtf8(map->l_name).lexically_normal().string();
    // Loaded through a relative name: the working folder may have changed since, so ask
    // the kernel which file holds this code.
    if (std::string mapped = MappedFile(reinterpret_cast<void*>(&OwnObject)); !mapped.empty())
      return mapped;
    return fs::absolute(PathFromUtf8(map->l_name), ec).lexically_normal().string();
  }
  // Linked into the program itself (tools and tests).
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

bool RegistryKeyExists(std::string_view) {
  return false;
}

std::string TkvRegIniFile::ReadString(std::string_view, std::string_view,
                                      std::string_view def) const {
  return std::string(def);
}

int32_t TkvRegIniFile::ReadInteger(std::string_view, std::string_view, int32_t def) const {
  return def;
}

bool TkvRegIniFile::SectionExists(std::string_view) const {
  return false;
}

bool TkvRegIniFile::WriteString(std::string_view, std::string_view, std::string_view) {
  return false;
}

bool DeleteRegistryKeyTree(std::string_view, std::string_view) {
  return false;
}

int ShellOpenFile(std::string_view file, std::string_view /*params: xdg-open takes none*/,
                  std::string_view dir, int /*showCmd*/) {
  constexpr int kFileNotFound = 2, kPathNotFound = 3, kSuccess = 33;
  if (file.empty()) return kFileNotFound;
  std::error_code ec;
  if (!dir.empty() && !fs::is_directory(PathFromUtf8(dir), ec)) return kPathNotFound;
  // A local file that does not exist fails here, as the Windows shell would; URLs pass.
  if (file.find("://") == std::string_view::npos) {
    fs::path p = PathFromUtf8(file);
    if (p.is_relative() && !dir.empty()) p = PathFromUtf8(dir) / p;
    if (!fs::exists(p, ec)) return kFileNotFound;
  }

  const std::string fileArg(file), dirArg(dir);
  char prog[] = "xdg-open";
  char* argv[] = {prog, const_cast<char*>(fileArg.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!dirArg.empty()) posix_spawn_file_actions_addchdir_np(&actions, dirArg.c_str());
  // The host may block or ignore signals; the opener should start with a clean slate.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, prog, &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return kFileNotFound;

  // Reaping: a detached thread waits for this one pid. A double fork would need a fork
  // inside the host's multithreaded process, after which only async-signal-safe calls are
  // allowed, and posix_spawnp is not one. Waiting on the exact pid never takes a child of
  // the host's; when the host reaps everything itself (SIGCHLD ignored, or a waitpid(-1)
  // loop) our wait just ends with ECHILD.
  PinModule();
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the opener stays a zombie until the host exits. It is running.
  }
  return kSuccess;
}

bool ShowFolderInExplorer(std::string_view folder) {
  return ShellOpenFile(folder, {}, {}, kShowNormal) > 32;
}

bool IsDriveReady(std::string_view path) {
  const fs::path root = PathFromUtf8(path).root_path();
  std::error_code ec;
  return !root.empty() && fs::is_directory(root, ec);
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  const auto fail = [&](std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
  };
  if (path.empty()) return fail("No file name was given.");
  const fs::path target = PathFromUtf8(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().string();

  // A hidden name next to the target: same file system, so the rename is atomic.
  std::string tmp;
  int fd = -1;
  bool injected = Faulted("open");
  if (!injected) {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      static std::atomic<unsigned> counter{0};
      tmp = (folder / ("." + name + "." + std::to_string(getpid()) + "." +
                       std::to_string(counter++) + ".tmp"))
                .string();
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    return fail("Could not create a temporary file in the folder \"" + folder.string() +
                "\": " + ErrnoText(FailureCode(injected)) + ".");
  }
  const auto abandon = [&](const std::string& what, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return fail(what + " \"" + path + "\": " + ErrnoText(err) + ".");
  };

  // Keep the permissions of the file being replaced (the new one gets the umask's).
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  injected = Faulted("write");
  int writeError = injected ? EIO : 0;
  for (size_t done = 0; writeError == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0)
      writeError = ENOSPC;
    else if (errno != EINTR)
      writeError = errno;
  }
  if (writeError != 0) return abandon("Could not write the file", writeError);

  injected = Faulted("flush");
  if (injected || ::fsync(fd) != 0)
    return abandon("Could not flush the file", FailureCode(injected));
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon("Could not flush the file", errno);

  injected = Faulted("replace");
  if (injected || ::rename(tmp.c_str(), target.c_str()) != 0)
    return abandon("Could not replace the file", FailureCode(injected));

  // Make the new directory entry durable too; the data is already safe either way.
  if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

void SetWriteFaultForTests(TWriteFault fault) {
  std::lock_guard lock(gFaultMutex);
  gWriteFault = std::move(fault);
}

bool CreateFolders(const std::string& folder, std::string* error) {
  std::error_code ec;
  const fs::path p = PathFromUtf8(folder);
  fs::create_directories(p, ec);
  if (fs::is_directory(p)) return true;
  if (error != nullptr)
    *error = "Could not create the folder \"" + folder +
             "\": " + (ec ? ec.message() : std::string("a file of that name is in the way")) + ".";
  return false;
}

uint32_t FileAttributes(std::string_view path) {
  struct stat st {};
  const std::string p(path);
  if (::stat(p.c_str(), &st) != 0) return kFileAttrInvalid;
  uint32_t attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= kFileAttrDirectory;
  else if (!S_ISREG(st.st_mode))
    attr |= kFileAttrSystem;
  if ((st.st_mode & 0222) == 0) attr |= kFileAttrReadOnly;
  const std::string name = PathFromUtf8(path).filename().string();
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= kFileAttrHidden;
  return attr;
}

std::string ShortDateText(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // Weekday and day of year, for locales whose short date shows them.
  const int64_t days = static_cast<int64_t>(EncodeDateTime(year, month, day, 0, 0, 0));
  tm.tm_wday = static_cast<int>(((days + 6) % 7 + 7) % 7);  // 1899-12-30 was a Saturday
  tm.tm_yday = static_cast<int>(days - static_cast<int64_t>(EncodeDateTime(year, 1, 1, 0, 0, 0)));
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, "%x", &tm);
  return std::string(buf, n);
}

}  // namespace glimmerax::platform
