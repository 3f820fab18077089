/*
 * Describes the UI root's components to the type registry, giving each its base, required
 * components and stored fields. The engine's own UI types are registered first.
 */
#include "ui/ui_root_types.h"

#include "engine/rect_transform.h"
#include "engine/render/camera.h"
#include "engine/type_registry.h"
#include "engine/ui/ui_types.h"
#include "ui/camera_scale.h"
#include "ui/canvas_adapter.h"
#include "ui/safe_area.h"
#include "ui/ui_root.h"

void RegisterUiRootTypes() {
    using engine::Behaviour;
    using engine::RegisterType;
    engine::RegisterUiTypes();
    // The quoted names are separate from the C++ identifiers, so renaming a member in code does
    // not by itself rename the stored field.
    RegisterType<UIRoot>("UIRoot").Base<Behaviour>().Field("UICamera", &UIRoot::UICamera);
    RegisterType<CameraScale>("CameraScale").Base<Behaviour>().Requires<engine::Camera>();
    RegisterType<CanvasAdapter>("CanvasAdapter")
        .Base<Behaviour>()
        .Field("dif", &CanvasAdapter::dif);
    RegisterType<SafeArea>("SafeArea")
        .Base<Behaviour>()
        .Requires<engine::RectTransform>()
        .Field("Sim", &SafeArea::Sim)
        .Field("isPortrait", &SafeArea::isPortrait);
}
