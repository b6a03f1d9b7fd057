/*
 * Runs host scripts through RunHostScript and checks either the text it prints, one line per
 * outgoing MIDI event as frame, status in hex and two data bytes, or the EScriptError it throws.
 * The whole script is checked before anything plays, so a bad line gives no output at all, while
 * state files are read or written only when their line plays, so events before it have already
 * gone out. RenderStateFiles gives each file test a fresh temporary folder against which relative
 * names in load and save are resolved; Render wraps a script string and an optional folder and
 * asks for no MIDI file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/render/HostScript.h"

namespace glimmerax::render {
namespace {

// The null writer means only the text output is produced; an empty folder is passed when the
// script uses no files.
std::string Render(const std::string& script, const std::filesystem::path& folder = {}) {
  std::istringstream in(script);
  std::ostringstream out;
  RunHostScript(in, out, nullptr, folder);
  return out.str();
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<char> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own for the files a test loads and saves.
class RenderStateFiles : public testing::Test {
 protected:
  // The folder name joins the test name and the process id so tests in other processes do not
  // share it; removing it first clears anything left by an earlier run with the same id.
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              (std::string("glimmerax-render-") + info->name() + "-" +
               std::to_string(static_cast<long long>(getpid())));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  // Removes the folder and every file a test wrote, even when the test failed.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

// One rejected script line and a piece of the message it must produce.
struct TBadLine {
  const char* Line;
  const char* Complaint;  // to be found in the message
};

class RenderHostScriptError : public testing::TestWithParam<TBadLine> {};

// Lines 1 and 2 would print an event if anything were played before the whole script is
// checked; the bad line is line 3.
TEST_P(RenderHostScriptError, NamesTheLineAndPlaysNothing) {
  // The bad line sits between two valid lines and is followed by a block, so output would appear
  // if checking and playing were interleaved.
  const TBadLine& c = GetParam();
  std::istringstream in(std::string("noteon 60\nblocks 1\n") + c.Line + "\nblocks 1\n");
  std::ostringstream out;
  try {
    RunHostScript(in, out);
    FAIL() << "accepted: " << c.Line;
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Line(), 3) << c.Line;
    EXPECT_NE(e.Message().find(c.Complaint), std::string::npos) << c.Line << " -> " << e.Message();
    EXPECT_EQ(std::string(e.what()).rfind("line 3: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(out.str(), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    BadLines, RenderHostScriptError,
    testing::Values(
        TBadLine{"jump 4", "unknown command 'jump'"},
        TBadLine{"\"blocks\" 1", "starts with a command"},
        TBadLine{"blocksize 0", "block size"},
        TBadLine{"blocksize 1000001", "block size"},
        TBadLine{"blocksize 1.5", "block size"},
        TBadLine{"samplerate 0", "sample rate"},
        TBadLine{"samplerate -44100", "sample rate"},
        TBadLine{"samplerate nan", "decimal"},
        TBadLine{"samplerate inf", "decimal"},
        TBadLine{"samplerate 1e5", "decimal"},
        TBadLine{"tempo 0", "tempo"},
        TBadLine{"tempo -120", "tempo"},
        TBadLine{"timesig 4 0", "denominator"},
        TBadLine{"timesig 257 4", "numerator"},
        TBadLine{"blocks 100000001", "block count"},
        TBadLine{"blocks -1", "block count"},
        TBadLine{"blocks \"5\"", "quoted"},
        TBadLine{"param \"Seq9 Rate\" 1", "unknown parameter \"Seq9 Rate\""},
        TBadLine{"param \"Seq1 Rate\" 13", "must lie in 0..12"},
        TBadLine{"param \"Seq1 Steps\" 0", "must lie in 1..64"},
        TBadLine{"param \"Seq1 Rate 4", "not closed"},
        TBadLine{"param \"Seq1 Rate\"4", "space must follow"},
        TBadLine{"param Seq1 Rate 4", "expects 2 arguments, got 3"},
        TBadLine{"steps 0 1", "sequence"},
        TBadLine{"steps 9 1", "sequence"},
        TBadLine{"steps 1", "at least one step value"},
        TBadLine{"steps 1 128", "step value"},
        TBadLine{"steps 1 -1", "step value"},
        TBadLine{"steps 1 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 "
                 "27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 "
                 "53 54 55 56 57 58 59 60 61 62 63 64",
                 "64 steps"},
        TBadLine{"range 1 64 3", "step"},
        TBadLine{"range 1 0 -1", "random range"},
        TBadLine{"noteon 128", "note"},
        TBadLine{"noteon 60 128", "velocity"},
        TBadLine{"noteon 60 100 17", "channel"},
        TBadLine{"noteon 60 100 0", "channel"},
        TBadLine{"noteoff", "expects 1 to 2 arguments, got 0"},
        TBadLine{"cc 1 128", "value"},
        TBadLine{"midi 7F 0 0", "status"},
        TBadLine{"midi G0 0 0", "status"},
        TBadLine{"midi 190 0 0", "status"},
        TBadLine{"midi 90 60", "expects 3 arguments"},
        TBadLine{"midi 90 60 128", "data byte 2"},
        TBadLine{"stop now", "expects 0 arguments"},
        TBadLine{"play 1 2", "expects 0 to 1 arguments"},
        TBadLine{"locate", "expects 1 argument, got 0"},
        TBadLine{"locate x", "position"},
        TBadLine{"seed -1", "seed"},
        TBadLine{"seed 18446744073709551616", "seed"},
        TBadLine{"load", "expects 1 argument, got 0"},
        TBadLine{"save a b", "expects 1 argument, got 2"},
        TBadLine{"save \"\"", "file name is empty"}));
// clang-format on

TEST(RenderHostScript, QuotesCommentsAndLineEndings) {
  // '#' inside quotes belongs to the name; outside it ends the line, even inside a word.
  EXPECT_EQ(Render("# comment\r\n"
                   "\t\r\n"
                   "param \"Seq1 CC#\" 74  # a comment with \"quotes\"\r\n"
                   "steps 1 5.4#no space before the comment\r\n"
                   "play\r\n"
                   "blocks\t1\r\n"),
            "0 B0 74 5\n");
}

// Blocks of 100 frames cover frames 0 to 199; the queued note-on (channel 3, so status 92) and CC
// go out at 200, the first frame of the next block; three blocks of 7 end at 220, so the note-off
// goes out at 221 with velocity 0.
TEST(RenderHostScript, IncomingEventsGoOutAtTheirBlocksFirstFrame) {
  // Queued events wait for the next block; the frame counts all earlier blocks.
  EXPECT_EQ(Render("blocksize 100\n"
                   "blocks 2\n"
                   "noteon 60 1 3\n"
                   "cc 1 2\n"
                   "blocksize 7\n"
                   "blocks 3\n"
                   "noteoff 60 3\n"
                   "blocks 1\n"),
            "200 92 60 1\n"
            "200 B0 1 2\n"
            "221 82 60 0\n");
}

// One block after play 0 is enough for the first step to go out at frame 0.
TEST(RenderHostScript, ParametersAreSetInTheirOwnUnits) {
  // Channel 1..16 does not start at 0: h = (2 - 1) / 15, where 2 / 16 would land on 3.
  EXPECT_EQ(Render("param \"Seq1 Channel\" 2\n"
                   "param \"Seq1 CC#\" 127\n"
                   "param \"Seq1 Smooth\" 0\n"
                   "steps 1 99\n"
                   "play 0\n"
                   "blocks 1\n"),
            "0 B1 127 99\n");
}

// Step 0 of sequence 1 keeps its value 60 but may vary upward by up to 20, so every value must lie
// in 60..80; the same seed must give the same output twice.
TEST(RenderHostScript, StepRangesAreRandomButRepeatWithASeed) {
  const std::string script =
      "seed 42\n"
      "param \"Seq1 Rate\" 1\n"  // "1/64": a step every 1378.125 frames
      "param \"Seq1 Steps\" 1\n"
      "param \"Seq1 Smooth\" 0\n"
      "steps 1 60\n"
      "range 1 0 20\n"
      "play 0\n"
      "blocks 40\n";
  const std::string first = Render(script);
  EXPECT_EQ(first, Render(script));
  std::istringstream lines(first);
  int64_t frame = 0;
  std::string status;
  int cc = 0, value = 0, count = 0;
  bool varied = false;
  // Each line reads as frame, status, controller number and value.
  while (lines >> frame >> status >> cc >> value) {
    EXPECT_GE(value, 60);
    EXPECT_LE(value, 80);
    varied |= value != 60;
    ++count;
  }
  EXPECT_GT(count, 1);
  EXPECT_TRUE(varied) << first;
}

// Saving and reloading the default state must not change what plays.
TEST_F(RenderStateFiles, SavesTheDefaultStateBesideTheScript) {
  // The default state, saved and loaded back, plays as the default state does.
  const std::string play = "play 0\nblocks 40\n";
  const std::string fresh = Render(play);
  EXPECT_EQ(Render("save default.gxstate\nload default.gxstate\n" + play, folder_), fresh);
  const std::vector<char> chunk = ReadFile(folder_ / "default.gxstate");
  // The saved default state is 13773 bytes and begins with the four bytes "mmst".
  ASSERT_EQ(chunk.size(), 13773u);
  EXPECT_EQ(std::memcmp(chunk.data(), "mmst", 4), 0);
}

// The seed is set again before the load, so random step values repeat and the output can match
// exactly.
TEST_F(RenderStateFiles, LoadedStatePlaysLikeTheSavedOne) {
  const std::string play = "play 0\nblocks 200\n";
  const std::string setup =
      "seed 7\n"
      "param \"Seq1 Rate\" 3\n"
      "param \"Seq1 Order\" 7\n"
      "steps 1 1 2 3 4 5 6 7 8\n"
      "range 1 2 30\n"
      "param \"Seq2 Active\" 1\n"
      "param \"Seq2 Channel\" 5\n"
      "param \"Seq2 Smooth\" 0\n"
      "steps 2 100 0\n";
  const std::string saved = Render(setup + "save setup.gxstate\n" + play, folder_);
  EXPECT_EQ(Render("seed 7\nload setup.gxstate\n" + play, folder_), saved);
  // Loading replaces the whole state: what was set before is gone.
  EXPECT_EQ(Render("seed 7\nparam \"Seq3 Active\" 1\nload setup.gxstate\n" + play, folder_), saved);
  // The setup must change the output, or the equalities above would hold even if loading did
  // nothing.
  EXPECT_NE(saved, Render(play));
}

struct TFileError {
  const char* Line;
  const char* Complaint;
};

// Joins the per-test folder with a parameter for the failing file line.
class RenderStateFileError : public RenderStateFiles,
                             public testing::WithParamInterface<TFileError> {};

// Files are used when their line plays: the events before it are out, and the error names
// the line.
TEST_P(RenderStateFileError, NamesTheLine) {
  // An empty file and one of plain text, so both a read with nothing in it and content that is not
  // a state can be checked.
  std::ofstream(folder_ / "empty.gxstate").close();
  std::ofstream(folder_ / "junk.gxstate") << "this is no state chunk at all";
  std::istringstream in(std::string("noteon 60\nblocks 1\n") + GetParam().Line + "\nblocks 1\n");
  std::ostringstream out;
  try {
    RunHostScript(in, out, nullptr, folder_);
    FAIL() << "accepted: " << GetParam().Line;
  } catch (const EScriptError& e) {
    EXPECT_EQ(e.Line(), 3) << GetParam().Line;
    EXPECT_NE(e.Message().find(GetParam().Complaint), std::string::npos) << e.Message();
  }
  EXPECT_EQ(out.str(), "0 90 60 100\n");
}

INSTANTIATE_TEST_SUITE_P(Files, RenderStateFileError,
                         testing::Values(TFileError{"load missing.gxstate", "load: cannot read"},
                                         TFileError{"load empty.gxstate", "is empty"},
                                         TFileError{"load junk.gxstate", "did not take"},
                                         TFileError{"save no-such-folder/state.gxstate",
                                                    "save: cannot write"},
                                         TFileError{"save .", "save: cannot write"}),
                         [](const auto& test) { return "line" + std::to_string(test.index); });

}  // namespace
}  // namespace glimmerax::render
