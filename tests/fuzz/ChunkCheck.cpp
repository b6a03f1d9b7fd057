#include "fuzz/ChunkCheck.h"

#include <algorithm>
#include <vector>

#include "common/kvMessageDialog.h"
#include "plugin/kvPlugin.h"

namespace glimmerax::fuzz {

namespace {

// Created once: building a module costs far more than loading one chunk. Every load starts
// from a fresh default state, so no input leaves anything behind for the next one.
struct TInstances {
  TVSTPlugin First;
  TVSTPlugin Second;
  std::string LastMessage;

  TInstances() {
    SetMessageDialogService([this](const TMessageDialogRequest& request, TMessageDialogDone done) {
      LastMessage = request.Text;
      if (done) done(DefaultButton(request.Buttons));
    });
  }
};

TInstances& Instances() {
  static TInstances instances;
  return instances;
}

// Where two byte strings first differ, for the failure text.
std::string FirstDifference(const std::vector<uint8_t>& a, std::span<const uint8_t> b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(ia - a.begin());
}

}  // namespace

TChunkOutcome CheckChunkInput(std::span<const uint8_t> input) {
  TChunkOutcome outcome;
  if (input.empty()) return outcome;
  TInstances& in = Instances();
  const bool bankForm = (input[0] & 1) != 0;

  outcome.Loaded = in.First.HostSetChunk(bankForm, input.subspan(1));
  if (!outcome.Loaded) return outcome;

  const auto firstSpan = in.First.HostGetChunk(false);
  const std::vector<uint8_t> saved(firstSpan.begin(), firstSpan.end());
  in.LastMessage.clear();
  if (!in.Second.HostSetChunk(false, saved)) {
    outcome.Failure = "the saved state does not load again: " + in.LastMessage;
    return outcome;
  }
  const auto again = in.Second.HostGetChunk(false);
  if (!std::equal(saved.begin(), saved.end(), again.begin(), again.end()))
    outcome.Failure =
        "saving the reloaded state gives other bytes: " + FirstDifference(saved, again);
  return outcome;
}

}  // namespace glimmerax::fuzz
