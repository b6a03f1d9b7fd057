#include "kvX11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "kvSystem.h"

namespace glimmerax {

namespace {

using Clock = std::chrono::steady_clock;

// An answer that has not come by then will not come: the owner is hung or gone.
constexpr auto kReplyTimeout = std::chrono::milliseconds(1000);
// How long the library's unloading waits for a clipboard manager to take the data.
constexpr auto kSaveTimeout = std::chrono::milliseconds(2000);
// Far beyond any step data: larger offers are refused rather than read.
constexpr unsigned long kMaxReadBytes = 1u << 20;

// Waits for an event of the connection until the deadline; false when none came.
bool WaitForEvent(Display* display, Clock::time_point deadline, int extraFd = -1) {
  if (XPending(display) > 0) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {extraFd, POLLIN, 0}};
  poll(fds, extraFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
  return XPending(display) > 0;
}

// A short-lived connection for one question to the selection's owner; pasting is rare
// enough to open one each time, and pugl's connection is private.
class TRequestor {
 public:
  TRequestor() : Display_(XOpenDisplay(nullptr)) {
    if (Display_ == nullptr) return;
    Clipboard_ = XInternAtom(Display_, "CLIPBOARD", False);
    Window_ = XCreateSimpleWindow(Display_, DefaultRootWindow(Display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(Display_, Window_, PropertyChangeMask);
  }
  ~TRequestor() {
    if (Display_ == nullptr) return;
    XDestroyWindow(Display_, Window_);
    XCloseDisplay(Display_);
  }
  TRequestor(const TRequestor&) = delete;
  TRequestor& operator=(const TRequestor&) = delete;

  bool Ok() const noexcept { return Display_ != nullptr; }
  ::Window Owner() const { return XGetSelectionOwner(Display_, Clipboard_); }
  Atom Intern(const std::string& name) const { return XInternAtom(Display_, name.c_str(), False); }

  // The owner lists target among its TARGETS.
  bool Offers(Atom target) {
    std::vector<uint8_t> bytes;
    Atom type = None;
    int format = 0;
    if (!Convert(Intern("TARGETS"), bytes, type, format) || format != 32) return false;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      uint32_t atom = 0;
      std::memcpy(&atom, bytes.data() + i, 4);
      if (atom == target) return true;
    }
    return false;
  }

  // The selection converted to target; false when the owner refused it or did not answer.
  bool Convert(Atom target, std::vector<uint8_t>& bytes, Atom& type, int& format) {
    const Atom property = Intern("GLIMMERAX_SELECTION");
    XDeleteProperty(Display_, Window_, property);
    XConvertSelection(Display_, Clipboard_, target, property, Window_, CurrentTime);
    XFlush(Display_);
    const auto deadline = Clock::now() + kReplyTimeout;
    XEvent ev;
    for (;;) {
      if (!WaitForEvent(Display_, deadline)) return false;
      XNextEvent(Display_, &ev);
      if (ev.type == SelectionNotify && ev.xselection.requestor == Window_) break;
    }
    if (ev.xselection.property == None) return false;
    if (!Take(property, bytes, type, format)) return false;
    if (type == Intern("INCR")) return TakeIncrementally(property, bytes, type, format);
    return true;
  }

 private:
  // Reads and deletes the property (the deletion is what an incremental sender waits for).
  bool Take(Atom property, std::vector<uint8_t>& bytes, Atom& type, int& format) {
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Display_, Window_, property, 0, kMaxReadBytes / 4, True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success) {
      return false;
    }
    const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    bool ok = after == 0 && data != nullptr;
    if (ok && format == 32) {
      // Xlib hands 32-bit items as longs.
      bytes.resize(count * 4);
      for (unsigned long i = 0; i < count; ++i) {
        const auto v = static_cast<uint32_t>(reinterpret_cast<const unsigned long*>(data)[i]);
        std::memcpy(bytes.data() + 4 * i, &v, 4);
      }
    } else if (ok) {
      bytes.assign(data, data + count * unit);
    }
    if (data != nullptr) XFree(data);
    return ok || (data == nullptr && count == 0 && after == 0);
  }

  bool TakeIncrementally(Atom property, std::vector<uint8_t>& bytes, Atom& type, int& format) {
    bytes.clear();
    for (;;) {
      const auto deadline = Clock::now() + kReplyTimeout;
      XEvent ev;
      for (;;) {
        if (!WaitForEvent(Display_, deadline)) return false;
        XNextEvent(Display_, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.atom == property &&
            ev.xproperty.state == PropertyNewValue) {
          break;
        }
      }
      std::vector<uint8_t> chunk;
      if (!Take(property, chunk, type, format)) return false;
      if (chunk.empty()) return true;
      if (bytes.size() + chunk.size() > kMaxReadBytes) return false;
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
  }

  Display* Display_;
  Atom Clipboard_ = None;
  ::Window Window_ = 0;
};

class TX11Clipboard final : public IBinaryClipboard {
 public:
  TX11Clipboard() = default;
  ~TX11Clipboard() override { Stop(); }
  TX11Clipboard(const TX11Clipboard&) = delete;
  TX11Clipboard& operator=(const TX11Clipboard&) = delete;

  bool HasData(std::string_view formatName) override {
    TRequestor r;
    if (!r.Ok()) return false;
    const ::Window owner = r.Owner();
    if (owner == None) return false;
    const std::string target = X11TargetForFormat(formatName);
    if (IsOurs(owner)) {
      std::lock_guard lock(M_);
      return Owned_ && TargetName_ == target;
    }
    return !IsEventWindow(owner) && r.Offers(r.Intern(target));
  }

  bool PutData(std::string_view formatName, std::span<const uint8_t> data) override {
    std::vector<uint8_t> block = platform::MakeClipboardBlock(data);
    std::unique_lock lock(M_);
    if (!Start(lock)) return false;
    Block_ = std::move(block);
    TargetName_ = X11TargetForFormat(formatName);
    const uint64_t ticket = ++Requested_;
    Wake();
    // The owner thread takes the selection; the copy waits for it, so that a paste right
    // after it finds the new owner.
    Done_.wait_for(lock, kReplyTimeout, [&] { return Answered_ >= ticket || !Running_; });
    return Owned_ && Answered_ >= ticket;
  }

  bool GetData(std::string_view formatName, std::vector<uint8_t>& data) override {
    TRequestor r;
    if (!r.Ok()) return false;
    // With no owner, asking would end in an X error for pugl and in a wait for us.
    const ::Window owner = r.Owner();
    if (owner == None) return false;
    const std::string target = X11TargetForFormat(formatName);
    if (IsOurs(owner)) {
      // Our own copy answers our own paste without a round trip through the server.
      std::lock_guard lock(M_);
      if (!Owned_ || TargetName_ != target) return false;
      data = platform::ReadClipboardBlock(Block_);
      return true;
    }
    // Some owners answer every target with what they hold: only a listed one counts.
    if (IsEventWindow(owner) || !r.Offers(r.Intern(target))) return false;
    std::vector<uint8_t> bytes;
    Atom type = None;
    int format = 0;
    if (!r.Convert(r.Intern(target), bytes, type, format)) {
      // Refused: not offered. Not answered: nothing we can read either.
      return false;
    }
    if (format != 8) throw platform::EClipboardError(platform::kClipboardInvalidData);
    data = platform::ReadClipboardBlock(bytes);
    return true;
  }

 private:
  // Windows of this process whose events the GUI thread pumps: while it waits here they
  // cannot answer, and what they hold is text anyway.
  bool IsEventWindow(::Window owner) {
    std::lock_guard lock(M_);
    return std::find(EventWindows_.begin(), EventWindows_.end(), owner) != EventWindows_.end();
  }

 public:
  void NoteEventWindow(uintptr_t window, bool open) {
    std::lock_guard lock(M_);
    const auto it = std::find(EventWindows_.begin(), EventWindows_.end(), window);
    if (open && it == EventWindows_.end()) EventWindows_.push_back(window);
    if (!open && it != EventWindows_.end()) EventWindows_.erase(it);
  }

 private:
  bool IsOurs(::Window owner) {
    std::lock_guard lock(M_);
    return Running_ && owner == Window_;
  }

  // Opens the connection and starts the owner thread once; false without a display.
  bool Start(std::unique_lock<std::mutex>&) {
    if (Running_) return true;
    if (Failed_) return false;
    Display_ = XOpenDisplay(nullptr);
    if (Display_ == nullptr || pipe(Pipe_) != 0) {
      if (Display_ != nullptr) XCloseDisplay(Display_);
      Display_ = nullptr;
      Failed_ = true;
      return false;
    }
    fcntl(Pipe_[0], F_SETFL, O_NONBLOCK);
    fcntl(Pipe_[0], F_SETFD, FD_CLOEXEC);
    fcntl(Pipe_[1], F_SETFD, FD_CLOEXEC);
    Window_ = XCreateSimpleWindow(Display_, DefaultRootWindow(Display_), 0, 0, 1, 1, 0, 0, 0);
    Clipboard_ = XInternAtom(Display_, "CLIPBOARD", False);
    Targets_ = XInternAtom(Display_, "TARGETS", False);
    Multiple_ = XInternAtom(Display_, "MULTIPLE", False);
    AtomPair_ = XInternAtom(Display_, "ATOM_PAIR", False);
    Manager_ = XInternAtom(Display_, "CLIPBOARD_MANAGER", False);
    SaveTargets_ = XInternAtom(Display_, "SAVE_TARGETS", False);
    XFlush(Display_);
    Running_ = true;
    Thread_ = std::thread([this] { Serve(); });
    return true;
  }

  void Stop() {
    {
      std::lock_guard lock(M_);
      if (!Running_) return;
      Stopping_ = true;
      Wake();
    }
    Thread_.join();
    XDestroyWindow(Display_, Window_);
    XCloseDisplay(Display_);
    close(Pipe_[0]);
    close(Pipe_[1]);
  }

  void Wake() {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = write(Pipe_[1], &c, 1);
  }

  void Serve() {
    for (;;) {
      char drain[64];
      while (read(Pipe_[0], drain, sizeof drain) > 0) {
      }
      bool stopping = false;
      {
        std::lock_guard lock(M_);
        if (Answered_ < Requested_) {
          XSetSelectionOwner(Display_, Clipboard_, Window_, CurrentTime);
          Owned_ = XGetSelectionOwner(Display_, Clipboard_) == Window_;
          if (!Owned_) Block_.clear();
          Answered_ = Requested_;
          Done_.notify_all();
        }
        stopping = Stopping_;
      }
      if (stopping) break;
      while (XPending(Display_) > 0) {
        XEvent ev;
        XNextEvent(Display_, &ev);
        Handle(ev);
      }
      WaitForEvent(Display_, Clock::now() + std::chrono::hours(1), Pipe_[0]);
    }
    HandToManager();
    std::lock_guard lock(M_);
    Running_ = false;
    Done_.notify_all();
  }

  void Handle(const XEvent& ev) {
    if (ev.type == SelectionClear && ev.xselectionclear.selection == Clipboard_) {
      std::lock_guard lock(M_);
      Owned_ = false;
      Block_.clear();
    } else if (ev.type == SelectionRequest) {
      Answer(ev.xselectionrequest);
    }
  }

  // Writes one target of the selection to the requestor's property; false when we do not
  // offer it.
  bool Provide(::Window requestor, Atom target, Atom property) {
    std::lock_guard lock(M_);
    if (!Owned_) return false;
    const Atom ours = XInternAtom(Display_, TargetName_.c_str(), False);
    if (target == Targets_) {
      const Atom targets[] = {Targets_, Multiple_, ours};
      XChangeProperty(Display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets), 3);
      return true;
    }
    if (target != ours) return false;
    XChangeProperty(Display_, requestor, property, ours, 8, PropModeReplace, Block_.data(),
                    static_cast<int>(Block_.size()));
    return true;
  }

  void Answer(const XSelectionRequestEvent& req) {
    // Obsolete requestors name no property: the target's name serves.
    Atom property = req.property != None ? req.property : req.target;
    if (req.selection != Clipboard_) {
      property = None;
    } else if (req.target == Multiple_ && req.property != None) {
      if (!ProvideMultiple(req.requestor, req.property)) property = None;
    } else if (!Provide(req.requestor, req.target, property)) {
      property = None;
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = req.display;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.property = property;
    reply.xselection.time = req.time;
    XSendEvent(Display_, req.requestor, False, NoEventMask, &reply);
    XFlush(Display_);
  }

  // MULTIPLE: the requestor's property lists (target, property) pairs; refused targets get
  // None in place of their property.
  bool ProvideMultiple(::Window requestor, Atom pairsProperty) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Display_, requestor, pairsProperty, 0, 1024, False, AtomPair_, &type,
                           &format, &count, &after, &data) != Success ||
        data == nullptr || format != 32) {
      if (data != nullptr) XFree(data);
      return false;
    }
    std::vector<Atom> pairs(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
    XFree(data);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      if (!Provide(requestor, pairs[i], pairs[i + 1])) pairs[i + 1] = None;
    }
    XChangeProperty(Display_, requestor, pairsProperty, AtomPair_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    return true;
  }

  // The library is going away: a clipboard manager, where one runs, keeps the data.
  void HandToManager() {
    {
      std::lock_guard lock(M_);
      if (!Owned_) return;
    }
    if (XGetSelectionOwner(Display_, Manager_) == None) return;
    // The targets to keep, named in a property of ours as the protocol allows.
    const Atom keep = XInternAtom(Display_, "GLIMMERAX_SAVE_TARGETS", False);
    {
      std::lock_guard lock(M_);
      const Atom ours = XInternAtom(Display_, TargetName_.c_str(), False);
      XChangeProperty(Display_, Window_, keep, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&ours), 1);
    }
    XConvertSelection(Display_, Manager_, SaveTargets_, keep, Window_, CurrentTime);
    XFlush(Display_);
    const auto deadline = Clock::now() + kSaveTimeout;
    while (WaitForEvent(Display_, deadline)) {
      XEvent ev;
      XNextEvent(Display_, &ev);
      if (ev.type == SelectionNotify && ev.xselection.selection == Manager_) return;
      Handle(ev);
    }
  }

  std::mutex M_;
  std::condition_variable Done_;
  bool Running_ = false;
  bool Failed_ = false;
  bool Stopping_ = false;
  bool Owned_ = false;
  uint64_t Requested_ = 0;
  uint64_t Answered_ = 0;
  std::vector<uint8_t> Block_;
  std::string TargetName_;
  std::vector<uintptr_t> EventWindows_;

  // Used by the owner thread only, once it runs (and by Stop after it ended).
  Display* Display_ = nullptr;
  ::Window Window_ = 0;
  int Pipe_[2] = {-1, -1};
  std::thread Thread_;
  Atom Clipboard_ = None, Targets_ = None, Multiple_ = None, AtomPair_ = None, Manager_ = None,
       SaveTargets_ = None;
};

}  // namespace

std::string X11TargetForFormat(std::string_view formatName) {
  if (formatName == platform::kStepClipboardFormat) return kX11StepDataTarget;
  std::string target = "application/x-";
  for (const char c : formatName) {
    target += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return target;
}

namespace {
TX11Clipboard& TheClipboard() {
  // Lives until the library is unloaded; its destructor hands the data on.
  static TX11Clipboard clipboard;
  return clipboard;
}
}  // namespace

IBinaryClipboard& X11BinaryClipboard() {
  return TheClipboard();
}

void X11NoteEventWindow(uintptr_t window, bool open) {
  TheClipboard().NoteEventWindow(window, open);
}

}  // namespace glimmerax
