// The step clipboard: the block on the clipboard, the step data inside it, and what a paste
// of good and bad data leaves behind.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "editor/kvBinClipboard.h"
#include "editor/kvStepData.h"
#include "plugin/kvTaggedStream.h"
#include "support/FakeBinaryClipboard.h"
#include "support/RecordingDialogs.h"
#include "toolkit/kvBinaryClipboard.h"

namespace glimmerax {
namespace {

using FakeClipboard = test::FakeBinaryClipboard;

// Narrows each int to its low byte, so Record(-1, ...) puts 0xFF in the index byte; the decoder's
// "(-1)" message shows that byte is read back as signed.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Writes a float as the tag byte 0x0F followed by its bit pattern, low byte first, which makes
// five bytes in all.
std::vector<uint8_t> Single(float f) {
  const auto u = std::bit_cast<uint32_t>(f);
  return Bytes({0x0F, int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
}

// "TPF0", the header list with count, then the given records and the outer list end.
std::vector<uint8_t> StepData(int count, const std::vector<std::vector<uint8_t>>& records,
                              bool close = true) {
  // The count takes a single byte, so StepData can only express counts 0..255. The header is 9
  // bytes long, which is why the copy test finds the records from offset 9.
  std::vector<uint8_t> out = Bytes({'T', 'P', 'F', '0', 0x01, 0x01, 0x02, count, 0x00});
  for (const auto& r : records) Append(out, r);
  // Leaving out the closing byte lets a case end the stream at the point where the decoder still
  // expects the outer list end.
  if (close) out.push_back(0x00);
  return out;
}

// One record is 3 + 5 + 5 + 1 = 14 bytes: three leading bytes with the index last, two five-byte
// singles and a closing 0x00. The copy test relies on this stride.
std::vector<uint8_t> Record(int index, float value, float range) {
  std::vector<uint8_t> out = Bytes({0x01, 0x02, index});
  Append(out, Single(value));
  Append(out, Single(range));
  out.push_back(0x00);
  return out;
}

// Fills every slot, not only the first count, with value 1000 + index and range 0.5. Any slot that
// a paste or decode did not write can then be recognised afterwards.
TStepArray Numbered(int32_t count) {
  TStepArray a;
  a.StepCount = count;
  for (size_t i = 0; i < a.Steps.size(); ++i) {
    a.Steps[i] = {1000.0f + static_cast<float>(i), 0.5f};
  }
  return a;
}

// Each test gets its own fake system clipboard. The tests look the block up under
// "GlimmeraxStepData", so kStepClipboardFormat has to name that format or at() throws.
struct StepClipboard : ::testing::Test {
  FakeClipboard System;
  TBinClipboard Clip{&System};
  StepClipboard() { Clip.FormatName = platform::kStepClipboardFormat; }
};

TEST_F(StepClipboard, CopyOf32StepsIsTheDocumentedBlock) {
  TStepArray source = Numbered(32);
  source.Steps[3] = {130.25f, -2.0f};  // carried as it is: no clamping
  CopyToClipboard(Clip, source.Active());

  const std::vector<uint8_t>& block = System.Blocks.at("GlimmeraxStepData");
  // 458 = 9 header bytes + 32 records of 14 bytes + 1 outer end. The block puts a 4-byte length in
  // front of that.
  ASSERT_EQ(block.size(), 4u + 458u);
  // The first four bytes hold the data length, little-endian.
  EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24, 458);
  const std::vector<uint8_t> data(block.begin() + 4, block.end());
  const auto head = Bytes({'T', 'P', 'F', '0', 0x01, 0x01, 0x02, 0x20, 0x00});
  EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
  EXPECT_EQ(data.back(), 0x00);
  for (int i = 0; i < 32; ++i) {
    const auto expected =
        Record(i, source.Steps[size_t(i)].Value, source.Steps[size_t(i)].RandomRange);
    // Step i's record starts at 9 + 14 * i, so step 3 starts at byte 51. It must carry exactly the
    // floats that were copied.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + 9 + 14 * i))
        << "step " << i;
  }
  EXPECT_TRUE(Clip.HasData());
}

TEST_F(StepClipboard, PasteOverwritesTheNamedStepsAndKeepsTheOthers) {
  TStepArray source = Numbered(16);
  for (size_t i = 0; i < 16; ++i) source.Steps[i] = {static_cast<float>(i) * 8.2f, 3.5f};
  CopyToClipboard(Clip, source.Active());

  TStepArray target = Numbered(32);
  // The paste takes its count from the data, so 32 becomes 16, and it writes only the indices that
  // the records name.
  PasteFromClipboard(Clip, target);
  EXPECT_EQ(target.StepCount, 16);
  for (size_t i = 0; i < 64; ++i) {
    // Numbered(32) is rebuilt to get each slot's original contents, 1000 + i with range 0.5, for
    // every step from 16 up.
    const TClipboardStep want = i < 16 ? source.Steps[i] : Numbered(32).Steps[i];
    EXPECT_EQ(target.Steps[i].Value, want.Value) << i;
    EXPECT_EQ(target.Steps[i].RandomRange, want.RandomRange) << i;
  }
}

// Data other writers may produce, and data that is damaged. Steps the data names before a
// fault stay written, as in the control; everything after the fault is left alone.
TEST_F(StepClipboard, DecodesAcceptedFormsAndRefusesDamagedData) {
  // Drops the last cut bytes, leaving a stream that ends part way through.
  const auto tail = [](std::vector<uint8_t> v, size_t cut) {
    v.resize(v.size() - cut);
    return v;
  };
  // Two records whose value and range use integer tags instead of the five-byte single. The
  // expected steps show each one read back as a float.
  const std::vector<uint8_t> intForms =
      StepData(2, {Bytes({0x01, 0x02, 0, 0x02, 0x7F, 0x03, 0x10, 0x00, 0x00}),
                   Bytes({0x01, 0x03, 1, 0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x13, 2, 0, 0, 0, 0, 0, 0,
                          0, 0x00})});
  // Counts are clamped to 1..64, and indices are checked against 64 rather than the count, so
  // index 63 under count 2 is written. Index 64 or -1 raises the out-of-bounds message, and
  // records read before it stay written. In the cut case, removing 4 bytes takes the outer end,
  // the record end and two bytes of the last range, so step 1 gets value 6 but keeps range 0.5.
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* error;  // null: accepted
    int32_t count;      // step count afterwards
    // Steps expected to differ from Numbered(32) afterwards, keyed by index. Every other slot must
    // still hold 1000 + i and 0.5.
    std::map<int, TClipboardStep> written;
  } cases[] = {
      {"integer forms of floats", intForms, nullptr, 2, {{0, {127, 16}}, {1, {-1, 2}}}},
      {"count 0 gives 1", StepData(0, {Record(5, 9, 1)}), nullptr, 1, {{5, {9, 1}}}},
      {"count 100 gives 64", StepData(100, {}), nullptr, 64, {}},
      {"index beyond the count", StepData(2, {Record(63, 7, 0)}), nullptr, 2, {{63, {7, 0}}}},
      {"bytes after the end ignored",
       [] {
         // The two stray bytes after the outer end are never read, so the count and step 0 come
         // out as they would without them.
         auto v = StepData(1, {Record(0, 4, 0)});
         Append(v, Bytes({0xFF, 0x01}));
         return v;
       }(),
       nullptr,
       1,
       {{0, {4, 0}}}},
      {"wrong signature",
       [] {
         // Changing the fourth signature byte is refused before anything is applied, so StepCount
         // stays 32.
         auto v = StepData(1, {});
         v[3] = '1';
         return v;
       }(),
       "Invalid stream format",
       32,
       {}},
      {"empty", {}, "Stream read error", 32, {}},
      {"extended float refused",
       StepData(1, {Bytes({0x01, 0x02, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0,    0x05, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0x00})}),
       "Invalid property value",
       1,
       {}},
      {"count as a float",
       [] {
         // The header is followed by the count as a single instead of an integer. It is refused,
         // and StepCount stays 32.
         auto v = Bytes({'T', 'P', 'F', '0', 0x01, 0x01});
         Append(v, Single(4));
         return v;
       }(),
       "Invalid property value",
       32,
       {}},
      {"index 64",
       StepData(3, {Record(1, 5, 5), Record(64, 1, 1)}),
       "List index out of bounds (64)",
       3,
       {{1, {5, 5}}}},
      {"index -1", StepData(3, {Record(-1, 1, 1)}), "List index out of bounds (-1)", 3, {}},
      {"missing outer end",
       StepData(2, {Record(0, 2, 2)}, false),
       "Stream read error",
       2,
       {{0, {2, 2}}}},
      {"cut inside a range",
       tail(StepData(2, {Record(0, 2, 2), Record(1, 6, 6)}), 4),
       "Stream read error",
       2,
       {{0, {2, 2}}, {1, {6, 0.5f}}}},
  };
  // The count is applied before the records are read, so a refused record still leaves the new
  // count, as the extended-float case's 1 shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStepArray target = Numbered(32);
    std::string error;
    try {
      // DecodeStepData reports faults by throwing. The message text is compared below, with an
      // empty string meaning nothing was thrown.
      DecodeStepData(c.data, target);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error ? c.error : "");
    EXPECT_EQ(target.StepCount, c.count);
    const TStepArray untouched = Numbered(32);
    for (int i = 0; i < 64; ++i) {
      const auto it = c.written.find(i);
      const TClipboardStep want = it != c.written.end() ? it->second : untouched.Steps[size_t(i)];
      EXPECT_EQ(target.Steps[size_t(i)].Value, want.Value) << i;
      EXPECT_EQ(target.Steps[size_t(i)].RandomRange, want.RandomRange) << i;
    }
  }
}

// The window's paste: every failure reaches the user in a "Paste Steps" box, bad blocks
// before a single step is touched.
TEST_F(StepClipboard, PasteReportsEachFailureInItsBox) {
  // Builds a clipboard block from hand-written length bytes and data, so the stated length can
  // disagree with the data.
  const auto block = [](std::initializer_list<int> head, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b = Bytes(head);
    Append(b, data);
    return b;
  };
  // good is 24 bytes (9 + 14 + 1), small enough for its length to fit in the first length byte.
  const std::vector<uint8_t> good = StepData(4, {Record(0, 99, 1)});
  // The refused cases are a length larger than the data, 0xFFFFFFFF read as a negative length, and
  // a block under four bytes; all three give "Invalid data in Clipboard!". Text with a valid
  // length reaches the decoder and fails on its signature instead.
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> block;  // none: nothing on the clipboard
    const char* message;                        // null: pasted
  } cases[] = {
      {"nothing", std::nullopt, "Empty clipboard"},
      {"good", block({int(good.size()), 0, 0, 0}, good), nullptr},
      {"block larger than said",
       [&] {
         // Bytes past the stated length are ignored, so this block pastes like the good one.
         auto b = block({int(good.size()), 0, 0, 0}, good);
         Append(b, Bytes({9, 9}));
         return b;
       }(),
       nullptr},
      {"length beyond the block", block({int(good.size()) + 1, 0, 0, 0}, good),
       "Invalid data in Clipboard!"},
      {"negative length", block({0xFF, 0xFF, 0xFF, 0xFF}, good), "Invalid data in Clipboard!"},
      {"shorter than a length", Bytes({1, 0, 0}), "Invalid data in Clipboard!"},
      {"text", block({5, 0, 0, 0}, Bytes({'h', 'e', 'l', 'l', 'o'})), "Invalid stream format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the fake clipboard so that the "nothing" case finds no block at all.
    System.Blocks.clear();
    if (c.block) System.Blocks["GlimmeraxStepData"] = *c.block;
    test::TRecordingDialogs dialogs;
    test::TDialogOwner owner(&dialogs);
    TStepArray target = Numbered(32);
    // Returns whether the steps were pasted; on failure it shows exactly one message, owned by the
    // given owner.
    const bool pasted = PasteFromClipboardReporting(&owner, Clip, target);
    EXPECT_EQ(pasted, c.message == nullptr);
    if (c.message == nullptr) {
      EXPECT_TRUE(dialogs.Messages.empty());
      EXPECT_EQ(target.StepCount, 4);
      EXPECT_EQ(target.Steps[0].Value, 99.0f);
      continue;
    }
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, c.message);
    EXPECT_EQ(dialogs.Messages[0].Caption, "Paste Steps");
    EXPECT_EQ(dialogs.Messages[0].Kind, TMsgDlgType::Information);
    EXPECT_EQ(dialogs.Messages[0].Buttons, mbOK);
    // A refused block leaves the target as it was built: count 32 and step 0 at 1000.
    EXPECT_EQ(target.StepCount, 32);
    EXPECT_EQ(target.Steps[0].Value, 1000.0f);
  }
}

#ifdef _WIN32
// The registered format on the real clipboard: what one instance copies, another reads.
TEST(StepClipboardWindows, TheRegisteredFormatCarriesTheSteps) {
  // The two instances share only the system clipboard, so the steps can reach paster only through
  // the registered format.
  TBinClipboard copier, paster;
  copier.FormatName = paster.FormatName = "GlimmeraxStepData";
  TStepArray source = Numbered(5);
  source.Steps[2] = {64.5f, 2.0f};
  CopyToClipboard(copier, source.Active());
  ASSERT_TRUE(paster.HasData());
  TStepArray target = Numbered(32);
  PasteFromClipboard(paster, target);
  EXPECT_EQ(target.StepCount, 5);
  EXPECT_EQ(target.Steps[2].Value, 64.5f);
  EXPECT_EQ(target.Steps[2].RandomRange, 2.0f);

  // An instance with a different format name sees neither the copied block nor any data.
  TBinClipboard other;
  other.FormatName = "GlimmeraxOtherData";
  EXPECT_FALSE(other.HasData());
  std::vector<uint8_t> data;
  EXPECT_FALSE(other.GetData(data));
}
#endif

}  // namespace
}  // namespace glimmerax
