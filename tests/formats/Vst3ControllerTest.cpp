// The VST3 bundle's edit controller, as a host reads it after loading the module: the
// placeholder in front, then the module's 72 parameters, each reporting its own value.
// Without the placeholder, DPF's wrapper would report "Seq1 Active" as 0 (its default is 1),
// and a host reloading a project would send that 0 and switch the first sequence off.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/kvPlugin.h"
#include "travesty/base.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

namespace glimmerax {
namespace {

// Keeps only the low byte of each 16-bit unit up to the zero terminator, which is enough to
// compare ASCII titles.
std::string Narrow(const int16_t* text) {
  std::string s;
  for (; *text != 0; ++text) s.push_back(static_cast<char>(*text));
  return s;
}

// The title is narrowed once when collected, so the checks below compare plain strings.
struct TVisibleParameter {
  v3_param_info Info;
  std::string Title;
};

TEST(Vst3Format, ControllerOffersThePlaceholderThenTheModulesParameters) {
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than mid-test.
  void* library = dlopen(GLIMMERAX_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
  const auto getFactory = reinterpret_cast<const void* (*)()>(dlsym(library, "GetPluginFactory"));
  ASSERT_TRUE(entry != nullptr && getFactory != nullptr);
  // ModuleEntry must succeed before the factory is used; ModuleExit at the end balances it.
  ASSERT_TRUE(entry(library));
  auto** factory = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()));
  v3_class_info classInfo{};
  ASSERT_EQ(v3_cpp_obj(factory)->num_classes(factory), 1);
  ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &classInfo), V3_OK);
  v3_component** component = nullptr;
  // The single class's id from index 0 creates the component.
  ASSERT_EQ(v3_cpp_obj(factory)->create_instance(factory, classInfo.class_id, v3_component_iid,
                                                 reinterpret_cast<void**>(&component)),
            V3_OK);
  // The component is initialised before its edit controller is queried from it, the order a host
  // follows.
  ASSERT_EQ(v3_cpp_obj_initialize(component, nullptr), V3_OK);
  v3_edit_controller** controller = nullptr;
  ASSERT_EQ(v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller), V3_OK);
  ASSERT_EQ(v3_cpp_obj_initialize(controller, nullptr), V3_OK);

  std::vector<TVisibleParameter> visible;
  for (int32_t i = 0, n = v3_cpp_obj(controller)->get_parameter_count(controller); i < n; ++i) {
    v3_param_info info{};
    ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, i, &info), V3_OK);
    // Hidden parameters are skipped, so visible holds only what a host's list shows.
    if ((info.flags & V3_PARAM_IS_HIDDEN) == 0) visible.push_back({info, Narrow(info.title)});
  }
  // One more than the module's count: the placeholder at index 0.
  ASSERT_EQ(visible.size(), static_cast<size_t>(kParameterCount + 1));
  EXPECT_EQ(visible[0].Title, "(reserved)");
  EXPECT_TRUE(visible[0].Info.flags & V3_PARAM_READ_ONLY);

  TVSTPlugin module;
  for (int32_t i = 0; i < kParameterCount; ++i) {
    SCOPED_TRACE(i);
    // Shifted one past the placeholder: module parameter 0 is visible[1].
    const v3_param_info& info = visible[static_cast<size_t>(i) + 1].Info;
    const TParameterProperties& p = module.ParameterProperties(i);
    EXPECT_EQ(visible[static_cast<size_t>(i) + 1].Title, p.DisplayName);
    EXPECT_TRUE(info.flags & V3_PARAM_CAN_AUTOMATE);
    // A parameter ranging over 1..64 must report 63 steps.
    EXPECT_EQ(info.step_count, static_cast<int32_t>(p.Max - p.Min));
    const double normalized = module.GetParameter(i);
    // The default and the current normalised value must both equal a fresh module's own value.
    EXPECT_NEAR(info.default_normalised_value, normalized, 1e-6);
    EXPECT_NEAR(v3_cpp_obj(controller)->get_parameter_normalised(controller, info.param_id),
                normalized, 1e-6);
  }

  // Released in reverse order of creation, then ModuleExit if the library exports it.
  v3_cpp_obj_terminate(controller);
  v3_cpp_obj_unref(controller);
  v3_cpp_obj_terminate(component);
  v3_cpp_obj_unref(component);
  v3_cpp_obj_unref(factory);
  if (const auto exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"))) exit();
}

}  // namespace
}  // namespace glimmerax
