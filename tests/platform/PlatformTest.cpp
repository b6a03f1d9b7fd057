// Platform services against real temporary folders.
#include "platform/kvPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/kvCommon.h"
#include "platform/kvFiles.h"
#include "support/TempFolder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace glimmerax::platform {
namespace {

namespace fs = std::filesystem;

using TempFolder = test::TTempFolder;

std::string ReadAll(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(PathFromUtf8(path), std::ios::binary) << text;
}

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Removes the write fault whatever the test's outcome.
struct FaultGuard {
  explicit FaultGuard(TWriteFault f) { SetWriteFaultForTests(std::move(f)); }
  ~FaultGuard() { SetWriteFaultForTests(nullptr); }
};

// The native form is what the system is given: UTF-16 on Windows, never the ANSI code page.
TEST(PlatformPaths, Utf8TextToNativePathAndBack) {
  const std::string text = "d\xC3\xA7/\xF0\x9F\x98\x80.txt";
  const fs::path path = PathFromUtf8(text);
#ifdef _WIN32
  EXPECT_EQ(path.native(), L"d\u00E7/\U0001F600.txt");
#else
  EXPECT_EQ(path.native(), text);
#endif
  EXPECT_EQ(Utf8FromPath(path), text);
  // Taking filename() of the converted path checks that the conversion also holds for a single
  // component split off after the separator, not just the whole string.
  EXPECT_EQ(Utf8FromPath(path.filename()), "\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(Utf8FromPath(PathFromUtf8("")), "");
}

// A stored name may be malformed; the standard conversions throw on it under Windows.
TEST(PlatformPaths, MalformedTextDoesNotThrow) {
  const std::string bad = "x\xFF\xC3";
#ifdef _WIN32
  // Under Windows each malformed byte becomes the same replacement sequence instead of throwing.
  EXPECT_EQ(Utf8FromPath(PathFromUtf8(bad)), "x\xEF\xBF\xBD\xEF\xBF\xBD");
  // A lone high surrogate with nothing after it is also replaced, so the reverse direction cannot
  // throw either.
  EXPECT_EQ(Utf8FromPath(fs::path(std::wstring{L'a', wchar_t{0xD800}})), "a\xEF\xBF\xBD");
#else
  EXPECT_EQ(Utf8FromPath(PathFromUtf8(bad)), bad);  // a name is its bytes
#endif
}

TEST(PlatformFiles, WriteFileAtomicallyCreatesAndReplaces) {
  TempFolder dir;
  const std::string target = dir / "Preset \xC3\x84.brastonep";
  std::string error;
  // The length argument keeps the embedded NUL, so the file must hold all 10 bytes, not a C string
  // cut short at the zero.
  const std::string first("first\0data", 10);
  ASSERT_TRUE(WriteFileAtomically(target, Bytes(first), &error)) << error;
  EXPECT_EQ(ReadAll(target), first);
  ASSERT_TRUE(WriteFileAtomically(target, Bytes("second"), &error)) << error;
  EXPECT_EQ(ReadAll(target), "second");
  // An empty span must still replace the file, leaving a file of zero bytes rather than the old
  // contents.
  ASSERT_TRUE(WriteFileAtomically(target, {}, &error)) << error;
  EXPECT_EQ(ReadAll(target), "");
  // Only the target remains after three writes, so no temporary file is left behind by a
  // successful write.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"Preset \xC3\x84.brastonep"});
}

TEST(PlatformFiles, WriteFileAtomicallyFailureAtAnyStageKeepsTheOldFile) {
  const std::string old = "old contents\n\x01\x02";
  // Each of the four stages fails once with and once without an existing file, giving 8 runs, each
  // in a fresh folder.
  for (const char* stage : {"open", "write", "flush", "replace"}) {
    for (const bool hadOld : {true, false}) {
      SCOPED_TRACE(std::string(stage) + (hadOld ? " replacing" : " new"));
      TempFolder dir;
      const std::string target = dir / "state.bin";
      if (hadOld) WriteText(target, old);
      std::vector<std::string> seen;
      // The fault callback is handed each stage name as the write reaches it and makes that stage
      // fail when it returns true; for "open" the record ends as just {"open"}.
      FaultGuard guard([&](std::string_view s) {
        seen.emplace_back(s);
        return s == stage;
      });
      std::string error;
      // The new contents are longer than the old, so a partly written or truncated target would
      // differ from the old text.
      EXPECT_FALSE(WriteFileAtomically(target, Bytes("new contents, longer than before"), &error));
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(seen.back(), stage);  // no stage after the failing one ran
      if (hadOld) {
        EXPECT_EQ(ReadAll(target), old);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"state.bin"});
      } else {
        // With no earlier file, a failed write leaves nothing at all: no partial target and no
        // temporary.
        EXPECT_TRUE(dir.Names().empty());
      }
    }
  }
}

TEST(PlatformFiles, WriteFileAtomicallyReportsUnusableTargets) {
  TempFolder dir;
  std::string error;
  // A missing parent folder fails, and the message names the path so the user can see which part
  // is missing.
  EXPECT_FALSE(WriteFileAtomically(dir / "missing/file.bin", Bytes("x"), &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;

  // A folder where the file should go: the folder survives, no temporary is left.
  fs::create_directory(PathFromUtf8(dir / "taken"));
  WriteText(dir / "taken/inside.txt", "keep");
  error.clear();
  // The folder must survive with its contents, so a failed write may not delete or replace what
  // sits at the target.
  EXPECT_FALSE(WriteFileAtomically(dir / "taken", Bytes("x"), &error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(dir / "taken/inside.txt"), "keep");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"taken"});
}

#ifndef _WIN32
TEST(PlatformFiles, WriteFileAtomicallyKeepsPermissions) {
  TempFolder dir;
  const std::string target = dir / "shared.bin";
  WriteText(target, "old");
  // Owner read and write plus group read must survive the replace; a write through a fresh file
  // would otherwise pick up default permissions.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(target, Bytes("new"), &error)) << error;
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(PlatformFiles, WriteFileAtomicallyInReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempFolder dir;
  const std::string target = dir / "locked.bin";
  WriteText(target, "old");
  // Dropping write permission on the folder blocks creating anything in it while the old file
  // stays readable.
  fs::permissions(dir.str(), fs::perms::owner_read | fs::perms::owner_exec);
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(target, Bytes("new"), &error));
  // The message carries both the system's reason and the folder, so the user can tell which folder
  // refused the write.
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_NE(error.find(dir.str()), std::string::npos) << error;
  // Write permission comes back before the remaining checks so they run on a normal folder.
  fs::permissions(dir.str(), fs::perms::owner_all);
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"locked.bin"});
}
#endif

TEST(PlatformFiles, CreateFolders) {
  TempFolder dir;
  std::string error;
  EXPECT_TRUE(CreateFolders(dir / "a/b/\xC3\xA7", &error)) << error;
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(dir / "a/b/\xC3\xA7")));
  // Creating folders that already exist counts as success.
  EXPECT_TRUE(CreateFolders(dir / "a/b", &error)) << error;  // already there
  WriteText(dir / "file", "x");
  EXPECT_FALSE(CreateFolders(dir / "file", &error));
  // A path that runs through an ordinary file fails, and the message names the file that is in the
  // way.
  EXPECT_FALSE(CreateFolders(dir / "file/sub", &error));
  EXPECT_NE(error.find("file"), std::string::npos) << error;
}

TEST(PlatformFiles, ModuleFilePathIsARealFile) {
  const std::string path = ModuleFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::is_regular_file(PathFromUtf8(path))) << path;
#ifndef _WIN32
  // On Linux the module path must be the running executable itself.
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe")) << path;
#endif
}

TEST(PlatformRegistry, MissingKeysGiveDefaults) {
  // A random suffix makes the key almost surely absent, so the defaults come from a missing key
  // and not from leftover data.
  const std::string key =
      "Software\\GlimmeraxTest\\Missing" + std::to_string(std::random_device()());
  EXPECT_FALSE(RegistryKeyExists(key));
  const TkvRegIniFile ini(key);
  EXPECT_FALSE(ini.SectionExists("Main"));
  EXPECT_EQ(ini.ReadString("Main", "Name", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("Main", "Count", -7), -7);
}

TEST(PlatformPaths, DelimiterAndDriveReadiness) {
  EXPECT_FALSE(IsDriveReady("relative/path"));
  EXPECT_FALSE(IsDriveReady(""));
#ifdef _WIN32
  EXPECT_EQ(PathDelimiter(), '\\');
  EXPECT_TRUE(IsDriveReady("C:\\no\\such\\folder"));
  EXPECT_TRUE(IsDriveReady("c:"));
  // A UNC path with only a server and no share counts as not ready.
  EXPECT_FALSE(IsDriveReady("\\\\server-only"));  // a network path needs a share
#else
  EXPECT_EQ(PathDelimiter(), '/');
  EXPECT_TRUE(IsDriveReady("/no/such/folder"));
#endif
}

TEST(PlatformPaths, DocumentsFolderHasNoTrailingDelimiter) {
  const std::string docs = DocumentsFolder();
  ASSERT_FALSE(docs.empty());
  // Callers append a delimiter and a name, so a trailing one would double it.
  EXPECT_NE(docs.back(), PathDelimiter());
}

#ifdef _WIN32
TEST(PlatformShell, OpeningAMissingFileFails) {
  TempFolder dir;
  // A result of 32 or less counts as failure here.
  EXPECT_LE(ShellOpenFile(dir / "missing.pdf", "", "", kShowNormal), 32);
}

TEST(PlatformRegistry, IniRoundTripUnderTheCurrentUser) {
  const std::string parent = "Software\\GlimmeraxTest";
  const std::string sub = "Run" + std::to_string(std::random_device()());
  TkvRegIniFile ini(parent + "\\" + sub);
  ASSERT_TRUE(ini.WriteString("Main", "Name", "\xC3\x84rger"));
  ASSERT_TRUE(ini.WriteString("Main", "Count", "42"));
  ASSERT_TRUE(ini.WriteString("Main", "Hex", "0x10"));
  ASSERT_TRUE(ini.WriteString("Main", "Bad", "12a"));
  EXPECT_TRUE(RegistryKeyExists(parent + "\\" + sub));
  EXPECT_TRUE(ini.SectionExists("Main"));
  EXPECT_FALSE(ini.SectionExists("Other"));
  EXPECT_EQ(ini.ReadString("Main", "Name", ""), "\xC3\x84rger");
  EXPECT_EQ(ini.ReadInteger("Main", "Count", 0), 42);
  // The hex prefix is accepted, trailing letters reject the whole value, and a non-numeric entry
  // falls back to the given default.
  EXPECT_EQ(ini.ReadInteger("Main", "Hex", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Main", "Bad", 5), 5);
  EXPECT_EQ(ini.ReadInteger("Main", "Name", 5), 5);
  EXPECT_TRUE(DeleteRegistryKeyTree(parent, sub));
  EXPECT_FALSE(RegistryKeyExists(parent + "\\" + sub));
  // An empty subkey name is refused.
  EXPECT_FALSE(DeleteRegistryKeyTree(parent, ""));
}
#else
TEST(PlatformRegistry, LinuxHasNoRegistry) {
  TkvRegIniFile ini("Software\\GlimmeraxTest");
  EXPECT_FALSE(ini.WriteString("Main", "Name", "x"));
  EXPECT_EQ(ini.ReadString("Main", "Name", "def"), "def");
  // Without a registry, writes and deletes report failure and reads return the caller's default.
  EXPECT_FALSE(DeleteRegistryKeyTree("Software", "GlimmeraxTest"));
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const std::optional<std::string>& value) {
    // Only the first Set of a name saves its value, so the destructor restores what the variable
    // held before the test even after several Sets, as HOME has below.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  // nullopt marks a variable that was unset, so restoring unsets it instead of setting it to an
  // empty value.
  std::map<std::string, std::optional<std::string> > saved_;
};

TEST(PlatformPaths, DocumentsFolderFollowsUserDirs) {
  TempFolder home;
  fs::create_directories(PathFromUtf8(home / ".config"));
  const std::string userDirs = home / ".config/user-dirs.dirs";
  const struct {
    const char* file;  // null: no user-dirs.dirs at all
    std::string expected;
  } cases[] = {
      {nullptr, home / "Documents"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home / "Documents"},
      {"# XDG_DOCUMENTS_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       home / "Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"/\"\n", home / "My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\r\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", home / "Documents"},        // disabled
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home / "Documents"},       // disabled too
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", home / "Documents"},     // unusable
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", home / "Documents"},  // not $HOME
  };
  ScopedEnv env;
  env.Set("HOME", home.str());
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    std::error_code ec;
    // Passing an error code makes remove quiet when no file exists yet, as in the first case.
    fs::remove(userDirs, ec);
    // The first case writes nothing, so the folder's default under HOME is used.
    if (c.file) WriteText(userDirs, c.file);
    EXPECT_EQ(DocumentsFolder(), c.expected);
  }

  // XDG_CONFIG_HOME moves the file; a relative value is ignored.
  TempFolder config;
  WriteText(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n");
  env.Set("XDG_CONFIG_HOME", config.str());
  EXPECT_EQ(DocumentsFolder(), home / "Elsewhere");
  env.Set("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(DocumentsFolder(), home / "Documents");
  env.Set("XDG_CONFIG_HOME", config.str());
  // Trailing slashes on HOME still give the same folder, so the result must not carry doubled
  // delimiters.
  env.Set("HOME", home.str() + "//");
  EXPECT_EQ(DocumentsFolder(), home / "Elsewhere");
  TempFolder emptyConfig;
  env.Set("XDG_CONFIG_HOME", emptyConfig.str());
  env.Set("HOME", "/");
  // With HOME at the root, the default comes out as "/Documents" and not "//Documents".
  EXPECT_EQ(DocumentsFolder(), "/Documents");

  // Without HOME the password database knows the home folder.
  env.Set("HOME", std::nullopt);
  env.Set("XDG_CONFIG_HOME", config.str());
  // With HOME unset, the home folder comes from the password database, and the XDG_DOCUMENTS_DIR
  // line then resolves against it.
  const std::string fromPasswd = DocumentsFolder();
  EXPECT_FALSE(fromPasswd.empty());
  EXPECT_EQ(fromPasswd.front(), '/');
}

TEST(PlatformFiles, FileAttributesMapLinuxEntries) {
  TempFolder dir;
  WriteText(dir / "plain", "x");
  WriteText(dir / ".dotted", "x");
  WriteText(dir / "locked", "x");
  // Without a write bit for anyone, the file maps to read-only.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::group_read);
  // A named pipe is neither a file nor a folder, so it maps to the system attribute.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    std::string path;
    uint32_t attr;
  } cases[] = {
      {dir / "plain", 0},
      {dir.str(), kFileAttrDirectory},
      {dir / ".dotted", kFileAttrHidden},
      {dir / "locked", kFileAttrReadOnly},
      {dir / "pipe", kFileAttrSystem},
      {dir / "missing", kFileAttrInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(FileAttributes(c.path), c.attr) << c.path;

  // A pipe is a special file: ListFiles leaves it out unless system entries are asked for.
  std::vector<std::string> list;
  // "p*" matches both "plain" and "pipe"; with flags 0 only the regular file is listed.
  ListFiles(dir / "p*", 0, &list);
  EXPECT_EQ(list, std::vector<std::string>{"plain"});
}

TEST(PlatformShell, ShortDateUsesTheCLocaleHere) {
  EXPECT_EQ(ShortDateText(2021, 3, 4), "03/04/21");
  // The year is printed with two digits, so 1899 and 1999 look alike.
  EXPECT_EQ(ShortDateText(1899, 12, 30), "12/30/99");
}

// A stand-in for xdg-open on PATH that records its arguments and working folder, so the
// tests never open anything on this machine.
class FakeOpener {
 public:
  FakeOpener() {
    const std::string script = bin_ / "xdg-open";
    // The script writes pwd and each argument in angle brackets to a temporary file and then moves
    // it to "log", so Log only ever sees a finished record.
    WriteText(script, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } > '" +
                          (out_ / "log.tmp") + "'\n/bin/mv '" + (out_ / "log.tmp") + "' '" +
                          (out_ / "log") + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    // PATH holds only this folder, so no other opener can be found; the saved PATH returns when
    // the object is destroyed.
    env_.Set("PATH", bin_.str());
  }
  // The recorded lines, once the opener has finished (waits up to ten seconds).
  std::string Log() const {
    // 1000 waits of 10 ms give the ten seconds, since the opener runs in its own process and may
    // finish after the call returns.
    for (int i = 0; i < 1000 && !fs::exists(PathFromUtf8(out_ / "log")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadAll(out_ / "log");
  }

 private:
  TempFolder bin_, out_;
  ScopedEnv env_;
};

TEST(PlatformShell, OpenerGetsTheFileAsOneArgumentWithoutAShell) {
  TempFolder dir;
  const std::string file = dir / "user guide; $(touch pwned) 'x'.pdf";
  WriteText(file, "%PDF");
  FakeOpener opener;
  // The logged working folder is the one that was passed, and the file reaches the opener as one
  // argument; the second argument has no part in the log.
  EXPECT_EQ(ShellOpenFile(file, "ignored", dir.str(), kShowNormal), 33);
  EXPECT_EQ(opener.Log(), dir.str() + "\n<" + file + ">\n");
  // No file was created in the folder, so "$(...)" in the name was never run by a shell.
  EXPECT_FALSE(fs::exists(PathFromUtf8(dir / "pwned")));
}

TEST(PlatformShell, ShowFolderOpensTheFolder) {
  TempFolder dir;
  FakeOpener opener;
  EXPECT_TRUE(ShowFolderInExplorer(dir.str()));
  // The log is searched for the folder as one bracketed argument, so the check does not depend on
  // the exact arguments or the working folder recorded.
  EXPECT_NE(opener.Log().find(std::string("<").append(dir.str()).append(">")), std::string::npos);
}

TEST(PlatformShell, FailuresReturnShellErrorCodes) {
  TempFolder emptyBin, dir;
  WriteText(dir / "guide.pdf", "%PDF");
  ScopedEnv env;
  env.Set("PATH", emptyBin.str());  // no opener anywhere
  // A missing opener, a missing file and an empty name all return 2.
  EXPECT_EQ(ShellOpenFile(dir / "guide.pdf", "", "", kShowNormal), 2);
  EXPECT_FALSE(ShowFolderInExplorer(dir.str()));
  EXPECT_EQ(ShellOpenFile(dir / "missing.pdf", "", "", kShowNormal), 2);
  // A relative name with a working folder that does not exist returns 3 instead.
  EXPECT_EQ(ShellOpenFile("guide.pdf", "", dir / "missing", kShowNormal), 3);
  EXPECT_EQ(ShellOpenFile("", "", "", kShowNormal), 2);
}
#endif

}  // namespace
}  // namespace glimmerax::platform
