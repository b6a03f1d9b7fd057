// The editor's share of a host's idle call when nothing changed: the module's idle with its
// refresh of every bound control, the window's timers. The window system's own part (event
// polling) is not in here; the test host measures the whole call.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchHome.h"
#include "editor/kvEditor.h"
#include "plugin/kvPlugin.h"
#include "support/FakeWindowHost.h"

namespace glimmerax {
namespace {

struct TOpenEditor {
  TOpenEditor() : Root(&Host, 786, 421) {
    auto form = std::make_unique<TfrmEditor>(Module);
    Form = form.get();
    Root.SetMainForm(std::move(form));
    Module.SetEditor(Form);
    Form->ShowEditor();
    Host.Advance(Root, 200);
  }
  ~TOpenEditor() {
    Module.SetEditor(nullptr);
    Root.SetMainForm(std::unique_ptr<TForm>());
  }
  void Idle() {
    Module.EditIdle();
    Form->EditorIdle();
    Root.Idle();
  }
  TVSTPlugin Module;
  test::FakeWindowHost Host;
  TRootWindow Root;
  TfrmEditor* Form;
};

// Nothing at all changed since the last idle.
void BM_EditorIdleNothingChanged(benchmark::State& state) {
  const bench::TEmptyHome home("glimmerax-bench-editor");
  TOpenEditor editor;
  for (auto _ : state) editor.Idle();
}
BENCHMARK(BM_EditorIdleNothingChanged);

// While the transport plays: every block asks for an idle and posts the playing step, which
// mostly is the one shown already.
void BM_EditorIdleWhilePlaying(benchmark::State& state) {
  const bench::TEmptyHome home("glimmerax-bench-editor");
  TOpenEditor editor;
  for (auto _ : state) {
    editor.Module.SetParameterByName("Seq1 Active", 1.0f);  // requests an idle, as a block does
    editor.Idle();
  }
}
BENCHMARK(BM_EditorIdleWhilePlaying);

}  // namespace
}  // namespace glimmerax
