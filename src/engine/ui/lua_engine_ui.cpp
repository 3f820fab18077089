/*
 * Binds the canvas, input and draw order types to Lua under the names scripts use. ExportUi is the
 * entry point: it registers the engine's UI types, then runs the export functions in turn on the
 * same Lua state. A class is described by one chain of calls that ties script names to C++
 * members, with small lambdas where an argument is optional or a plain data member is exposed by a
 * getter.
 */
#include "engine/ui/lua_engine_ui.h"

#include "engine/render/camera.h"
#include "engine/render/sorting_group.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/draw_order.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"
#include "engine/ui/ui_types.h"
#include "lua/class.h"

namespace lua {
namespace {

using engine::Canvas;
using engine::CanvasScaler;

void ExportCanvas(lua_State* L) {
    using engine::RenderMode;
    // RenderMode is an enum of its own in the engine namespace and is registered on the state,
    // whereas ScaleMode and ScreenMatchMode below are nested in CanvasScaler and go into its
    // class.
    RegisterEnum(L, "RenderMode",
                 {{"ScreenSpaceOverlay", EnumCode(RenderMode::ScreenSpaceOverlay)},
                  {"ScreenSpaceCamera", EnumCode(RenderMode::ScreenSpaceCamera)},
                  {"WorldSpace", EnumCode(RenderMode::WorldSpace)}});
    // planeDistance and scaleFactor are bound as data members, so no Canvas setter runs when a
    // script writes them; isRootCanvas and rootCanvas have a getter only.
    Class<Canvas>(L, "Canvas")
        .Base<engine::Behaviour>()
        .Property("renderMode", &Canvas::GetRenderMode, &Canvas::SetRenderMode)
        .Property("overrideSorting", &Canvas::GetOverrideSorting, &Canvas::SetOverrideSorting)
        .Property("sortingOrder", &Canvas::GetSortingOrder, &Canvas::SetSortingOrder)
        .Property("sortingLayerID", &Canvas::GetSortingLayerID, &Canvas::SetSortingLayerID)
        .Property("sortingLayerName", &Canvas::GetSortingLayerName, &Canvas::SetSortingLayerName)
        .Property("worldCamera", &Canvas::GetWorldCamera, &Canvas::SetWorldCamera)
        .Field("planeDistance", &Canvas::planeDistance)
        .Field("scaleFactor", &Canvas::scaleFactor)
        .Property("isRootCanvas", &Canvas::IsRootCanvas)
        .Property("rootCanvas", &Canvas::GetRootCanvas)
        .StaticFunction("FindNearest",
                        [](const engine::SceneObject* object, std::optional<bool> includeInactive) {
                            // An omitted second argument arrives as an empty optional and becomes
                            // false, so FindNearest(object) makes the same call as
                            // FindNearest(object, false).
                            return Canvas::FindNearest(object, includeInactive.value_or(false));
                        });
    // referenceResolution and matchWidthOrHeight go through setters, while the other four settings
    // are bound as plain members.
    Class<CanvasScaler>(L, "CanvasScaler")
        .Base<engine::Behaviour>()
        .Enum("ScaleMode",
              {{"ConstantPixelSize", EnumCode(CanvasScaler::ScaleMode::ConstantPixelSize)},
               {"ScaleWithScreenSize", EnumCode(CanvasScaler::ScaleMode::ScaleWithScreenSize)}})
        .Enum("ScreenMatchMode",
              {{"MatchWidthOrHeight", EnumCode(CanvasScaler::ScreenMatchMode::MatchWidthOrHeight)},
               {"Expand", EnumCode(CanvasScaler::ScreenMatchMode::Expand)},
               {"Shrink", EnumCode(CanvasScaler::ScreenMatchMode::Shrink)}})
        .Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit)
        .Property("referenceResolution", &CanvasScaler::GetReferenceResolution,
                  &CanvasScaler::SetReferenceResolution)
        .Property("matchWidthOrHeight", &CanvasScaler::GetMatchWidthOrHeight,
                  &CanvasScaler::SetMatchWidthOrHeight)
        .Method("ComputeScaleFactor", &CanvasScaler::ComputeScaleFactor)
        .Method("Handle", &CanvasScaler::Handle);
}

void ExportInput(lua_State* L) {
    using engine::GraphicRaycaster;
    using Blocking = GraphicRaycaster::BlockingObjects;
    // The codes are None 0, TwoD 1, ThreeD 2 and All 3, so All is the two kinds combined as bits.
    // blockingMask is a separate field whose default of -1 has all bits set.
    Class<GraphicRaycaster>(L, "GraphicRaycaster")
        .Base<engine::Behaviour>()
        .Enum("BlockingObjects", {{"None", EnumCode(Blocking::None)},
                                  {"TwoD", EnumCode(Blocking::TwoD)},
                                  {"ThreeD", EnumCode(Blocking::ThreeD)},
                                  {"All", EnumCode(Blocking::All)}})
        .Field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics)
        .Field("blockingObjects", &GraphicRaycaster::blockingObjects)
        .Field("blockingMask", &GraphicRaycaster::blockingMask);
    using engine::EventSystem;
    // The selected object is read through a property without a setter and changed through
    // SetSelectedGameObject. current goes through GetCurrent, which gives null when no event
    // system is live.
    Class<EventSystem>(L, "EventSystem")
        .Base<engine::Behaviour>()
        .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .Property("currentSelectedGameObject", &EventSystem::GetCurrentSelectedGameObject)
        .Method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject)
        .StaticProperty("current", &EventSystem::GetCurrent);
    using engine::Graphic;
    Class<Graphic>(L, "Graphic")
        .Base<engine::Behaviour>()
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget)
        .Property("canvas", &Graphic::GetCanvas);
}

void ExportDrawOrder(lua_State* L) {
    using engine::DrawItem;
    // Bound with getters only, so a script reads a record and gets no way here to change it. Each
    // lambda returns its member by value.
    Class<DrawItem>(L, "DrawItem")
        .Enum("Kind", {{"Graphic", EnumCode(DrawItem::Kind::Graphic)},
                       {"Renderer", EnumCode(DrawItem::Kind::Renderer)}})
        .Property("kind", [](const DrawItem& item) { return item.kind; })
        .Property("component", [](const DrawItem& item) { return item.component; })
        .Property("camera", [](const DrawItem& item) { return item.camera; })
        .Property("canvas", [](const DrawItem& item) { return item.canvas; })
        .Property("sortingGroup", [](const DrawItem& item) { return item.sortingGroup; })
        .Property("sortingLayerID", [](const DrawItem& item) { return item.sortingLayerID; })
        .Property("sortingOrder", [](const DrawItem& item) { return item.sortingOrder; })
        // (x min, y min, x max, y max) or nil.
        .Property("clipRect", [](const DrawItem& item) { return item.clipRect; });
    using engine::DrawOrder;
    Class<DrawOrder>(L, "DrawOrder")
        .StaticFunction("Get", [] { return DrawOrder::Get(); })
        // The names of the drawn objects, in order: what most checks compare.
        .StaticFunction("Names",
                        [] {
                            std::vector<std::string> names;
                            for (const DrawItem& item : DrawOrder::Get()) {
                                // One name goes in per draw item, so an object with two drawn
                                // components is listed twice, each at its own place. Each item
                                // needs a component attached to a scene object, as both pointers
                                // are followed here.
                                names.push_back(item.component->GetSceneObject()->GetName());
                            }
                            return names;
                        })
        .StaticProperty("computeCount", &DrawOrder::ComputeCount);
}

}  // namespace

void ExportUi(lua_State* L) {
    // The engine's own registration of the UI types runs before the script classes are added.
    engine::RegisterUiTypes();
    ExportCanvas(L);
    ExportInput(L);
    ExportDrawOrder(L);
    ExportUiGraphics(L);
    ExportControls(L);
}

}  // namespace lua
