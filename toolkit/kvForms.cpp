/*
 * Runs forms as modal overlays inside a root window, and provides a queued in-window message box.
 * ShowModal records the current focus, pushes the form as an overlay and calls Show, which resets
 * the modal state, raises DoShow and picks a first focus. SetModalResult posts FinishModal to the
 * root, so the close happens after the current event; FinishModal then runs OnClose and the
 * completion, hands focus back and closes the overlay. Life_ is a shared token whose weak copies
 * let callbacks and posted work see that the form was freed meanwhile. CreateMessageForm lays out
 * an icon, wrapped text and a centred button row, and TMessageQueue shows one box at a time.
 */
#include "kvForms.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "kvResources.h"
#include "kvStdCtrls.h"
#include "kvStyles.h"

namespace glimmerax {

namespace {

// Walks up the parent chain starting at c itself, so c counts as inside itself; a null c gives
// false. Unlike InTree this follows c's own pointers, so c must still exist.
bool IsInside(const TControl* c, const TControl* ancestor) noexcept {
  for (; c; c = c->Parent()) {
    if (c == ancestor) return true;
  }
  return false;
}

// Whether c is a control of this tree (by address only: c may be gone).
bool InTree(const TControl* node, const TControl* c) noexcept {
  // Depth-first over the whole subtree, so the cost grows with the number of controls in it.
  if (node == c) return true;
  for (const auto& child : node->Children()) {
    if (InTree(child.get(), c)) return true;
  }
  return false;
}

// Searches the main form and every overlay but `except`, so FinishModal can ask whether a saved
// focus target still lives somewhere other than in the closing form.
bool InWindow(const TRootWindow& root, const TControl* c, const TControl* except) noexcept {
  if (root.MainForm() && InTree(root.MainForm(), c)) return true;
  for (const auto& o : root.Overlays()) {
    if (o.get() != except && InTree(o.get(), c)) return true;
  }
  return false;
}

// Pre-order walk, which gives tab order. A hidden control prunes its whole subtree, while a
// visible control that cannot take focus is still searched below. The starting control c is never
// added itself.
void CollectFocusable(TControl* c, std::vector<TControl*>& out) {
  for (const auto& child : c->Children()) {
    if (!child->Visible()) continue;
    if (child->TabStop && child->CanFocus()) out.push_back(child.get());
    CollectFocusable(child.get(), out);
  }
}

template <class Pred>
TButton* FindButton(const TControl* c, const TForm* form, Pred pred) {
  for (const auto& child : c->Children()) {
    if (auto* b = dynamic_cast<TButton*>(child.get()); b && b->ParentForm() == form && pred(*b))
      return b;
    if (TButton* found = FindButton(child.get(), form, pred)) return found;
  }
  return nullptr;
}

// Accepts null so that the result of a failed button lookup can be passed straight in.
bool Usable(const TButton* b) {
  return b && b->Showing() && b->EffectivelyEnabled();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TForm

TForm::TForm() : Color(StyleColor(TSkinColor::DialogFace)) {
  Font.Color = StyleColor(TSkinColor::WindowText);
}

TForm::~TForm() = default;

void TForm::SetBorderStyle(TFormBorderStyle style) {
  if (style == BorderStyle_) return;
  // The client size is read before the insets change and is set again afterwards, so a style
  // switch keeps the client area and changes the outer size instead. For example, a 200x100 client
  // switched to Dialog gets insets 1,25,1,1 and outer bounds of 202x126.
  const int32_t cw = ClientWidth();
  const int32_t ch = ClientHeight();
  BorderStyle_ = style;
  if (style == TFormBorderStyle::Dialog) {
    SetInsets({kBorderWidth, kBorderWidth + kTitleHeight, kBorderWidth, kBorderWidth});
  } else {
    SetInsets({});
  }
  // Clamped so that outer bounds smaller than the old insets do not carry a negative client size
  // over.
  SetClientSize(std::max(cw, 0), std::max(ch, 0));
}

void TForm::SetClientSize(int32_t width, int32_t height) {
  const TRect& in = Insets();
  // Keeps the position; the outer size is the client size plus both insets on each axis.
  SetBounds(Left(), Top(), width + in.Left + in.Right, height + in.Top + in.Bottom);
}

void TForm::Paint(TCanvas& canvas) {
  canvas.FillRect(ClientRect(), Color);
}

void TForm::PaintFrame(TCanvas& canvas) {
  // Only Dialog forms get a frame. It is drawn in outer coordinates: the title band spans the
  // inner width inside the border, and the caption is inset 8 pixels on each side.
  if (BorderStyle_ != TFormBorderStyle::Dialog) return;
  const TRect outer = TRect::XYWH(0, 0, Width(), Height());
  const TRect title =
      TRect::XYWH(kBorderWidth, kBorderWidth, Width() - 2 * kBorderWidth, kTitleHeight);
  canvas.FillRect(title, StyleColor(TSkinColor::DialogTitle));
  canvas.FrameRect(outer, StyleColor(TSkinColor::DialogTitle), static_cast<float>(kBorderWidth));
  const TFont font{Font.Size, true, StyleColor(TSkinColor::DialogTitleText)};
  canvas.Text(title.Inflate(-8, 0), Caption, font, {THAlign::Left, TVAlign::Center, true, true});
}

void TForm::KeyDown(uint32_t& key, TShiftState shift) {
  TControl::KeyDown(key, shift);
}

TButton* TForm::DefaultButton() const noexcept {
  return FindButton(this, this, [](const TButton& b) { return b.Default; });
}

TButton* TForm::CancelButton() const noexcept {
  return FindButton(this, this, [](const TButton& b) { return b.Cancel; });
}

bool TForm::DialogKey(uint32_t key, TShiftState shift) {
  const TRootWindow* root = Root();
  TControl* focus = root ? root->FocusedControl() : nullptr;
  switch (key) {
    case vk::Return: {
      // A focused button takes Enter for itself, as it looks like the default then.
      auto* b = dynamic_cast<TButton*>(focus);
      // Without a focused button, or when the focused button belongs to a nested form, Enter falls
      // back to this form's default button.
      if (!b || b->ParentForm() != this) b = DefaultButton();
      // Returning false when the button is missing, hidden or disabled leaves the key unused, so
      // it can go elsewhere.
      if (!Usable(b)) return false;
      b->Click();
      return true;
    }
    case vk::Escape: {
      // Having a cancel button uses up Escape even when that button cannot be clicked. Only
      // without one does Escape close a modal form directly with mrCancel.
      if (TButton* b = CancelButton()) {
        if (Usable(b)) b->Click();
        return true;
      }
      if (!Modal_) return false;
      SetModalResult(mrCancel);
      return true;
    }
    case vk::Tab:
      // Ctrl or Alt with Tab is left unused; Shift reverses the direction.
      if (shift & (ssCtrl | ssAlt)) return false;
      SelectNext(!(shift & ssShift));
      return true;
    default:
      return false;
  }
}

void TForm::SelectNext(bool forward) {
  std::vector<TControl*> list;
  // The list is rebuilt on every call, so it follows changes in visibility and focusability.
  CollectFocusable(this, list);
  if (list.empty()) return;
  const TRootWindow* root = Root();
  TControl* focus = root ? root->FocusedControl() : nullptr;
  const auto it = std::find(list.begin(), list.end(), focus);
  TControl* next;
  // When the focus is outside the list, forward starts at the first control and backward at the
  // last.
  if (it == list.end()) {
    next = forward ? list.front() : list.back();
  } else {
    const auto n = static_cast<ptrdiff_t>(list.size());
    const ptrdiff_t i = it - list.begin();
    // Adding n before the modulo wraps in both directions. With 3 controls, forward from index 2
    // gives (3+3)%3 = 0, and backward from index 0 gives (-1+3)%3 = 2.
    next = list[static_cast<size_t>(((forward ? i + 1 : i - 1) + n) % n)];
  }
  next->SetFocus();
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

TForm* TForm::ShowModal(std::unique_ptr<TForm> form, TRootWindow& root,
                        std::function<void(TModalResult)> onClose) {
  if (!form) return nullptr;
  TForm* raw = form.get();
  // A form still loading is finished first, so its controls are complete before it shows.
  if (raw->IsLoading()) raw->NotifyLoaded();
  // The previous focus is taken before the overlay is pushed, because the push and Show may move
  // the focus into the form. raw stays valid after the move because the root now holds the same
  // object.
  raw->PrevFocus_ = root.FocusedControl();
  root.PushOverlay(std::move(form));
  raw->Show(root, std::move(onClose));
  return raw;
}

void TForm::ShowAgain(std::function<void(TModalResult)> onClose) {
  // Does nothing once the form has no root.
  if (TRootWindow* root = Root()) Show(*root, std::move(onClose));
}

void TForm::Show(TRootWindow& root, std::function<void(TModalResult)> onClose) {
  // The result and the closing flag are reset so that a second show from inside the completion
  // starts clean. FinishModal reads Modal_ being true again as the sign of such a second show.
  OnModalDone_ = std::move(onClose);
  ModalResult_ = mrNone;
  Closing_ = false;
  Modal_ = true;
  SetVisible(true);
  // DoShow runs user code that may free the form, so the weak copy of Life_ is checked before any
  // member is touched again.
  std::weak_ptr<int> life = Life_;
  DoShow();
  if (life.expired()) return;
  // The first tab stop gets the focus only when OnShow did not already put the focus inside the
  // form.
  if (!IsInside(root.FocusedControl(), this)) {
    std::vector<TControl*> list;
    CollectFocusable(this, list);
    if (!list.empty()) list.front()->SetFocus();
  }
  Invalidate();
}

void TForm::SetModalResult(TModalResult result) {
  // The result is stored even when it closes nothing, so setting mrNone can take back an earlier
  // result before the posted FinishModal runs. Closing_ keeps repeated results from posting more
  // than once.
  ModalResult_ = result;
  if (result == mrNone || !Modal_ || Closing_) return;
  TRootWindow* root = Root();
  if (!root) return;
  Closing_ = true;
  // The posted task holds a weak token, so work posted for a form that was freed meanwhile does
  // nothing.
  root->Post([this, life = std::weak_ptr<int>(Life_)] {
    if (!life.expired()) FinishModal();
  });
}

void TForm::FinishModal() {
  // Closing_ is cleared first so that a later SetModalResult can post again, even when this call
  // returns early.
  Closing_ = false;
  // The result may have been taken back (set to mrNone) before the event was over.
  if (!Modal_ || ModalResult_ == mrNone) return;
  const TModalResult result = ModalResult_;
  Modal_ = false;
  // The completion is moved out and cleared before any callback runs, so a ShowAgain inside it can
  // install a new one that this call then leaves alone.
  auto done = std::move(OnModalDone_);
  OnModalDone_ = nullptr;
  std::weak_ptr<int> life = Life_;
  // OnClose runs before the completion. Either of them may free the form, so life is checked after
  // each.
  if (OnClose) OnClose(this);
  if (life.expired()) return;
  if (done) done(result);
  if (life.expired() || Modal_) return;  // shown again

  TRootWindow* root = Root();
  if (!root) return;
  // A form opened from this one hands its way back to our predecessor instead of to us.
  for (const auto& o : root->Overlays()) {
    if (auto* f = dynamic_cast<TForm*>(o.get()); f && f != this && IsInside(f->PrevFocus_, this))
      f->PrevFocus_ = PrevFocus_;
  }
  // The focus is moved only when it is nowhere or inside this form; focus that the callbacks
  // placed elsewhere stays. The saved target is used only if it is still in the window outside
  // this form and can take focus; otherwise the focus is cleared.
  TControl* focus = root->FocusedControl();
  if (!focus || IsInside(focus, this)) {
    if (PrevFocus_ && InWindow(*root, PrevFocus_, this) && PrevFocus_->CanFocus()) {
      root->SetFocusedControl(PrevFocus_);
    } else if (focus) {
      root->SetFocusedControl(nullptr);
    }
  }
  // Closing the overlay is the last step, and no member is touched after it.
  root->CloseOverlay(this);
}

// Centres on the owner's outer size from its client origin in window coordinates, or on the whole
// root when there is no owner. A form wider than its owner gets a negative offset: owner width 100
// and form width 151 give (100-151)/2 = -25.
void CentreOver(TForm& form, const TControl* owner, const TRootWindow& root) {
  TPoint origin{0, 0};
  int32_t width = root.Width();
  int32_t height = root.Height();
  if (owner) {
    origin = owner->ClientToWindow({0, 0});
    width = owner->Width();
    height = owner->Height();
  }
  form.SetBounds(origin.X + (width - form.Width()) / 2, origin.Y + (height - form.Height()) / 2,
                 form.Width(), form.Height());
}

// ---------------------------------------------------------------------------------------
// The message box

namespace {

// Layout sizes of the message box in pixels. The text wraps at kMsgMaxTextWidth, and the client
// area is never narrower than kMsgMinClientWidth.
constexpr int32_t kMsgMargin = 12;
constexpr int32_t kMsgIconSize = 32;
constexpr int32_t kMsgMaxTextWidth = 360;
constexpr int32_t kMsgButtonHeight = 25;
constexpr int32_t kMsgButtonMinWidth = 75;
constexpr int32_t kMsgButtonGap = 8;
constexpr int32_t kMsgMinClientWidth = 180;

// Caption is the visible text and Name the control name. The order of kBoxButtons fixes the
// left-to-right order of the button row.
struct TBoxButton {
  TMsgDlgBtn Button;
  const char* Caption;
  const char* Name;
};

constexpr TBoxButton kBoxButtons[] = {
    {mbYes, "Yes", "Yes"},
    {mbNo, "No", "No"},
    {mbOK, "OK", "OK"},
    {mbCancel, "Cancel", "Cancel"},
    {mbAbort, "Abort", "Abort"},
    {mbRetry, "Retry", "Retry"},
    {mbIgnore, "Ignore", "Ignore"},
    {mbAll, "All", "All"},
    {mbNoToAll, "No to All", "NoToAll"},
    {mbYesToAll, "Yes to All", "YesToAll"},
    {mbHelp, "Help", "Help"},
    {mbClose, "Close", "Close"},
};

// Paints a fixed 32-pixel glyph for each kind in its own client coordinates. Custom paints
// nothing, and CreateMessageForm adds no icon for that kind at all.
class TMessageIcon : public TControl {
 public:
  explicit TMessageIcon(TMsgDlgType kind) : Kind_(kind) {}

  void Paint(TCanvas& canvas) override {
    constexpr TColor kWhite = clWhite;
    switch (Kind_) {
      case TMsgDlgType::Warning:
        canvas.FillPolygon({{16, 2}, {31, 29}, {1, 29}}, HexColor(0xF2B705));
        canvas.FillRect({15, 11, 18, 22}, clBlack);
        canvas.FillRect({15, 24, 18, 27}, clBlack);
        break;
      case TMsgDlgType::Error:
        canvas.RoundRect(TRect::XYWH(1, 1, 30, 30), 15.0f, HexColor(0xD93025), 255, 0, 0.0f, 0);
        canvas.Line(10.5f, 10.5f, 21.5f, 21.5f, kWhite, 3.0f);
        canvas.Line(21.5f, 10.5f, 10.5f, 21.5f, kWhite, 3.0f);
        break;
      case TMsgDlgType::Information:
        canvas.RoundRect(TRect::XYWH(1, 1, 30, 30), 15.0f, HexColor(0x1E6FD9), 255, 0, 0.0f, 0);
        canvas.RoundRect({14, 7, 18, 11}, 2.0f, kWhite, 255, 0, 0.0f, 0);
        canvas.FillRect({14, 13, 18, 25}, kWhite);
        break;
      case TMsgDlgType::Confirmation:
        canvas.RoundRect(TRect::XYWH(1, 1, 30, 30), 15.0f, HexColor(0x1E6FD9), 255, 0, 0.0f, 0);
        canvas.Text(TRect::XYWH(0, 0, 32, 32), "?", TFont{22.0f, true, kWhite},
                    {THAlign::Center, TVAlign::Center, false, false});
        break;
      case TMsgDlgType::Custom:
        break;
    }
  }

 private:
  TMsgDlgType Kind_;
};

class TMessageForm : public TForm {
 public:
  // Set during construction to the button marked Default; DoShow gives it the focus.
  TButton* FirstFocus = nullptr;

  bool DialogKey(uint32_t key, TShiftState shift) override {
    // Without a button that means "no", Escape must not invent an answer.
    if (key == vk::Escape && !CancelButton()) return true;
    return TForm::DialogKey(key, shift);
  }

 protected:
  void DoShow() override {
    TForm::DoShow();
    const TRootWindow* root = Root();
    const TControl* focus = root ? root->FocusedControl() : nullptr;
    // Runs after OnShow, and only when OnShow left the focus outside the form. TForm::Show then
    // finds the focus inside and skips its own choice of the first tab stop.
    if (FirstFocus && !IsInside(focus, this)) FirstFocus->SetFocus();
  }
};

}  // namespace

std::unique_ptr<TForm> CreateMessageForm(const TMessageDialogRequest& request) {
  // All sizes are computed from the text and buttons before any control is added; the controls are
  // then placed in client coordinates.
  auto form = std::make_unique<TMessageForm>();
  form->Name = "MessageForm";
  form->Caption = request.Caption.empty() ? kApplicationTitle : request.Caption;
  form->Font = TFont{12.0f, false, StyleColor(TSkinColor::WindowText)};
  form->SetBorderStyle(TFormBorderStyle::Dialog);

  TMsgDlgButtons buttons = request.Buttons;
  // An empty button set counts as OK alone.
  if (buttons == 0) buttons = mbOK;
  TModalResult def = DefaultButton(buttons);
  TModalResult cancel = 0;
  // The first of Cancel, No, OK and Close that is present becomes the Escape button. With none of
  // them, cancel stays 0, no button is marked Cancel, and TMessageForm swallows Escape.
  for (TMsgDlgBtn b : {mbCancel, mbNo, mbOK, mbClose}) {
    if (buttons & b) {
      cancel = b;
      break;
    }
  }

  const bool hasIcon = request.Kind != TMsgDlgType::Custom;
  const int32_t textLeft = hasIcon ? kMsgMargin + kMsgIconSize + kMsgMargin : kMsgMargin;
  const auto lines = WrapText(request.Text, form->Font, kMsgMaxTextWidth);
  int32_t textWidth = 0;
  for (const auto& line : lines) {
    textWidth = std::max(textWidth, static_cast<int32_t>(std::ceil(MeasureText(line, form->Font))));
  }
  textWidth += 1;
  const int32_t textHeight = FontLineHeight(form->Font) * static_cast<int32_t>(lines.size());
  // The text block is centred against the icon when it is shorter. For example, one line of height
  // 16 beside the 32-pixel icon gets a label top of 12 + (32-16)/2 = 20.
  const int32_t contentHeight = std::max(textHeight, hasIcon ? kMsgIconSize : 0);

  std::vector<const TBoxButton*> shown;
  std::vector<int32_t> widths;
  int32_t rowWidth = 0;
  for (const auto& button : kBoxButtons) {
    if (!(buttons & button.Button)) continue;
    const TFont font = form->Font;
    // Each button is its caption width plus 20, but at least 75 wide.
    const int32_t w =
        std::max(kMsgButtonMinWidth,
                 static_cast<int32_t>(std::ceil(MeasureText(button.Caption, font))) + 20);
    // A gap is added only between buttons, so three 75-wide buttons give a row of 75*3 + 8*2 =
    // 241.
    rowWidth += (shown.empty() ? 0 : kMsgButtonGap) + w;
    shown.push_back(&button);
    widths.push_back(w);
  }
  // When the chosen default is not among the requested buttons, the first shown button becomes the
  // default.
  if (!(buttons & def)) def = shown.front()->Button;

  const int32_t clientWidth =
      std::max({textLeft + textWidth + kMsgMargin, rowWidth + 2 * kMsgMargin, kMsgMinClientWidth});
  // The buttons sit 16 pixels below the taller of the text and the icon.
  const int32_t buttonTop = kMsgMargin + contentHeight + 16;
  form->SetClientSize(clientWidth, buttonTop + kMsgButtonHeight + kMsgMargin);

  if (hasIcon) {
    auto* icon = form->Add<TMessageIcon>(request.Kind);
    icon->Name = "Icon";
    icon->SetBounds(kMsgMargin, kMsgMargin, kMsgIconSize, kMsgIconSize);
  }
  auto* label = form->Add<TLabel>();
  label->Name = "Message";
  label->Caption = request.Text;
  label->Font = form->Font;
  label->WordWrap = true;
  label->SetBounds(textLeft, kMsgMargin + (contentHeight - textHeight) / 2, textWidth, textHeight);

  // The row is centred; the division truncates.
  int32_t x = (clientWidth - rowWidth) / 2;
  for (size_t i = 0; i < shown.size(); ++i) {
    auto* b = form->Add<TButton>();
    b->Name = shown[i]->Name;
    b->Caption = shown[i]->Caption;
    b->Font.Size = form->Font.Size;
    // Each button closes the box with its own value, Help included.
    b->ModalResult = shown[i]->Button;
    b->Default = shown[i]->Button == def;
    b->Cancel = shown[i]->Button == cancel;
    b->SetBounds(x, buttonTop, widths[i], kMsgButtonHeight);
    if (b->Default) form->FirstFocus = b;
    x += widths[i] + kMsgButtonGap;
  }
  return form;
}

namespace {

// Shared with the open box's completion, which may outlive the service (a window that
// installs another message part while a box is open).
struct TMessageQueue {
  TRootWindow* Root = nullptr;
  std::deque<std::pair<TMessageDialogRequest, TMessageDialogDone>> Waiting;
  // True from the moment a box is shown until its completion begins. While it is true,
  // ShowNextMessage does nothing.
  bool Showing = false;
};

void ShowNextMessage(const std::shared_ptr<TMessageQueue>& queue) {
  if (queue->Showing || queue->Waiting.empty()) return;
  // The request is moved out and popped before the form is built, so calls made while the box is
  // showing see only the requests still waiting.
  auto [request, done] = std::move(queue->Waiting.front());
  queue->Waiting.pop_front();
  queue->Showing = true;
  auto form = CreateMessageForm(request);
  CentreOver(*form, nullptr, *queue->Root);
  TForm::ShowModal(std::move(form), *queue->Root,
                   [queue, done = std::move(done)](TModalResult result) {
                     queue->Showing = false;
                     if (done) done(result);
                     ShowNextMessage(queue);
                   });
}

class TInWindowMessageBoxes final : public IDialogService {
 public:
  // The queue keeps only a raw pointer to the root and uses it to centre and show each box.
  explicit TInWindowMessageBoxes(TRootWindow& root) : Queue_(std::make_shared<TMessageQueue>()) {
    Queue_->Root = &root;
  }
  void ShowMessage(const TMessageDialogRequest& request, TMessageDialogDone onDone) override {
    Queue_->Waiting.emplace_back(request, std::move(onDone));
    ShowNextMessage(Queue_);
  }
  // The window asks its input part for these.
  void InputText(const TInputTextRequest& request, TInputTextDone onDone) override {
    // Text and number input are passed on unchanged to the functions that need no window.
    InputTextWithoutWindow(request, onDone);
  }
  void InputNumber(const TInputNumberRequest& request, TInputNumberDone onDone) override {
    InputNumberWithoutWindow(request, onDone);
  }

 private:
  std::shared_ptr<TMessageQueue> Queue_;
};

}  // namespace

void InstallInWindowMessageBoxes(TRootWindow& root) {
  // Replaces the root's message service. A box still open keeps its queue through the shared
  // pointer its completion holds.
  root.SetMessageService(std::make_unique<TInWindowMessageBoxes>(root));
}

}  // namespace glimmerax
