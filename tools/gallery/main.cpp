// glimmerax-gallery: every control of the toolkit and the family in a window of its own,
// in any of the skins. It prints what the user does, one line per event, so that scripts
// can drive it; with --measure it times its first frame and counts idle frames, then quits.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "controls/kvInputDialogService.h"
#include "editor/kvEditor.h"
#include "editor/kvPresetsForm.h"
#include "plugin/kvPlugin.h"
#include "toolkit/dgl/kvDglWindow.h"
#include "toolkit/kvForms.h"
#include "toolkit/kvStyles.h"
#include "tools/gallery/Gallery.h"

namespace {

using Clock = std::chrono::steady_clock;

// Frames are counted this long after the first one has settled.
constexpr double kSettleMs = 500.0;
constexpr double kIdleSpanMs = 2000.0;

std::atomic<bool> gStop{false};

// The stand-in for a host's window: it calls the embedded window's idle, as a host's
// editor idle call would.
class THostForm : public glimmerax::TForm {
 public:
  glimmerax::TTimer Tick{this, 16, true};
};

void OnSignal(int) {
  gStop.store(true);
}

void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string Fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

int Usage(const char* program) {
  std::fprintf(
      stderr,
      "usage: %s [--skin NAME] [--page steps|editor] [--steps N] [--measure] [--frame-log]\n"
      "          [--embedded] [--presets FOLDER]\n"
      "  --skin NAME  Carbon (default), Amakrits, Light, Luna, \"Smokey Quartz Kamri\"\n"
      "               or Windows (no skin)\n"
      "  --page steps the step editor with its menu and buttons\n"
      "  --page editor  the plugin's editor window over a module of its own\n"
      "  --steps N    the step editor's active steps at the start (1 to 64, default 32)\n"
      "  --frame-log  print every frame's number and paint time (\"frame: 12 3.4\")\n"
      "  --measure    print the time to the first frame and the frames drawn during\n"
      "               %.0f ms of idle, then quit\n"
      "  --embedded   the gallery in a child window inside another window\n"
      "  --presets FOLDER  the preset browser over the gallery, listing FOLDER\n",
      program, kIdleSpanMs);
  return 2;
}

// The plugin's editor window as a host shows it, over a module of its own, in a top-level
// window: the module's idle runs about 30 times a second, as hosts call it.
int RunEditor(const std::string& skin) {
  glimmerax::TStyleManager::SetStyle(skin);
  std::unique_ptr<glimmerax::TDglWindow> window =
      glimmerax::TDglWindow::CreateStandalone(786, 421, "Glimmerax");
  if (!window) {
    std::fprintf(stderr, "glimmerax-gallery: cannot open a window\n");
    return 1;
  }
  Print("window: " + std::to_string(window->NativeHandle()));
  Print("skin: " + glimmerax::TStyleManager::ActiveStyleName());
  glimmerax::TRootWindow& root = window->Root();
  glimmerax::InstallInputDialogs(root);
  glimmerax::TVSTPlugin module;
  auto owned = std::make_unique<glimmerax::TfrmEditor>(module);
  glimmerax::TfrmEditor* form = owned.get();
  root.SetMainForm(std::move(owned));
  module.SetEditor(form);
  form->ShowEditor();
  glimmerax::TTimer idle(form, 33, true);
  idle.OnTimer = [&] {
    if (gStop.load()) window->Quit();
    module.EditIdle();
    form->EditorIdle();
  };
  window->OnFrameDone = [&](uint64_t n) {
    if (n == 1) Print("ready");
  };
  window->Run();
  window->OnFrameDone = nullptr;
  idle.SetEnabled(false);
  module.SetEditor(nullptr);
  root.SetMainForm(std::unique_ptr<glimmerax::TForm>());
  return 0;
}

int Run(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  std::string skin = "Carbon";
  bool measure = false;
  bool embedded = false;
  std::string presets;
  bool frameLog = false;
  bool stepsPage = false;
  bool editorPage = false;
  int steps = 32;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skin") == 0 && i + 1 < argc) {
      skin = argv[++i];
    } else if (std::strcmp(argv[i], "--measure") == 0) {
      measure = true;
    } else if (std::strcmp(argv[i], "--embedded") == 0) {
      embedded = true;
    } else if (std::strcmp(argv[i], "--presets") == 0 && i + 1 < argc) {
      presets = argv[++i];
    } else if (std::strcmp(argv[i], "--frame-log") == 0) {
      frameLog = true;
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc &&
               std::strcmp(argv[i + 1], "steps") == 0) {
      stepsPage = true;
      ++i;
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc &&
               std::strcmp(argv[i + 1], "editor") == 0) {
      editorPage = true;
      ++i;
    } else if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
      steps = std::atoi(argv[++i]);
    } else {
      return Usage(argv[0]);
    }
  }

  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  if (editorPage) return RunEditor(skin);

  using glimmerax::gallery::kGalleryHeight;
  using glimmerax::gallery::kGalleryWidth;
  const Clock::time_point creating = Clock::now();
  // Embedded, the gallery sits in a window of its own inside another, as an editor in a
  // host: the outer window drives the inner one's event loop from its own idle.
  std::unique_ptr<glimmerax::TDglWindow> host;
  std::unique_ptr<glimmerax::TDglWindow> window;
  if (embedded) {
    host = glimmerax::TDglWindow::CreateStandalone(kGalleryWidth, kGalleryHeight,
                                                   glimmerax::gallery::kGalleryTitle);
    if (host) {
      window = glimmerax::TDglWindow::CreateEmbedded(host->NativeHandle(), kGalleryWidth,
                                                     kGalleryHeight);
    }
  } else {
    window = glimmerax::TDglWindow::CreateStandalone(kGalleryWidth, kGalleryHeight,
                                                     glimmerax::gallery::kGalleryTitle);
  }
  if (!window) {
    std::fprintf(stderr, "glimmerax-gallery: cannot open a window\n");
    return 1;
  }
  glimmerax::TDglWindow& outer = host ? *host : *window;
  if (host) {
    auto form = std::make_unique<THostForm>();
    form->Tick.OnTimer = [&window] { window->Idle(); };
    host->Root().SetMainForm(std::move(form));
    Print("embedded: " + std::to_string(window->NativeHandle()));
  }
  Print("window: " + std::to_string(outer.NativeHandle()));

  glimmerax::TRootWindow& root = window->Root();
  // The window shows its message boxes itself; the input dialogs are the controls'.
  glimmerax::InstallInputDialogs(root);

  glimmerax::gallery::TGallery gallery(root, [](const std::string& event) { Print(event); });
  if (stepsPage) gallery.Page = glimmerax::gallery::TGallery::TPage::Steps;
  gallery.InitialSteps = steps;
  try {
    gallery.Build(skin);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "glimmerax-gallery: %s\n", e.what());
    return 2;
  }
  Print("skin: " + gallery.Skin());
  for (const auto& [name, r] : gallery.Layout()) {
    Print("layout: " + std::to_string(r.Left) + " " + std::to_string(r.Top) + " " +
          std::to_string(r.Width()) + " " + std::to_string(r.Height()) + " " + name);
  }

  for (const auto& [name, colour] : gallery.Colours()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", glimmerax::GetRValue(colour),
                  glimmerax::GetGValue(colour), glimmerax::GetBValue(colour));
    Print(std::string("colour: ") + hex + " " + name);
  }

  if (!presets.empty()) {
    // Over the window as the editor frame opens it: 16 pixels of margin all round.
    auto browser = std::make_unique<glimmerax::TfrmPresets>();
    browser->PresetsFolder = presets;
    browser->SetBounds(16, 16, kGalleryWidth - 32, kGalleryHeight - 32);
    glimmerax::TfrmPresets* shown = browser.get();
    glimmerax::TForm::ShowModal(std::move(browser), root, [shown](glimmerax::TModalResult r) {
      Print(std::string("presets: ") +
            (r == glimmerax::mrOk ? shown->SelectedFileName() : "cancel"));
    });
  }

  std::vector<double> frames;  // ms after the window's creation began
  Clock::time_point paintStart = Clock::now();
  gallery.OnPaintStart = [&paintStart] { paintStart = Clock::now(); };
  window->OnFrameDone = [&](uint64_t n) {
    frames.push_back(MsSince(creating));
    if (frameLog) Print("frame: " + std::to_string(n) + " " + Fixed(MsSince(paintStart)));
    if (n == 1) {
      Print("first frame: " + Fixed(frames.back()) + " ms after window creation, " +
            Fixed(MsSince(start)) + " ms after start");
      Print("ready");
    }
  };
  gallery.OnPoll = [&] {
    if (gStop.load()) {
      outer.Quit();
      return;
    }
    if (frames.empty()) return;
    if (!measure) {
      // Timing stalls the pipeline: after the first frame only measuring needs it.
      if (!frameLog) window->OnFrameDone = nullptr;
      return;
    }
    const double from = frames.front() + kSettleMs;
    if (MsSince(creating) < from + kIdleSpanMs) return;
    int idle = 0, settling = 0;
    for (double t : frames) {
      if (t > from && t <= from + kIdleSpanMs) ++idle;
      if (t > frames.front() && t <= from) ++settling;
    }
    Print("settling frames: " + std::to_string(settling) + " in " + Fixed(kSettleMs) + " ms");
    Print("idle frames: " + std::to_string(idle) + " in " + Fixed(kIdleSpanMs) + " ms");
    measure = false;
    outer.Quit();
  };

  outer.Run();
  window->OnFrameDone = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glimmerax-gallery: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "glimmerax-gallery: unknown error\n");
  }
  return 1;
}
