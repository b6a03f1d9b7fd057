// kvBindingParams: the module's 72 parameters as every format binding offers them: names,
// symbols, ranges in the parameters' own units, defaults and value texts, and the two
// conversions between a host's plain value and the module's store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerax {
class TVSTPlugin;
}

namespace glimmerax::formats {

struct TBindingParameter {
  std::string Name;    // "Seq1 Rate Type"
  std::string Symbol;  // "Seq1_Rate_Type": letters, digits and '_' only (LV2 symbols)
  std::string Units;
  double Min = 0.0;
  double Max = 1.0;
  double Default = 0.0;
  bool Boolean = false;  // Off/On
  // One text per integer value from Min, where the values have names ("1/128", "Forward",
  // "Off"); empty where the text is the number itself.
  std::vector<std::string> Texts;
};

class TBindingParameters {
 public:
  // [creation] Read from the module's declarations; fixed from then on.
  explicit TBindingParameters(const TVSTPlugin& module);

  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  bool Contains(int64_t index) const noexcept { return index >= 0 && index < Count(); }
  const TBindingParameter& operator[](int32_t index) const {
    return items_[static_cast<size_t>(index)];
  }
  // -1 when no parameter has this symbol.
  int32_t IndexOfSymbol(std::string_view symbol) const noexcept;

  // [any] A plain value as the parameter shows it: rounded and clamped, as the module works
  // with it.
  std::string ValueText(int32_t index, double value) const;
  // [any] A text back to a plain value: a value's name, or a number inside the range.
  bool TextToValue(int32_t index, std::string_view text, double& value) const;

  // [any] The value the module works with: rounded, inside the declared range.
  static int32_t Reported(const TVSTPlugin& module, int32_t index) noexcept;
  // [any] A host's plain value into the module, rounded and clamped. A value the module
  // works with already keeps its stored form, so that the chunk after a host reload (which
  // sets every parameter after the state) is the chunk loaded. Not finite: ignored.
  static void SetFromHost(TVSTPlugin& module, int32_t index, double value) noexcept;
  // [any] Plain value of a normalized 0..1 one, as the module's store maps it.
  double PlainOf(int32_t index, double normalized) const noexcept {
    const TBindingParameter& p = items_[static_cast<size_t>(index)];
    return p.Min + normalized * (p.Max - p.Min);
  }

 private:
  std::vector<TBindingParameter> items_;
};

}  // namespace glimmerax::formats
