// The state chunk: exact bytes, round trips, older layouts and every failure path.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/kvMemoryStreamChunk.h"
#include "plugin/kvPlugin.h"
#include "plugin/kvTaggedStream.h"
#include "support/FakeHost.h"
#include "support/RecordingDialogs.h"

namespace glimmerax {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a fresh plugin wired to a fake host and a dialog recorder, so host notices and
// shown messages can be inspected after a load or a save.
class StateChunk : public ::testing::Test {
 protected:
  test::TRecordingDialogs dialogs;
  // Binds to the recorder's own list, so clearing it clears the recorder. It must stay declared
  // after dialogs, because members are initialized in declaration order.
  std::vector<TMessageDialogRequest>& messages = dialogs.Messages;
  TVSTPlugin plugin;
  test::TFakeHost host;

  // Only the fixture's plugin is wired here. The host-load test connects its second plugin itself.
  void SetUp() override {
    plugin.Connect(&host);
    plugin.SetDialogService(&dialogs);
  }

  // Returns the bare payload, without the envelope that HostGetChunk adds. Every save in these
  // tests is expected to succeed.
  Bytes Payload(TVSTPluginBase& p) {
    TMemoryStreamChunk chunk;
    EXPECT_TRUE(p.SaveStateToChunk(chunk, nullptr));
    return chunk.Payload;
  }
  // Wraps the bytes in a fresh chunk and returns the loader's verdict. The fixture plugin records
  // the cause of a failure in messages.
  bool Load(TVSTPluginBase& p, const Bytes& payload) {
    TMemoryStreamChunk chunk;
    chunk.Payload = payload;
    return p.LoadStateFromChunk(chunk, false, nullptr);
  }
  // Yields empty text when nothing was shown, so it can be streamed into any failed assertion.
  std::string LastMessage() const { return messages.empty() ? "" : messages.back().Text; }

  // A non-default state that exercises every kind of value the chunk holds.
  void MakeInteresting(TVSTPlugin& p) {
    p.SetParameterByName("Seq2 Active", 1);
    // The value 12.5 checks rounding: after a round trip this parameter still reads 12.5, while
    // the second sequence's step count becomes 13.
    p.SetParameterByName("Seq2 Steps", 12.5f);
    p.SetParameterByName("Seq3 Rate", 0);
    p.SetParameterByName("Seq8 Trigger", 4);
    p.SetParameterByName("Seq5 Channel", 16);
    p.SetSequenceTitle(0, "Bässe \xE2\x86\x92 1");  // non-ASCII
    p.SetSequenceTitle(1, "\xC3\xA9");
    // A 300-byte title, longer than a one-byte length can state.
    p.SetSequenceTitle(2, std::string(300, 'x'));
    p.Sequencer.Items(3).Steps()[5].SetValue(63.37f);
    p.Sequencer.Items(3).Steps()[6].SetRandomRange(12.25f);
    p.Sequencer.Items(3).Steps()[7].SetStepFlag(false);
    p.SelectSequence(5);
    p.SetPresetName("My Preset");
    p.SetMidiCC("Seq1 Steps", 7);
    // CC 300 lies outside the 0..127 MIDI range, and the unknown name below is not a parameter.
    // The round-trip test expects both back exactly as set.
    p.SetMidiCC("Seq3 Rate", 300);
    p.SetMidiCC("No Such Parameter", 1);
  }
};

TEST_F(StateChunk, DefaultStateHasItsExactSizeAndHeader) {
  const Bytes payload = Payload(plugin);
  // The size and the leading bytes pin the default payload exactly, so any change to the layout or
  // to a default value changes them.
  EXPECT_EQ(payload.size(), 13765u);
  const Bytes head = {0x54, 0x50, 0x46, 0x30, 0x01, 0x06, 0x04, 0x31, 0x2E, 0x31,
                      0x37, 0x12, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00,
                      0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01};
  // These 30 bytes end exactly where the first sequence's title starts, at offset 30.
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + head.size()), head);
  // Title, then Active = 1 and Steps = 32 as 80-bit floats.
  const Bytes title = {0x06, 0x0B, 'S', 'e', 'q', 'u', 'e', 'n', 'c', 'e', ' ', '#', '1'};
  EXPECT_EQ(Bytes(payload.begin() + 30, payload.begin() + 43), title);
  const Bytes one = {0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  const Bytes thirtyTwo = {0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x04, 0x40};
  EXPECT_EQ(Bytes(payload.begin() + 43, payload.begin() + 54), one);
  EXPECT_EQ(Bytes(payload.begin() + 54, payload.begin() + 65), thirtyTwo);
  // The tail: selected sequence 0, then an empty MIDI CC map.
  const Bytes tail = {0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(Bytes(payload.end() - 8, payload.end()), tail);

  // The program form adds eight bytes to the 13765-byte payload, and the bank form adds four more
  // (13777 - 13773).
  EXPECT_EQ(plugin.HostGetChunk(false).size(), 13773u);
  const auto bank = plugin.HostGetChunk(true);
  ASSERT_EQ(bank.size(), 13777u);
  // The bank's first four bytes are 0x35CD, which is 13773 in little-endian order: the size of the
  // program chunk that follows, whose name starts at byte 4.
  EXPECT_EQ(Bytes(bank.begin(), bank.begin() + 8), (Bytes{0xCD, 0x35, 0, 0, 'm', 'm', 's', 't'}));
}

TEST_F(StateChunk, SelectedSequenceAndTextKindsAsWritten) {
  plugin.SelectSequence(5);
  plugin.SetPresetName("Preset");
  Bytes p = Payload(plugin);
  // The integer tag and the selected index sit six bytes from the end. The last four bytes close
  // the selection list and the body, then write the empty map.
  EXPECT_EQ(Bytes(p.end() - 6, p.end() - 4), (Bytes{0x02, 0x05}));
  // Offset 11 follows the 4-byte signature, the header's list begin and the 6 bytes of the version
  // text, so the preset name is the second text of the header.
  EXPECT_EQ(Bytes(p.begin() + 11, p.begin() + 19),
            (Bytes{0x06, 0x06, 'P', 'r', 'e', 's', 'e', 't'}));
  plugin.SetPresetName("Ab\xC3\xA9");
  p = Payload(plugin);
  // This name is three UTF-16 units but four UTF-8 bytes. Since 4 is under 2 x 3, the UTF-8 kind
  // 0x14 is chosen.
  EXPECT_EQ(p[11], 0x14);
  plugin.SetPresetName("\xC3\xA9");
  p = Payload(plugin);
  // Here two UTF-8 bytes make one unit, and 2 >= 2 x 1, so the name is stored as UTF-16: a
  // four-byte count of 1, then one little-endian unit.
  EXPECT_EQ(Bytes(p.begin() + 11, p.begin() + 18), (Bytes{0x12, 1, 0, 0, 0, 0xE9, 0}));
}

TEST_F(StateChunk, SaveLoadSaveGivesIdenticalBytesInAnotherInstance) {
  MakeInteresting(plugin);
  const Bytes first = Payload(plugin);
  TVSTPlugin other;
  // A separate instance shows that the state travels only through the bytes.
  ASSERT_TRUE(Load(other, first)) << LastMessage();
  EXPECT_EQ(Payload(other), first);
  EXPECT_EQ(other.SequenceTitle(0), plugin.SequenceTitle(0));
  EXPECT_EQ(other.Sequencer.Items(3).Steps()[5].Value(), 63.37f);
  // Items(1) is the second sequence, driven by the 12.5 written to Seq2 Steps.
  EXPECT_EQ(other.Sequencer.Items(1).StepCount(), 13);
  EXPECT_EQ(other.ParameterValues.Items("Seq2 Steps").Value(), 12.5f);
  EXPECT_EQ(other.SelectedSequence(), 5);
  EXPECT_EQ(other.PresetName(), "My Preset");  // no file check on this path
  ASSERT_EQ(other.MidiCCList().Count(), 3);
  EXPECT_EQ(other.MidiCCList().Items(1).CC, 300);  // stored as read
  EXPECT_EQ(other.MidiCCList().Items(2).ParameterName, "No Such Parameter");
}

TEST_F(StateChunk, HostLoadNotifiesTheHostAndClearsAnUnknownPresetName) {
  MakeInteresting(plugin);
  const auto chunk = plugin.HostGetChunk(true);
  const Bytes bytes(chunk.begin(), chunk.end());
  TVSTPlugin other;
  test::TFakeHost otherHost;
  other.Connect(&otherHost);
  other.SetDialogService(&dialogs);
  // The verdict is returned at once, but any dialog waits for the host's idle call. EditIdle must
  // therefore run before messages are checked.
  const bool loaded = other.HostSetChunk(true, bytes);
  EXPECT_TRUE(other.IdlePending());
  other.EditIdle();
  ASSERT_TRUE(loaded) << LastMessage();
  EXPECT_EQ(other.PresetName(), "");  // no presets folder holds "My Preset"
  EXPECT_GE(otherHost.Automations.size(), 72u * 2);
  // The recorder is shared with the fixture plugin, so an empty list means neither plugin showed a
  // message.
  EXPECT_TRUE(messages.empty());
}

TEST_F(StateChunk, OlderLayoutLoadsOnlyUnderAnOlderVersion) {
  // Version "1.00": the sequences follow the body's list begin directly, and the
  // selection list is closed by the body's end of list.
  Bytes p;
  // Built by hand so that the payload can carry the older version text together with the older
  // nesting of lists.
  TValueWriter w(p);
  w.WriteSignature();
  w.WriteListBegin();
  w.WriteString("1.00");
  w.WriteString("");
  w.WriteString("");
  w.WriteString("");
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteListBegin();
  w.WriteString("Old");
  const double settings[] = {1, 8, 2, 30, 4, 1, 2, 0, 0};
  for (double v : settings) w.WriteFloat(v);
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteListBegin();
  w.WriteBoolean(true);
  w.WriteFloat(100);
  w.WriteFloat(0);
  w.WriteListEnd();
  w.WriteListEnd();
  w.WriteListEnd();  // end of the sequences
  w.WriteListBegin();
  w.WriteInteger(0);
  w.WriteListEnd();  // closes the body
  w.WriteListEnd();  // an empty map would start here; 0x00 means none
  ASSERT_TRUE(Load(plugin, p)) << LastMessage();
  EXPECT_EQ(plugin.SequenceTitle(0), "Old");
  EXPECT_EQ(plugin.Sequencer.Items(0).StepCount(), 8);
  EXPECT_EQ(plugin.Sequencer.Items(0).Channel(), 2);
  EXPECT_EQ(plugin.Sequencer.Items(0).Steps()[0].Value(), 100.0f);
  EXPECT_EQ(plugin.Sequencer.Items(0).Steps()[1].Value(), 63.0f);  // not in the chunk
  // Sequences absent from the chunk keep their defaults, including the title.
  EXPECT_EQ(plugin.SequenceTitle(1), "Sequence #2");

  Bytes newer = p;
  // The version's characters start at offset 7, after the 4-byte signature, the list begin, the
  // text tag and the length. The two writes set the last two digits to '1', so the same old-layout
  // body is now read as a newer version and fails.
  newer[7 + 3] = '1';  // "1.00" -> "1.10"
  newer[7 + 2] = '1';
  EXPECT_FALSE(Load(plugin, newer));
  // The failure is reported as a warning, captioned for preset loading, with only an OK button.
  EXPECT_EQ(messages.back().Caption, "Load Preset");
  EXPECT_EQ(messages.back().Kind, TMsgDlgType::Warning);
  EXPECT_EQ(messages.back().Buttons, static_cast<TMsgDlgButtons>(mbOK));
}

TEST_F(StateChunk, PayloadErrorsNameTheirCause) {
  const Bytes good = Payload(plugin);
  const auto withError = [](const std::string& what) {
    return "Error loading preset.\n\n\"" + what + "\"";
  };
  struct Case {
    const char* name;
    Bytes payload;
    std::string error;
  };
  std::vector<Case> cases;
  {
    Bytes b = good;
    b[0] = 'X';
    cases.push_back({"signature", b, "Invalid stream format"});
  }
  {
    Bytes b = good;
    b[4] = 0x02;  // an integer where the header list begins
    cases.push_back({"tag", b, "Invalid property value"});
  }
  {
    // Cutting two bytes drops the empty map's list begin and end, so the reader runs out of data
    // where it expects the map's tag.
    Bytes b(good.begin(), good.end() - 2);  // ends right after the body's end of list
    cases.push_back({"no map tag", b, "Stream read error"});
  }
  {
    TVSTPlugin p;
    p.SetSequenceTitle(0, "x");
    TMemoryStreamChunk chunk;
    p.SaveStateToChunk(chunk, nullptr);
    Bytes b = chunk.Payload;
    // Replace Seq1's Rate (tag 5 = 05 ... 81 01 40) with 13.
    const Bytes five = {0x05, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x01, 0x40};
    const Bytes thirteen = {0x05, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x02, 0x40};
    // Only the first occurrence of the 5.0 pattern is replaced, and the test stops if the pattern
    // is missing.
    auto it = std::search(b.begin(), b.end(), five.begin(), five.end());
    ASSERT_NE(it, b.end());
    std::copy(thirteen.begin(), thirteen.end(), it);
    // The expected text shows that the stored rate is looked up by value and that 13 is not found.
    // The lookup's own message is passed through inside the standard wrapper.
    cases.push_back({"rate tag", b, "TValueList.FindByTag - No match: 13"});
  }
  // Each case must fail with exactly one message, built from the fixed "Error loading preset."
  // text and the quoted cause.
  for (const auto& c : cases) {
    messages.clear();
    EXPECT_FALSE(Load(plugin, c.payload)) << c.name;
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0].Text, withError(c.error)) << c.name;
  }

  // A single 0x00 after the body: no map, and the load succeeds.
  Bytes noMap(good.begin(), good.end() - 2);
  // A lone 0x00 where the map's list would begin counts as no map at all, unlike the missing tag
  // in the cases above.
  noMap.push_back(0x00);
  messages.clear();
  EXPECT_TRUE(Load(plugin, noMap));
  EXPECT_TRUE(messages.empty());
}

// Builds a current-layout payload with the given numbers of sequences and steps.
Bytes Built(int sequences, int steps, int selected = 0) {
  // The header holds version 1.17 and three empty texts. In the body, each sequence is a settings
  // list (a title and nine numbers) followed by a steps list of (flag, value j, random range 0).
  // The selection list, the body's end and an empty map follow.
  Bytes p;
  TValueWriter w(p);
  w.WriteSignature();
  w.WriteListBegin();
  w.WriteString("1.17");
  for (int i = 0; i < 3; ++i) w.WriteString("");
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteListBegin();
  for (int k = 0; k < sequences; ++k) {
    w.WriteListBegin();
    w.WriteString("S");
    const double settings[] = {1, 64, 1, 20, 5, 1, 0, 0, 1};
    for (double v : settings) w.WriteFloat(v);
    w.WriteListEnd();
    w.WriteListBegin();
    for (int j = 0; j < steps; ++j) {
      w.WriteListBegin();
      w.WriteBoolean(true);
      w.WriteFloat(j);
      w.WriteFloat(0);
      w.WriteListEnd();
    }
    w.WriteListEnd();
  }
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteInteger(selected);
  w.WriteListEnd();
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteListEnd();
  return p;
}

TEST_F(StateChunk, SequenceAndStepCountsAreBounded) {
  // Step j stores the value j, so the last step of the eighth sequence reads 63.
  EXPECT_TRUE(Load(plugin, Built(8, 64)));
  EXPECT_EQ(plugin.Sequencer.Items(7).Steps()[63].Value(), 63.0f);
  // A ninth sequence fails the load, but the eight before it are already applied.
  EXPECT_FALSE(Load(plugin, Built(9, 1)));
  EXPECT_EQ(plugin.SequenceTitle(7), "S");  // read before the ninth failed
  // A 65th step fails the load, after the first 64 were written into the first sequence.
  EXPECT_FALSE(Load(plugin, Built(1, 65)));
  EXPECT_EQ(plugin.Sequencer.Items(0).Steps()[63].Value(), 63.0f);
  // A selection outside the eight sequences is clamped.
  EXPECT_TRUE(Load(plugin, Built(1, 1, 42)));
  EXPECT_EQ(plugin.SelectedSequence(), 7);
  EXPECT_TRUE(Load(plugin, Built(1, 1, -3)));
  EXPECT_EQ(plugin.SelectedSequence(), 0);
}

// Whatever a stored state holds, the host only ever sees finite values in 0..1, both in
// the automation notices of a load and when it reads a parameter back.
TEST_F(StateChunk, HostSeesOnlyFiniteNormalizedValuesAfterAnyLoad) {
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[] = {
      2.0f, 1.0078f * 12, 3.3e18f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), -5.0f};
  for (const float v : bad) {
    // The raw values are set directly on the value list rather than by name. This lets
    // out-of-range, infinite and NaN values reach the saved payload.
    TVSTPlugin source;
    for (const char* name : {"Seq1 Active", "Seq2 Rate", "Seq3 Steps", "Seq4 Order"})
      source.ParameterValues.Items(source.ParameterIndex(name)).SetValue(v);
    const Bytes payload = Payload(source);
    host.Automations.clear();
    // The load's verdict is not checked; what the host is told matters whether the load succeeds
    // or not.
    Load(plugin, payload);
    ASSERT_FALSE(host.Automations.empty());
    for (const auto& a : host.Automations)
      EXPECT_TRUE(a.Value >= 0.0f && a.Value <= 1.0f) << v << " sent " << a.Value;
    // Every parameter is read back, not only the four that were set above.
    for (int32_t i = 0; i < plugin.NumParams(); ++i) {
      const float h = plugin.GetParameter(i);
      EXPECT_TRUE(h >= 0.0f && h <= 1.0f) << v << " read " << h << " at " << i;
    }
  }
}

TEST_F(StateChunk, HostFormsRefuseWhatTheyCannotTrust) {
  plugin.SetParameterByName("Seq1 Steps", 5);
  const auto steps = [&] { return plugin.Sequencer.Items(0).StepCount(); };
  // Eight bytes or fewer: nothing happens.
  EXPECT_FALSE(plugin.HostSetChunk(false, Bytes{'m', 'm', 's', 't', 0, 0, 0, 0}));
  EXPECT_FALSE(plugin.HostSetChunk(true, Bytes{8, 0, 0, 0, 'm', 'm', 's', 't', 0, 0, 0, 0}));
  // Input this short is refused before the state is touched: the step count stays 5, and even
  // after an idle call no message is queued.
  EXPECT_EQ(steps(), 5);
  plugin.EditIdle();
  EXPECT_TRUE(messages.empty());

  // The program form is the name, then a four-byte payload length at bytes 4..7, then the payload.
  // Each case below breaks one part of that envelope.
  const auto program = plugin.HostGetChunk(false);
  const Bytes chunk(program.begin(), program.end());
  struct Case {
    const char* name;
    bool bank;
    Bytes data;
    std::string error;
  };
  Bytes badName = chunk;
  badName[0] = 'x';
  Bytes longer = chunk;
  longer[4] = 0xFF;  // the envelope claims more payload than there is
  Bytes bank = {0, 0, 0, 0};
  bank.insert(bank.end(), chunk.begin(), chunk.end());
  // The bank's prefix claims one byte more than the program chunk that follows. memcpy writes it
  // in host byte order.
  const uint32_t n = static_cast<uint32_t>(chunk.size()) + 1;  // one byte more than given
  std::memcpy(bank.data(), &n, 4);
  const Case cases[] = {
      {"name", false, badName, "Invalid stream format"},
      {"length", false, longer, "Stream read error"},
      {"bank length", true, bank, "Stream read error"},
  };
  for (const auto& c : cases) {
    plugin.SetParameterByName("Seq1 Steps", 5);
    messages.clear();
    // Resetting the steps to 5 before each case shows that a failed load past the envelope
    // restores the defaults, unlike the short inputs above.
    EXPECT_FALSE(plugin.HostSetChunk(c.bank, c.data)) << c.name;
    EXPECT_TRUE(messages.empty()) << c.name << ": shown before the host's idle call";
    plugin.EditIdle();
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0].Owner, &plugin) << c.name;
    EXPECT_EQ(messages[0].Text, "Error loading preset.\n\n\"" + c.error + "\"") << c.name;
    EXPECT_EQ(steps(), 32) << c.name;  // the defaults hold after a failed load
  }

  // Trailing bytes after the envelope's payload are not read.
  Bytes trailing = chunk;
  trailing.push_back(0xEE);
  messages.clear();
  // Bytes after the announced payload length are never read, so the load succeeds.
  EXPECT_TRUE(plugin.HostSetChunk(false, trailing));
  plugin.EditIdle();
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace glimmerax
