// Folders, settings and preset files, on real folders: every test gets its own home.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/kvCommon.h"
#include "common/kvGuiStyle.h"
#include "platform/kvFiles.h"
#include "platform/kvPlatform.h"
#include "plugin/kvMemoryStreamChunk.h"
#include "plugin/kvPlugin.h"
#include "plugin/kvTaggedStream.h"
#include "support/FakeHost.h"
#include "support/RecordingDialogs.h"
#include "support/ScratchDocuments.h"

namespace glimmerax {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A new settings file has the system's line breaks.
#ifdef _WIN32
constexpr const char* kNl = "\r\n";
#else
// Expected settings texts are built with this, so they match files written on the running system.
constexpr const char* kNl = "\n";
#endif

// With no value the variable is removed: unsetenv here, or on Windows _putenv_s with an empty
// value, which deletes it.
void SetEnv(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
#endif
}

// A missing or unreadable file yields no bytes, because the failed stream ends the iteration at
// once.
Bytes ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const Bytes& bytes) {
  // Parent folders are created first, so tests can plant files in a Documents tree the plugin has
  // not made yet.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& file) {
  const Bytes b = ReadBytes(file);
  return {b.begin(), b.end()};
}

void WriteText(const fs::path& file, const std::string& text) {
  WriteBytes(file, Bytes(text.begin(), text.end()));
}

// Every entry of a folder, hidden ones included: a stray temporary file would show here.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  // The error_code overload gives an empty list for a missing folder instead of throwing; the
  // names are sorted so comparisons do not depend on listing order.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test runs in a new temporary home with HOME and XDG_CONFIG_HOME pointing into it; all
// dialogs go to a recorder instead of the screen.
class Presets : public ::testing::Test {
 protected:
  fs::path home;
  std::vector<std::pair<const char*, std::optional<std::string>>> savedEnv;
  test::TRecordingDialogs dialogs;
  std::vector<TMessageDialogRequest>& messages = dialogs.Messages;
  // Used only for questions that offer No; any other dialog gets its default button.
  TModalResult answer = mbYes;  // to a question with a No button
  test::TFakeHost host;
  // Held by pointer so Create can destroy one instance before building the next.
  std::unique_ptr<TVSTPlugin> plugin;
#ifdef _WIN32
  std::optional<test::TScopedDocumentsFolder> documents;
#endif

  void SetUp() override {
#ifdef _WIN32
    if (!test::ScratchProfile()) GTEST_SKIP() << test::kNoScratchProfile;
#endif
    std::random_device random;
    // A random suffix is retried until create_directory reports a new folder, so no test reuses
    // another's files.
    do {
      home = fs::temp_directory_path() / ("glimmerax-home-" + std::to_string(random()));
    } while (!fs::create_directory(home));
    // The old values are kept so TearDown can put each back, including "not set".
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
      const char* v = std::getenv(name);
      savedEnv.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    SetEnv("HOME", home.string());
    SetEnv("XDG_CONFIG_HOME", (home / ".config").string());
    // Without this variable the documents folder comes from user-dirs.dirs or the default under
    // HOME.
    SetEnv("XDG_DOCUMENTS_DIR", std::nullopt);
#ifdef _WIN32
    fs::create_directory(home / "Documents");  // a profile's Documents folder always exists
    // While this object lives, the profile's Documents entry points into the test home; it is
    // released in TearDown before the environment is restored.
    documents.emplace(home / "Documents");
    ASSERT_TRUE(documents->Ok()) << "the Documents folder entry cannot be changed";
#endif
    dialogs.Answer = [this](const TMessageDialogRequest& r) {
      // A question with a No button gets the test's chosen answer; anything else gets its default
      // button.
      return (r.Buttons & mbNo) ? answer : DefaultButton(r.Buttons);
    };
  }

  void TearDown() override {
    if (home.empty()) return;  // skipped before anything was set up
    // The injected write fault is cleared first, so the next test writes normally.
    platform::SetWriteFaultForTests({});
    // The plugin is destroyed while the environment still points at the test home.
    plugin.reset();
#ifdef _WIN32
    documents.reset();
#endif
    for (const auto& [name, value] : savedEnv) SetEnv(name, value);
    std::error_code ec;
    // The read-only test removes the owner's write bit on Presets; it is added back so remove_all
    // can delete the tree. The error_code keeps a missing folder from throwing.
    fs::permissions(Folder() / "Presets", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(home, ec);
  }

  TVSTPlugin& Create() {
    plugin.reset();
    // The old instance is already gone before the new one's constructor reads settings and the
    // init preset.
    plugin = std::make_unique<TVSTPlugin>();
    plugin->Connect(&host);
    return Record(*plugin);
  }
  // From now on the instance's messages are recorded; those of its creation were kept by
  // the instance itself and are recorded first.
  TVSTPlugin& Record(TVSTPlugin& p) {
    // Messages raised during construction, before any dialog service was set, are held by the
    // instance and come first.
    for (TMessageDialogRequest& m : p.TakePendingMessages()) messages.push_back(std::move(m));
    p.SetDialogService(&dialogs);
    return p;
  }

  fs::path Folder() const {
    // Where the plugin is expected to put its settings and presets inside the test home.
    return home / "Documents" / "Brastone" / "Glimmerax";
  }
  fs::path PresetFile(const std::string& name) const {
    return Folder() / "Presets" / (name + ".brastonep");
  }

  // Saves and returns whether a file was written; the recording service answers at once.
  bool Save(const std::string& name) {
    std::optional<bool> written;
    // No owner is passed; the callback reports whether a file was written.
    plugin->SavePreset(name, nullptr, [&](bool w) { written = w; });
    EXPECT_TRUE(written.has_value()) << "SavePreset did not finish";
    // If the callback never ran, the failure is recorded above and the save counts as not written.
    return written.value_or(false);
  }

  static float Value(TVSTPlugin& p, const char* name) {
    return p.ParameterValues.Items(name).Value();
  }
  // Three kinds of state at once: a parameter value, a sequence title and a MIDI CC mapping, so a
  // round trip checks all of them.
  static void MakeInteresting(TVSTPlugin& p) {
    p.SetParameterByName("Seq2 Steps", 12);
    p.SetSequenceTitle(0, "B\xC3\xA4sse");
    p.SetMidiCC("Seq1 Steps", 7);
  }
  static void ExpectInteresting(TVSTPlugin& p) {
    EXPECT_EQ(Value(p, "Seq2 Steps"), 12.0f);
    EXPECT_EQ(p.SequenceTitle(0), "B\xC3\xA4sse");
    ASSERT_EQ(p.MidiCCList().Count(), 1);
    EXPECT_EQ(p.MidiCCList().Items(0).CC, 7);
  }
  static void ExpectDefaults(TVSTPlugin& p) {
    EXPECT_EQ(Value(p, "Seq2 Steps"), p.ParameterValues.Items("Seq2 Steps").DefaultValue);
    EXPECT_EQ(p.SequenceTitle(0), "Sequence #1");
    EXPECT_EQ(p.MidiCCList().Count(), 0);
  }

  void ExpectNothingWritten() {
#ifdef _WIN32
    EXPECT_TRUE(Entries(home / "Documents").empty());
#else
    EXPECT_FALSE(fs::exists(home / "Documents"));
#endif
  }

  void ExpectOneWarning(const char* caption, const std::string& textStart) {
    // Exactly one message, starting with the expected text and ending in the closing quote around
    // the error detail; it must be a warning with only an OK button.
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_FALSE(messages[0].Text.empty());
    EXPECT_EQ(messages[0].Caption, caption);
    EXPECT_EQ(messages[0].Text.substr(0, textStart.size()), textStart) << messages[0].Text;
    EXPECT_EQ(messages[0].Text.back(), '"');
    EXPECT_EQ(messages[0].Kind, TMsgDlgType::Warning);
    EXPECT_EQ(messages[0].Buttons, mbOK);
  }
};

// --- folders and settings ----------------------------------------------------------------

TEST_F(Presets, ApplySkinSetsTheGuiStyleAndAFailureKeepsTheStyleInEffect) {
  // Names handed to the style setter, in order.
  std::vector<std::string> applied;
  bool fail = false;
  // The previous setter is returned and put back at the end of the test.
  TGuiStyleSetter before = SetGuiStyleSetter([&](std::string_view name) {
    if (fail) throw std::runtime_error("no such style");
    applied.emplace_back(name);
  });
  TVSTPlugin& p = Create();
  // Style numbers 1, 4 and 7 map to the three names checked below.
  for (int32_t style : {1, 4, 7}) {
    p.SetStyle(style);
    p.ApplySkin();
  }
  EXPECT_EQ(applied, (std::vector<std::string>{"Amakrits", "Smokey Quartz Kamri", "Carbon"}));
  EXPECT_EQ(ProcessStyle(), 0);

  p.SetStyle(2);
  fail = true;
  p.ApplySkin();
  // ProcessStyle still reads 0 after the failed apply.
  EXPECT_EQ(ProcessStyle(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Caption, "Load Skin");
  EXPECT_EQ(messages[0].Text, "Error loading skin.\n\n\"no such style\"");
  // The plugin itself is the owner of the warning.
  EXPECT_EQ(messages[0].Owner, &p);
  SetGuiStyleSetter(before);
}

TEST_F(Presets, FirstStartCreatesNothingUntilASettingChanges) {
  // Set to 0 beforehand so the check below shows that creating the plugin sets it to −2.
  SetProcessLowestOctave(0);
  TVSTPlugin& p = Create();
  const std::string folder = Folder().string() + platform::PathDelimiter();
  EXPECT_EQ(p.SettingsFolder(), folder);
  EXPECT_EQ(p.PresetsFolder(), folder + "Presets" + platform::PathDelimiter());
  EXPECT_EQ(p.SettingsFile(), folder + "Settings.ini");
  EXPECT_EQ(p.Style(), 0);
  EXPECT_EQ(p.LowestOctave(), -2);
  EXPECT_EQ(ProcessLowestOctave(), -2);
  EXPECT_EQ(p.PresetName(), "");
  EXPECT_EQ(p.MidiCCList().Count(), 0);

  // Setting the values already in effect writes nothing: no folder and no file.
  p.SetStyle(0);
  p.SetLowestOctave(-2);
  ExpectNothingWritten();

  // The first real change writes the whole Config section, both keys included.
  p.SetStyle(3);
  EXPECT_EQ(ReadText(p.SettingsFile()),
            std::string("[Config]") + kNl + "Style=3" + kNl + "LowestOctave=-2" + kNl);
  p.SetLowestOctave(-1);
  // Changing LowestOctave on the instance changes the process-wide value too.
  EXPECT_EQ(ProcessLowestOctave(), -1);
  EXPECT_EQ(ReadText(p.SettingsFile()),
            std::string("[Config]") + kNl + "Style=3" + kNl + "LowestOctave=-1" + kNl);
  // Only the settings file remains: no temporary file is left from writing it.
  EXPECT_EQ(Entries(Folder()), (std::vector<std::string>{"Settings.ini"}));

  // A new instance reads back what the previous one saved, without any message.
  TVSTPlugin& next = Create();
  EXPECT_EQ(next.Style(), 3);
  EXPECT_EQ(next.LowestOctave(), -1);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Presets, SettingsFromTheFileAreCheckedAndClamped) {
  const struct {
    const char* text;
    int32_t style;
    int32_t lowestOctave;
  } cases[] = {
      {"[Config]\nStyle=9\nLowestOctave=3\n", 4, 0},
      {"[Config]\nStyle=-1\nLowestOctave=-7\n", 0, -2},
      {"[Config]\nStyle=two\nLowestOctave=-1.5\n", 0, -2},
      {"[Config]\nStyle=99999999999\nLowestOctave=\n", 0, -2},
      {"[CONFIG]\r\n style = 2 \r\nlowestoctave=+0\r\n", 2, 0},
      {"[Other]\nStyle=3\nLowestOctave=-1\n", 0, -2},
      {"", 0, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(Folder() / "Settings.ini", c.text);
    TVSTPlugin& p = Create();
    EXPECT_EQ(p.Style(), c.style);
    EXPECT_EQ(p.LowestOctave(), c.lowestOctave);
    EXPECT_EQ(ProcessLowestOctave(), c.lowestOctave);
    EXPECT_EQ(ReadText(p.SettingsFile()), c.text);  // reading never writes
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(Presets, SavingSettingsKeepsWhatElseIsInTheFile) {
  // Comments, other sections and unknown keys survive a save, and a key that is missing is added
  // at the end of the Config section, before the blank line that precedes the next section.
  WriteText(Folder() / "Settings.ini",
            "; written by hand\n[Window]\nLeft=10\n\n[Config]\nLowestOctave=-1\nFuture=yes\n"
            "\n; a later version\n[Future]\nKey=1\n");
  TVSTPlugin& p = Create();
  p.SetStyle(4);
  EXPECT_EQ(ReadText(p.SettingsFile()),
            "; written by hand\n[Window]\nLeft=10\n\n[Config]\nLowestOctave=-1\nFuture=yes\n"
            "Style=4\n\n; a later version\n[Future]\nKey=1\n");
  EXPECT_TRUE(messages.empty());
}

TEST_F(Presets, SettingsThatCannotBeSavedAreReportedAndKept) {
  TVSTPlugin& p = Create();
  // The fault hits the last stage of a write; the stages that can fail are open, write, flush and
  // replace.
  platform::SetWriteFaultForTests([](std::string_view stage) { return stage == "replace"; });
  p.SetStyle(2);
  ExpectOneWarning("Save Settings", "Error saving settings.\n\n\"");
  // The new style stays in effect even though it could not be saved.
  EXPECT_EQ(p.Style(), 2);
  // Failing at replace leaves no settings file at all, not a partial one.
  EXPECT_FALSE(fs::exists(Folder() / "Settings.ini"));
  platform::SetWriteFaultForTests({});

  // A settings file that cannot even be read: defaults at start, and it is never
  // written over.
  messages.clear();
  // A folder where the file should be cannot be read, and cannot be replaced by a file either.
  fs::create_directories(Folder() / "Settings.ini");
  TVSTPlugin& q = Create();
  EXPECT_EQ(q.Style(), 0);
  EXPECT_EQ(q.LowestOctave(), -2);
  EXPECT_TRUE(messages.empty());
  q.SetLowestOctave(-1);
  ExpectOneWarning("Save Settings", "Error saving settings.\n\n\"");
  EXPECT_EQ(q.LowestOctave(), -1);
  // The folder is still there: the save did not remove it to write over it.
  EXPECT_TRUE(fs::is_directory(Folder() / "Settings.ini"));
}

#ifndef _WIN32
TEST_F(Presets, FoldersFollowTheUsersDocumentsFolder) {
  const struct {
    const char* userDirs;
    std::string folder;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", (home / "Papers").string() + "/Brastone/Glimmerax/"},
      // Documents at the root: the same folders as when the documents folder is unknown.
      {"XDG_DOCUMENTS_DIR=\"/\"\n", "/Brastone/Glimmerax/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userDirs);
    WriteText(home / ".config" / "user-dirs.dirs", c.userDirs);
    TVSTPlugin& p = Create();
    EXPECT_EQ(p.SettingsFolder(), c.folder);
    EXPECT_EQ(p.PresetsFolder(), c.folder + "Presets/");
    EXPECT_EQ(p.SettingsFile(), c.folder + "Settings.ini");
  }
}
#endif

// --- saving presets ----------------------------------------------------------------------

TEST_F(Presets, SavingTrimsTheNameAndReplacesForbiddenCharacters) {
  // Blanks are trimmed at both ends and "/" and ":" become "_", so " \t a/b:c  " is saved as
  // "a_b_c".
  TVSTPlugin& p = Create();
  MakeInteresting(p);
  // Cleared so the check below sees only what saving notifies.
  host.Automations.clear();
  ASSERT_TRUE(Save(" \t a/b:c  "));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(p.PresetName(), "a_b_c");
  EXPECT_EQ(Entries(Folder() / "Presets"), (std::vector<std::string>{"a_b_c.brastonep"}));
  EXPECT_FALSE(host.Automations.empty());  // the host learns that the state changed

  // The written file is loaded into a second instance to prove it holds the state.
  TMemoryStreamChunk chunk;
  chunk.LoadFromFile(PresetFile("a_b_c"));
  TVSTPlugin other;
  Record(other);
  ASSERT_TRUE(other.LoadStateFromChunk(chunk, false, nullptr));
  EXPECT_EQ(other.PresetName(), "a_b_c");  // the header carries the new name
  ExpectInteresting(other);
}

TEST_F(Presets, BlankNameClearsThePresetNameAndWritesNothing) {
  TVSTPlugin& p = Create();
  p.SetPresetName("Old");
  host.Automations.clear();
  // A name of only blanks clears the old name, and that change is pushed to the host.
  EXPECT_FALSE(Save("  \t "));
  EXPECT_EQ(p.PresetName(), "");
  EXPECT_FALSE(host.Automations.empty());
  host.Automations.clear();
  EXPECT_FALSE(Save(""));
  // The name was already empty, so there is nothing to notify.
  EXPECT_TRUE(host.Automations.empty());  // nothing changed this time
  ExpectNothingWritten();
  EXPECT_TRUE(messages.empty());
}

TEST_F(Presets, OverwriteIsAskedAndOnlyYesReplaces) {
  // No is tried first, then Yes, each with its own preset file and a fresh instance.
  for (const TModalResult reply : {mbNo, mbYes}) {
    const std::string name = reply == mbYes ? "Yes" : "No";
    SCOPED_TRACE(name);
    TVSTPlugin& p = Create();
    p.SetParameterByName("Seq2 Steps", 5);
    // The first save of a name asks nothing.
    ASSERT_TRUE(Save(name));
    const Bytes old = ReadBytes(PresetFile(name));
    p.SetParameterByName("Seq2 Steps", 9);
    // The preset name is changed so the test can see whether the answer sets it back.
    p.SetPresetName("Other");

    messages.clear();
    answer = reply;
    EXPECT_EQ(Save(name), reply == mbYes);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Overwrite existing preset?");
    EXPECT_EQ(messages[0].Caption, "Preset Exists");
    EXPECT_EQ(messages[0].Kind, TMsgDlgType::Confirmation);
    EXPECT_EQ(messages[0].Buttons, mbYes | mbNo);

    TVSTPlugin loaded;
    // A separate instance reads the file, showing which state it holds now.
    Record(loaded).LoadPresetFile(PresetFile(name).string(), nullptr);
    if (reply == mbNo) {
      EXPECT_EQ(ReadBytes(PresetFile(name)), old);
      EXPECT_EQ(p.PresetName(), "Other");
      EXPECT_EQ(Value(loaded, "Seq2 Steps"), 5.0f);
    } else {
      EXPECT_EQ(p.PresetName(), name);
      EXPECT_EQ(Value(loaded, "Seq2 Steps"), 9.0f);
    }
    // Still only the question: neither answer adds another message.
    EXPECT_EQ(messages.size(), 1u);
  }
}

TEST_F(Presets, DeviceNamesAreSavedAsOrdinaryFilesUnderTheirSafeName) {
  const struct {
    const char* typed;
    const char* saved;
  } cases[] = {
      {"CON", "CON_"},   {"nul.preset", "nul_.preset"}, {" com1 ", "com1_"},
      {"Aux.", "Aux_."}, {"CONOUT$", "CONOUT$_"},       {"lpt9.take 2", "lpt9_.take 2"},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TVSTPlugin& p = Create();
    MakeInteresting(p);
    messages.clear();
    ASSERT_TRUE(Save(c.typed));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(p.PresetName(), c.saved);
    // Written into a file, not to a device: the state is there to load.
    EXPECT_TRUE(fs::is_regular_file(PresetFile(c.saved)));
    EXPECT_TRUE(p.PresetFileExists(p.PresetName()));  // a host's reload keeps the name
    files.push_back(std::string(c.saved) + ".brastonep");

    TVSTPlugin& q = Create();
    q.LoadPresetFile(q.PresetsFolder() + c.saved + ".brastonep", nullptr);
    EXPECT_EQ(q.PresetName(), c.saved);
    ExpectInteresting(q);
    EXPECT_TRUE(messages.empty());
  }
  std::sort(files.begin(), files.end());
  // Exactly one file per case, each under its safe name, and nothing else.
  EXPECT_EQ(Entries(Folder() / "Presets"), files);
}

#ifndef _WIN32
TEST_F(Presets, ReadOnlyPresetsFolderIsReportedAndLosesNothing) {
  // The superuser can write anyway, so the test could not fail the way it means to.
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TVSTPlugin& p = Create();
  ASSERT_TRUE(Save("P"));
  const Bytes old = ReadBytes(PresetFile("P"));
  // TearDown adds this bit back so the tree can be deleted.
  fs::permissions(Folder() / "Presets", fs::perms::owner_write, fs::perm_options::remove);
  p.SetParameterByName("Seq2 Steps", 9);

  // "P" exists, so its save asks to overwrite first (answered Yes) and then fails; "New" fails at
  // once.
  for (const char* name : {"P", "New"}) {
    SCOPED_TRACE(name);
    messages.clear();
    EXPECT_FALSE(Save(name));
    // "P" is asked about first.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().Caption, "Save Preset");
    EXPECT_EQ(messages.back().Text.rfind("Error saving preset to file.\n\n\"", 0), 0u);
    // The old preset keeps its bytes and the folder gains no file.
    EXPECT_EQ(ReadBytes(PresetFile("P")), old);
    EXPECT_EQ(Entries(Folder() / "Presets"), (std::vector<std::string>{"P.brastonep"}));
  }
}
#endif

TEST_F(Presets, FailureInTheMiddleOfAnOverwriteKeepsTheOldPreset) {
  TVSTPlugin& p = Create();
  ASSERT_TRUE(Save("P"));
  const Bytes old = ReadBytes(PresetFile("P"));
  p.SetParameterByName("Seq2 Steps", 9);

  // Each stage is failed in turn, for an overwrite and for a new file.
  for (const char* stage : {"open", "write", "flush", "replace"}) {
    SCOPED_TRACE(stage);
    for (const char* name : {"P", "New"}) {
      SCOPED_TRACE(name);
      int hits = 0;
      // The fault is raised only at the chosen stage; hits counts how often that stage was
      // reached.
      platform::SetWriteFaultForTests([&](std::string_view s) { return s == stage && ++hits > 0; });
      messages.clear();
      EXPECT_FALSE(Save(name));
      // Each save reaches the failing stage exactly once.
      EXPECT_EQ(hits, 1);
      // An overwrite is asked about first; the error is the last message.
      ASSERT_EQ(messages.size(), name == std::string("P") ? 2u : 1u);
      // Only the error is kept, so the one-warning check applies to both names.
      messages.erase(messages.begin(), messages.end() - 1);
      ExpectOneWarning("Save Preset", "Error saving preset to file.\n\n\"");
      // Even a failure at replace leaves the old file whole and no temporary file behind.
      EXPECT_EQ(ReadBytes(PresetFile("P")), old);
      EXPECT_EQ(Entries(Folder() / "Presets"), (std::vector<std::string>{"P.brastonep"}));
    }
  }
}

// --- loading presets ---------------------------------------------------------------------

TEST_F(Presets, NameWithDotsLoadsWithTheWholeName) {
  TVSTPlugin& p = Create();
  MakeInteresting(p);
  // Only the preset extension is cut off, not everything after the first dot.
  ASSERT_TRUE(Save("v1.2 bass.old"));
  ASSERT_TRUE(fs::exists(PresetFile("v1.2 bass.old")));

  TVSTPlugin& q = Create();
  test::TDialogOwner owner(&dialogs);
  q.LoadPresetFile(q.PresetsFolder() + "v1.2 bass.old.brastonep", &owner);
  EXPECT_EQ(q.PresetName(), "v1.2 bass.old");
  ExpectInteresting(q);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Presets, PresetFileNamedLikeADeviceIsListedAndLoadsFromTheFile) {
  TVSTPlugin& p = Create();
  MakeInteresting(p);
  ASSERT_TRUE(Save("Source"));
  // Such files come from Linux; on Windows only a literal path reaches the file.
  std::vector<fs::path> devices;
  for (const char* name : {"CON", "com1.old"}) {
    fs::path file = PresetFile(name);
#ifdef _WIN32
    file = fs::path(L"\\\\?\\" + file.lexically_normal().wstring());
#endif
    ASSERT_TRUE(fs::copy_file(PresetFile("Source"), file));
    devices.push_back(file);
  }

  TVSTPlugin& q = Create();
  std::vector<std::string> listed;
  // Device-named files are listed like any other preset.
  EXPECT_TRUE(ListFiles(q.PresetsFolder() + "*.brastonep", 0, &listed));
  EXPECT_EQ(listed,
            (std::vector<std::string>{"com1.old.brastonep", "CON.brastonep", "Source.brastonep"}));
  for (const char* name : {"CON", "com1.old"}) {
    SCOPED_TRACE(name);
    // Loading by its ordinary path reads the file, with no message.
    q.LoadPresetFile(q.PresetsFolder() + name + ".brastonep", nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(q.PresetName(), name);
    ExpectInteresting(q);
  }
  // The kept paths carry the literal prefix on Windows, so removal reaches the files.
  for (const fs::path& file : devices) EXPECT_TRUE(fs::remove(file));
}

TEST_F(Presets, PresetFilesThatCannotBeLoadedGiveAMessageAndDefaults) {
  const Bytes junk = {'j', 'u', 'n', 'k', 0, 0, 0, 0};
  const Bytes shortPayload = {'m', 'm', 's', 't', 16, 0, 0, 0, 1, 2};
  const struct {
    const char* what;
    std::optional<Bytes> content;  // none: no file
    std::string detail;            // the error text in quotes, when known exactly
  } cases[] = {
      {"missing", std::nullopt, ""},
      {"wrong envelope", junk, kStreamFormatError},
      {"payload shorter than its length", shortPayload, kStreamReadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVSTPlugin& p = Create();
    const fs::path file = PresetFile(c.what);
    if (c.content) WriteBytes(file, *c.content);
    p.SetParameterByName("Seq2 Steps", 9);
    p.SetPresetName("Kept");
    messages.clear();
    test::TDialogOwner owner(&dialogs);
    // A failed load leaves the parameters at their defaults, not at the 9 set before, and keeps
    // the preset name.
    p.LoadPresetFile(file.string(), &owner);
    ASSERT_NO_FATAL_FAILURE(
        ExpectOneWarning("Load Preset", "Error loading preset from file.\n\n\"" + c.detail));
    // The exact text is checked only where the detail is a known constant; the missing file's
    // detail comes from the system.
    if (!c.detail.empty()) {
      EXPECT_EQ(messages[0].Text, "Error loading preset from file.\n\n\"" + c.detail + "\"");
    }
    // The warning belongs to the owner passed to LoadPresetFile.
    EXPECT_EQ(messages[0].Owner, &owner);
    EXPECT_EQ(Value(p, "Seq2 Steps"), p.ParameterValues.Items("Seq2 Steps").DefaultValue);
    EXPECT_EQ(p.PresetName(), "Kept");
  }
}

TEST_F(Presets, CheckPresetStillExistsForgetsADeletedPreset) {
  TVSTPlugin& p = Create();
  ASSERT_TRUE(Save("Gone soon"));
  p.CheckPresetStillExists();
  EXPECT_EQ(p.PresetName(), "Gone soon");
  fs::remove(PresetFile("Gone soon"));
  // Once the file is deleted, the check clears the name.
  p.CheckPresetStillExists();
  EXPECT_EQ(p.PresetName(), "");
}

// --- the init preset ---------------------------------------------------------------------

TEST_F(Presets, InitWithoutAnInitFileGivesTheDefaults) {
  TVSTPlugin& p = Create();
  MakeInteresting(p);
  p.SetPresetName("Named");
  // With no init file the state returns to the defaults and the name is cleared, without a
  // message.
  p.LoadInitPreset();
  ExpectDefaults(p);
  EXPECT_EQ(p.PresetName(), "");
  EXPECT_TRUE(messages.empty());
}

TEST_F(Presets, InitFileGivesItsStateButNoName) {
  MakeInteresting(Create());
  // A preset named "init" is the init preset; creating an instance loads it.
  ASSERT_TRUE(Save("init"));
  ASSERT_EQ(plugin->PresetName(), "init");

  TVSTPlugin& p = Create();  // creation loads it
  ExpectInteresting(p);
  EXPECT_EQ(p.PresetName(), "");

  p.SetParameterByName("Seq2 Steps", 3);
  while (p.MidiCCList().Count() > 0) p.RemoveMidiCC(0);
  p.SetPresetName("Named");
  host.Automations.clear();
  p.LoadInitPreset();
  ExpectInteresting(p);
  EXPECT_EQ(p.PresetName(), "");
  // Loading the init preset notifies the host.
  EXPECT_FALSE(host.Automations.empty());
  EXPECT_TRUE(messages.empty());
}

TEST_F(Presets, BrokenInitFileGivesDefaultsAndOneMessage) {
  // A well-formed envelope whose payload cannot be parsed gives a different text, "Error loading
  // preset.", rather than the "from file" text.
  Bytes badPayload = {'m', 'm', 's', 't', 6, 0, 0, 0, 'T', 'P', 'F', '0', 0x01, 0x7F};
  const struct {
    const char* what;
    Bytes content;
    std::string text;
  } cases[] = {
      {"wrong envelope",
       {'j', 'u', 'n', 'k', 0, 0, 0, 0},
       std::string("Error loading preset from file.\n\n\"") + kStreamFormatError + "\""},
      {"payload shorter than its length",
       {'m', 'm', 's', 't', 16, 0, 0, 0, 1},
       std::string("Error loading preset from file.\n\n\"") + kStreamReadError + "\""},
      {"payload error", badPayload, "Error loading preset.\n\n\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(PresetFile("init"), c.content);
    messages.clear();
    TVSTPlugin& p = Create();  // must not throw
    // The failure becomes one warning, and the instance keeps the defaults.
    ExpectOneWarning("Load Preset", c.text);
    ExpectDefaults(p);
    EXPECT_EQ(p.PresetName(), "");
  }
}

// --- settings kept in the registry by earlier versions -----------------------------------

#ifdef _WIN32
TEST_F(Presets, OldRegistrySettingsMoveIntoTheFile) {
  const char* key = "Software\\Brastone\\Glimmerax";
  platform::TkvRegIniFile old(key);
  // Values are stored as text in the Config section under this key.
  ASSERT_TRUE(old.WriteString("Config", "Style", "2"));
  ASSERT_TRUE(old.WriteString("Config", "LowestOctave", "-1"));
  WriteText(Folder() / "Settings.ini", "[Config]\r\nStyle=4\r\n");  // not read in this start
  TVSTPlugin& p = Create();
  EXPECT_EQ(p.Style(), 2);
  EXPECT_EQ(p.LowestOctave(), -1);
  // After the values are moved into the file, the registry key is deleted.
  EXPECT_FALSE(platform::RegistryKeyExists(key));
  // A second start finds no key and reads the moved values from the file.
  TVSTPlugin& next = Create();
  EXPECT_EQ(next.Style(), 2);
  EXPECT_EQ(next.LowestOctave(), -1);
}

TEST_F(Presets, OldRegistryKeyWithoutSettingsIsOnlyDeleted) {
  const char* key = "Software\\Brastone\\Glimmerax";
  platform::TkvRegIniFile old(key);
  ASSERT_TRUE(old.WriteString("Other", "Value", "1"));
  TVSTPlugin& p = Create();
  EXPECT_EQ(p.Style(), 0);
  EXPECT_EQ(p.LowestOctave(), 0);
  // With no Config values under the key, no settings file is written, and the key is still
  // deleted.
  EXPECT_FALSE(fs::exists(Folder() / "Settings.ini"));
  EXPECT_FALSE(platform::RegistryKeyExists(key));
}
#endif

}  // namespace
}  // namespace glimmerax
