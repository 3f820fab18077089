#include "engine/lua_engine.h"

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "lua/class.h"

namespace lua {

void ExportEngine(lua_State* L) {
    using namespace engine;
    Class<Object>(L, "Object")
        .Property("name", &Object::GetName, &Object::SetName)
        .Method("GetInstanceID", &Object::GetInstanceId)
        .StaticFunction("Destroy", [](Object* object) { Engine::Destroy(object); })
        .StaticFunction("DestroyImmediate",
                        [](Object* object) { Engine::DestroyImmediate(object); })
        .StaticFunction("DontDestroyOnLoad",
                        [](SceneObject* object) { Engine::KeepAcrossScenes(object); });
    Class<SceneObject>(L, "SceneObject")
        .Base<Object>()
        .Constructor([](std::string name) { return SceneObject::Create(std::move(name)); })
        .Property("transform", &SceneObject::GetTransform)
        .Property("layer", &SceneObject::GetLayer, &SceneObject::SetLayer)
        .Property("activeSelf", &SceneObject::GetActiveSelf)
        .Property("activeInHierarchy", &SceneObject::GetActiveInHierarchy)
        .Method("SetActive", &SceneObject::SetActive)
        .Property("parent", &SceneObject::GetParent, &SceneObject::SetParent);
    Class<Component>(L, "Component")
        .Base<Object>()
        .Property("gameObject", &Component::GetSceneObject)
        .Property("transform", &Component::GetTransform);
    Class<Transform>(L, "Transform").Base<Component>();
    Class<Behaviour>(L, "Behaviour")
        .Base<Component>()
        .Property("enabled", &Behaviour::GetEnabled, &Behaviour::SetEnabled)
        .Property("isActiveAndEnabled", &Behaviour::IsActiveAndEnabled);
    Class<Time>(L, "Time")
        .StaticProperty("deltaTime", &Time::DeltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::UnscaledDeltaTime)
        .StaticProperty("time", &Time::GameTime)
        .StaticProperty("unscaledTime", &Time::UnscaledTime)
        .StaticProperty("realtimeSinceStartup", &Time::RealtimeSinceStartup)
        .StaticProperty("frameCount", &Time::FrameCount)
        .StaticProperty("timeScale", &Time::TimeScale, &Time::SetTimeScale)
        .StaticProperty("fixedDeltaTime", &Time::FixedDeltaTime, &Time::SetFixedDeltaTime);
}

}  // namespace lua
