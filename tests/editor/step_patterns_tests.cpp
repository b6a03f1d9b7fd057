/*
 * Checks the sequencer control's pattern operations against a table of cases. For each case, a
 * fresh TGlimmeraxSequencerControl is added to a form under a root window on a fake host. Its 64
 * steps are filled, an OnModifiedValue counter is attached and the root is painted, then the
 * operation runs. The test compares the active steps, confirms that steps beyond StepCount kept 63
 * and 5, and counts events and repaints. TAnsweringInputs is installed as the root's input
 * service, so AddRandom's number prompt can be answered with 16 or cancelled and its request
 * inspected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/kvGlimmeraxSequencerControl.h"
#include "support/FakeWindowHost.h"
#include "support/RecordingCanvas.h"
#include "toolkit/kvControl.h"
#include "toolkit/kvForms.h"

namespace glimmerax {
namespace {

// Answers the number dialog with a fixed amount, or cancels it; remembers what was asked.
class TAnsweringInputs : public IDialogService {
 public:
  // When unset, the number dialog is answered as cancelled.
  std::optional<double> Answer;
  std::vector<TInputNumberRequest> Asked;
  // Messages are acknowledged with OK at once.
  void ShowMessage(const TMessageDialogRequest&, TMessageDialogDone onDone) override {
    if (onDone) onDone(mbOK);
  }
  // Text input is always cancelled, handing back the request's value.
  void InputText(const TInputTextRequest& r, TInputTextDone onDone) override {
    if (onDone) onDone(false, r.Value);
  }
  void InputNumber(const TInputNumberRequest& r, TInputNumberDone onDone) override {
    Asked.push_back(r);
    // Replies accepted with Answer when it is set; otherwise it cancels and hands back the
    // request's own value.
    if (onDone) onDone(Answer.has_value(), Answer.value_or(r.Value));
  }
};

using TOp = std::function<void(TGlimmeraxSequencerControl&)>;

// One operation's expectations. Values and Ranges are written before the operation runs;
// WantValues and WantRanges are compared over the first StepCount steps afterwards.
struct TCase {
  std::string Name;
  int32_t StepCount;
  std::vector<float> Values;  // the first steps before; the others hold 63 + range 5
  std::vector<float> Ranges;
  TOp Op;
  std::vector<float> WantValues;  // the active steps after
  std::vector<float> WantRanges;
  int Events;  // OnModifiedValue(-1) calls
};

// Turns a braced list into a vector, so that rows below can be written as f({...}).
std::vector<float> Numbers(std::initializer_list<float> v) {
  return v;
}

// Every row of the generators' table of results at R = 127, then the other operations'
// cases. The steps after StepCount start at 63 with a range of 5 and must stay so, except
// where a rotation or reversal moves records (never across StepCount either).
std::vector<TCase> Cases() {
  struct TGen {
    const char* Name;
    TOp Op;
  };
  // All six generators run against every row of the table below.
  const TGen gens[] = {{"Ramp", [](auto& c) { c.Ramp(); }},
                       {"RampHalf", [](auto& c) { c.RampHalf(); }},
                       {"Sine", [](auto& c) { c.Sine(); }},
                       {"SineHalf", [](auto& c) { c.SineHalf(); }},
                       {"Triangle", [](auto& c) { c.Triangle(); }},
                       {"TriangleHalf", [](auto& c) { c.TriangleHalf(); }}};
  struct TRow {
    int32_t N;
    std::vector<std::vector<float>> Results;  // in the order of gens
  };
  // Each row pairs a step count N with the six generators' expected values. For example, Ramp at N
  // = 4 gives round(127 * i / 3): 0, 42.33, 84.67 and 127 become 0, 42, 85 and 127.
  const std::vector<TRow> table = {
      {1, {{0}, {0}, {64}, {32}, {0}, {0}}},
      {2, {{0, 127}, {0, 64}, {64, 64}, {32, 32}, {0, 0}, {0, 0}}},
      {3, {{0, 64, 127}, {0, 32, 64}, {64, 9, 119}, {32, 5, 59}, {0, 127, 0}, {0, 64, 0}}},
      {4,
       {{0, 42, 85, 127},
        {0, 21, 42, 64},
        {64, 1, 64, 127},
        {32, 1, 32, 63},
        {0, 127, 127, 0},
        {0, 64, 64, 0}}},
      {5,
       {{0, 32, 64, 95, 127},
        {0, 16, 32, 48, 64},
        {64, 4, 27, 101, 124},
        {32, 3, 14, 50, 61},
        {0, 64, 127, 64, 0},
        {0, 32, 64, 32, 0}}},
      {8,
       {{0, 18, 36, 54, 73, 91, 109, 127},
        {0, 9, 18, 27, 36, 45, 54, 64},
        {64, 19, 1, 19, 64, 109, 127, 109},
        {32, 10, 1, 10, 32, 54, 63, 54},
        {0, 42, 85, 127, 127, 85, 42, 0},
        {0, 21, 42, 63, 63, 42, 21, 0}}},
  };
  std::vector<TCase> cases;
  // Every generator starts from values 30 and ranges 9 on the active steps. It is expected to
  // clear all ranges to 0 and to report two events.
  for (const TRow& row : table) {
    for (size_t g = 0; g < std::size(gens); ++g) {
      // Ranges in the active steps go first (RemoveRandom reports too).
      cases.push_back({std::string(gens[g].Name) + " N=" + std::to_string(row.N), row.N,
                       std::vector<float>(static_cast<size_t>(row.N), 30.0f),
                       std::vector<float>(static_cast<size_t>(row.N), 9.0f), gens[g].Op,
                       row.Results[g], std::vector<float>(static_cast<size_t>(row.N), 0.0f), 2});
    }
  }
  const auto f = Numbers;
  // Value plus range is capped at 127 throughout. Invert turns 100 into 27 and keeps range 20, but
  // 0 becomes 127 and its range 10 drops to 0. ShiftValues -1 moves 50 to 49 and cuts range 90 to
  // 78. AddRandom with 16 gives 120 a range of 7 and gives 0 a range of 16. Rotating a single step
  // changes nothing and so reports no event.
  cases.insert(cases.end(),
               {
                   {"SetDefault", 10, std::vector<float>(10, 3), std::vector<float>(10, 7),
                    [](auto& c) { c.SetDefault(); }, std::vector<float>(10, 64),
                    std::vector<float>(10, 0), 1},
                   {"RemoveRandom", 3, f({1, 2, 3}), f({4, 5, 6}),
                    [](auto& c) { c.RemoveRandom(); }, f({1, 2, 3}), f({0, 0, 0}), 1},
                   {"Invert", 2, f({100, 0}), f({20, 10}), [](auto& c) { c.Invert(); },
                    f({27, 127}), f({20, 0}), 1},
                   {"Reverse", 3, f({10, 20, 30}), f({1, 2, 3}), [](auto& c) { c.Reverse(); },
                    f({30, 20, 10}), f({3, 2, 1}), 1},
                   {"RotateLeft", 4, f({1, 2, 3, 4}), f({0, 0, 0, 1}),
                    [](auto& c) { c.RotateLeft(); }, f({2, 3, 4, 1}), f({0, 0, 1, 0}), 1},
                   {"RotateRight", 4, f({1, 2, 3, 4}), f({0, 0, 0, 1}),
                    [](auto& c) { c.RotateRight(); }, f({4, 1, 2, 3}), f({1, 0, 0, 0}), 1},
                   {"RotateLeft one step", 1, f({9}), f({0}), [](auto& c) { c.RotateLeft(); },
                    f({9}), f({0}), 0},
                   {"RotateRight one step", 1, f({9}), f({0}), [](auto& c) { c.RotateRight(); },
                    f({9}), f({0}), 0},
                   // A step at 0 stays at 0: only its range moves, and never below 0.
                   {"ShiftValues +1", 4, f({0, 0, 126.5f, 127}), f({0, 3, 0, 0}),
                    [](auto& c) { c.ShiftValues(1); }, f({0, 0, 127, 127}), f({0, 4, 0, 0}), 1},
                   {"ShiftValues -1", 3, f({0, 0.5f, 50}), f({0, 0, 90}),
                    [](auto& c) { c.ShiftValues(-1); }, f({0, 0, 49}), f({0, 0, 78}), 1},
                   {"ShiftValues +5 clamps the range", 1, f({100}), f({27}),
                    [](auto& c) { c.ShiftValues(5); }, f({105}), f({22}), 1},
                   {"ShiftRandomRanges +5", 3, f({10, 10, 125}), f({0, 2, 1}),
                    [](auto& c) { c.ShiftRandomRanges(5); }, f({10, 10, 125}), f({0, 7, 2}), 1},
                   {"ShiftRandomRanges -5", 2, f({10, 10}), f({0, 3}),
                    [](auto& c) { c.ShiftRandomRanges(-5); }, f({10, 10}), f({0, 0}), 1},
                   {"AddRandom 16", 2, f({120, 0}), f({0, 0}), [](auto& c) { c.AddRandom(); },
                    f({120, 0}), f({7, 16}), 1},
                   {"AddRandom cancelled", 2, f({120, 0}), f({0, 0}),
                    [](auto& c) { c.AddRandom(); }, f({120, 0}), f({0, 0}), 0},
               });
  return cases;
}

TEST(StepPatterns, EveryOperationGivesItsResults) {
  test::FakeWindowHost host;
  TRootWindow root(&host, 800, 400);
  auto owned = std::make_unique<TForm>();
  TForm* form = owned.get();
  root.SetMainForm(std::move(owned));
  auto inputs = std::make_unique<TAnsweringInputs>();
  // Kept as a raw pointer: root owns the service and outlives the loop, so answers stays valid.
  TAnsweringInputs* answers = inputs.get();
  root.SetInputService(std::move(inputs));

  for (const TCase& k : Cases()) {
    SCOPED_TRACE(k.Name);
    // A new control is created for each case, so no step or handler state carries over between
    // cases.
    auto* c = form->Add<TGlimmeraxSequencerControl>();
    c->SetBounds(37, 38, 705, 272);
    c->SetStepCount(k.StepCount);
    c->NotifyLoaded();
    for (int32_t i = 0; i < 64; ++i) {
      const auto at = static_cast<size_t>(i);
      // All 64 slots are written, the inactive ones with 63 and 5. The loop at the end can then
      // tell whether anything beyond StepCount moved.
      c->Steps().Items(i).SetValue(at < k.Values.size() ? k.Values[at] : 63.0f);
      c->Steps().Items(i).SetRandomRange(at < k.Ranges.size() ? k.Ranges[at] : 5.0f);
    }
    int events = 0;
    // Every pattern operation is reported as a whole-pattern change, with step -1.
    c->OnModifiedValue = [&events](TControl*, int32_t step) {
      EXPECT_EQ(step, -1);
      ++events;
    };
    answers->Answer = 16.0;
    // Only this case cancels: clearing Answer makes the dialog reply cancelled.
    if (k.Name == "AddRandom cancelled") answers->Answer.reset();
    answers->Asked.clear();
    // Repaints is zeroed and the root painted before the operation, so the later check concerns
    // the operation's own request.
    host.Repaints = 0;
    test::RecordingCanvas canvas;
    root.Paint(canvas);
    k.Op(*c);

    std::vector<float> values, ranges;
    for (int32_t i = 0; i < k.StepCount; ++i) {
      values.push_back(c->Steps().Items(i).Value());
      ranges.push_back(c->Steps().Items(i).RandomRange());
    }
    EXPECT_EQ(values, k.WantValues);
    EXPECT_EQ(ranges, k.WantRanges);
    for (int32_t i = k.StepCount; i < 64; ++i) {
      EXPECT_EQ(c->Steps().Items(i).Value(), 63.0f) << "step " << i;
      EXPECT_EQ(c->Steps().Items(i).RandomRange(), 5.0f) << "step " << i;
    }
    // No operation adds or removes slots; the list stays at 64.
    EXPECT_EQ(c->Steps().Count(), 64);
    EXPECT_EQ(events, k.Events);
    // A change asks for one full repaint; nothing changed asks for none.
    EXPECT_EQ(host.Repaints, k.Events > 0 ? 1 : 0);
    if (k.Name.starts_with("AddRandom")) {
      ASSERT_EQ(answers->Asked.size(), 1u);
      const TInputNumberRequest& r = answers->Asked[0];
      EXPECT_EQ(r.Caption, "Add Random");
      EXPECT_EQ(r.Prompt, "Random value");
      EXPECT_EQ(r.Value, 16.0);
      EXPECT_EQ(r.Decimals, 0);
      EXPECT_EQ(r.MinValue, 0.0);
      EXPECT_EQ(r.MaxValue, 127.0);
      // The dialog must be owned by the form that holds the control.
      EXPECT_EQ(r.Owner, static_cast<IDialogOwner*>(form));
    }
    // The control is removed from the form before the next case adds its own.
    form->RemoveChild(c);
    root.Idle();  // frees it
  }
}

TEST(StepPatterns, RandomizeValuesDrawsWholeNumbersAcrossTheFullRange) {
  TGlimmeraxSequencerControl c;
  c.SetMaxValue(40);  // the literal 0..127 all the same
  c.SetStepCount(64);
  // The fixed seed makes the 20 rounds repeatable, so reaching both 0 and 127 is a fixed outcome
  // rather than a chance one.
  c.Random().Seed(7);
  int events = 0;
  c.OnModifiedValue = [&events](TControl*, int32_t) { ++events; };
  float lo = 200, hi = -1;
  for (int round = 0; round < 20; ++round) {
    c.RandomizeValues();
    for (int32_t i = 0; i < 64; ++i) {
      const float v = c.Steps().Items(i).Value();
      // Comparing each value with its int truncation catches any fraction.
      EXPECT_EQ(v, static_cast<float>(static_cast<int>(v)));
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      EXPECT_EQ(c.Steps().Items(i).RandomRange(), 0.0f);
    }
  }
  // The 20 calls account for 40 events in total.
  EXPECT_EQ(events, 40);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 127.0f);
}

}  // namespace
}  // namespace glimmerax
