#include "engine/lua_engine.h"

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/http_request.h"
#include "engine/rect_transform.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "lua/class.h"
#include "lua/class_table.h"

namespace lua {
namespace {

// The request facility: scripts make requests and hand them to the runtime (RaceHttp). A
// request is a handle; copies share one transfer.
void ExportHttpRequest(lua_State* L) {
    using engine::HttpRequest;
    Class<HttpRequest>(L, "HttpRequest")
        .StaticFunction("Get", &HttpRequest::Get)
        .StaticFunction("Post",
                        [](std::string url, std::string body) {
                            return HttpRequest::Post(std::move(url), std::move(body));
                        })
        .StaticFunction("Post",
                        [](std::string url, std::string body, std::string contentType) {
                            return HttpRequest::Post(std::move(url), std::move(body),
                                                     std::move(contentType));
                        })
        .Property("url", &HttpRequest::Url)
        .Property("timeout", &HttpRequest::Timeout, &HttpRequest::SetTimeout)
        .Method("SetRequestHeader", &HttpRequest::SetHeader)
        .Method("SendWebRequest", [](HttpRequest& request) { request.Send(); })
        .Method("Abort", &HttpRequest::Abort)
        .Property("isDone", &HttpRequest::IsDone)
        .Property("responseCode", &HttpRequest::Status)
        .Property("isHttpError", &HttpRequest::IsHttpError)
        .Property("isNetworkError", &HttpRequest::IsNetworkError)
        .Property("error", &HttpRequest::Error)
        .Property("text", &HttpRequest::Text)
        .Property("downloadedBytes", &HttpRequest::DownloadedBytes)
        .Property("downloadProgress", &HttpRequest::Progress);
}

// A scene object made with the transform type given (Transform or RectTransform).
engine::SceneObject* CreateSceneObject(std::string name, const ClassTable& transformType) {
    using engine::SceneObject;
    if (transformType.cls == &ClassOf<engine::RectTransform>()) {
        return SceneObject::Create(std::move(name), nullptr, engine::TransformKind::Rect);
    }
    if (transformType.cls == &ClassOf<engine::Transform>()) {
        return SceneObject::Create(std::move(name));
    }
    throw engine::ArgumentError("a scene object is made with Transform or RectTransform; add " +
                                transformType.cls->name + " with AddComponent");
}

}  // namespace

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
        // SceneObject(name, RectTransform): made with a rect transform from the start.
        .Constructor([](std::string name, const ClassTable& transformType) {
            return CreateSceneObject(std::move(name), transformType);
        })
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
    ExportTransforms(L);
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
    ExportHttpRequest(L);
    ExportMath(L);
}

}  // namespace lua
