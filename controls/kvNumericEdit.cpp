/*
 * Makes a right-aligned edit whose text keeps a fixed-point shape: an optional minus, an integer
 * part and, when Decimals is above zero, a separator followed by exactly Decimals digits. KeyDown
 * and HandleChar consume the editing keys and rewrite the text themselves through DeleteDigit,
 * overwriting or insertion, so the shape survives every keystroke. Value parses the text back, and
 * SetValue, UpdateFormat and GetClampedValue write it through FormatFixed. MinValue and MaxValue
 * form a range only when they differ. The range is enforced when the focus leaves, and
 * OnValidChange reports only changes that land inside it.
 */
#include "kvNumericEdit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvForms.h"
#include "kvResources.h"
#include "kvStyles.h"
#include "kvUnicode.h"

namespace glimmerax {

namespace {

constexpr char32_t kCtrlC = 3, kBackspace = 8, kEnter = 13, kCtrlV = 22, kCtrlX = 24, kEscape = 27;
constexpr int8_t kMaxDecimals = 9;
constexpr int32_t kDefaultWidth = 73;
constexpr int32_t kSystemBorderHeight = 1;

bool IsDigit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// Holds OnChange back for a scope, whatever happens inside it.
class TChangeHold {
 public:
  // The hold is a counter, so nested holds keep OnChange back until the outermost one ends.
  explicit TChangeHold(int& held) : Held_(held) { ++Held_; }
  ~TChangeHold() { --Held_; }
  TChangeHold(const TChangeHold&) = delete;
  TChangeHold& operator=(const TChangeHold&) = delete;

 private:
  int& Held_;
};

// Fixed-point text of x with `decimals` places. The value is first taken to 15 significant
// digits and then rounded in decimal, halves away from zero, so that 2.675 gives "2.68"
// as the user reads it rather than what its binary neighbour would give.
std::string FormatFixed(double x, int decimals) {
  // Infinity and NaN are shown as zero.
  if (!std::isfinite(x)) x = 0.0;
  char buf[64];
  // This yields one digit, a point, 14 digits and the exponent. buf[0] plus the 14 digits after
  // the point are the 15 significant digits.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
  std::string digits(1, buf[0]);
  digits.append(buf + 2, 14);
  const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  int intDigits = exponent + 1;  // digits before the point (may be <= 0)
  // keep counts the significant digits that survive. For 2.675 with 2 decimals: exponent 0,
  // intDigits 1, keep 3, so kept is "267".
  const int keep = intDigits + decimals;

  std::string kept;
  if (keep >= 0) {
    kept = digits.substr(0, static_cast<size_t>(std::min(keep, 15)));
    // The first dropped digit decides the rounding. For 2.675 it is '5', so "267" becomes "268",
    // giving "2.68". When keep is 15 or more, nothing is dropped.
    if (keep < 15 && digits[static_cast<size_t>(keep)] >= '5') {
      int i = static_cast<int>(kept.size()) - 1;
      // The carry turns trailing nines into zeros. For 9.996 with 2 decimals, "999" becomes "1000"
      // with one more integer digit, giving "10.00".
      for (; i >= 0 && kept[static_cast<size_t>(i)] == '9'; --i) kept[static_cast<size_t>(i)] = '0';
      if (i >= 0) {
        ++kept[static_cast<size_t>(i)];
      } else {
        kept.insert(kept.begin(), '1');
        ++intDigits;
      }
    }
    kept.resize(static_cast<size_t>(intDigits + decimals), '0');
  }
  std::string intPart, fracPart;
  // This handles values below one. 0.005 with 2 decimals rounds the empty kept to "1" with
  // intDigits -1, so the fraction is "0"+"1", giving "0.01". 0.0004 has keep -1 and gives "0.00".
  if (keep < 0 || intDigits <= 0) {
    intPart = "0";
    fracPart = std::string(static_cast<size_t>(std::max(0, -intDigits)), '0') + kept;
    fracPart.resize(static_cast<size_t>(decimals), '0');
  } else {
    intPart = kept.substr(0, static_cast<size_t>(intDigits));
    fracPart = kept.substr(static_cast<size_t>(intDigits));
  }
  // A negative value that rounds to all zeros, such as -0.001, gets no minus sign.
  const bool zero = std::all_of(intPart.begin(), intPart.end(), [](char c) { return c == '0'; }) &&
                    std::all_of(fracPart.begin(), fracPart.end(), [](char c) { return c == '0'; });
  std::string out = (x < 0 && !zero) ? "-" : "";
  out += intPart;
  if (decimals > 0) out += "." + fracPart;
  return out;
}

// The text as a number; false for anything that is not one.
bool ParseNumber(std::u16string_view text, double& out) {
  std::string ascii;
  for (char16_t c : text) {
    // Any non-ASCII unit makes the text not a number.
    if (c > 0x7F) return false;
    ascii += static_cast<char>(c);
  }
  const auto first = ascii.find_first_not_of(' ');
  if (first == std::string::npos) {
    out = 0.0;
    return true;  // empty counts as 0
  }
  const auto last = ascii.find_last_not_of(' ');
  const char* b = ascii.data() + first;
  const char* e = ascii.data() + last + 1;
  double v = 0.0;
  // The fixed format accepts no exponent. Inner spaces or other leftovers leave ptr short of e and
  // fail.
  const auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::fixed);
  if (ec != std::errc() || ptr != e || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

// NormalColor_ keeps the colour to restore when the edit is editable and enabled again.
TkvNumericEdit::TkvNumericEdit() : NormalColor_(Color) {
  Alignment = THAlign::Right;
  SetWidth(kDefaultWidth);
  SetHeight(21);
  SetText("0");
  UpdateFormat();
}

void TkvNumericEdit::Loaded() {
  TCustomEdit::Loaded();
  // The colour is read again after loading, because loading may assign Color and UpdateColor is
  // skipped until then.
  NormalColor_ = Color;
  UpdateColor();
}

void TkvNumericEdit::Resized() {
  TCustomEdit::Resized();
  // Sizing_ stops the adjustment from running inside its own SetHeight.
  if (Sizing_) return;
  // Tall enough for the font with the border and a little air.
  const int32_t charHeight = FontLineHeight(Font);
  const int32_t systemHeight = FontLineHeight(TFont{});
  // For example, a line height of 16 and a system line height of 15 give 15/4 + 16 + 4 + 2 = 25.
  const int32_t minHeight =
      std::min(systemHeight, charHeight) / 4 + charHeight + 4 * kSystemBorderHeight + 2;
  if (Height() < minHeight) {
    Sizing_ = true;
    SetHeight(minHeight);
    Sizing_ = false;
  }
}

void TkvNumericEdit::SetReadOnly(bool v) {
  TCustomEdit::SetReadOnly(v);
  UpdateColor();
}

void TkvNumericEdit::EnabledChanged() {
  TCustomEdit::EnabledChanged();
  UpdateColor();
}

void TkvNumericEdit::UpdateColor() {
  if (IsLoading()) return;
  // Read-only or disabled edits take the skin's button-face colour.
  Color = (ReadOnly() || !Enabled()) ? StyleColor(TSkinColor::ButtonFace) : NormalColor_;
  Invalidate();
}

void TkvNumericEdit::SetDecimals(int8_t v) {
  v = std::clamp<int8_t>(v, 0, kMaxDecimals);
  // SetDecimals clamps to 0..kMaxDecimals. An unchanged count keeps the text as it is.
  if (v == Decimals_) return;
  Decimals_ = v;
  UpdateFormat();
}

std::string TkvNumericEdit::FormatValue(double x) const {
  return FormatFixed(x, Decimals_);
}

double TkvNumericEdit::Value() const {
  double v = 0.0;
  return ParseNumber(Text16(), v) ? v : 0.0;
}

void TkvNumericEdit::SetValue(double x) {
  const std::string text = FormatValue(x);
  // Matching text is not rewritten, so no OnChange fires.
  if (text == Text()) return;
  if (IsLoading()) {
    TChangeHold hold(ChangeHeld);
    SetText(text);
  } else {
    SetText(text);
  }
}

double TkvNumericEdit::GetClampedValue() {
  // Each bound that is crossed is written back as text, which can raise OnChange.
  if (MinValue != MaxValue) {
    if (Value() < MinValue) SetValue(MinValue);
    if (Value() > MaxValue) SetValue(MaxValue);
  }
  return Value();
}

void TkvNumericEdit::UpdateFormat() {
  // FormatString_ becomes, for example, "0.000" for 3 decimals.
  FormatString_ = Decimals_ == 0 ? "0" : "0." + std::string(static_cast<size_t>(Decimals_), '0');
  TChangeHold hold(ChangeHeld);
  // The current value is reformatted to the new decimals, clamped, with OnChange held. For
  // example, "2.675" becomes "2.68" after SetDecimals(2).
  SetText(FormatValue(GetClampedValue()));
}

void TkvNumericEdit::DoInvalidEntry() {
  if (OnInvalidEntry) OnInvalidEntry(this);
}

void TkvNumericEdit::Change() {
  TCustomEdit::Change();
  const double v = Value();
  // OnValidChange fires only when the parsed value lies within MinValue..MaxValue.
  if (MinValue <= v && v <= MaxValue && OnValidChange) OnValidChange(this);
}

void TkvNumericEdit::SetTextAndCaret(std::u16string text, int32_t pos) {
  SetText16(std::move(text));
  SetSelStart(pos);
}

void TkvNumericEdit::DeleteDigit(uint32_t key) {
  const std::u16string t = Text16();
  const auto L = static_cast<int32_t>(t.size());
  const int32_t D = Decimals_;
  // 1-based position of the character to remove.
  const int32_t b = SelStart() + (key == vk::Delete ? 1 : 0);
  if (b <= 0 || b >= L + 1) return;
  const bool minus = t.find(u'-') != std::u16string::npos;
  auto without = [&](int32_t pos) {
    std::u16string s = t;
    s.erase(static_cast<size_t>(pos - 1), 1);
    return s;
  };

  if (D > 0) {
    // For example, "12.34" has L 5, D 2 and sep 3.
    const int32_t sep = L - D;  // 1-based position of the separator
    if (b > sep) {
      // A decimal digit: the decimals keep their count.
      SetTextAndCaret(without(b) + u"0", b - 1);
    } else if (b == sep) {
      // The separator is never removed. Delete moves the caret past it, and Backspace moves the
      // caret before it.
      SetSelStart(key == vk::Delete ? sep : sep - 1);
    } else if (b == 2 && sep == 3 && minus) {
      SetTextAndCaret(std::u16string(u"-0").append(t, 2), 1);
    } else if (b == 1 && sep == 2) {
      SetTextAndCaret(std::u16string(u"0").append(t, 1), 1);
    } else {
      SetTextAndCaret(without(b), b - 1);
    }
  } else if (b == 2 && L == 2 && minus) {
    SetTextAndCaret(u"-0", 1);
  } else if (b == 1 && L == 1) {
    SetTextAndCaret(u"0", 1);
  } else {
    SetTextAndCaret(without(b), b - 1);
  }
}

void TkvNumericEdit::DeleteSelection() {
  {
    TChangeHold hold(ChangeHeld);
    // The caret moves to the end of the selection and backspaces once per character, so each
    // removal follows DeleteDigit's rules. For example, selecting "34" in "12.34" leaves "12.00".
    const int32_t count = SelLength();
    SetSelStart(SelStart() + count);
    for (int32_t i = 0; i < count; ++i) DeleteDigit(vk::Back);
  }
  // The held changes are reported as one Change.
  Change();
}

void TkvNumericEdit::KeyDown(uint32_t& key, TShiftState shift) {
  // Delete is handled here, and the key is zeroed so the base edit does not delete too.
  if (!ReadOnly() && key == vk::Delete) {
    if (SelLength() == 0) {
      DeleteDigit(vk::Delete);
    } else {
      DeleteSelection();
      Change();
    }
    key = 0;
  }
  // Ctrl+A only sets a flag. The character event that follows is swallowed by HandleChar, which
  // selects all.
  if (key == 'A' && (shift & ssCtrl) != 0) SelectAllNext_ = true;
  TCustomEdit::KeyDown(key, shift);
}

bool TkvNumericEdit::WantsKey(uint32_t key) const noexcept {
  // Enter and Escape come through as characters, which hand them on to the form.
  return key == vk::Return || key == vk::Escape || TCustomEdit::WantsKey(key);
}

void TkvNumericEdit::KeyPress(char32_t& key) {
  HandleChar(key);
}

void TkvNumericEdit::HandleChar(char32_t& key) {
  if (SelectAllNext_) {
    SelectAll();
    key = 0;
    SelectAllNext_ = false;
    return;
  }
  // Enter and Escape trigger the form's default or cancel handling. Enter is zeroed here, while
  // Escape reaches OnKeyPress and is then dropped by the filter below.
  if (key == kEnter || key == kEscape) {
    if (TForm* form = FindParentForm(this))
      form->DialogKey(key == kEnter ? vk::Return : vk::Escape, 0);
    if (key == kEnter) key = 0;
  }
  // OnKeyPress may change or zero the key before the rules below run.
  if (OnKeyPress) OnKeyPress(this, key);

  // A read-only edit accepts only copying.
  if (ReadOnly()) {
    if (key == kCtrlC) CopyToClipboard();
    return;
  }
  switch (key) {
    case 0:
      return;
    case kCtrlC:
      CopyToClipboard();
      return;
    case kCtrlV:
      PasteFromClipboard();
      return;
    case kCtrlX:
      CutToClipboard();
      return;
    default:
      break;
  }

  const char32_t sep = kDecimalSeparator;
  // The separator drops the selection without deleting it, because it only moves the caret.
  if (key == sep)
    SetSelLength(0);
  else if (SelLength() > 0)
    DeleteSelection();

  const bool hasMinus = Text16().find(u'-') != std::u16string::npos;
  if (key != kBackspace && key != U'-' && !IsDigit(key) && key != sep) {
    key = 0;
    return;
  }
  // A zero is refused at the very start, and the separator is refused when there are no decimals.
  if ((key == U'0' && SelStart() == 0) || (key == sep && Decimals_ == 0)) {
    key = 0;
    return;
  }
  if (key == U'-') {
    // The minus toggles the sign only when the range allows negatives. The caret keeps its digit:
    // "12" with the caret at 1 becomes "-12" with the caret at 2.
    if (MinValue < 0) {
      // The caret stays on the same digit.
      const int32_t p = SelStart();
      const std::u16string& t = Text16();
      if (!hasMinus)
        SetTextAndCaret(u"-" + t, p + 1);
      else
        SetTextAndCaret(t.substr(1), std::max(0, p - 1));
    }
    key = 0;
    return;
  }
  // The decimal part has a fixed width: nothing is typed after its last digit.
  if (Decimals_ > 0 && SelStart() == Length() && key != kBackspace && key != sep) {
    key = 0;
    return;
  }
  if (key == sep) {
    // The caret lands just after the separator: 5 - 2 = 3 in "12.34".
    SetSelStart(Length() - Decimals_);
    key = 0;
    return;
  }
  // The caret is never left before the minus.
  if (hasMinus && SelStart() == 0) SetSelStart(1);
  if (key == kBackspace) {
    if (SelLength() == 0)
      DeleteDigit(vk::Back);
    else
      DeleteSelection();
    key = 0;
    return;
  }

  // A digit.
  const std::u16string t = Text16();
  const auto L = static_cast<int32_t>(t.size());
  const int32_t p = SelStart();
  const auto digit = static_cast<char16_t>(key);
  key = 0;
  // A "-0" integer part has its 0 replaced: typing 7 into "-0.50" gives "-7.50" with the caret at
  // 2.
  if (p < 3 && hasMinus && t.size() >= 2 && t[1] == u'0') {
    SetTextAndCaret(std::u16string(u"-") + digit + t.substr(std::min<size_t>(2, t.size())), 2);
  } else if (p < 2 && !t.empty() && t[0] == u'0') {
    SetTextAndCaret(digit + t.substr(1), 1);
  } else if (Decimals_ == 0 || p < L - Decimals_) {
    InsertTyped(std::u16string_view(&digit, 1));
  } else {
    std::u16string s = t;
    s[static_cast<size_t>(p)] = digit;
    SetTextAndCaret(std::move(s), p + 1);
  }
}

void TkvNumericEdit::CutToClipboard() {
  CopyToClipboard();
  DeleteSelection();
}

void TkvNumericEdit::PasteFromClipboard() {
  DeleteSelection();
  TRootWindow* root = Root();
  IWindowHost* host = root != nullptr ? root->Host() : nullptr;
  // Without a host, nothing is pasted, but the selection is already gone.
  if (host == nullptr) return;
  // Pasted text obeys the typing rules one character at a time.
  for (char16_t c : Utf8ToUtf16(host->GetClipboardText())) {
    char32_t key = c;
    HandleChar(key);
  }
}

void TkvNumericEdit::DoEnter() {
  // Entering by mouse keeps the caret where the click put it.
  if (AutoSelect && !EnteredByMouse) SelectAll();
  TCustomEdit::DoEnter();
}

void TkvNumericEdit::DoExit() {
  if (MinValue != MaxValue) {
    // Clamping rewrites the text. For example, with range 0..0.005 and 2 decimals, the clamp
    // writes "0.01", which reads back above MaxValue and raises OnInvalidEntry.
    const double v = GetClampedValue();
    // Rounding to Decimals can still leave the text outside the range.
    if (v < MinValue || v > MaxValue) DoInvalidEntry();
  }
  TCustomEdit::DoExit();
}

}  // namespace glimmerax
