/*
 * Fills the trigger modes; codes equal tags and match the kTrigger constants, with 0 meaning host
 * sync.
 */
#include "kvSeqTriggers.h"

namespace glimmerax {

TSeqTriggers::TSeqTriggers(bool fill) {
  if (!fill) return;
  AddItem("Sync to Host", 0, 0);
  AddItem("Note", 1, 1);
  AddItem("Note 1-Shot", 2, 2);
  AddItem("Note Retrigger", 3, 3);
  AddItem("Note Retrigger 1-Shot", 4, 4);
}

}  // namespace glimmerax
