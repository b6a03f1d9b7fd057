// The state payload as an image: round trips, and a payload cut anywhere keeps exactly the
// fields before the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/kvStateCodec.h"

namespace glimmerax {
namespace {

TStateImage RichImage() {
  // The sequences are built so that misplaced fields would show. The first has the full kStepCount
  // steps and the others have 3. Settings are k * 10 + i, flags alternate, and random ranges cycle
  // through 0..4.
  TStateImage image;
  image.Version = "1.10";
  image.PresetName = "Bass \xC3\xA9tude";
  for (int32_t k = 0; k < kSequenceCount; ++k) {
    TSequenceImage& s = image.Sequences.emplace_back();
    s.Title = "Seq " + std::to_string(k);
    for (int32_t i = 0; i < kStateSettingsPerSequence; ++i) s.Settings.push_back(k * 10 + i);
    for (int32_t j = 0; j < (k == 0 ? kStepCount : 3); ++j)
      s.Steps.push_back({j % 2 == 0, static_cast<float>(j), static_cast<float>(j % 5)});
  }
  image.SelectedSequence = 5;
  image.MidiCC.SetCC("Seq1 Steps", 7);
  image.MidiCC.SetCC("Seq9 Rate", 200);  // unknown names and numbers are kept as they are
  return image;
}

// Every field the decoded image has equals the full image's field at the same place.
void ExpectPrefixOf(const TStateImage& part, const TStateImage& full) {
  // Optional fields are compared only when the decoded image has them, because a cut payload may
  // stop before they are read.
  if (part.PresetName) {
    EXPECT_EQ(part.PresetName, full.PresetName);
  }
  // ASSERT stops the test before indexing past the end of the full image.
  ASSERT_LE(part.Sequences.size(), full.Sequences.size());
  for (size_t k = 0; k < part.Sequences.size(); ++k) {
    const TSequenceImage& p = part.Sequences[k];
    const TSequenceImage& f = full.Sequences[k];
    if (p.Title) {
      EXPECT_EQ(p.Title, f.Title);
    }
    ASSERT_LE(p.Settings.size(), f.Settings.size());
    for (size_t i = 0; i < p.Settings.size(); ++i) EXPECT_EQ(p.Settings[i], f.Settings[i]);
    ASSERT_LE(p.Steps.size(), f.Steps.size());
    for (size_t j = 0; j < p.Steps.size(); ++j) {
      const TStepImage& ps = p.Steps[j];
      // FieldsRead counts how many of a step's three fields were decoded in order, so a step cut
      // partway is compared only up to that count.
      if (ps.FieldsRead > 0) {
        EXPECT_EQ(ps.StepFlag, f.Steps[j].StepFlag);
      }
      if (ps.FieldsRead > 1) {
        EXPECT_EQ(ps.Value, f.Steps[j].Value);
      }
      if (ps.FieldsRead > 2) {
        EXPECT_EQ(ps.RandomRange, f.Steps[j].RandomRange);
      }
    }
  }
  if (part.SelectedSequence) {
    EXPECT_EQ(part.SelectedSequence, full.SelectedSequence);
  }
  ASSERT_LE(part.MidiCC.Count(), full.MidiCC.Count());
  for (int32_t i = 0; i < part.MidiCC.Count(); ++i) {
    EXPECT_EQ(part.MidiCC.Items(i).ParameterName, full.MidiCC.Items(i).ParameterName);
    EXPECT_EQ(part.MidiCC.Items(i).CC, full.MidiCC.Items(i).CC);
  }
}

TEST(StateCodec, RoundTripKeepsEveryFieldAndBytes) {
  const TStateImage image = RichImage();
  const std::vector<uint8_t> payload = EncodeState(image);
  const TDecodedState decoded = DecodeState(payload);
  ASSERT_FALSE(decoded.Error) << *decoded.Error;
  // Checking the prefix in both directions makes the decoded image and the source agree field by
  // field.
  ExpectPrefixOf(decoded.Image, image);
  ExpectPrefixOf(image, decoded.Image);
  EXPECT_EQ(decoded.Image.Version, "1.10");
  // Re-encoding the decoded image, version included, must reproduce the exact bytes.
  EXPECT_EQ(EncodeState(decoded.Image), payload);
}

TEST(StateCodec, PayloadCutAnywhereKeepsWhatCameBeforeAndNamesTheFault) {
  const TStateImage image = RichImage();
  const std::vector<uint8_t> payload = EncodeState(image);
  size_t previousFields = 0;
  // Every strict prefix must fail, since a complete payload needs all its bytes, down to the last
  // list end.
  for (size_t cut = 0; cut < payload.size(); ++cut) {
    SCOPED_TRACE(cut);
    // The decoder takes a span, so each cut reads only the first cut bytes of the full buffer.
    const TDecodedState decoded = DecodeState(std::span<const uint8_t>(payload.data(), cut));
    ASSERT_TRUE(decoded.Error);
    EXPECT_FALSE(decoded.Error->empty());
    ExpectPrefixOf(decoded.Image, image);
    // A longer cut never reads less.
    size_t fields = decoded.Image.PresetName ? 1 : 0;
    for (const auto& s : decoded.Image.Sequences) {
      fields += (s.Title ? 1 : 0) + s.Settings.size();
      for (const auto& step : s.Steps) fields += static_cast<size_t>(step.FieldsRead);
    }
    fields += (decoded.Image.SelectedSequence ? 1 : 0) +
              static_cast<size_t>(decoded.Image.MidiCC.Count());
    EXPECT_GE(fields, previousFields);
    previousFields = fields;
  }
}

TEST(StateCodec, CountsBeyondTheModelFailAfterWhatFits) {
  TStateImage image = RichImage();
  // The ninth sequence is decoded up to the limit of kSequenceCount. The selection comes after the
  // sequences, so it is never reached.
  image.Sequences.push_back(image.Sequences[1]);  // a ninth sequence
  TDecodedState decoded = DecodeState(EncodeState(image));
  ASSERT_TRUE(decoded.Error);
  EXPECT_EQ(decoded.Image.Sequences.size(), static_cast<size_t>(kSequenceCount));
  EXPECT_FALSE(decoded.Image.SelectedSequence);

  image = RichImage();
  // resize adds one default step, making kStepCount + 1. Decoding keeps kStepCount steps of the
  // third sequence and reads no later sequence.
  image.Sequences[2].Steps.resize(kStepCount + 1);
  decoded = DecodeState(EncodeState(image));
  ASSERT_TRUE(decoded.Error);
  EXPECT_EQ(decoded.Image.Sequences[2].Steps.size(), static_cast<size_t>(kStepCount));
  EXPECT_EQ(decoded.Image.Sequences.size(), 3u);
}

}  // namespace
}  // namespace glimmerax
