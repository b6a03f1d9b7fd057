/*
 * Converts a TStateImage to and from the tagged-value payload. EncodeState writes a header list
 * (version, preset name, two empty strings), a body list with the sequences and the selected
 * index, then a list of MIDI CC bindings. ReadPayload reads the same order back. It appends each
 * sequence and step to the image before reading its fields, so a throw partway still leaves every
 * value read so far. The header's version decides how the body's lists are framed.
 */
#include "kvStateCodec.h"

#include <exception>

#include "kvCommon.h"
#include "kvTaggedStream.h"
#include "kvUnicode.h"

namespace glimmerax {

bool IsVersionAtLeast(std::string_view version, std::string_view minimum) {
  return Utf8ToUtf16(version) >= Utf8ToUtf16(minimum);
}

std::vector<uint8_t> EncodeState(const TStateImage& image) {
  std::vector<uint8_t> payload;
  TValueWriter w(payload);
  w.WriteSignature();
  w.WriteListBegin();
  w.WriteString(image.Version);
  w.WriteString(image.PresetName.value_or(""));
  w.WriteString("");
  w.WriteString("");
  w.WriteListEnd();

  w.WriteListBegin();
  w.WriteListBegin();
  // Each sequence takes two lists in a row, title plus settings and then its steps, which is the
  // pair ReadSequences expects per sequence.
  for (const TSequenceImage& sequence : image.Sequences) {
    w.WriteListBegin();
    w.WriteString(sequence.Title.value_or(""));
    for (const double v : sequence.Settings) w.WriteFloat(v);
    w.WriteListEnd();
    w.WriteListBegin();
    for (const TStepImage& step : sequence.Steps) {
      w.WriteListBegin();
      w.WriteBoolean(step.StepFlag);
      w.WriteFloat(step.Value);
      w.WriteFloat(step.RandomRange);
      w.WriteListEnd();
    }
    w.WriteListEnd();
  }
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteInteger(image.SelectedSequence.value_or(0));
  w.WriteListEnd();
  w.WriteListEnd();

  w.WriteListBegin();
  for (int32_t i = 0; i < image.MidiCC.Count(); ++i) {
    const TMidiCCItem& item = image.MidiCC.Items(i);
    w.WriteListBegin();
    w.WriteString(item.ParameterName);
    w.WriteInteger(item.CC);
    w.WriteListEnd();
  }
  w.WriteListEnd();
  return payload;
}

namespace {

void ReadSequences(TValueReader& r, bool listed, std::vector<TSequenceImage>& sequences) {
  if (listed) r.ReadListBegin();
  for (int32_t k = 0; !r.EndOfList(); ++k) {
    // The stream's list end sets the count. One sequence beyond kSequenceCount throws
    // EListIndexError, and the earlier ones are already in the image.
    if (k >= kSequenceCount) throw EListIndexError(k);
    TSequenceImage& sequence = sequences.emplace_back();
    r.ReadListBegin();
    sequence.Title = r.ReadString();
    // Exactly kStateSettingsPerSequence values are read. A shorter list fails when ReadFloat meets
    // EndOfList, and a longer one fails at ReadListEnd.
    for (int32_t i = 0; i < kStateSettingsPerSequence; ++i)
      sequence.Settings.push_back(r.ReadFloat());
    r.ReadListEnd();
    r.ReadListBegin();
    for (int32_t j = 0; !r.EndOfList(); ++j) {
      if (j >= kStepCount) throw EListIndexError(j);
      r.ReadListBegin();
      TStepImage& step = sequence.Steps.emplace_back();
      // FieldsRead goes up after each read that succeeds. If the Value read throws, for example,
      // the step keeps its flag and FieldsRead 1.
      step.FieldsRead = 0;
      step.StepFlag = r.ReadBoolean();
      step.FieldsRead = 1;
      step.Value = static_cast<float>(r.ReadFloat());
      step.FieldsRead = 2;
      step.RandomRange = static_cast<float>(r.ReadFloat());
      step.FieldsRead = 3;
      r.ReadListEnd();
    }
    r.ReadListEnd();
  }
  // In a listed body this closes the sequence list. In an older one it closes the body opened by
  // ReadPayload, so the selection list follows at top level.
  r.ReadListEnd();
}

void ReadPayload(TValueReader& r, TStateImage& image) {
  r.ReadSignature();
  r.ReadListBegin();
  image.Version = r.ReadString();
  image.PresetName = r.ReadString();
  r.ReadString();
  r.ReadString();
  r.ReadListEnd();

  r.ReadListBegin();
  // Before 1.10 the sequences stood directly in the body and the selection list had no end.
  const bool listed = IsVersionAtLeast(image.Version, "1.10");
  ReadSequences(r, listed, image.Sequences);
  r.ReadListBegin();
  image.SelectedSequence = r.ReadInteger();
  if (listed) r.ReadListEnd();
  r.ReadListEnd();

  // Older states end here. A binding counts once its list is read whole.
  if (r.EndOfList()) return;
  r.ReadListBegin();
  while (!r.EndOfList()) {
    r.ReadListBegin();
    std::string name = r.ReadString();
    const int32_t cc = r.ReadInteger();
    r.ReadListEnd();
    image.MidiCC.SetCC(name, cc);
  }
  r.ReadListEnd();
}

}  // namespace

TDecodedState DecodeState(std::span<const uint8_t> payload) {
  TDecodedState decoded;
  try {
    TValueReader r(payload);
    ReadPayload(r, decoded.Image);
  } catch (const std::exception& e) {
    decoded.Error = e.what();
  } catch (...) {
    decoded.Error = kStreamReadError;
  }
  return decoded;
}

}  // namespace glimmerax
