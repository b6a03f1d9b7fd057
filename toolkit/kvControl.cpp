/*
 * Runs a tree of controls under a root window: the host feeds raw mouse, wheel, key, character,
 * focus and idle events to TRootWindow, which finds the target through the overlays (menus and
 * modal forms, topmost first) and then the main form, and tracks hover, capture, focus and double
 * clicks. Each event runs in a dispatch scope and ends with RunPosted, so work queued with Post
 * runs after the handlers, at the outermost event only. Invalidation gathers a dirty area and asks
 * the host for one repaint. Controls report their destruction through ControlGone, so the root
 * drops its pointers to them.
 */
#include "kvControl.h"

#include <algorithm>
#include <cmath>

namespace glimmerax {

namespace {

// The window whose input is being handled (or was handled last): the keyboard and mouse
// state queries answer for it.
TRootWindow* gActiveRoot = nullptr;

// A function-local static, so the registry exists before any timer registers, whatever the order
// of static construction; it holds the timers of every root, and FireTimers picks out each root's
// own.
std::vector<TTimer*>& TimerRegistry() {
  static std::vector<TTimer*> timers;
  return timers;
}

// Two left presses on the same control pair into a double click when at most this many
// milliseconds apart and within kDoubleClickSlop pixels on each axis; e.g. presses at (10,10) and
// (12,13) 400 ms apart pair.
constexpr uint64_t kDoubleClickMs = 500;
// Alpha of the black veil drawn under each modal overlay, over everything painted before it.
constexpr uint8_t kModalVeilAlpha = 56;
constexpr int32_t kDoubleClickSlop = 4;

// The shift-state bit of a button, OR-ed into Shift_ on press and masked out on release; 0 for any
// other value.
TShiftState ButtonBit(TMouseButton b) noexcept {
  switch (b) {
    case TMouseButton::Left:
      return ssLeft;
    case TMouseButton::Right:
      return ssRight;
    case TMouseButton::Middle:
      return ssMiddle;
  }
  return 0;
}

// True when c is ancestor itself or lies anywhere beneath it; a null c gives false.
bool IsInside(const TControl* c, const TControl* ancestor) noexcept {
  for (; c; c = c->Parent()) {
    if (c == ancestor) return true;
  }
  return false;
}

// Marks the root active for the duration of one input event; the outermost event runs the
// posted work (RunPosted) once its handler is done.
class TDispatchScope {
 public:
  // Depth_ counts nested events on one root, e.g. a handler that feeds another event; RunPosted
  // runs the queue only when it is 1.
  explicit TDispatchScope(TRootWindow* root, int& depth) : Depth_(depth) {
    gActiveRoot = root;
    ++Depth_;
  }
  ~TDispatchScope() { --Depth_; }

 private:
  int& Depth_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// TControl

TControl::TControl() = default;

// Clears the root's focus, capture, hover, last-click and tracked pointers to this control before
// anything else of it is torn down.
TControl::~TControl() {
  if (TRootWindow* r = Root()) r->ControlGone(this);
  // Children go first while this control is still whole enough to be their parent.
  Children_.clear();
}

// The child gets no RootOfTree_ of its own: Root() reaches the root through the parent chain.
void TControl::AdoptChild(std::unique_ptr<TControl> child) {
  if (!child) return;
  child->Parent_ = this;
  Children_.push_back(std::move(child));
  Invalidate();
}

void TControl::RemoveChild(TControl* child) {
  auto it = std::find_if(Children_.begin(), Children_.end(),
                         [child](const auto& p) { return p.get() == child; });
  if (it == Children_.end()) return;
  std::unique_ptr<TControl> owned = std::move(*it);
  Children_.erase(it);
  Invalidate();
  // Attached to a root, the child is cut loose so its Root() is null, and the posted deletion runs
  // after the current event's handlers; not attached, owned frees it at once on return.
  TRootWindow* r = Root();
  if (r) {
    r->ControlGone(owned.get());
    // Input may be on its way through the child: free it once the event is over.
    auto* raw = owned.release();
    raw->Parent_ = nullptr;
    raw->RootOfTree_ = nullptr;
    r->Post([raw] { delete raw; });
  }
}

// Only the topmost control of a tree (a main form or an overlay) carries RootOfTree_; any other
// control climbs to it, so null means the tree is not attached.
TRootWindow* TControl::Root() const noexcept {
  const TControl* c = this;
  while (c->Parent_) c = c->Parent_;
  return c->RootOfTree_;
}

// Null while the tree is not attached to a root.
IDialogService* TControl::DialogService() noexcept {
  TRootWindow* root = Root();
  return root != nullptr ? root->DialogService() : nullptr;
}

TForm* TControl::ParentForm() const noexcept {
  IForm* f = FormOf(Parent_);
  return f ? f->AsForm() : nullptr;
}

// Negative sizes clamp to 0. The area is invalidated before and after the change so both the old
// and the new place repaint; Resized runs only when the size changed, not on a pure move.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == Left_ && top == Top_ && width == Width_ && height == Height_) return;
  Invalidate();
  const bool sized = width != Width_ || height != Height_;
  Left_ = left;
  Top_ = top;
  Width_ = width;
  Height_ = height;
  if (sized) Resized();
  Invalidate();
}

void TControl::SetInsets(const TRect& insets) {
  Insets_ = insets;
  Invalidate();
}

// Adds the offset and left/top insets of this control and of each ancestor; e.g. a control at Left
// 5 with inset 2 inside one at Left 10 with inset 1 maps client x 0 to window x 18.
TPoint TControl::ClientToWindow(TPoint p) const noexcept {
  for (const TControl* c = this; c; c = c->Parent_) {
    p.X += c->Left_ + c->Insets_.Left;
    p.Y += c->Top_ + c->Insets_.Top;
  }
  return p;
}

TPoint TControl::WindowToClient(TPoint p) const noexcept {
  const TPoint origin = ClientToWindow({0, 0});
  return {p.X - origin.X, p.Y - origin.Y};
}

// The outer box, frame included: the own position added to the parent's client origin, not to the
// own one.
TRect TControl::WindowRect() const noexcept {
  TPoint origin{Left_, Top_};
  if (Parent_) {
    const TPoint p = Parent_->ClientToWindow({0, 0});
    origin.X += p.X;
    origin.Y += p.Y;
  }
  return TRect::XYWH(origin.X, origin.Y, Width_, Height_);
}

void TControl::SetVisible(bool v) {
  if (v == Visible_) return;
  Visible_ = v;
  // Hiding takes the focus away when it sits on this control or a descendant, matching CanFocus,
  // which needs the whole chain showing.
  if (!v) {
    if (TRootWindow* r = Root()) {
      if (r->FocusedControl() && IsInside(r->FocusedControl(), this)) r->SetFocusedControl(nullptr);
    }
  }
  if (Parent_) {
    Parent_->Invalidate();
  } else {
    Invalidate();
  }
}

void TControl::SetEnabled(bool v) {
  if (v == Enabled_) return;
  Enabled_ = v;
  // Disabling takes the focus away in the same way, matching CanFocus, which needs the whole chain
  // enabled.
  if (!v) {
    if (TRootWindow* r = Root()) {
      if (r->FocusedControl() && IsInside(r->FocusedControl(), this)) r->SetFocusedControl(nullptr);
    }
  }
  EnabledChanged();
  Invalidate();
}

// True only when this control and every ancestor are visible; EffectivelyEnabled walks the chain
// the same way for Enabled_.
bool TControl::Showing() const noexcept {
  for (const TControl* c = this; c; c = c->Parent_) {
    if (!c->Visible_) return false;
  }
  return true;
}

bool TControl::EffectivelyEnabled() const noexcept {
  for (const TControl* c = this; c; c = c->Parent_) {
    if (!c->Enabled_) return false;
  }
  return true;
}

// TabStop alone does not make a control focusable: it must also be showing and enabled up the
// chain.
bool TControl::CanFocus() const noexcept {
  return TabStop && Showing() && EffectivelyEnabled();
}

bool TControl::Focused() const noexcept {
  const TRootWindow* r = Root();
  return r && r->FocusedControl() == this;
}

void TControl::SetFocus() {
  if (TRootWindow* r = Root()) r->SetFocusedControl(this);
}

// Loaded runs at most once per control, since Loading_ is cleared first; a repeated call only
// recurses into the children.
void TControl::NotifyLoaded() {
  if (Loading_) {
    Loading_ = false;
    Loaded();
  }
  // Loaded() may add children; walk by index.
  for (size_t i = 0; i < Children_.size(); ++i) Children_[i]->NotifyLoaded();
}

void TControl::Invalidate() {
  if (TRootWindow* r = Root()) r->Invalidate();
}

// The whole outer box in client coordinates, frame included, since the client origin sits the
// insets in from the top-left.
void TControl::InvalidateOwnArea() {
  InvalidateArea(TRect::XYWH(-Insets_.Left, -Insets_.Top, Width_, Height_));
}

// client is in this control's client coordinates; it is shifted to window coordinates for the
// root.
void TControl::InvalidateArea(const TRect& client) {
  TRootWindow* r = Root();
  if (r == nullptr) return;
  const TPoint origin = ClientToWindow({0, 0});
  r->InvalidateRect(client.Offset(origin.X, origin.Y));
}

void TControl::PaintFrame(TCanvas&) {}
void TControl::Paint(TCanvas&) {}

void TControl::PaintTree(TCanvas& canvas) {
  // An area of 2^28 pixels each way, wider than any window, so no control is skipped as lying
  // outside it.
  constexpr int32_t kFar = 1 << 28;
  PaintTree(canvas, TRect{-kFar, -kFar, kFar, kFar});
}

// area is in the parent's client coordinates. The frame is painted clipped to the outer box, the
// content and children clipped to the client rectangle; children get area shifted into this
// control's client coordinates and paint in list order, later ones on top.
void TControl::PaintTree(TCanvas& canvas, const TRect& area) {
  if (!Visible_ || Width_ <= 0 || Height_ <= 0) return;
  if (TRect::XYWH(Left_, Top_, Width_, Height_).Intersect(area).Empty()) return;
  TCanvasState outer(canvas);
  canvas.Translate(Left_, Top_);
  canvas.ClipRect(TRect::XYWH(0, 0, Width_, Height_));
  PaintFrame(canvas);
  canvas.Translate(Insets_.Left, Insets_.Top);
  canvas.ClipRect(ClientRect());
  Paint(canvas);
  const TRect inner = area.Offset(-(Left_ + Insets_.Left), -(Top_ + Insets_.Top));
  for (size_t i = 0; i < Children_.size(); ++i) Children_[i]->PaintTree(canvas, inner);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

// OnMouseWheel gets the first say; the direction events run only when it left handled false, down
// for a negative delta and up for a positive one.
bool TControl::MouseWheel(TShiftState shift, int32_t delta, int32_t x, int32_t y) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, x, y, handled);
  if (!handled) {
    if (delta < 0 && OnMouseWheelDown) OnMouseWheelDown(this, shift, x, y, handled);
    if (delta > 0 && OnMouseWheelUp) OnMouseWheelUp(this, shift, x, y, handled);
  }
  return handled;
}

void TControl::KeyDown(uint32_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TControl::KeyPress(char32_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TControl::KeyUp(uint32_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TControl::DoEnter() {
  Invalidate();
  if (OnEnter) OnEnter(this);
}

void TControl::DoExit() {
  Invalidate();
  if (OnExit) OnExit(this);
}

// Returning false sends Return, Escape and Tab to the form's DialogKey before this control sees
// them; a control that overrides this to return true keeps them.
bool TControl::WantsKey(uint32_t) const noexcept {
  return false;
}

// Tests against the outer box in client coordinates, frame included; overrides can narrow it.
bool TControl::HitTest(int32_t x, int32_t y) const noexcept {
  return TRect::XYWH(-Insets_.Left, -Insets_.Top, Width_, Height_).Contains(x, y);
}

void TControl::Loaded() {}

void TControl::Resized() {
  if (OnResize) OnResize(this);
}

void TControl::EnabledChanged() {}

// With ParentBackground the parent's painting shows through; otherwise the client area is filled
// with Color.
void TContainer::Paint(TCanvas& canvas) {
  if (!ParentBackground) canvas.FillRect(ClientRect(), Color);
}

// ---------------------------------------------------------------------------------------
// TTimer

TTimer::TTimer(TControl* owner, uint32_t intervalMs, bool enabled)
    : Owner_(owner), Interval_(intervalMs) {
  TimerRegistry().push_back(this);
  SetEnabled(enabled);
}

TTimer::~TTimer() {
  auto& reg = TimerRegistry();
  reg.erase(std::remove(reg.begin(), reg.end(), this), reg.end());
}

// Due_ 0 means not yet scheduled: when the owner has no root with a host, FireTimers sets the
// first due time on its next pass.
void TTimer::SetEnabled(bool v) {
  Enabled_ = v;
  Due_ = 0;
  if (v && Owner_) {
    if (TRootWindow* r = Owner_->Root(); r && r->Host()) Due_ = r->NowMs() + Interval_;
  }
}

// An enabled timer restarts its count from now with the new interval.
void TTimer::SetInterval(uint32_t ms) {
  Interval_ = ms;
  if (Enabled_) SetEnabled(true);
}

// ---------------------------------------------------------------------------------------
// TWindowDialogs

void TWindowDialogs::ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) {
  // Each kind of dialog goes to its installed part, else to the fallback that works without a
  // window.
  if (Messages_)
    Messages_->ShowMessage(request, std::move(onDone));
  else
    ShowMessageWithoutWindow(request, onDone);
}

void TWindowDialogs::InputText(const TInputTextRequest& request, TInputTextDone onDone) {
  if (Inputs_)
    Inputs_->InputText(request, std::move(onDone));
  else
    InputTextWithoutWindow(request, onDone);
}

void TWindowDialogs::InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) {
  if (Inputs_)
    Inputs_->InputNumber(request, std::move(onDone));
  else
    InputNumberWithoutWindow(request, onDone);
}

void TWindowDialogs::SetMessages(std::unique_ptr<IDialogService> part) {
  Messages_ = std::move(part);
}

void TWindowDialogs::SetInputs(std::unique_ptr<IDialogService> part) {
  Inputs_ = std::move(part);
}

// ---------------------------------------------------------------------------------------
// TRootWindow

TRootWindow::TRootWindow(IWindowHost* host, int32_t width, int32_t height)
    : Host_(host), Width_(width), Height_(height) {}

TRootWindow::~TRootWindow() {
  // Overlays may refer to controls of the main form; they go first.
  while (!Overlays_.empty()) {
    // Taken out of the list before it is freed, so its destructor finds the list without it.
    std::unique_ptr<TOverlay> o = std::move(Overlays_.back());
    Overlays_.pop_back();
    o.reset();
  }
  // The main form goes next, then posted work is dropped unrun; the active root is cleared so the
  // free state queries never read a destroyed window.
  MainForm_ = nullptr;
  Main_.reset();
  Posted_.clear();
  if (gActiveRoot == this) gActiveRoot = nullptr;
}

void TRootWindow::SetMessageService(std::unique_ptr<IDialogService> service) {
  Dialogs_.SetMessages(std::move(service));
}

void TRootWindow::SetInputService(std::unique_ptr<IDialogService> service) {
  Dialogs_.SetInputs(std::move(service));
}

void TRootWindow::Resize(int32_t width, int32_t height) {
  Width_ = width;
  Height_ = height;
  // The main form always fills the window.
  if (Main_) Main_->SetBounds(0, 0, width, height);
  Invalidate();
}

void TRootWindow::SetMain(std::unique_ptr<TControl> form, TForm* typed) {
  if (Main_) {
    // Freed while still attached, so that its controls clear the focus, hover and capture
    // that point at them.
    std::unique_ptr<TControl> old = std::move(Main_);
    MainForm_ = nullptr;
    old.reset();
  }
  // The new form becomes the topmost control of a tree attached to this root and is sized to the
  // whole window; typed is kept only when a form was given.
  Main_ = std::move(form);
  MainForm_ = Main_ ? typed : nullptr;
  if (Main_) {
    Main_->RootOfTree_ = this;
    Main_->SetBounds(0, 0, Width_, Height_);
  }
  Invalidate();
}

void TRootWindow::PushOverlay(std::unique_ptr<TOverlay> overlay) {
  if (!overlay) return;
  // Overlays stack on top: the last one pushed is hit, painted last and given keys first.
  overlay->RootOfTree_ = this;
  Overlays_.push_back(std::move(overlay));
  Invalidate();
}

void TRootWindow::CloseOverlay(TOverlay* overlay) {
  if (!overlay) return;
  // Removal waits for the posted work, after the current event's handlers; Closing_ keeps a second
  // call from posting twice and makes hit testing, TopModal and CloseMenus skip the overlay
  // meanwhile.
  if (std::find(Closing_.begin(), Closing_.end(), overlay) != Closing_.end()) return;
  Closing_.push_back(overlay);
  Post([this, overlay] {
    Closing_.erase(std::remove(Closing_.begin(), Closing_.end(), overlay), Closing_.end());
    auto it = std::find_if(Overlays_.begin(), Overlays_.end(),
                           [overlay](const auto& p) { return p.get() == overlay; });
    if (it == Overlays_.end()) return;
    std::unique_ptr<TOverlay> owned = std::move(*it);
    Overlays_.erase(it);
    owned.reset();
    Invalidate();
  });
  Invalidate();
}

// The topmost modal overlay that is not closing, or null.
TOverlay* TRootWindow::TopModal() const noexcept {
  for (auto it = Overlays_.rbegin(); it != Overlays_.rend(); ++it) {
    if ((*it)->IsModal() &&
        std::find(Closing_.begin(), Closing_.end(), it->get()) == Closing_.end())
      return it->get();
  }
  return nullptr;
}

// Children are searched only when the point lies in the client rectangle, last child first since
// it is painted on top; otherwise, or with no child hit, the control answers through HitTest in
// its client coordinates.
TControl* TRootWindow::HitTree(TControl* c, int32_t x, int32_t y) const noexcept {
  if (!c || !c->Visible()) return nullptr;
  const TRect outer = c->WindowRect();
  if (!outer.Contains(x, y)) return nullptr;
  const TPoint origin = c->ClientToWindow({0, 0});
  const TRect client = TRect::XYWH(origin.X, origin.Y, c->ClientWidth(), c->ClientHeight());
  if (client.Contains(x, y)) {
    const auto& kids = c->Children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (TControl* hit = HitTree(it->get(), x, y)) return hit;
    }
  }
  return c->HitTest(x - origin.X, y - origin.Y) ? c : nullptr;
}

// Overlays are tried topmost first; a modal one that misses blocks everything below it, so a point
// outside it hits nothing rather than the main form.
TControl* TRootWindow::ControlAt(int32_t x, int32_t y) const noexcept {
  for (auto it = Overlays_.rbegin(); it != Overlays_.rend(); ++it) {
    if (std::find(Closing_.begin(), Closing_.end(), it->get()) != Closing_.end()) continue;
    if (TControl* hit = HitTree(it->get(), x, y)) return hit;
    if ((*it)->IsModal()) return nullptr;
  }
  return HitTree(Main_.get(), x, y);
}

// Disabled controls never hover. MouseLeave of the old control runs before MouseEnter of the new
// one; the cursor follows the hovered control only while no control holds the capture.
void TRootWindow::UpdateHover(int32_t x, int32_t y) {
  TControl* now = MouseInside_ ? ControlAt(x, y) : nullptr;
  if (now && !now->EffectivelyEnabled()) now = nullptr;
  if (now != Hover_) {
    TControl* old = Hover_;
    Hover_ = now;
    if (old) old->MouseLeave();
    if (Hover_) Hover_->MouseEnter();
  }
  if (!Capture_) SetCursor(Hover_ ? Hover_->Cursor : TCursor::Default);
}

void TRootWindow::SetCursor(TCursor cursor) {
  if (cursor == Cursor_) return;
  Cursor_ = cursor;
  if (Host_) Host_->SetCursor(cursor);
}

void TRootWindow::HandleMouseDown(TMouseButton button, int32_t x, int32_t y, TShiftState shift) {
  TDispatchScope scope(this, Dispatching_);
  Mouse_ = {x, y};
  MouseInside_ = true;
  // The pressed button's bit is added, so IsLeftButtonDown is true during the press handlers.
  Shift_ = shift | ButtonBit(button);
  Press(button, x, y);
  RunPosted();
}

// Asks each menu above the topmost modal overlay to close through OutsidePress, stopping at that
// modal; true when at least one was asked.
bool TRootWindow::CloseMenus() {
  bool closed = false;
  for (auto it = Overlays_.rbegin(); it != Overlays_.rend(); ++it) {
    if (std::find(Closing_.begin(), Closing_.end(), it->get()) != Closing_.end()) continue;
    if ((*it)->IsModal()) break;
    (*it)->OutsidePress();
    closed = true;
  }
  return closed;
}

// True when c lies in one of the non-modal overlays above the topmost modal one in the list.
bool TRootWindow::InOpenMenu(const TControl* c) const noexcept {
  for (auto it = Overlays_.rbegin(); it != Overlays_.rend(); ++it) {
    if ((*it)->IsModal()) break;
    if (IsInside(c, it->get())) return true;
  }
  return false;
}

void TRootWindow::Press(TMouseButton button, int32_t x, int32_t y) {
  if (Capture_) {
    // A second button while one is held goes to the same control.
    TControl* c = Capture_;
    const TPoint p = c->WindowToClient(Mouse_);
    c->MouseDown(button, Shift_, p.X, p.Y);
    return;
  }

  // A press outside the open menus closes them and is used up.
  TControl* target = ControlAt(x, y);
  // A press on nothing, or outside every open menu, first closes the menus and goes no further;
  // only with no menu open does a press on nothing go to PassPressBeneath.
  if (!target || !InOpenMenu(target)) {
    if (CloseMenus()) return;
    if (!target) {
      PassPressBeneath(button, x, y);
      return;
    }
  }
  UpdateHover(x, y);
  // A disabled target gets neither the press nor the capture.
  if (!target->EffectivelyEnabled()) return;

  const uint64_t now = NowMs();
  // Only left presses pair. On a pair LastClick_ is cleared, so a third quick press starts a new
  // pair instead of making a second double click.
  const bool dbl = button == TMouseButton::Left && LastClick_ == target &&
                   now - LastClickTime_ <= kDoubleClickMs &&
                   std::abs(x - LastClickPos_.X) <= kDoubleClickSlop &&
                   std::abs(y - LastClickPos_.Y) <= kDoubleClickSlop;
  if (button == TMouseButton::Left) {
    LastClick_ = dbl ? nullptr : target;
    LastClickTime_ = now;
    LastClickPos_ = {x, y};
  }
  if (dbl) Shift_ |= ssDouble;

  // The capture is taken before MouseDown, so its handler may release it or remove the control;
  // DblClick runs only if the capture still points at the target.
  Capture_ = target;
  CaptureButton_ = button;
  const TPoint p = target->WindowToClient(Mouse_);
  target->MouseDown(button, Shift_, p.X, p.Y);
  if (dbl && Capture_ == target) target->DblClick();
}

void TRootWindow::PassPressBeneath(TMouseButton button, int32_t x, int32_t y) {
  // Reached only when ControlAt found nothing, which with a modal form up means a press outside
  // it; the form decides per button whether such a press closes it and lands beneath.
  TOverlay* modal = TopModal();
  if (!modal || !modal->PassesOutsidePress(button)) return;
  modal->OutsidePress();
  // After the form's closing work, so that its completion runs before the press lands.
  Post([this, modal, button, x, y] {
    if (TopModal() == modal || Capture_) return;  // it stayed open, or the user moved on
    Mouse_ = {x, y};
    Press(button, x, y);
  });
}

void TRootWindow::HandleMouseMove(int32_t x, int32_t y, TShiftState shift) {
  TDispatchScope scope(this, Dispatching_);
  Mouse_ = {x, y};
  // Inside means x in 0..Width_-1 and y in 0..Height_-1; while outside, no control hovers.
  MouseInside_ = x >= 0 && y >= 0 && x < Width_ && y < Height_;
  Shift_ = shift;
  if (Capture_) {
    // A captured control keeps the mouse even outside the window.
    MouseInside_ = true;
    TControl* c = Capture_;
    const TPoint p = c->WindowToClient(Mouse_);
    c->MouseMove(shift, p.X, p.Y);
  } else {
    UpdateHover(x, y);
    if (Hover_) {
      const TPoint p = Hover_->WindowToClient(Mouse_);
      Hover_->MouseMove(shift, p.X, p.Y);
    }
  }
  RunPosted();
}

void TRootWindow::HandleMouseUp(TMouseButton button, int32_t x, int32_t y, TShiftState shift) {
  TDispatchScope scope(this, Dispatching_);
  Mouse_ = {x, y};
  // The released button's bit is cleared before any handler runs.
  Shift_ = shift & ~ButtonBit(button);
  TControl* c = Capture_;
  // Only the button that took the capture releases it; another button's release reaches the
  // captured control as a plain MouseUp.
  if (c && button == CaptureButton_) {
    Capture_ = nullptr;
    const TPoint p = c->WindowToClient(Mouse_);
    // Whether the release lies in the control's outer box, taken before MouseUp can move or remove
    // it.
    const bool inside = TRect::XYWH(-c->Insets().Left, -c->Insets().Top, c->Width(), c->Height())
                            .Contains(p.X, p.Y);
    // ControlGone clears Tracked_ if MouseUp destroys the control, which skips the Click and the
    // popup.
    Tracked_ = c;
    c->MouseUp(button, Shift_, p.X, p.Y);
    if (Tracked_ && inside && c->EffectivelyEnabled()) {
      // A left release inside makes a Click when the control clicks on release; a right release
      // inside opens its PopupMenu at the window position.
      if (button == TMouseButton::Left && c->ClicksOnRelease()) {
        c->Click();
      } else if (button == TMouseButton::Right && c->PopupMenu) {
        c->PopupMenu->Popup(*this, x, y);
      }
    }
    Tracked_ = nullptr;
  } else if (c) {
    const TPoint p = c->WindowToClient(Mouse_);
    c->MouseUp(button, Shift_, p.X, p.Y);
  }
  // Hover is recomputed here because moves during a capture never update it.
  MouseInside_ = x >= 0 && y >= 0 && x < Width_ && y < Height_;
  UpdateHover(x, y);
  RunPosted();
}

// Bubbles from the target up through its parents, skipping disabled ones, each getting the point
// in its own client coordinates, until one reports the wheel handled.
bool TRootWindow::DeliverWheel(TControl* target, TShiftState shift, int32_t delta, int32_t x,
                               int32_t y) {
  for (TControl* c = target; c; c = c->Parent()) {
    if (!c->EffectivelyEnabled()) continue;
    const TPoint p = c->WindowToClient({x, y});
    if (c->MouseWheel(shift, delta, p.X, p.Y)) return true;
  }
  return false;
}

void TRootWindow::HandleWheel(int32_t x, int32_t y, float deltaNotches, TShiftState shift) {
  TDispatchScope scope(this, Dispatching_);
  Mouse_ = {x, y};
  MouseInside_ = x >= 0 && y >= 0 && x < Width_ && y < Height_;
  Shift_ = shift;
  // One notch is 120 units: 1.0 gives 120, -0.5 gives -60, and 0.004 rounds to 0 and reaches no
  // control, though OnWheelHandled still runs.
  const int32_t delta = static_cast<int32_t>(std::lround(deltaNotches * 120.0f));
  if (delta != 0) {
    // A captured control gets the wheel wherever the mouse is.
    TControl* target = Capture_ ? Capture_ : ControlAt(x, y);
    if (target) DeliverWheel(target, shift, delta, x, y);
  }
  if (OnWheelHandled) OnWheelHandled();
  RunPosted();
}

namespace {

// The control that keyboard input goes to: the focused control when it lies in the
// topmost modal form (or there is none), else that form itself.
TControl* KeyTarget(TControl* focus, TOverlay* modal, TControl* main) {
  if (modal) return focus && IsInside(focus, modal) ? focus : modal;
  if (focus) return focus;
  return main;
}

}  // namespace

void TRootWindow::HandleKeyDown(uint32_t key, TShiftState shift) {
  TDispatchScope scope(this, Dispatching_);
  Shift_ = shift;
  // A key used up on its way down swallows the character event that follows it.
  SuppressChar_ = KeyDownTo(key, shift);
  RunPosted();
}

// Returns whether the key was used up: taken by an open menu, by the form's DialogKey, or set to 0
// by the target's KeyDown.
bool TRootWindow::KeyDownTo(uint32_t key, TShiftState shift) {
  // An open menu takes the keyboard.
  if (!Overlays_.empty() && !Overlays_.back()->IsModal()) {
    Overlays_.back()->KeyDown(key, shift);
    return true;
  }
  TControl* target = KeyTarget(Focus_, TopModal(), Main_.get());
  if (!target) return false;
  // Return, Escape and Tab go to the nearest form's DialogKey first unless the target wants them;
  // a form that uses one ends the key there.
  const bool dialogKey = key == vk::Return || key == vk::Escape || key == vk::Tab;
  if (dialogKey && !target->WantsKey(key)) {
    if (IForm* form = FormOf(target); form && form->DialogKey(key, shift)) return true;
  }
  target->KeyDown(key, shift);
  return key == 0;
}

void TRootWindow::HandleKeyUp(uint32_t key, TShiftState shift) {
  TDispatchScope scope(this, Dispatching_);
  Shift_ = shift;
  // A used-up key that made no character must not swallow later text (compose, IME).
  SuppressChar_ = false;
  if (TControl* target = KeyTarget(Focus_, TopModal(), Main_.get())) target->KeyUp(key, shift);
  RunPosted();
}

void TRootWindow::HandleChar(char32_t ch, TShiftState shift) {
  TDispatchScope scope(this, Dispatching_);
  Shift_ = shift;
  if (SuppressChar_) {
    // The key that made this character was used up on its way down.
    SuppressChar_ = false;
    RunPosted();
    return;
  }
  // With a menu open on top, characters reach no control, as KeyDownTo gives that menu the key
  // itself.
  if (!Overlays_.empty() && !Overlays_.back()->IsModal()) {
    RunPosted();
    return;
  }
  if (TControl* target = KeyTarget(Focus_, TopModal(), Main_.get())) {
    // A copy: KeyPress may change the character, and nothing here reads it back.
    char32_t k = ch;
    target->KeyPress(k);
  }
  RunPosted();
}

void TRootWindow::HandleFocusLost() {
  TDispatchScope scope(this, Dispatching_);
  // Keys and buttons count as released.
  Shift_ = 0;
  // The window lost the keyboard: menus close; a drag in progress ends where it is.
  CloseMenus();
  // The captured control gets a MouseUp for its capturing button at the last mouse position with
  // no shift state; no Click follows.
  if (TControl* c = Capture_) {
    Capture_ = nullptr;
    const TPoint p = c->WindowToClient(Mouse_);
    c->MouseUp(CaptureButton_, 0, p.X, p.Y);
  }
  RunPosted();
}

void TRootWindow::Idle() {
  TDispatchScope scope(this, Dispatching_);
  FireTimers();
  RunPosted();
}

// Timers of other roots, without an owner, or disabled are skipped; a Due_ of 0 is set to one
// interval from now, so a timer enabled without a host first fires one interval after the first
// Idle.
void TRootWindow::FireTimers() {
  if (!Host_) return;
  const uint64_t now = NowMs();
  // A timer may end another one (or itself) from its handler: work on a copy and check
  // that each one still exists before calling it.
  std::vector<TTimer*> due;
  for (TTimer* t : TimerRegistry()) {
    if (!t->Enabled_ || !t->Owner_ || t->Owner_->Root() != this) continue;
    if (t->Due_ == 0) {
      t->Due_ = now + t->Interval_;
    } else if (now >= t->Due_) {
      due.push_back(t);
    }
  }
  for (TTimer* t : due) {
    auto& reg = TimerRegistry();
    if (std::find(reg.begin(), reg.end(), t) == reg.end() || !t->Enabled_) continue;
    // The next due time counts from this pass, not from the missed one, so a late timer fires once
    // instead of catching up; an interval of 0 still waits 1 ms.
    t->Due_ = now + std::max<uint32_t>(t->Interval_, 1);
    if (t->OnTimer) t->OnTimer();
  }
}

// Work runs at the end of the outermost event on this root, or at the next Idle.
void TRootWindow::Post(std::function<void()> work) {
  Posted_.push_back(std::move(work));
}

void TRootWindow::RunPosted() {
  if (Dispatching_ > 1) return;  // the outermost event runs them
  // Work posted while a batch runs goes to the fresh queue and runs in the next round; after 64
  // rounds anything left waits for the next event or Idle.
  for (int round = 0; round < 64 && !Posted_.empty(); ++round) {
    std::vector<std::function<void()>> work;
    work.swap(Posted_);
    for (auto& w : work) w();
  }
}

// 0 without a host; timers are then never scheduled or fired.
uint64_t TRootWindow::NowMs() const {
  return Host_ ? Host_->NowMs() : 0;
}

// Every dirty mark is cleared first, so invalidations made while painting ask for a new repaint.
// Each visible modal overlay of nonzero width gets the veil over everything painted before it,
// lower overlays included.
void TRootWindow::Paint(TCanvas& canvas) {
  Dirty_ = false;
  WholeDirty_ = false;
  DirtyArea_ = {};
  if (Main_) Main_->PaintTree(canvas);
  for (const auto& o : Overlays_) {
    // A veil over what a modal form blocks makes the form stand out in every skin.
    if (o->IsModal() && o->Visible() && o->Width() > 0) {
      canvas.FillRect(TRect::XYWH(0, 0, Width_, Height_), clBlack, kModalVeilAlpha);
    }
    o->PaintTree(canvas);
  }
}

// A dirty area covering the whole window paints everything; otherwise only controls meeting the
// area repaint, clipped to it, with the veil filled over that area alone.
void TRootWindow::PaintDirty(TCanvas& canvas) {
  const TRect area = DirtyRect();
  if (area == TRect::XYWH(0, 0, Width_, Height_)) {
    Paint(canvas);
    return;
  }
  Dirty_ = false;
  DirtyArea_ = {};
  if (area.Empty()) return;
  TCanvasState outer(canvas);
  canvas.ClipRect(area);
  if (Main_) Main_->PaintTree(canvas, area);
  for (const auto& o : Overlays_) {
    if (o->IsModal() && o->Visible() && o->Width() > 0)
      canvas.FillRect(area, clBlack, kModalVeilAlpha);
    o->PaintTree(canvas, area);
  }
}

// Empty when clean, the whole window after Invalidate, else the gathered area cut to the window.
TRect TRootWindow::DirtyRect() const noexcept {
  const TRect window = TRect::XYWH(0, 0, Width_, Height_);
  if (!Dirty_) return {};
  if (WholeDirty_) return window;
  return DirtyArea_.Intersect(window);
}

// The host is asked for a repaint only on the change from clean to dirty, so many calls before a
// paint make one request.
void TRootWindow::Invalidate() {
  WholeDirty_ = true;
  if (Dirty_) return;
  Dirty_ = true;
  if (Host_) Host_->RequestRepaint();
}

// Grows the dirty area to the bounding box of both; e.g. {10,10,20,20} and {30,5,40,15} give
// {10,5,40,20}. Once the whole window is dirty the area is left alone.
void TRootWindow::InvalidateRect(const TRect& r) {
  if (r.Empty()) return;
  if (!Dirty_) {
    DirtyArea_ = r;
  } else if (!WholeDirty_) {
    DirtyArea_ = TRect{std::min(DirtyArea_.Left, r.Left), std::min(DirtyArea_.Top, r.Top),
                       std::max(DirtyArea_.Right, r.Right), std::max(DirtyArea_.Bottom, r.Bottom)};
  }
  if (Dirty_) return;
  Dirty_ = true;
  if (Host_) Host_->RequestRepaint();
}

// A control that cannot focus is refused and the focus stays; null clears it. Focus_ changes
// before DoExit, so the old control already sees itself unfocused.
void TRootWindow::SetFocusedControl(TControl* c) {
  if (c == Focus_) return;
  if (c && !c->CanFocus()) return;
  TControl* old = Focus_;
  Focus_ = c;
  if (old) old->DoExit();
  // DoExit may have moved the focus again.
  if (Focus_ == c && c) c->DoEnter();
  Invalidate();
}

void TRootWindow::FlushMouse() noexcept {
  // Input is delivered as it arrives, so nothing is waiting; what remains is the last click,
  // which must not pair with the next press into a double click.
  LastClick_ = nullptr;
}

// Called from each control's destructor and from RemoveChild, so none of these pointers outlives
// its control.
void TRootWindow::ControlGone(TControl* c) noexcept {
  if (Focus_ == c) Focus_ = nullptr;
  if (Capture_ == c) Capture_ = nullptr;
  if (Hover_ == c) Hover_ = nullptr;
  if (LastClick_ == c) LastClick_ = nullptr;
  if (Tracked_ == c) Tracked_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Free functions

bool IsAltDown() {
  // Reads the shift state of the last event on the active root; false when no root is active.
  return gActiveRoot && (gActiveRoot->CurrentShift() & ssAlt);
}
bool IsCtrlDown() {
  return gActiveRoot && (gActiveRoot->CurrentShift() & ssCtrl);
}
bool IsShiftDown() {
  return gActiveRoot && (gActiveRoot->CurrentShift() & ssShift);
}
bool IsLeftButtonDown() {
  return gActiveRoot && (gActiveRoot->CurrentShift() & ssLeft);
}
bool IsRightButtonDown() {
  return gActiveRoot && (gActiveRoot->CurrentShift() & ssRight);
}

// True only when the control is what a press at the mouse would hit, so an overlay above it, or a
// modal form it lies outside, makes it false.
bool IsMouseOverControl(const TControl* control) {
  if (!control) return false;
  const TRootWindow* r = control->Root();
  if (!r || !r->MouseInside()) return false;
  const TPoint m = r->MousePos();
  return r->ControlAt(m.X, m.Y) == control;
}

void FlushMouseMessages() {
  if (gActiveRoot) gActiveRoot->FlushMouse();
}

// The nearest form above the control, the control itself not counted.
TForm* FindParentForm(const TControl* control) {
  return control ? control->ParentForm() : nullptr;
}

// The nearest control from control upward, itself included, that implements IForm; null when none
// does.
IForm* FormOf(TControl* control) {
  for (TControl* c = control; c; c = c->Parent()) {
    if (auto* f = dynamic_cast<IForm*>(c)) return f;
  }
  return nullptr;
}

}  // namespace glimmerax
