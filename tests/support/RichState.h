// A state that uses every kind of value the chunk holds: all eight sequences active with
// differing settings, non-ASCII titles of every text kind, fractional steps, random ranges,
// switched-off steps, a selection and a MIDI CC map. Shared by the corpus maker and the
// state benchmarks.
#pragma once

#include <string>

#include "plugin/kvPlugin.h"

namespace glimmerax::test {

inline void MakeRichState(TVSTPlugin& p) {
  const char* titles[kSequenceCount] = {"Bässe \xE2\x86\x92 1",
                                        "\xC3\xA9",
                                        "Filter cutoff",
                                        "\xE6\x97\xA5\xE6\x9C\xAC",
                                        "Pan",
                                        "Mod \xF0\x9F\x8E\xB9",
                                        "",
                                        "Seq 8 \xE2\x80\x94 last"};
  for (int32_t s = 0; s < kSequenceCount; ++s) {
    const std::string seq = "Seq" + std::to_string(s + 1);
    p.SetParameterByName(seq + " Active", 1);
    p.SetParameterByName(seq + " Steps", 3.5f + static_cast<float>(s * 8));
    p.SetParameterByName(seq + " Channel", static_cast<float>(1 + s * 2));
    p.SetParameterByName(seq + " CC#", static_cast<float>(100 + s));
    p.SetParameterByName(seq + " Rate", static_cast<float>(s % 13));
    p.SetParameterByName(seq + " Rate Type", static_cast<float>(s % 3));
    p.SetParameterByName(seq + " Order", static_cast<float>(s % 9));
    p.SetParameterByName(seq + " Trigger", static_cast<float>(s % 5));
    p.SetParameterByName(seq + " Smooth", static_cast<float>(s % 2));
    TSequencerItem& item = p.Sequencer.Items(s);
    p.SetSequenceTitle(s, titles[s]);
    for (int32_t i = 0; i < kStepCount; ++i) {
      TCCStepItem& step = item.Steps()[static_cast<size_t>(i)];
      step.SetValue(static_cast<float>((i * (s + 3) * 5) % 128) +
                    0.25f * static_cast<float>(i % 4));
      step.SetRandomRange(static_cast<float>((i * 7 + s) % 33) * 0.5f);
      step.SetStepFlag(i % 5 != 3);
    }
  }
  p.SelectSequence(6);
  p.SetMidiCC("Seq1 Steps", 7);
  p.SetMidiCC("Seq4 Rate", 74);
  p.SetMidiCC("Seq8 Smooth", 127);
}

}  // namespace glimmerax::test
