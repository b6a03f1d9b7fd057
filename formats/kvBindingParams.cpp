/*
 * Builds, once, from the module's declared parameters, the list every format binding offers, then
 * converts between host plain values, texts and the module's store. Each name becomes a symbol by
 * replacing every character that is not a letter or digit with '_'. Kinds with named values get
 * one text per integer from Min to Max out of the module's value lists, and the active and smooth
 * kinds get Off/On. ValueText and TextToValue work only on this list, while Reported and
 * SetFromHost read and write the module directly, rounding and clamping to the declared range.
 */
#include "kvBindingParams.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "kvCommon.h"
#include "kvConversions.h"
#include "kvPlugin.h"

namespace glimmerax::formats {

namespace {

// The value list GetValueName knows for a kind; nullptr where the texts are numbers.
const char* ValueListOf(int32_t kind) noexcept {
  switch (kind) {
    case kKindRate:
      return "Rate";
    case kKindRateType:
      return "Rate Type";
    case kKindOrder:
      return "Order";
    case kKindTrigger:
      return "Trigger";
    default:
      return nullptr;
  }
}

std::string SymbolOf(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

TBindingParameters::TBindingParameters(const TVSTPlugin& module) {
  items_.reserve(static_cast<size_t>(module.NumParams()));
  for (int32_t i = 0; i < module.NumParams(); ++i) {
    const TParameterProperties& p = module.ParameterProperties(i);
    TBindingParameter item;
    item.Name = p.DisplayName;
    item.Symbol = SymbolOf(p.DisplayName);
    item.Units = p.Units;
    item.Min = p.Min;
    item.Max = p.Max;
    item.Default = module.ParameterValues.Items(i).DefaultValue;
    if (p.Kind == kKindActive || p.Kind == kKindSmooth) {
      item.Boolean = true;
      item.Texts = {"Off", "On"};
    } else if (const char* list = ValueListOf(p.Kind)) {
      // For Min 0 and Max 3 this asks for four names, values 0 to 3, so Texts[v - Min] names value
      // v.
      for (auto v = static_cast<int32_t>(p.Min); v <= static_cast<int32_t>(p.Max); ++v)
        item.Texts.push_back(module.GetValueName(list, v));
    }
    items_.push_back(std::move(item));
  }
}

int32_t TBindingParameters::IndexOfSymbol(std::string_view symbol) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Symbol == symbol) return static_cast<int32_t>(i);
  return -1;
}

std::string TBindingParameters::ValueText(int32_t index, double value) const {
  if (!Contains(index)) return {};
  const TBindingParameter& p = items_[static_cast<size_t>(index)];
  const auto lo = static_cast<int32_t>(p.Min), hi = static_cast<int32_t>(p.Max);
  // A non-finite value shows as the lowest one; 2.6 in a range of 0 to 1 rounds to 3 and clamps to
  // 1.
  const int32_t v = std::isfinite(value) ? std::clamp(RoundToInt(value), lo, hi) : lo;
  // The index v - lo follows the constructor's order of texts from Min upward.
  if (!p.Texts.empty()) return p.Texts[static_cast<size_t>(v - lo)];
  return IntToSignedText(v, false);
}

bool TBindingParameters::TextToValue(int32_t index, std::string_view text, double& value) const {
  if (!Contains(index)) return false;
  const TBindingParameter& p = items_[static_cast<size_t>(index)];
  text = Trimmed(text);
  // Names are tried first and must match exactly, case included; a match at position i means Min +
  // i.
  for (size_t i = 0; i < p.Texts.size(); ++i) {
    if (p.Texts[i] == text) {
      value = p.Min + static_cast<double>(i);
      return true;
    }
  }
  double number = 0.0;
  // Trimming happens first, so "3 " parses, but from_chars rejects anything left over, such as
  // "3x", and a leading '+'.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
    return false;
  // Numbers outside the range are refused rather than clamped, and fractional numbers inside it
  // pass unrounded.
  if (number < p.Min || number > p.Max) return false;
  value = number;
  return true;
}

int32_t TBindingParameters::Reported(const TVSTPlugin& module, int32_t index) noexcept {
  const TParameterProperties& p = module.ParameterProperties(index);
  return std::clamp(RoundToInt(module.ParameterValues.Items(index).Value()),
                    static_cast<int32_t>(p.Min), static_cast<int32_t>(p.Max));
}

void TBindingParameters::SetFromHost(TVSTPlugin& module, int32_t index, double value) noexcept {
  // Bounds are checked against the module rather than this list, since the method is static.
  if (!std::isfinite(value) || index < 0 || index >= module.NumParams()) return;
  // Any exception from the module is swallowed, because the method is noexcept.
  try {
    const TParameterProperties& p = module.ParameterProperties(index);
    const int32_t target =
        std::clamp(RoundToInt(value), static_cast<int32_t>(p.Min), static_cast<int32_t>(p.Max));
    // The comparison is with the module's rounded value, so a stored 2.4 counts as equal to a
    // target of 2.
    if (target == Reported(module, index)) return;
    module.SetParameter(index, ExactNormalized(p.Min, p.Max, static_cast<float>(target)));
  } catch (...) {
  }
}

}  // namespace glimmerax::formats
