// kvControl: the toolkit's control tree and input model.
//
// Controls sit at positions relative to their parent (Left, Top) and are owned by it.
// A TRootWindow owns the whole tree of one window, turns the window's raw input into
// control events (hit testing, capture while a button is held, enter/leave, double clicks,
// keyboard focus, the wheel passed on to parents), runs the timers from the window's idle
// calls and keeps overlays (popup menus, modal forms) above the main form. Everything here
// runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kvCanvas.h"
#include "kvDialogService.h"
#include "kvGraphics.h"

namespace glimmerax {

class TControl;
class TForm;
class TRootWindow;
class TPopupMenu;

enum class TMouseButton { Left, Right, Middle };

using TShiftState = uint32_t;
inline constexpr TShiftState ssShift = 1u << 0;
inline constexpr TShiftState ssAlt = 1u << 1;
inline constexpr TShiftState ssCtrl = 1u << 2;
inline constexpr TShiftState ssLeft = 1u << 3;
inline constexpr TShiftState ssRight = 1u << 4;
inline constexpr TShiftState ssMiddle = 1u << 5;
inline constexpr TShiftState ssDouble = 1u << 6;

// Key codes follow the Windows virtual-key numbers; letters are their upper-case codes.
namespace vk {
inline constexpr uint32_t Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11,
                          Menu = 0x12, Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22,
                          End = 0x23, Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27,
                          Down = 0x28, Insert = 0x2D, Delete = 0x2E, F1 = 0x70;
}

enum class TCursor { Default, SizeNS, SizeWE, IBeam, HandPoint };

// Set to false by a handler to stop the control's own reaction to a press.
using TkvBeforeMouseDownEvent =
    std::function<void(TControl* sender, TMouseButton button, TShiftState shift, int32_t x,
                       int32_t y, bool& continueDown)>;
using TNotifyEvent = std::function<void(TControl* sender)>;
using TMouseEvent = std::function<void(TControl* sender, TMouseButton button, TShiftState shift,
                                       int32_t x, int32_t y)>;
using TMouseMoveEvent =
    std::function<void(TControl* sender, TShiftState shift, int32_t x, int32_t y)>;
using TMouseWheelEvent = std::function<void(TControl* sender, TShiftState shift, int32_t delta,
                                            int32_t x, int32_t y, bool& handled)>;
using TMouseWheelUpDownEvent =
    std::function<void(TControl* sender, TShiftState shift, int32_t x, int32_t y, bool& handled)>;
using TKeyEvent = std::function<void(TControl* sender, uint32_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TControl* sender, char32_t& key)>;

// Modal results share the message box's button values; 0 means "not closed".
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = mbOK;
inline constexpr TModalResult mrCancel = mbCancel;
inline constexpr TModalResult mrYes = mbYes;
inline constexpr TModalResult mrNo = mbNo;

// The control tree meets forms (kvForms.h) and menus (kvMenus.h) only through these two
// interfaces, so that neither the tree nor its root window depends on them.
class IForm {
 public:
  virtual ~IForm() = default;
  virtual TForm* AsForm() noexcept = 0;
  // Return, Escape and Tab that the focused control leaves; true when the key was used.
  virtual bool DialogKey(uint32_t key, TShiftState shift) = 0;
  // A non-zero result closes a modal form (after the current event).
  virtual void SetModalResult(TModalResult result) = 0;
};

class IPopupMenu {
 public:
  virtual ~IPopupMenu() = default;
  // Opens at a window position.
  virtual void Popup(TRootWindow& root, int32_t x, int32_t y) = 0;
};

// What the window adapter offers the toolkit.
class IWindowHost {
 public:
  virtual ~IWindowHost() = default;
  virtual void RequestRepaint() = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  virtual std::string GetClipboardText() = 0;
  virtual void SetClipboardText(std::string_view text) = 0;
  // A monotonic clock in milliseconds.
  virtual uint64_t NowMs() = 0;
};

// Every control is an owner of dialogs: they appear in its window.
class TControl : public IDialogOwner {
 public:
  TControl();
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  // Creates a child owned by this control, appended last (painted last, hit first).
  template <class T, class... A>
  T* Add(A&&... args) {
    auto child = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = child.get();
    AdoptChild(std::move(child));
    return raw;
  }
  void AdoptChild(std::unique_ptr<TControl> child);
  // Removes and destroys a child (deferred when input is being dispatched to it).
  void RemoveChild(TControl* child);

  TControl* Parent() const noexcept { return Parent_; }
  const std::vector<std::unique_ptr<TControl>>& Children() const noexcept { return Children_; }
  TRootWindow* Root() const noexcept;
  // The nearest form among the parents, the control's own parent first.
  TForm* ParentForm() const noexcept;

  std::string Name;
  int32_t Tag = 0;

  // Geometry, relative to the parent.
  int32_t Left() const noexcept { return Left_; }
  int32_t Top() const noexcept { return Top_; }
  int32_t Width() const noexcept { return Width_; }
  int32_t Height() const noexcept { return Height_; }
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetLeft(int32_t v) { SetBounds(v, Top_, Width_, Height_); }
  void SetTop(int32_t v) { SetBounds(Left_, v, Width_, Height_); }
  void SetWidth(int32_t v) { SetBounds(Left_, Top_, v, Height_); }
  void SetHeight(int32_t v) { SetBounds(Left_, Top_, Width_, v); }
  TRect BoundsRect() const noexcept { return TRect::XYWH(Left_, Top_, Width_, Height_); }
  // The client area lies inside the frame insets (a form's border and title bar); children
  // and painting are relative to its top-left corner.
  int32_t ClientWidth() const noexcept { return Width_ - Insets_.Left - Insets_.Right; }
  int32_t ClientHeight() const noexcept { return Height_ - Insets_.Top - Insets_.Bottom; }
  TRect ClientRect() const noexcept { return TRect::XYWH(0, 0, ClientWidth(), ClientHeight()); }
  const TRect& Insets() const noexcept { return Insets_; }
  // Client coordinates to window coordinates and back.
  TPoint ClientToWindow(TPoint p) const noexcept;
  TPoint WindowToClient(TPoint p) const noexcept;
  TRect WindowRect() const noexcept;

  bool Visible() const noexcept { return Visible_; }
  void SetVisible(bool v);
  bool Enabled() const noexcept { return Enabled_; }
  void SetEnabled(bool v);
  // Visible and enabled up to the root.
  bool Showing() const noexcept;
  bool EffectivelyEnabled() const noexcept;

  // Keyboard focus.
  bool TabStop = false;
  virtual bool CanFocus() const noexcept;
  bool Focused() const noexcept;
  void SetFocus();

  TCursor Cursor = TCursor::Default;
  // Opened on the context-menu gesture (right button released over the control).
  IPopupMenu* PopupMenu = nullptr;

  // True until Loaded() ran: the form is still applying its settings.
  bool IsLoading() const noexcept { return Loading_; }
  // Runs Loaded() on this control and then on every child, once.
  void NotifyLoaded();

  // Asks for the whole window to be repainted.
  void Invalidate();
  // Asks for this control's area only: for changes that alter no pixel outside it (never
  // for a move, a resize or a change of visibility, which change what lies around it).
  void InvalidateOwnArea();
  // The same for a part of it, in client coordinates.
  void InvalidateArea(const TRect& client);

  // The service of the control's window; nullptr while the control lies in none.
  IDialogService* DialogService() noexcept override;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TNotifyEvent OnResize;

  // Paints the frame outside the client area (origin at the control's outer corner).
  virtual void PaintFrame(TCanvas& canvas);
  // The handlers the root calls; positions are client coordinates. Overrides usually call the base
  // at some point, which raises the matching event.
  virtual void Paint(TCanvas& canvas);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void Click();
  virtual void DblClick();
  // True when handled; an unhandled wheel goes on to the parent.
  virtual bool MouseWheel(TShiftState shift, int32_t delta, int32_t x, int32_t y);
  virtual void KeyDown(uint32_t& key, TShiftState shift);
  virtual void KeyPress(char32_t& key);
  virtual void KeyUp(uint32_t& key, TShiftState shift);
  virtual void DoEnter();
  virtual void DoExit();
  // Whether the control takes Return, Escape and Tab itself instead of the form.
  virtual bool WantsKey(uint32_t key) const noexcept;
  // Whether a left press and release inside raises Click.
  virtual bool ClicksOnRelease() const noexcept { return true; }
  // Whether this control's area answers the mouse (a label may let it through).
  virtual bool HitTest(int32_t x, int32_t y) const noexcept;
  // Paints this control and its children; the canvas origin is at the control.
  void PaintTree(TCanvas& canvas);
  // The same, leaving out every control that lies wholly outside `area` (in the parent's
  // client coordinates).
  void PaintTree(TCanvas& canvas, const TRect& area);

 protected:
  virtual void Loaded();
  virtual void Resized();
  virtual void EnabledChanged();
  void SetInsets(const TRect& insets);

 private:
  friend class TRootWindow;
  TControl* Parent_ = nullptr;
  std::vector<std::unique_ptr<TControl>> Children_;
  int32_t Left_ = 0, Top_ = 0, Width_ = 0, Height_ = 0;
  TRect Insets_{};
  bool Visible_ = true;
  bool Enabled_ = true;
  bool Loading_ = true;
  TRootWindow* RootOfTree_ = nullptr;  // set on the tree's top control only
};

// A control that draws nothing of its own: the place to put children.
class TContainer : public TControl {
 public:
  TColor Color = clWhite;
  bool ParentBackground = true;  // true: no fill
  void Paint(TCanvas& canvas) override;
};

// Calls OnTimer every Interval milliseconds while enabled and its owner lies in a window;
// driven by the window's idle calls, so it fires late rather than early and never twice
// for one idle call.
class TTimer {
 public:
  explicit TTimer(TControl* owner, uint32_t intervalMs = 1000, bool enabled = false);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const noexcept { return Enabled_; }
  void SetEnabled(bool v);
  uint32_t Interval() const noexcept { return Interval_; }
  void SetInterval(uint32_t ms);
  TControl* Owner() const noexcept { return Owner_; }
  std::function<void()> OnTimer;

 private:
  friend class TRootWindow;
  TControl* Owner_;
  uint32_t Interval_;
  bool Enabled_ = false;
  uint64_t Due_ = 0;  // 0: set at the next idle call
};

// Anything drawn above the main form: a popup menu level or a modal form. Overlays take
// input before the main form; a modal one takes all of it.
class TOverlay : public TControl {
 public:
  // Modal overlays block the main form and lower overlays.
  virtual bool IsModal() const noexcept { return false; }
  // A press outside every overlay: menus close; modal forms ignore it, unless they let
  // that button through (then they close here and the press goes on to what lies beneath).
  virtual void OutsidePress() {}
  virtual bool PassesOutsidePress(TMouseButton) const noexcept { return false; }
};

// A window's dialog service. The message box and the input dialogs are parts that whoever
// builds the window installs (their forms live above the control tree and in the layer
// above it); a part not installed answers as if there were no window.
class TWindowDialogs final : public IDialogService {
 public:
  void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) override;
  void InputText(const TInputTextRequest& request, TInputTextDone onDone) override;
  void InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) override;

  // Only the part's messages, or only its inputs, are asked for.
  void SetMessages(std::unique_ptr<IDialogService> part);
  void SetInputs(std::unique_ptr<IDialogService> part);

 private:
  std::unique_ptr<IDialogService> Messages_;
  std::unique_ptr<IDialogService> Inputs_;
};

class TRootWindow {
 public:
  TRootWindow(IWindowHost* host, int32_t width, int32_t height);
  ~TRootWindow();
  TRootWindow(const TRootWindow&) = delete;
  TRootWindow& operator=(const TRootWindow&) = delete;

  IWindowHost* Host() const noexcept { return Host_; }
  void SetHost(IWindowHost* host) noexcept { Host_ = host; }
  int32_t Width() const noexcept { return Width_; }
  int32_t Height() const noexcept { return Height_; }
  void Resize(int32_t width, int32_t height);

  // The main form fills the window. F is TForm or a form derived from it.
  template <class F>
  void SetMainForm(std::unique_ptr<F> form) {
    TForm* typed = form.get();
    SetMain(std::move(form), typed);
  }
  TForm* MainForm() const noexcept { return MainForm_; }

  // Overlays, topmost last. Adding an overlay makes it part of the window.
  void PushOverlay(std::unique_ptr<TOverlay> overlay);
  // Removes and destroys the overlay after the current event.
  void CloseOverlay(TOverlay* overlay);
  const std::vector<std::unique_ptr<TOverlay>>& Overlays() const noexcept { return Overlays_; }
  TOverlay* TopModal() const noexcept;

  // Raw input from the adapter, in window coordinates.
  void HandleMouseDown(TMouseButton button, int32_t x, int32_t y, TShiftState shift);
  void HandleMouseMove(int32_t x, int32_t y, TShiftState shift);
  void HandleMouseUp(TMouseButton button, int32_t x, int32_t y, TShiftState shift);
  // delta: +1 per notch up, -1 per notch down (scaled to 120 per notch for controls).
  void HandleWheel(int32_t x, int32_t y, float deltaNotches, TShiftState shift);
  // Runs after each wheel message, once the controls had it.
  std::function<void()> OnWheelHandled;
  void HandleKeyDown(uint32_t key, TShiftState shift);
  void HandleKeyUp(uint32_t key, TShiftState shift);
  void HandleChar(char32_t ch, TShiftState shift);
  void HandleFocusLost();
  // Runs due timers and posted work; call from the window's idle.
  void Idle();

  // Paints the main form and the overlays; clears the repaint request.
  void Paint(TCanvas& canvas);
  // Paints only what lies in DirtyRect(), clipped to it, and clears the request: for a
  // canvas that keeps its pixels from one frame to the next.
  void PaintDirty(TCanvas& canvas);
  bool NeedsPaint() const noexcept { return Dirty_; }
  // What needs repainting: the whole window, or the union of the areas asked for.
  TRect DirtyRect() const noexcept;
  void Invalidate();
  void InvalidateRect(const TRect& r);

  TControl* FocusedControl() const noexcept { return Focus_; }
  void SetFocusedControl(TControl* c);
  TControl* CaptureControl() const noexcept { return Capture_; }
  TControl* HoverControl() const noexcept { return Hover_; }
  // The control under a window position (overlays first), or null.
  TControl* ControlAt(int32_t x, int32_t y) const noexcept;
  TPoint MousePos() const noexcept { return Mouse_; }
  bool MouseInside() const noexcept { return MouseInside_; }
  // Shift state of the input being handled (keys and buttons held).
  TShiftState CurrentShift() const noexcept { return Shift_; }
  // Input is delivered as it arrives, so nothing is pending: forgets the last click, so
  // that the next press cannot pair with it into a double click.
  void FlushMouse() noexcept;

  // The dialogs of this window: every control in it shows its messages and inputs here.
  IDialogService* DialogService() noexcept { return &Dialogs_; }
  // Installs the part that shows the message boxes (or the input dialogs); the window owns
  // it from now on. Installing replaces the part before.
  void SetMessageService(std::unique_ptr<IDialogService> service);
  void SetInputService(std::unique_ptr<IDialogService> service);

  // Work to run after the current event (for example freeing the form that raised it).
  void Post(std::function<void()> work);
  uint64_t NowMs() const;

  // Called by controls that are destroyed so no dangling pointer stays behind.
  void ControlGone(TControl* c) noexcept;
  void SetCursor(TCursor cursor);

 private:
  void SetMain(std::unique_ptr<TControl> form, TForm* typed);
  TControl* HitTree(TControl* c, int32_t x, int32_t y) const noexcept;
  void Press(TMouseButton button, int32_t x, int32_t y);
  // Returns whether the key is used up, so that its character must not follow.
  bool KeyDownTo(uint32_t key, TShiftState shift);
  // Closes the menus above the topmost modal form; returns whether there were any.
  bool CloseMenus();
  bool InOpenMenu(const TControl* c) const noexcept;
  // A press outside the topmost modal form that lets it through.
  void PassPressBeneath(TMouseButton button, int32_t x, int32_t y);
  void UpdateHover(int32_t x, int32_t y);
  void RunPosted();
  void FireTimers();
  bool DeliverWheel(TControl* target, TShiftState shift, int32_t delta, int32_t x, int32_t y);

  IWindowHost* Host_;
  TWindowDialogs Dialogs_;
  int32_t Width_, Height_;
  std::unique_ptr<TControl> Main_;
  TForm* MainForm_ = nullptr;  // Main_ as what it is
  std::vector<std::unique_ptr<TOverlay>> Overlays_;
  std::vector<TOverlay*> Closing_;
  std::vector<std::function<void()>> Posted_;
  TControl* Focus_ = nullptr;
  TControl* Capture_ = nullptr;
  TMouseButton CaptureButton_ = TMouseButton::Left;
  TControl* Hover_ = nullptr;
  TControl* LastClick_ = nullptr;
  uint64_t LastClickTime_ = 0;
  TPoint LastClickPos_{};
  TPoint Mouse_{};
  bool MouseInside_ = false;
  bool SuppressChar_ = false;    // the key of the next character was used up
  TControl* Tracked_ = nullptr;  // cleared when that control is destroyed
  TShiftState Shift_ = 0;
  TCursor Cursor_ = TCursor::Default;
  bool Dirty_ = true;
  bool WholeDirty_ = true;
  TRect DirtyArea_{};
  int Dispatching_ = 0;
};

// Input state of the event being handled in the active window (false outside events).
bool IsAltDown();
bool IsCtrlDown();
bool IsShiftDown();
bool IsLeftButtonDown();
bool IsRightButtonDown();
// True when the mouse is inside the control's window and the control under it is `control`.
bool IsMouseOverControl(const TControl* control);
// Forgets the active window's last click (see TRootWindow::FlushMouse).
void FlushMouseMessages();
// The nearest form among the control's parents.
TForm* FindParentForm(const TControl* control);
// The control itself when it is a form, else the nearest form among its parents.
IForm* FormOf(TControl* control);

}  // namespace glimmerax
