#include "engine/ui/ui_types.h"

#include "engine/rect_transform.h"
#include "engine/render/render_types.h"
#include "engine/type_registry.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"
#include "engine/ui/ui_graphics_types.h"

namespace engine {

void RegisterUiTypes() {
    RegisterRenderTypes();
    RegisterType<Canvas>("Canvas")
        .Base<Behaviour>()
        .Requires<RectTransform>()
        .Field("renderMode", &Canvas::GetRenderMode, &Canvas::SetRenderMode)
        .Field("overrideSorting", &Canvas::GetOverrideSorting, &Canvas::SetOverrideSorting)
        .Field("sortingOrder", &Canvas::GetSortingOrder, &Canvas::SetSortingOrder)
        .Field("sortingLayerName", &Canvas::GetSortingLayerName, &Canvas::SetSortingLayerName)
        .Field("worldCamera", &Canvas::GetWorldCamera, &Canvas::SetWorldCamera)
        .Field("planeDistance", &Canvas::planeDistance);
    RegisterType<CanvasScaler>("CanvasScaler")
        .Base<Behaviour>()
        .Requires<Canvas>()
        .Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit)
        .Field("referenceResolution", &CanvasScaler::GetReferenceResolution,
               &CanvasScaler::SetReferenceResolution)
        .Field("matchWidthOrHeight", &CanvasScaler::GetMatchWidthOrHeight,
               &CanvasScaler::SetMatchWidthOrHeight);
    RegisterType<GraphicRaycaster>("GraphicRaycaster")
        .Base<Behaviour>()
        .Requires<Canvas>()
        .Field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics)
        .Field("blockingObjects", &GraphicRaycaster::blockingObjects)
        .Field("blockingMask", &GraphicRaycaster::blockingMask);
    RegisterType<EventSystem>("EventSystem")
        .Base<Behaviour>()
        .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);
    RegisterType<Graphic>("Graphic")
        .Base<Behaviour>()
        .Requires<RectTransform>()
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget);
    RegisterUiGraphicsTypes();
    RegisterSelectableTypes();
}

}  // namespace engine
