// The registrations of the engine's own types: their names, bases and stored fields.
#include "engine/assets.h"
#include "engine/behaviour.h"
#include "engine/rect_transform.h"
#include "engine/scene_object.h"
#include "engine/transform.h"
#include "engine/type_registry.h"

namespace engine {

void RegisterEngineTypes() {
    RegisterType<Object>("Object").Field("name", &Object::GetName, &Object::SetName);
    RegisterType<SceneObject>("SceneObject")
        .Base<Object>()
        .Field("layer", &SceneObject::GetLayer, &SceneObject::SetLayer)
        .Field("activeSelf", &SceneObject::GetActiveSelf, &SceneObject::SetActive);
    RegisterType<Component>("Component").Base<Object>();
    RegisterType<Transform>("Transform")
        .Base<Component>()
        .Field("localPosition", &Transform::localPosition)
        .Field("localRotation", &Transform::localRotation)
        .Field("localScale", &Transform::localScale);
    // The layout values a rect keeps; its offsets are derived from them. Each keeps the
    // anchored position when set, so their order does not matter.
    RegisterType<RectTransform>("RectTransform")
        .Base<Transform>()
        .Field("anchorMin", &RectTransform::GetAnchorMin, &RectTransform::SetAnchorMin)
        .Field("anchorMax", &RectTransform::GetAnchorMax, &RectTransform::SetAnchorMax)
        .Field("pivot", &RectTransform::GetPivot, &RectTransform::SetPivot)
        .Field("sizeDelta", &RectTransform::GetSizeDelta, &RectTransform::SetSizeDelta)
        .Field("anchoredPosition", &RectTransform::GetAnchoredPosition,
               &RectTransform::SetAnchoredPosition);
    RegisterType<Behaviour>("Behaviour")
        .Base<Component>()
        .Field("enabled", &Behaviour::GetEnabled, &Behaviour::SetEnabled);
    // Assets, so that object references to them (template asset references) resolve by type.
    RegisterType<Asset>("Asset").Base<Object>();
    RegisterType<TextAsset>("TextAsset").Base<Asset>();
    RegisterType<TemplateAsset>("TemplateAsset").Base<Asset>();
    RegisterType<Sprite>("Sprite").Base<Asset>();
    RegisterType<Material>("Material").Base<Asset>();
    RegisterType<Shader>("Shader").Base<Asset>();
    RegisterType<AudioClip>("AudioClip").Base<Asset>();
}

}  // namespace engine
