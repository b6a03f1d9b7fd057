#include "fuzz/ChunkCheck.h"

#include <algorithm>
#include <vector>

#include "common/kvDialogService.h"
#include "plugin/kvPlugin.h"

namespace glimmerax::fuzz {

namespace {

// Created once: building a module costs far more than loading one chunk. Every load starts
// from a fresh default state, so no input leaves anything behind for the next one.
struct TInstances : IDialogService {
  TVSTPlugin First;
  TVSTPlugin Second;
  std::string LastMessage;

  TInstances() {
    First.SetDialogService(this);
    Second.SetDialogService(this);
  }
  void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone done) override {
    LastMessage = request.Text;
    if (done) done(DefaultButton(request.Buttons));
  }
  void InputText(const TInputTextRequest& request, TInputTextDone done) override {
    InputTextWithoutWindow(request, done);
  }
  void InputNumber(const TInputNumberRequest& request, TInputNumberDone done) override {
    InputNumberWithoutWindow(request, done);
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
  in.First.EditIdle();  // delivers what the load raised, as a host's idle call would
  if (!outcome.Loaded) return outcome;

  const auto firstSpan = in.First.HostGetChunk(false);
  const std::vector<uint8_t> saved(firstSpan.begin(), firstSpan.end());
  in.LastMessage.clear();
  const bool reloaded = in.Second.HostSetChunk(false, saved);
  in.Second.EditIdle();
  if (!reloaded) {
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
