// Opens a format plugin's editor the way a host does on X11: embedded in a window of the
// probe's own and idled as the format asks (CLAP: the host timers the plugin registers;
// LV2: the UI's idle interface; VST3: the timers of the host's run loop), while blocks play. Prints
// what a test waits for:
//   open N: WxH              the editor is shown
//   param INDEX VALUE        a parameter value the editor sent the host
//   host set 0 1             halfway through the second and later openings, the host
//                            switches the first parameter (Seq1 Active) on
//   closed N: idles I        the editor is destroyed
//   closed                   all openings are done
// usage: format_editor_probe clap|lv2|vst3 PLUGIN SECONDS_PER_OPENING OPENINGS
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ClapHost.h"
#include "Lv2Host.h"
#include "Vst3Host.h"

// After the LV2 headers: Xlib's macros (Bool, ...) break them.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kFrames = 512;
constexpr double kRate = 48000.0;
constexpr const char* kLv2Uri = "urn:brastone:glimmerax";
// The VST3 host accepts the plugin only with exactly this many visible parameters; the LV2 control
// array is indexed below it.
constexpr uint32_t kParameters = 72;

// One format's host, as far as the probe needs it.
class TEditorHost {
 public:
  virtual ~TEditorHost() = default;
  // On false, Error() says why.
  virtual bool Open(unsigned long parent) = 0;
  virtual void Idle() = 0;
  // One block; prints the parameter values the editor sent.
  virtual void Block(double ppq) = 0;
  virtual void HostSetFirst(float value) = 0;
  virtual void Close() = 0;
  virtual std::string Error() const = 0;
};

class TClapEditorHost final : public TEditorHost {
 public:
  bool Load(const char* path) {
    return host_.Load(path, "com.brastone.glimmerax") && host_.Start(kRate, kFrames);
  }
  bool Open(unsigned long parent) override {
    if (!host_.OpenGui(parent)) return false;
    // An editor with no registered timer would never be idled here, so the opening fails.
    if (host_.TimerCount() == 0) return Failed("no timer registered");
    std::printf("open: %ux%u\n", host_.GuiSize()[0], host_.GuiSize()[1]);
    return true;
  }
  void Idle() override { host_.GuiIdle(); }
  void Block(double ppq) override {
    glimmerax::test::TClapTransport transport;
    transport.PpqPos = ppq;
    host_.Process(kFrames, transport);
    // Value events print as param lines; gesture begin and end events print as gesture lines.
    for (const glimmerax::test::TClapParamOut& p : host_.ParamOut()) {
      if (p.Type == CLAP_EVENT_PARAM_VALUE)
        std::printf("param %u %g\n", p.Id, p.Value);
      else
        std::printf("gesture %s %u\n", p.Type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin" : "end",
                    p.Id);
    }
  }
  // Queued at offset 0 for parameter id 0; the next Process delivers it.
  void HostSetFirst(float value) override { host_.AddParam(0, 0, value); }
  void Close() override {
    host_.CloseGui();
    // Timers still registered after closing are printed but do not fail the run.
    if (host_.TimerCount() != 0) std::printf("timers left: %zu\n", host_.TimerCount());
  }
  // The probe's own message wins over the host's.
  std::string Error() const override { return error_.empty() ? host_.Error() : error_; }

 private:
  bool Failed(const char* what) {
    error_ = what;
    return false;
  }
  glimmerax::test::TClapHost host_;
  std::string error_;
};

class TLv2EditorHost final : public TEditorHost {
 public:
  bool Load(const char* path) {
    if (!host_.Load(path, kLv2Uri, kRate, kParameters)) return false;
    // Ports the host has no value for: the plugin keeps its own.
    for (uint32_t i = 0; i < kParameters; ++i) host_.Controls[i] = std::nanf("");
    host_.Activate();
    return true;
  }
  bool Open(unsigned long parent) override {
    if (!host_.OpenUi(kLv2Uri, parent)) return false;
    // The printed size is the fixed window size and is not asked of the UI.
    std::printf("open: 786x421\n");
    return true;
  }
  void Idle() override { host_.UiIdle(); }
  void Block(double ppq) override {
    // UI writes are applied to the controls before the block runs. Because the subtraction is
    // unsigned, a port below the first control port wraps to a huge index and is skipped like
    // ports past the end.
    for (const auto& [port, value] : host_.TakeUiWrites()) {
      const uint32_t index = port - glimmerax::test::TLv2Host::kFirstControlPort;
      if (index >= kParameters) continue;
      host_.Controls[index] = value;
      std::printf("param %u %g\n", index, static_cast<double>(value));
    }
    // Position, 120 BPM, playing.
    host_.BeginBlock(0, ppq, true, 120.0);
    host_.Run(kFrames);
  }
  // The next Run reads it.
  void HostSetFirst(float value) override { host_.Controls[0] = value; }
  void Close() override { host_.CloseUi(); }
  std::string Error() const override { return "the LV2 plugin or its UI could not be made"; }

 private:
  glimmerax::test::TLv2Host host_;
};

class TVst3EditorHost final : public TEditorHost {
 public:
  // The members are built in declaration order, so vst3_ exists before the processor and the
  // editor are built on it.
  explicit TVst3EditorHost(const char* path)
      : vst3_(path), processor_(vst3_, kRate, static_cast<int32_t>(kFrames)), editor_(vst3_) {
    if (!vst3_.Ready()) return;
    // The module's parameters follow the placeholder.
    for (int32_t i = 0, n = v3_cpp_obj(vst3_.Controller)->get_parameter_count(vst3_.Controller);
         i < n; ++i) {
      v3_param_info info{};
      v3_cpp_obj(vst3_.Controller)->get_parameter_info(vst3_.Controller, i, &info);
      // Hidden and read-only parameters are left out, so ids_[i] is the id of probe index i.
      if ((info.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_READ_ONLY)) == 0)
        ids_.push_back(info.param_id);
    }
  }
  // Exactly kParameters ids are required, so ids_[0] and the index loop in Block stay in range.
  bool Ready() const { return processor_.Ready() && ids_.size() == kParameters; }
  bool Open(unsigned long parent) override {
    if (!editor_.Open(parent)) return Failed("the view could not be attached");
    if (editor_.TimerCount() == 0) return Failed("no timer registered");
    const v3_view_rect size = editor_.Size();
    std::printf("open: %dx%d\n", size.right - size.left, size.bottom - size.top);
    return true;
  }
  void Idle() override { editor_.Idle(); }
  void Block(double ppq) override {
    // Each edit is looked up by id. It prints its index among the visible parameters and reaches
    // the processor at offset 0 of this block.
    for (const auto& [id, value] : editor_.TakeEdits()) {
      for (uint32_t i = 0; i < kParameters; ++i)
        if (ids_[i] == id) {
          processor_.Params.Add(id, 0, value);
          std::printf("param %u %g\n", i, value);  // Seq1 Active: plain and normalised agree
        }
    }
    processor_.SetTransport(ppq, 120.0, true);
    processor_.Process(static_cast<int32_t>(kFrames));
    // Cleared after processing, so each edit goes through one block only.
    processor_.Params.Clear();
  }
  // Both sides are set: the controller so the editor sees the value, the processor so the audio
  // does.
  void HostSetFirst(float value) override {
    v3_cpp_obj(vst3_.Controller)->set_parameter_normalised(vst3_.Controller, ids_[0], value);
    processor_.Params.Add(ids_[0], 0, value);
  }
  void Close() override {
    editor_.Close();
    if (editor_.TimerCount() != 0) std::printf("timers left: %zu\n", editor_.TimerCount());
  }
  std::string Error() const override {
    return error_.empty() ? "the VST3 plugin could not be made" : error_;
  }

 private:
  bool Failed(const char* what) {
    error_ = what;
    return false;
  }
  glimmerax::test::TVst3Instance vst3_;
  glimmerax::test::TVst3Processor processor_;
  glimmerax::test::TVst3EditorHost editor_;
  std::vector<v3_param_id> ids_;
  std::string error_;
};

// Builds the host for the format, creates one window, and opens and closes the editor in it the
// given number of times. Load, display and open failures return 1; an unknown format returns 2.
int Run(const char* format, const char* path, double seconds, int openings) {
  std::unique_ptr<TEditorHost> host;
  if (std::strcmp(format, "clap") == 0) {
    auto clap = std::make_unique<TClapEditorHost>();
    if (!clap->Load(path)) {
      std::fprintf(stderr, "load: %s\n", clap->Error().c_str());
      return 1;
    }
    host = std::move(clap);
  } else if (std::strcmp(format, "lv2") == 0) {
    auto lv2 = std::make_unique<TLv2EditorHost>();
    if (!lv2->Load(path)) {
      std::fprintf(stderr, "load: %s\n", lv2->Error().c_str());
      return 1;
    }
    host = std::move(lv2);
  } else if (std::strcmp(format, "vst3") == 0) {
    auto vst3 = std::make_unique<TVst3EditorHost>(path);
    if (!vst3->Ready()) {
      std::fprintf(stderr, "load: %s\n", vst3->Error().c_str());
      return 1;
    }
    host = std::move(vst3);
  } else {
    std::fprintf(stderr, "unknown format %s\n", format);
    return 2;
  }

  // The display is opened only after loading, so a load failure is reported even without X.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  // 786x421 is the same size the LV2 host prints as its editor size.
  const ::Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 786, 421, 0,
                          BlackPixel(display, screen), BlackPixel(display, screen));
  XStoreName(display, window, "Glimmerax format host");
  XMapWindow(display, window);
  XSync(display, False);

  double ppq = 0.0;
  for (int n = 1; n <= openings; ++n) {
    if (!host->Open(window)) {
      std::fprintf(stderr, "open: %s\n", host->Error().c_str());
      return 1;
    }
    std::printf("open %d\n", n);
    std::fflush(stdout);
    long idles = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // On the first opening hostEdit equals end, and the loop stops at end, so that opening gets no
    // host edit. With 4 seconds and 3 openings, openings 2 and 3 switch the parameter at about 2
    // s.
    auto hostEdit = n > 1 ? Clock::now() + std::chrono::duration<double>(seconds / 2) : end;
    while (Clock::now() < end) {
      // Events are drained unhandled, so the queue cannot grow during an opening.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
      }
      if (Clock::now() >= hostEdit) {
        host->HostSetFirst(1.0f);
        // Moving hostEdit to end makes the edit fire once per opening.
        hostEdit = end;
        std::printf("host set 0 1\n");
      }
      // Idle comes before Block, so edits made while idling reach the host in the same iteration.
      host->Idle();
      ++idles;
      host->Block(ppq);
      // 512 / 48000 s × 2 quarters per second ≈ 0.0213 quarters per block, which is 120 BPM, the
      // tempo given to the hosts.
      ppq += kFrames / kRate * 2.0;
      std::fflush(stdout);
      // About 60 iterations a second; blocks follow this pace, not audio real time.
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    host->Close();
    std::printf("closed %d: idles %ld\n", n, idles);
    std::fflush(stdout);
  }
  // The host and its plugin are destroyed before the parent window they were embedded in.
  host.reset();
  std::printf("closed\n");
  std::fflush(stdout);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: format_editor_probe clap|lv2|vst3 PLUGIN SECONDS OPENINGS\n");
    return 2;
  }
  // atof and atoi turn malformed numbers into 0: zero seconds gives openings with no idles, and
  // zero openings only prints "closed".
  return Run(argv[1], argv[2], std::atof(argv[3]), std::atoi(argv[4]));
}
