// The LV2 binding's UI: the module's editor, through the editor factory, embedded in the
// host's window (ui:parent) and drawn from the host's idle calls. It reaches the module
// through instance access; the editor's changes and those made on the plugin's side go to
// the host through the control ports, as if the host's own controls had moved.
#include <cstring>
#include <memory>

#include "kvEditorFactory.h"
#include "kvLv2Plugin.h"
#include "kvPlugin.h"
#include "lv2/instance-access/instance-access.h"

namespace glimmerax::lv2 {

namespace {

class TLv2Ui {
 public:
  TLv2Ui(IPluginSide& side, LV2UI_Write_Function write, LV2UI_Controller controller,
         const LV2UI_Touch* touch)
      : side_(side), write_(write), controller_(controller), touch_(touch) {}
  ~TLv2Ui() {
    editor_.reset();
    side_.AttachUi(false);
  }
  TLv2Ui(const TLv2Ui&) = delete;
  TLv2Ui& operator=(const TLv2Ui&) = delete;

  bool Open(uintptr_t parent, const LV2UI_Resize* resize) {
    IEditorFactory* factory = EditorFactory();
    if (factory == nullptr || parent == 0) return false;
    side_.Module().ApplySkin();
    editor_ = factory->OpenEditor(side_.Module(), parent);
    if (!editor_) return false;
    side_.AttachUi(true);
    if (resize != nullptr && resize->ui_resize != nullptr)
      resize->ui_resize(resize->handle, editor_->Width(), editor_->Height());
    return true;
  }

  LV2UI_Widget Widget() const noexcept {
    return reinterpret_cast<LV2UI_Widget>(editor_->NativeHandle());
  }

  void Idle() {
    // Changes first, so the host hears of an edit before the editor draws the next frame.
    side_.TakeChanges(&Write, this);
    side_.Module().EditIdle();
    editor_->Idle();
  }

 private:
  static void Write(void* context, uint32_t index, float value, bool gesture) noexcept {
    auto& self = *static_cast<TLv2Ui*>(context);
    const uint32_t port = kFirstControl + index;
    const bool touch = gesture && self.touch_ != nullptr && self.touch_->touch != nullptr;
    if (touch) self.touch_->touch(self.touch_->handle, port, true);
    self.write_(self.controller_, port, sizeof value, 0, &value);
    if (touch) self.touch_->touch(self.touch_->handle, port, false);
  }

  IPluginSide& side_;
  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  const LV2UI_Touch* touch_;
  std::unique_ptr<IEditorWindow> editor_;
};

const LV2_Feature* FindFeature(const LV2_Feature* const* features, const char* uri) noexcept {
  if (features == nullptr) return nullptr;
  for (; *features != nullptr; ++features)
    if ((*features)->URI != nullptr && std::strcmp((*features)->URI, uri) == 0) return *features;
  return nullptr;
}

template <class T>
const T* FeatureData(const LV2_Feature* const* features, const char* uri) noexcept {
  const LV2_Feature* f = FindFeature(features, uri);
  return f != nullptr ? static_cast<const T*>(f->data) : nullptr;
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) noexcept {
  try {
    if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0 || write == nullptr ||
        widget == nullptr)
      return nullptr;
    const LV2_Feature* instance = FindFeature(features, LV2_INSTANCE_ACCESS_URI);
    const LV2_Feature* parent = FindFeature(features, LV2_UI__parent);
    if (instance == nullptr || parent == nullptr) return nullptr;
    IPluginSide* side = PluginSideOf(instance->data);
    if (side == nullptr) return nullptr;
    auto ui = std::make_unique<TLv2Ui>(*side, write, controller,
                                       FeatureData<LV2UI_Touch>(features, LV2_UI__touch));
    if (!ui->Open(reinterpret_cast<uintptr_t>(parent->data),
                  FeatureData<LV2UI_Resize>(features, LV2_UI__resize)))
      return nullptr;
    *widget = ui->Widget();
    return ui.release();
  } catch (...) {
    return nullptr;
  }
}

int Idle(LV2UI_Handle handle) noexcept {
  if (handle == nullptr) return 1;
  try {
    static_cast<TLv2Ui*>(handle)->Idle();
    return 0;
  } catch (...) {
    return 0;
  }
}

const LV2UI_Idle_Interface kIdle = {Idle};

const LV2UI_Descriptor kUiDescriptor = {
    kUiUri, Instantiate,
    [](LV2UI_Handle handle) noexcept {
      try {
        delete static_cast<TLv2Ui*>(handle);
      } catch (...) {
      }
    },
    // Host changes to ports and state show at the next idle: the module holds them.
    [](LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) noexcept {},
    [](const char* uri) noexcept -> const void* {
      if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
      return nullptr;
    }};

}  // namespace

const LV2UI_Descriptor* UiDescriptor() noexcept {
  return &kUiDescriptor;
}

}  // namespace glimmerax::lv2
