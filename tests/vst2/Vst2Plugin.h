// The built plugin library, loaded through its real entry point by the test host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/testhost/TestHost.h"

namespace glimmerax::test {

inline constexpr const char* kPluginPath = GLIMMERAX_VST2_MODULE;

// A text as a test name part: letters and digits kept, anything else as '_'.
inline std::string Ident(const char* text) {
  if (text == nullptr) return "null";
  std::string s;
  for (const char* p = text; *p != '\0'; ++p)
    s += ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) ? *p
                                                                                            : '_';
  return s.empty() ? "empty" : s;
}

inline void LoadPlugin(testhost::TTestHost& host) {
  ASSERT_TRUE(host.Load(kPluginPath)) << host.Error();
}

// An instance set up the way hosts do before they process.
class Vst2Instance : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadPlugin(host));
    host.Start(44100.0, 512);
  }
  testhost::TTestHost host;
};

// The nine settings of a sequence in parameter order, as the host sees them.
struct TKind {
  const char* Suffix;
  const char* ShortLabel;  // "%d" stands for the sequence number
  int32_t Min;
  int32_t Max;
};

inline constexpr TKind kKinds[] = {
    {" Active", "Active_", 0, 1}, {" Steps", "Seq%d St", 1, 64},  {" Channel", "Seq %d C", 1, 16},
    {" CC#", "Seq%d CC", 0, 127}, {" Rate", "Seq%d Ra", 0, 12},   {" Rate Type", "Seq%d Ty", 0, 2},
    {" Order", "Seq%d Or", 0, 8}, {" Trigger", "Seq%d Tr", 0, 4}, {" Smooth", "Seq%d Sm", 0, 1},
};
inline constexpr int32_t kParams = 72;

inline const TKind& KindOf(int32_t index) {
  return kKinds[index % 9];
}
inline std::string NameOf(int32_t index) {
  return "Seq" + std::to_string(index / 9 + 1) + KindOf(index).Suffix;
}

// A fresh instance's value of each parameter, in its own units.
inline int32_t DefaultOf(int32_t index) {
  const int32_t seq = index / 9;
  switch (index % 9) {
    case 0:
      return seq == 0 ? 1 : 0;
    case 1:
      return 32;
    case 2:
      return 1;
    case 3:
      return 20 + seq;
    case 4:
      return 5;
    case 5:
      return 1;
    case 8:
      return 1;
    default:
      return 0;
  }
}

inline float Normalized(int32_t index, double value) {
  const TKind& k = KindOf(index);
  return static_cast<float>((value - k.Min) / (k.Max - k.Min));
}

}  // namespace glimmerax::test
