/*
 * Puts the UI root, its constants and the screen adaptation components within reach of Lua
 * scripts. ExportUiRoot is the entry point: it runs the type registration, then builds one Lua
 * class per C++ type through chained calls on lua::Class. The bindings hold no state of their own;
 * they name a C++ member directly or wrap it in a small lambda. The quoted keys are what scripts
 * spell out, so renaming one, even an oddly spelled one such as "DesignHeigt", breaks the scripts
 * that use it.
 */
#include "ui/lua_ui_root.h"

#include <string>

#include "engine/assets.h"
#include "engine/render/camera.h"
#include "lua/class.h"
#include "lua/class_table.h"
#include "ui/camera_scale.h"
#include "ui/canvas_adapter.h"
#include "ui/safe_area.h"
#include "ui/ui_def.h"
#include "ui/ui_root.h"
#include "ui/ui_root_types.h"

namespace {

using engine::SceneObject;
using engine::TemplateAsset;
using engine::Transform;

void ExportUIDef(lua_State* L) {
    using Depth = UIDef::LayerDepth;
    // MessageBox appears twice with different meanings: the constant is the prefab path, while the
    // LayerDepth entry is the sorting order 8000. The enum table is written out by hand, so a new
    // LayerDepth member stays unknown to scripts until it is added here too.
    lua::Class<UIDef>(L, "UIDef")
        .Constant("ROOT_UI", UIDef::ROOT_UI)
        .Constant("Boot", UIDef::Boot)
        .Constant("MessageBox", UIDef::MessageBox)
        .Constant("LuaTest", UIDef::LuaTest)
        .Constant("Reporter", UIDef::Reporter)
        .Constant("NewVersion", UIDef::NewVersion)
        .Enum("LayerDepth", {{"MainWindow", lua::EnumCode(Depth::MainWindow)},
                             {"FullScreenWindow", lua::EnumCode(Depth::FullScreenWindow)},
                             {"PopWindow", lua::EnumCode(Depth::PopWindow)},
                             {"LoadingTipView", lua::EnumCode(Depth::LoadingTipView)},
                             {"MessageBox", lua::EnumCode(Depth::MessageBox)},
                             {"Effect", lua::EnumCode(Depth::Effect)}});
}

// Find(T, name), the generic form, takes the type's class table or its registered name.
void ExportUIRoot(lua_State* L) {
    using AddChildFromCopy = SceneObject* (*)(SceneObject*, const SceneObject*);
    using AddChildFromCopyUnder = SceneObject* (*)(Transform*, const SceneObject*);
    using AddChildFromTemplate = SceneObject* (*)(SceneObject*, const TemplateAsset*);
    using AddChildFromTemplateUnder = SceneObject* (*)(Transform*, const TemplateAsset*);
    // UICamera and EffectLayer are held as object references, so their getters unwrap them with
    // Get() and scripts receive a plain pointer, null when nothing is set. AddChild is overloaded
    // in C++, and its bare address would be ambiguous; each cast picks one overload by parent type
    // (SceneObject or Transform) and source type (object or template).
    lua::Class<UIRoot>(L, "UIRoot")
        .Base<engine::Behaviour>()
        .Property(
            "UICamera", [](const UIRoot& root) { return root.UICamera.Get(); },
            [](UIRoot& root, engine::Camera* camera) { root.UICamera = camera; })
        .StaticProperty(
            "EffectLayer", [] { return UIRoot::EffectLayer.Get(); },
            [](Transform* layer) { UIRoot::EffectLayer = layer; })
        .StaticFunction("FindUIRoot", &UIRoot::FindUIRoot)
        .StaticFunction("Find", [](const std::string& name) { return UIRoot::Find(name); })
        .StaticFunction(
            "Find",
            [](lua::TypeArgument T, const std::string& name) -> engine::Component* {
                // The name is looked up first and the component is then taken from the object
                // found. A missing object, an unresolved type argument and an object without that
                // component all give null, so a script cannot tell these cases apart.
                SceneObject* child = UIRoot::Find(name);
                return child != nullptr && T.cls != nullptr ? child->GetComponent(*T.cls) : nullptr;
            })
        .StaticFunction("AddChild", static_cast<AddChildFromCopyUnder>(&UIRoot::AddChild))
        .StaticFunction("AddChild", static_cast<AddChildFromCopy>(&UIRoot::AddChild))
        .StaticFunction("AddChild", static_cast<AddChildFromTemplateUnder>(&UIRoot::AddChild))
        .StaticFunction("AddChild", static_cast<AddChildFromTemplate>(&UIRoot::AddChild))
        .StaticFunction("AddEffect", &UIRoot::AddEffect)
        .StaticFunction("AdjustSortingOrder", &UIRoot::AdjustSortingOrder)
        .StaticFunction("GetActive", &UIRoot::GetActive)
        .StaticFunction("SetActive", &UIRoot::SetActive)
        .StaticFunction("SwitchOrientation", &UIRoot::SwitchOrientation)
        .Method("GetUIScaler", &UIRoot::GetUIScaler)
        .Method("GetUICamera", &UIRoot::GetUICamera);
}

void ExportScreenAdapters(lua_State* L) {
    lua::Class<CameraScale>(L, "CameraScale")
        .Base<engine::Behaviour>()
        .Constant("DesignWidth", CameraScale::DesignWidth)
        .Constant("DesignHeigt", CameraScale::DesignHeigt)
        .StaticFunction("WidenedHalfHeight", &CameraScale::WidenedHalfHeight);
    lua::Class<CanvasAdapter>(L, "CanvasAdapter")
        .Base<engine::Behaviour>()
        .Field("dif", &CanvasAdapter::dif);
    // As with LayerDepth, a new SimDevice member has to be added to this table by hand.
    lua::Class<SafeArea>(L, "SafeArea")
        .Base<engine::Behaviour>()
        .Enum("SimDevice", {{"None", lua::EnumCode(SafeArea::SimDevice::None)},
                            {"iPhoneX", lua::EnumCode(SafeArea::SimDevice::iPhoneX)}})
        .Field("Sim", &SafeArea::Sim)
        .Field("isPortrait", &SafeArea::isPortrait);
}

}  // namespace

void ExportUiRoot(lua_State* L) {
    RegisterUiRootTypes();
    ExportUIDef(L);
    ExportUIRoot(L);
    ExportScreenAdapters(L);
}
