// The registrations of the engine's own types: their names, bases and stored fields.
#include "engine/behaviour.h"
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
    RegisterType<Behaviour>("Behaviour")
        .Base<Component>()
        .Field("enabled", &Behaviour::GetEnabled, &Behaviour::SetEnabled);
}

}  // namespace engine
