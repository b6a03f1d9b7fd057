// A minimal clipboard manager for the step clipboard's window tests: on SAVE_TARGETS it
// copies the listed targets from the CLIPBOARD owner, answers, and then owns CLIPBOARD
// itself and serves what it saved. Prints "ready" once it manages the clipboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <vector>

namespace {

Display* d;
::Window self;
Atom clipboard, manager, saveTargets, targets, incoming;
// Each target atom with the bytes fetched for it; the keys also make up the answer to TARGETS, in
// atom order.
std::map<Atom, std::vector<unsigned char>> saved;

// Blocks until an event of the given type arrives and drops every other event meanwhile, including
// selection requests that come in during the wait.
XEvent WaitFor(int type) {
  XEvent ev;
  do XNextEvent(d, &ev);
  while (ev.type != type);
  return ev;
}

// Reads up to 1024 atoms that the requestor listed in the SAVE_TARGETS property, then converts
// them from CLIPBOARD one at a time into its own window. If the list is missing or cannot be read,
// nothing is saved.
void Save(::Window owner, Atom list) {
  std::vector<Atom> wanted;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (list != None &&
      XGetWindowProperty(d, owner, list, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    wanted.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
    XFree(data);
  }
  for (Atom target : wanted) {
    XConvertSelection(d, clipboard, target, incoming, self, CurrentTime);
    const XEvent ev = WaitFor(SelectionNotify);
    // The owner refused this target, so it stays unsaved.
    if (ev.xselection.property == None) continue;
    data = nullptr;
    // The delete flag removes the property once it has been read whole, so the next conversion
    // starts from an empty property.
    if (XGetWindowProperty(d, self, incoming, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      saved[target].assign(data, data + count);
      XFree(data);
    }
  }
}

// Tells the requestor that the conversion is finished; a property of None means refused. With no
// event mask, the event goes to the client that created the requestor window.
void Reply(const XSelectionRequestEvent& req, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = req.requestor;
  reply.xselection.selection = req.selection;
  reply.xselection.target = req.target;
  reply.xselection.property = property;
  reply.xselection.time = req.time;
  XSendEvent(d, req.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

}  // namespace

int main() {
  d = XOpenDisplay(nullptr);
  if (d == nullptr) return 2;
  self = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  clipboard = XInternAtom(d, "CLIPBOARD", False);
  manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
  saveTargets = XInternAtom(d, "SAVE_TARGETS", False);
  targets = XInternAtom(d, "TARGETS", False);
  incoming = XInternAtom(d, "FAKE_MANAGER_DATA", False);
  // Clients look for the owner of CLIPBOARD_MANAGER to send SAVE_TARGETS to. XSync makes the
  // ownership take effect before "ready" is printed.
  XSetSelectionOwner(d, manager, self, CurrentTime);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type != SelectionRequest) continue;
    const XSelectionRequestEvent req = ev.xselectionrequest;
    // The reply comes before taking CLIPBOARD, so the old owner learns the save is done before it
    // loses the selection.
    if (req.selection == manager && req.target == saveTargets) {
      Save(req.requestor, req.property);
      Reply(req, req.property);
      XSetSelectionOwner(d, clipboard, self, CurrentTime);
      std::printf("saved %zu\n", saved.size());
      std::fflush(stdout);
    } else if (req.selection == clipboard && req.target == targets) {
      std::vector<Atom> list{targets};
      for (const auto& [target, bytes] : saved) list.push_back(target);
      XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      Reply(req, req.property);
    } else if (req.selection == clipboard && saved.count(req.target) != 0) {
      const auto& bytes = saved[req.target];
      XChangeProperty(d, req.requestor, req.property, req.target, 8, PropModeReplace, bytes.data(),
                      static_cast<int>(bytes.size()));
      Reply(req, req.property);
    } else {
      // Any other selection or unknown target is refused.
      Reply(req, None);
    }
  }
}
