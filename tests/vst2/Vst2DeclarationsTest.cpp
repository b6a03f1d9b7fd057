// What the plugin declares to a host, read through the entry point of the built library.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>

#include "tests/vst2/Vst2Plugin.h"

namespace glimmerax::test {
namespace {

using namespace vst2;
using testhost::TTestHost;

// The system's loader itself, to look each exported name up separately.
#ifdef _WIN32
void* OpenModule(const char* path) {
  // LoadLibraryA returns a module handle or null; it travels as void* so both platforms share one
  // signature for the test below.
  return reinterpret_cast<void*>(LoadLibraryA(path));
}
void* ModuleSymbol(void* module, const char* name) {
  // Looks an export up by its exact name and gives null when the module has no such export.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void CloseModule(void* module) {
  FreeLibrary(static_cast<HMODULE>(module));
}
std::string LoaderError() {
  // Windows loader failures leave their reason in the thread's last-error code, which is reported
  // here as a number.
  return "error " + std::to_string(GetLastError());
}
#else
void* OpenModule(const char* path) {
  // RTLD_NOW resolves every undefined symbol at load, so a library with an unresolved reference
  // fails here rather than on a later call. RTLD_LOCAL keeps its symbols out of the global lookup.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void* ModuleSymbol(void* module, const char* name) {
  return dlsym(module, name);
}
void CloseModule(void* module) {
  dlclose(module);
}
std::string LoaderError() {
  // dlerror gives null when no loader error happened since its last call, hence the fallback text.
  const char* why = dlerror();
  return why != nullptr ? why : "unknown error";
}
#endif

TEST_F(Vst2Instance, RecordHoldsTheDeclaredValues) {
  // The fixture has already loaded and started the instance. Every check below reads the record
  // the entry point returned, without a dispatcher call.
  const AEffect& e = *host.Effect();
  EXPECT_EQ(e.magic, 0x56737450);  // "VstP", first character highest
#ifdef GLIMMERAX_VST2_HAS_EDITOR
  // The two build variants differ in the lowest flag bit only.
  EXPECT_EQ(e.flags, 0x131);
#else
  EXPECT_EQ(e.flags, 0x130);  // a headless build offers no editor
#endif
  EXPECT_EQ(e.numPrograms, 1);
  EXPECT_EQ(e.numParams, 72);
  EXPECT_EQ(e.numInputs, 0);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_EQ(e.uniqueID, 0x6B763033);  // "kv03"
  EXPECT_EQ(e.version, 1000);
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  // Every function pointer a host calls directly must be present; a null one would crash the first
  // host that calls it.
  EXPECT_NE(e.object, nullptr);
}

// One dispatcher call with a numeric answer. Call names the test case, Value goes in as the call's
// value argument, and Expected is the return value.
struct TNumberAnswer {
  const char* Call;
  int32_t Opcode;
  intptr_t Value;
  intptr_t Expected;
};

class Vst2DispatcherNumber : public Vst2Instance,
                             public testing::WithParamInterface<TNumberAnswer> {};

TEST_P(Vst2DispatcherNumber, Answers) {
  const TNumberAnswer& c = GetParam();
  // Index and pointer stay 0 and null, so only the opcode and the value vary from row to row.
  EXPECT_EQ(host.Dispatch(c.Opcode, 0, c.Value), c.Expected) << c.Call;
}

// The two effVendorSpecific rows differ only in the value argument: one is the tag named in its
// label, the other is arbitrary, and both must answer 0. Ident turns each label into a test name,
// with spaces becoming underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Vst2DispatcherNumber,
    testing::Values(TNumberAnswer{"effGetVendorVersion", effGetVendorVersion, 0, 1000},
                    TNumberAnswer{"effGetPlugCategory", effGetPlugCategory, 0, 2},
                    TNumberAnswer{"effGetVstVersion", effGetVstVersion, 0, 2400},
                    TNumberAnswer{"effGetTailSize", effGetTailSize, 0, 0},
                    TNumberAnswer{"effGetProgram", effGetProgram, 0, 0},
                    TNumberAnswer{"effVendorSpecific Whee", effVendorSpecific, 0x57686565, 0},
                    TNumberAnswer{"effVendorSpecific other", effVendorSpecific, 1, 0},
                    TNumberAnswer{"effEditOpen without a parent", effEditOpen, 0, 0}),
    [](const auto& test) { return Ident(test.param.Call); });

// One dispatcher call that writes text. Text is the string the host reads back from the buffer,
// and Result is the return value when the row defines one.
struct TTextAnswer {
  const char* Call;
  int32_t Opcode;
  const char* Text;
  std::optional<intptr_t> Result;  // not every call has a defined result
};

class Vst2DispatcherText : public Vst2Instance, public testing::WithParamInterface<TTextAnswer> {};

TEST_P(Vst2DispatcherText, Answers) {
  const TTextAnswer& c = GetParam();
  // DispatchString supplies the buffer and returns both the text written there and the call's
  // return value.
  const testhost::TStringAnswer a = host.DispatchString(c.Opcode);
  EXPECT_EQ(a.Text, c.Text) << c.Call;
  // Rows with an empty optional, the vendor string and the program name, check the text only.
  if (c.Result) {
    EXPECT_EQ(a.Result, *c.Result) << c.Call;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Vst2DispatcherText,
    testing::Values(TTextAnswer{"effGetEffectName", effGetEffectName, "Glimmerax", 1},
                    TTextAnswer{"effGetProductString", effGetProductString, "Glimmerax", 1},
                    TTextAnswer{"effGetVendorString", effGetVendorString, "Brastone", {}},
                    TTextAnswer{"effGetProgramName", effGetProgramName, "Default", {}}),
    [](const auto& test) { return Ident(test.param.Call); });

TEST_F(Vst2Instance, NoEditorRectangleBeforeTheEditorOpens) {
  // The host passes the address of its pointer. effEditGetRect must return 0 whether or not an
  // editor-open call came first, and effEditOpen with a null parent window also answers 0.
  ERect* rect = nullptr;
  EXPECT_EQ(host.Dispatch(effEditGetRect, 0, 0, &rect), 0);
  EXPECT_EQ(host.Dispatch(effEditOpen, 0, 0, nullptr), 0);
  EXPECT_EQ(host.Dispatch(effEditGetRect, 0, 0, &rect), 0);
}

// One canDo query. 1 means supported, -1 refused and 0 unknown, the three answers the tables below
// use.
struct TCanDo {
  const char* What;
  intptr_t Answer;
};

class Vst2CanDo : public Vst2Instance, public testing::WithParamInterface<TCanDo> {};

// Ident turns the null string into "null", the empty one into "empty" and the trailing space of
// "bypass " into an underscore, so every row in an instantiation gets a distinct test name.
std::string CanDoName(const testing::TestParamInfo<TCanDo>& info) {
  return Ident(info.param.What);
}

TEST_P(Vst2CanDo, Answers) {
  EXPECT_EQ(host.CanDo(GetParam().What), GetParam().Answer) << GetParam().What;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Yes, Vst2CanDo,
    testing::Values(TCanDo{"sendVstEvents", 1}, TCanDo{"sendVstMidiEvent", 1},
                    TCanDo{"receiveVstMidiEvent", 1}, TCanDo{"2in2out", 1}),
    CanDoName);
// Each refusal must answer -1, which is distinct from the 0 the Unknown rows expect.
INSTANTIATE_TEST_SUITE_P(
    No, Vst2CanDo,
    testing::Values(
        TCanDo{"receiveVstEvents", -1}, TCanDo{"receiveVstTimeInfo", -1},
        TCanDo{"sendVstTimeInfo", -1}, TCanDo{"offline", -1}, TCanDo{"plugAsChannelInsert", -1},
        TCanDo{"plugAsSend", -1}, TCanDo{"mixDryWet", -1}, TCanDo{"noRealTime", -1},
        TCanDo{"multipass", -1}, TCanDo{"metapass", -1}, TCanDo{"1in1out", -1},
        TCanDo{"1in2out", -1}, TCanDo{"2in1out", -1}, TCanDo{"2in4out", -1},
        TCanDo{"4in2out", -1}, TCanDo{"4in4out", -1}, TCanDo{"4in8out", -1},
        TCanDo{"8in4out", -1}, TCanDo{"8in8out", -1}, TCanDo{"midiProgramNames", -1},
        TCanDo{"conformsToWindowRules", -1}, TCanDo{"LiveWithoutToolbar", -1},
        TCanDo{"bypass", -1}, TCanDo{"ChainPluginAPI", -1}),
    CanDoName);
// Unknown strings, near misses of known ones included, and a null pointer.
INSTANTIATE_TEST_SUITE_P(
    Unknown, Vst2CanDo,
    testing::Values(TCanDo{"hasCockosExtensions", 0}, TCanDo{"", 0}, TCanDo{"sendVstEvent", 0},
                    TCanDo{"SendVstEvents", 0}, TCanDo{"receiveVstMidiEvents", 0},
                    TCanDo{"bypass ", 0}, TCanDo{nullptr, 0}),
    CanDoName);
// clang-format on

// --- parameters --------------------------------------------------------------------------

TEST_F(Vst2Instance, EveryParameterIsDeclaredAsTheTablesSay) {
  // Walks all 72 parameters, 8 sequences of nine kinds. i / 9 + 1 is the sequence number and i % 9
  // picks the kind, so index 13 is Seq2 Rate.
  for (int32_t i = 0; i < kParams; ++i) {
    SCOPED_TRACE("parameter " + std::to_string(i));
    const TKind& k = KindOf(i);
    char shortLabel[16];
    // Kinds whose short label has no %d, such as "Active_", ignore the extra argument and keep the
    // same text in every sequence.
    std::snprintf(shortLabel, sizeof shortLabel, k.ShortLabel, i / 9 + 1);

    EXPECT_EQ(host.ParamName(i), NameOf(i));
    // Parameters carry no unit label, so the label call writes an empty string.
    EXPECT_EQ(host.DispatchString(effGetParamLabel, i).Text, "");
    EXPECT_EQ(host.Dispatch(effCanBeAutomated, i), 1);
    // A fresh instance reads back its default mapped into 0..1. For example, Steps at 32 over the
    // range 1..64 gives (32 - 1) / 63, about 0.492.
    EXPECT_FLOAT_EQ(host.GetParameter(i), Normalized(i, DefaultOf(i)));

    VstParameterProperties p{};
    ASSERT_EQ(host.Dispatch(effGetParameterProperties, i, 0, &p), 1);
    EXPECT_STREQ(p.label, NameOf(i).c_str());
    // shortLabel need not end in a terminator when its text fills the field, so strnlen bounds the
    // read to the array.
    EXPECT_EQ(std::string(p.shortLabel, strnlen(p.shortLabel, sizeof p.shortLabel)), shortLabel);
    EXPECT_EQ(p.stepFloat, 1.0f);
    EXPECT_EQ(p.smallStepFloat, 0.5f);
    EXPECT_EQ(p.largeStepFloat, 1.0f);
    // The integer range equals the kind's Min and Max from kKinds, the same bounds Normalized
    // divides by.
    EXPECT_EQ(p.minInteger, k.Min);
    EXPECT_EQ(p.maxInteger, k.Max);
    EXPECT_EQ(p.largeStepInteger, 1);
  }
}

TEST_F(Vst2Instance, DefaultDisplays) {
  // Display texts by kind. The two null slots, Active and CC#, vary by sequence and are computed
  // in the loop.
  const char* const kinds[] = {nullptr,   "32",           "1", nullptr, "1/4", "Normal",
                               "Forward", "Sync to Host", "On"};
  for (int32_t i = 0; i < kParams; ++i) {
    const int32_t seq = i / 9;
    std::string expected;
    // Only Seq1 starts active. CC# starts at 20 for Seq1 and counts up, so Seq8 shows 27.
    if (i % 9 == 0)
      expected = seq == 0 ? "On" : "Off";
    else if (i % 9 == 3)
      expected = std::to_string(20 + seq);
    else
      expected = kinds[i % 9];
    EXPECT_EQ(host.ParamDisplay(i), expected) << NameOf(i);
  }
}

TEST_F(Vst2Instance, NothingOutsideTheParameterList) {
  // -1 and 72 sit one place on either side of the list, 73 lies beyond it, and the last two reach
  // the int extremes.
  for (int32_t i : {-1, 72, 73, INT_MAX, INT_MIN}) {
    SCOPED_TRACE("index " + std::to_string(i));
    // Every text call outside the list writes "undefined", the label call included, unlike the
    // empty label of valid parameters.
    EXPECT_EQ(host.ParamName(i), "undefined");
    EXPECT_EQ(host.DispatchString(effGetParamLabel, i).Text, "undefined");
    EXPECT_EQ(host.ParamDisplay(i), "undefined");
    // Numeric calls answer 0 outside the list.
    EXPECT_EQ(host.Dispatch(effCanBeAutomated, i), 0);
    VstParameterProperties p{};
    EXPECT_EQ(host.Dispatch(effGetParameterProperties, i, 0, &p), 0);
  }
}

// One host write. Host is the normalized value sent, Display the text shown for it, and ReadBack
// what getParameter returns afterwards.
struct TMapping {
  int32_t Index;
  float Host;
  const char* Display;
  float ReadBack;
};

class Vst2ParameterMapping : public Vst2Instance, public testing::WithParamInterface<TMapping> {};

TEST_P(Vst2ParameterMapping, HostValueToDisplayAndBack) {
  const TMapping& c = GetParam();
  host.SetParameter(c.Index, c.Host);
  // Steps at 0.5 maps to 1 + 0.5 × 63 = 32.5 and shows "33". Rate at 0.5 is value 6 of 0..12 and
  // shows "1/2".
  EXPECT_EQ(host.ParamDisplay(c.Index), c.Display) << NameOf(c.Index) << " at " << c.Host;
  // The read-back is the stored host value, unrounded. Only values outside 0..1 come back changed,
  // clamped to the nearer end.
  EXPECT_FLOAT_EQ(host.GetParameter(c.Index), c.ReadBack) << NameOf(c.Index) << " at " << c.Host;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Vst2ParameterMapping,
    testing::Values(
        TMapping{1, 0.5f, "33", 0.5f},               // 32.5 rounds up; read back unrounded
        TMapping{4, 0.0f, "1/128", 0.0f},
        TMapping{4, 0.5f, "1/2", 0.5f},
        TMapping{4, 1.0f, "32/1", 1.0f},
        TMapping{5, 0.0f, "Dotted", 0.0f},
        TMapping{5, 1.0f, "Triplet", 1.0f},
        TMapping{3, 1.0f, "127", 1.0f},
        TMapping{2, 0.0f, "1", 0.0f},
        TMapping{0, 0.49f, "Off", 0.49f},
        TMapping{0, 0.5f, "On", 0.5f},
        TMapping{24, 1.0f, "Random Unique", 1.0f},   // Seq3 Order
        TMapping{70, 0.75f, "Note Retrigger", 0.75f},  // Seq8 Trigger
        TMapping{1, 2.0f, "64", 1.0f},               // clamped into 0..1
        TMapping{1, -1.0f, "1", 0.0f}),
    [](const auto& test) { return "p" + std::to_string(test.param.Index) + "_" + std::to_string(test.index); });
// clang-format on

// --- creation ------------------------------------------------------------------------------

TEST(Vst2Creation, AsksTheHostForItsVersionAndName) {
  TTestHost host;
  ASSERT_NO_FATAL_FAILURE(LoadPlugin(host));
  // The checks use at least once, since the plugin may ask again later. The counters come from the
  // host's own callback.
  EXPECT_GE(host.VersionQueries(), 1);
  EXPECT_GE(host.ProductNameQueries(), 1);
  // The defaults that creation sets reach no host.
  EXPECT_TRUE(host.Automations().empty());
}

TEST(Vst2Creation, FailsForAHostThatAnswersVersionZero) {
  TTestHost host;
  // A zero version answer must make the entry point return no instance. Load fails and Effect
  // stays null, while the query counter shows the plugin did ask.
  host.VersionAnswer = 0;
  EXPECT_FALSE(host.Load(kPluginPath));
  EXPECT_EQ(host.Effect(), nullptr);
  EXPECT_GE(host.VersionQueries(), 1);
}

TEST(Vst2Creation, WorksForAHostWithoutAName) {
  TTestHost host;
  // An empty product name must not stop creation; the parameter names afterwards are the usual
  // ones.
  host.ProductName.clear();
  ASSERT_NO_FATAL_FAILURE(LoadPlugin(host));
  EXPECT_EQ(host.ParamName(0), "Seq1 Active");
}

TEST(Vst2Creation, BothEntryNamesAreTheSameFunction) {
  // The library is opened a second time through the system loader, apart from any test host, so
  // each export can be looked up by name.
  void* library = OpenModule(kPluginPath);
  ASSERT_NE(library, nullptr) << LoaderError();
  void* entry = ModuleSymbol(library, "VSTPluginMain");
  // "main" is the older entry name, and both names must resolve to one address.
  void* old = ModuleSymbol(library, "main");
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(entry, old);

  // A null callback gives no plugin.
  if (entry != nullptr) {
    // The call is guarded because calling a null address would crash instead of failing the check.
    // A null host callback must give a null record.
    EXPECT_EQ(reinterpret_cast<testhost::EntryProc>(entry)(nullptr), nullptr);
  }

  // Creating through the old name works like the new one.
  TTestHost host;
  if (old != nullptr) {
    // Loading through the older name must give the same plugin, identified by its unique ID.
    ASSERT_TRUE(host.Load(reinterpret_cast<testhost::EntryProc>(old))) << host.Error();
    EXPECT_EQ(host.Effect()->uniqueID, 0x6B763033);
    // The instance closes before this test's own library handle is released.
    host.Close();
  }
  CloseModule(library);
}

}  // namespace
}  // namespace glimmerax::test
