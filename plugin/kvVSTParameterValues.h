// kvVSTParameterValues: the value of every host parameter, in the parameter's own units,
// at the parameter's index. Entries never move once declared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerax {

// What the store needs of its module: the automated set that a reset goes through.
class IParameterAutomation {
 public:
  // [any] Sets a parameter in its own units through the automated set.
  virtual void SetParameterValueAutomated(int32_t index, float value) = 0;

 protected:
  ~IParameterAutomation() = default;
};

class TVSTParameterValue {
 public:
  TVSTParameterValue(std::string name, float defaultValue, int32_t group)
      : DefaultValue(defaultValue), Name(std::move(name)), Group(group), value_(defaultValue) {}

  float DefaultValue;
  std::string Name;
  int32_t Group;

  // [any thread] Written whole by the change handlers and the resets.
  float Value() const noexcept { return value_.load(std::memory_order_relaxed); }
  void SetValue(float v) noexcept { value_.store(v, std::memory_order_relaxed); }

  void Assign(const TVSTParameterValue& other) noexcept {
    DefaultValue = other.DefaultValue;
    Name = other.Name;
    Group = other.Group;
    SetValue(other.Value());
  }

 private:
  std::atomic<float> value_;
};

// Raised by FindByName when no entry carries the name.
class EParameterValuesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TVSTParameterValues {
 public:
  explicit TVSTParameterValues(IParameterAutomation& module) : Module(module) {}

  TVSTParameterValue& Add(std::string name, float defaultValue, int32_t group = 0);
  int32_t FindByName(std::string_view name) const;
  TVSTParameterValue& Items(int32_t index);
  const TVSTParameterValue& Items(int32_t index) const;
  TVSTParameterValue& Items(std::string_view name) { return Items(FindByName(name)); }
  int32_t Count() const noexcept { return static_cast<int32_t>(entries_.size()); }
  int32_t AsInteger(const TVSTParameterValue& entry) const noexcept;

  // Returns the entry to its default (always with force) and pushes the value through the
  // module's automated parameter set.
  void RestoreDefault(int32_t index, bool force);
  void RestoreAllDefaults();

  IParameterAutomation& Module;

 private:
  std::vector<std::unique_ptr<TVSTParameterValue>> entries_;
};

}  // namespace glimmerax
