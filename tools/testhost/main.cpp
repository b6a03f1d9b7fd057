// glimmerax-testhost: loads a VST 2.x plugin library the way a host does, prints what the
// plugin declares and a few of its parameters, plays a few blocks and closes it again.
//
// Exit status: 0 done, 1 the plugin could not be loaded, 2 bad usage.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/testhost/TestHost.h"

#include <chrono>
#include <thread>

#include "tools/testhost/EditorReport.h"
#include "tools/testhost/HostWindow.h"

namespace {

using namespace glimmerax::vst2;
using glimmerax::testhost::TTestHost;

// Printed on its own for -h or --help with exit 0, and after every usage error with exit 2.
constexpr const char* kUsage =
    "usage: glimmerax-testhost [--blocks N] [--editor SECONDS [--opens N] [--report]] PLUGIN\n"
    "  --editor: opens the editor in a window of the host's own for SECONDS, idling about\n"
    "  30 times a second while blocks play; --opens: as many times, one after the other\n"
    "  --report: prints what changes after each idle (parameters, chunk, controller changes\n"
    "  sent) and the position once a second, and takes commands from standard input:\n"
    "  cc CHANNEL CONTROLLER VALUE, set INDEX VALUE, report, find TEXT, sync TOKEN, quit\n";

using Clock = std::chrono::steady_clock;

// Converts a steady-clock span to fractional milliseconds, so 1500 microseconds becomes 1.5.
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Partly reorders the caller's vector in place. With an even count it returns the upper middle
// value rather than a mean: for {4, 1, 3, 2}, size / 2 is 2 and the element left at index 2 is 3.
// An empty vector gives 0.
double Median(std::vector<double>& values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The calling thread's processor time in microseconds; 0 where there is no such clock.
double ThreadCpuUs() {
#ifdef _WIN32
  return 0.0;
#else
  timespec t{};
  // A failing clock also yields 0, which looks the same to callers as having no clock.
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0.0;
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
#endif
}

// Opens the editor `opens` times, each for `seconds`, with blocks running throughout.
int RunEditor(TTestHost& host, double seconds, int opens, bool report) {
  // Failing to get a window returns 1, the same status as a plugin that would not load.
  auto window = glimmerax::testhost::THostWindow::Create(786, 421, "Glimmerax test host");
  if (!window) {
    std::cerr << "glimmerax-testhost: no window (is DISPLAY set?)\n";
    return 1;
  }
  ERect* rect = nullptr;
  // Asked before any opening, so the printed value is the dispatcher's answer with no editor open.
  // The plugin in this document answers 0 then.
  std::cout << "rect before open: " << host.Dispatch(effEditGetRect, 0, 0, &rect) << "\n";
  // 44100 / 30 = 1470 frames, so each loop pass plays about as much audio as one 33 ms pacing
  // step.
  constexpr int32_t kFrames = 1470;  // 1/30 s at 44.1 kHz
  std::unique_ptr<glimmerax::testhost::TCommandLines> commands;
  std::unique_ptr<glimmerax::testhost::TEditorReport> reporter;
  if (report) {
    host.KeepAllEvents = false;
    commands = std::make_unique<glimmerax::testhost::TCommandLines>();
    reporter = std::make_unique<glimmerax::testhost::TEditorReport>(host, std::cout);
    // Called once before the first opening, so later reports can be compared against the state
    // before any idle.
    reporter->Report();
  }
  bool quit = false;
  // Ends early once a command asks to quit, skipping the remaining openings.
  for (int n = 0; n < opens && !quit; ++n) {
    const Clock::time_point t0 = Clock::now();
    // The window's handle is the parent. The plugin answers 0 when the parent is null or no editor
    // factory is registered.
    const intptr_t opened = host.Dispatch(effEditOpen, 0, 0, window->Handle());
    const Clock::time_point t1 = Clock::now();
    // Timed on its own as first_idle_ms so that the first drawing does not skew the idle
    // statistics below.
    host.Dispatch(effEditIdle, 0, 0);  // the first frame is drawn here
    const Clock::time_point t2 = Clock::now();
    // Reset so that a pointer left over from an earlier opening is not printed again if the plugin
    // leaves it unset.
    rect = nullptr;
    const intptr_t hasRect = host.Dispatch(effEditGetRect, 0, 0, &rect);
    std::cout << "open " << n + 1 << ": " << opened << " rect " << hasRect;
    if (hasRect != 0 && rect != nullptr) std::cout << " " << rect->right << "x" << rect->bottom;
    std::cout << " open_ms " << Ms(t1 - t0) << " first_idle_ms " << Ms(t2 - t1) << std::endl;
    double idleMs = 0.0;
    int idles = 0;
    // Most idles find nothing to do; the median shows their cost, the mean the frames'.
    std::vector<double> idleUs;
    std::vector<double> idleCpuUs;  // on this thread only: what the call cost, not the waits
    // Counted from t2, so SECONDS covers only the idling, not the opening and the first frame.
    const Clock::time_point end =
        t2 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Ticks are scheduled from a fixed start and advanced by 33 ms each. When a pass overruns,
    // sleep_until returns at once and the loop catches up instead of drifting.
    Clock::time_point next = Clock::now();
    Clock::time_point nextPosition = next;
    while (Clock::now() < end && !quit) {
      if (commands)
        for (const std::string& line : commands->Take()) quit = quit || !reporter->Command(line);
      const auto events = host.ProcessBlock(kFrames);
      if (reporter) reporter->Collect(events);
      // Window messages are handled before the idle, so the idle sees any input that has just
      // arrived.
      window->Pump();
      // Thread CPU time is taken around the idle call only, so sleeps and block processing are not
      // counted in it.
      const double cpu0 = ThreadCpuUs();
      const Clock::time_point a = Clock::now();
      host.Dispatch(effEditIdle, 0, 0);
      const double ms = Ms(Clock::now() - a);
      idleCpuUs.push_back(ThreadCpuUs() - cpu0);
      idleMs += ms;
      idleUs.push_back(1000.0 * ms);
      ++idles;
      if (reporter) {
        reporter->Report();
        reporter->AnswerSyncs();
        // The deadline moves in 1 s steps from the start of the opening, so positions keep a
        // steady one-second rhythm even when a check comes late.
        if (Clock::now() >= nextPosition) {
          reporter->Position(idles);
          nextPosition += std::chrono::seconds(1);
        }
      }
      next += std::chrono::milliseconds(33);
      std::this_thread::sleep_until(next);
    }
    // Each opening is closed before the next one, so every opening starts without an editor.
    host.Dispatch(effEditClose, 0, 0);
    // The mean is the total milliseconds times 1000, divided by the count. For example, 30 idles
    // totalling 15 ms give 500 microseconds.
    std::cout << "closed " << n + 1 << ": idles " << idles << " mean_idle_us "
              << (idles > 0 ? 1000.0 * idleMs / idles : 0.0) << " median_idle_us "
              << Median(idleUs);
    // Checked again at print time: where the clock gives 0, every CPU sample is 0, so the column
    // would mean nothing.
    if (ThreadCpuUs() > 0.0) std::cout << " median_idle_cpu_us " << Median(idleCpuUs);
    std::cout << std::endl;
  }
  return 0;
}

// Puts the most significant byte first, so an ID built with FourCC('V','s','t','P') prints as
// VstP. Any byte outside printable ASCII becomes '?'.
std::string FourChars(int32_t id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// Prints uppercase digits after a 0x prefix. The 16-byte buffer holds the prefix, at most eight
// digits and the terminator.
std::string Hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", v);
  return buffer;
}

// Counts and flags come straight from the record, names come from string opcodes, and each can-do
// answer is printed raw. The plugin answers 1, -1 or 0.
void PrintDeclarations(TTestHost& host) {
  const AEffect& e = *host.Effect();
  std::cout << "effect name:  " << host.DispatchString(effGetEffectName).Text << "\n"
            << "product:      " << host.DispatchString(effGetProductString).Text << "\n"
            << "vendor:       " << host.DispatchString(effGetVendorString).Text << "\n"
            << "unique ID:    " << FourChars(e.uniqueID) << "\n"
            << "version:      " << e.version << "\n"
            << "flags:        " << Hex(static_cast<uint32_t>(e.flags)) << "\n"
            << "programs:     " << e.numPrograms << "\n"
            << "parameters:   " << e.numParams << "\n"
            << "inputs:       " << e.numInputs << "\n"
            << "outputs:      " << e.numOutputs << "\n"
            << "category:     " << host.Dispatch(effGetPlugCategory) << "\n"
            << "VST version:  " << host.Dispatch(effGetVstVersion) << "\n"
            << "can do:      ";
  for (const char* what : {"sendVstEvents", "sendVstMidiEvent", "receiveVstEvents",
                           "receiveVstMidiEvent", "receiveVstTimeInfo", "bypass"})
    std::cout << " " << what << "=" << host.CanDo(what);
  std::cout << "\n";
}

// Stops at count or at the plugin's numParams, whichever is smaller. The unit label is appended
// only when it is non-empty.
void PrintParameters(TTestHost& host, int32_t count) {
  for (int32_t i = 0; i < count && i < host.Effect()->numParams; ++i) {
    const std::string label = host.DispatchString(effGetParamLabel, i).Text;
    std::cout << "parameter " << i << ": " << host.ParamName(i) << " = " << host.ParamDisplay(i)
              << (label.empty() ? "" : " " + label) << " (" << host.GetParameter(i) << ")\n";
  }
}

}  // namespace

// An option that takes a value is matched only if a value follows it. A trailing --blocks
// therefore falls through to the unknown-option branch and exits with 2.
int main(int argc, char** argv) {
  std::string path;
  int blocks = 100;
  double editorSeconds = -1.0;
  int opens = 1;
  bool report = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--blocks" && i + 1 < argc) {
      try {
        // stoi reads a leading number, so "12abc" is accepted as 12. Text with no leading number
        // throws, and is rejected together with negative counts.
        blocks = std::stoi(argv[++i]);
      } catch (const std::exception&) {
        blocks = -1;
      }
      if (blocks < 0) {
        std::cerr << "glimmerax-testhost: --blocks needs a whole number\n" << kUsage;
        return 2;
      }
    } else if (arg == "--editor" && i + 1 < argc) {
      // atof gives 0 for unreadable text, which means a zero-second editor run rather than an
      // error. Only the default of -1 keeps the editor path off.
      editorSeconds = std::atof(argv[++i]);
    } else if (arg == "--report") {
      report = true;
    } else if (arg == "--opens" && i + 1 < argc) {
      // A missing or unreadable number makes atoi return 0, which is raised to 1.
      opens = std::max(1, std::atoi(argv[++i]));
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "glimmerax-testhost: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else if (!path.empty()) {
      std::cerr << "glimmerax-testhost: only one plugin can be loaded\n" << kUsage;
      return 2;
    } else {
      path = arg;
    }
  }
  if (path.empty()) {
    std::cerr << "glimmerax-testhost: no plugin given\n" << kUsage;
    return 2;
  }

  TTestHost host;
  // Any load failure exits with 1 and prints the host's error text.
  if (!host.Load(path)) {
    std::cerr << "glimmerax-testhost: " << host.Error() << "\n";
    return 1;
  }
  std::cout << "loaded " << path << " (asked for the host's name " << host.ProductNameQueries()
            << " times)\n";
  PrintDeclarations(host);
  PrintParameters(host, 9);

  host.Start(44100.0, 512);
  host.Playing = true;
  // The editor path prints the parameters again and shuts down the same way as the block path,
  // then returns the editor run's status.
  if (editorSeconds >= 0.0) {
    const int status = RunEditor(host, editorSeconds, opens, report);
    PrintParameters(host, 9);
    // Sends value 0 (power off) before Close, as the block path below also does.
    host.Dispatch(effMainsChanged, 0, 0);
    host.Close();
    std::cout << "closed" << std::endl;
    return status;
  }
  // A count of 0 is allowed and plays nothing.
  for (int b = 0; b < blocks; ++b) host.ProcessBlock(512);
  const auto events = host.Events();
  std::cout << "played " << blocks << " blocks of 512 frames at 120 BPM: " << events.size()
            << " events\n";
  // Prints at most the first eight events, with the status byte in hex and the two data bytes in
  // decimal.
  for (size_t i = 0; i < events.size() && i < 8; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "  %lld %02X %d %d\n", static_cast<long long>(events[i].Frame),
                  events[i].Data[0], events[i].Data[1], events[i].Data[2]);
    std::cout << line;
  }
  host.Dispatch(effMainsChanged, 0, 0);
  host.Close();
  std::cout << "closed\n";
  return 0;
}
