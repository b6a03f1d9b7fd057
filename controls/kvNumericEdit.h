// kvNumericEdit: a single-line edit for numbers with a fixed count of decimals. Every
// keystroke keeps the text a well-formed number: digits, one leading minus sign (only
// when MinValue < 0) and the decimal separator; the decimal part keeps exactly Decimals
// digits, which typing overwrites.
//
// The decimal separator is "." whatever the process locale says, as everywhere in this
// program: a host may set any locale, and the text must read back the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kvStdCtrls.h"

namespace glimmerax {

class TkvNumericEdit : public TCustomEdit {
 public:
  static constexpr char16_t kDecimalSeparator = u'.';
  static constexpr std::string_view kVersion = "1.00.08";

  TkvNumericEdit();

  void SetReadOnly(bool v) override;
  int8_t Decimals() const noexcept { return Decimals_; }
  // Clamped to 0..9; a change reformats the text.
  void SetDecimals(int8_t v);
  // Equal bounds mean no range: nothing is clamped or checked on leaving.
  double MaxValue = 0.0;
  // A negative lower bound also permits the minus sign.
  double MinValue = 0.0;
  // The text as a number; an empty text is 0, and so is a text that is not a number.
  double Value() const;
  // Formats x with Decimals places (halves away from zero); replaces the text only when
  // the result differs from it.
  void SetValue(double x);
  std::string Version() const { return std::string(kVersion); }
  void SetVersion(std::string_view) {}

  // Pulls the value into MinValue..MaxValue (when the bounds differ) and returns it.
  double GetClampedValue();
  void UpdateFormat();
  void UpdateColor();
  void DoInvalidEntry();
  // "0", or "0." followed by Decimals zeros.
  const std::string& FormatString() const noexcept { return FormatString_; }
  // x as FormatString shows it.
  std::string FormatValue(double x) const;

  TNotifyEvent OnInvalidEntry;
  // Raised after a change that leaves the value within MinValue..MaxValue.
  TNotifyEvent OnValidChange;

  void KeyDown(uint32_t& key, TShiftState shift) override;
  void KeyPress(char32_t& key) override;
  bool WantsKey(uint32_t key) const noexcept override;
  void CutToClipboard() override;
  void PasteFromClipboard() override;
  void DoEnter() override;
  void DoExit() override;

  // Removes one digit as Backspace (vk::Back) or Delete (vk::Delete) does.
  void DeleteDigit(uint32_t key);
  // Backspaces the selection away digit by digit, then one change notification.
  void DeleteSelection();

 protected:
  void Change() override;
  void Loaded() override;
  void Resized() override;
  void EnabledChanged() override;

 private:
  // The character rules; also what every pasted character goes through.
  void HandleChar(char32_t& key);
  // Replaces the text and puts the caret at pos.
  void SetTextAndCaret(std::u16string text, int32_t pos);
  int8_t Decimals_ = 2;
  std::string FormatString_ = "0.00";
  bool SelectAllNext_ = false;
  TColor NormalColor_;
  bool Sizing_ = false;
};

}  // namespace glimmerax
