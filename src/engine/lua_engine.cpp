#include "engine/lua_engine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/behaviour.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/http_request.h"
#include "engine/json.h"
#include "engine/random.h"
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

// The scene object a query of `self` starts from.
const engine::SceneObject& QueryRoot(const engine::SceneObject& self) {
    return self;
}
const engine::SceneObject& QueryRoot(const engine::Component& self) {
    return *self.GetSceneObject();
}

// The component queries scripts call on scene objects and components: a type is its class
// table or its registered name; a name no type has finds nothing.
template <class C>
void AddComponentQueries(Class<C>& cls) {
    using engine::Component;
    using Found = std::vector<Component*>;
    cls.Method("GetComponent",
               [](const C& self, TypeArgument T) -> Component* {
                   return T.cls ? QueryRoot(self).GetComponent(*T.cls) : nullptr;
               })
        .Method("GetComponents",
                [](const C& self, TypeArgument T) {
                    return T.cls ? QueryRoot(self).GetComponents(*T.cls) : Found{};
                })
        .Method(
            "GetComponentInChildren",
            [](const C& self, TypeArgument T, std::optional<bool> includeInactive) -> Component* {
                return T.cls ? QueryRoot(self).GetComponentInChildren(
                                   *T.cls, includeInactive.value_or(false))
                             : nullptr;
            })
        .Method("GetComponentsInChildren",
                [](const C& self, TypeArgument T, std::optional<bool> includeInactive) {
                    return T.cls ? QueryRoot(self).GetComponentsInChildren(
                                       *T.cls, includeInactive.value_or(false))
                                 : Found{};
                })
        .Method(
            "GetComponentInParent",
            [](const C& self, TypeArgument T, std::optional<bool> includeInactive) -> Component* {
                return T.cls ? QueryRoot(self).GetComponentInParent(*T.cls,
                                                                    includeInactive.value_or(false))
                             : nullptr;
            })
        .Method("GetComponentsInParent",
                [](const C& self, TypeArgument T, std::optional<bool> includeInactive) {
                    return T.cls ? QueryRoot(self).GetComponentsInParent(
                                       *T.cls, includeInactive.value_or(false))
                                 : Found{};
                });
}

// Adding needs a type: an unknown name raises.
const engine::TypeInfo& KnownType(const TypeArgument& T) {
    if (T.cls == nullptr) {
        throw engine::ArgumentError("no type is registered as '" + std::string(T.name) + "'");
    }
    return *T.cls;
}

int IntBound(const engine::Value& bound) {
    const std::int64_t value = bound.AsInteger();
    if (!std::in_range<int>(value)) {
        throw engine::ArgumentError("Random.Range: " + std::to_string(value) +
                                    " is beyond the range of an int");
    }
    return static_cast<int>(value);
}

// The runtime's generator. Random.Range draws integers when both bounds are Lua integers and
// floats otherwise, as scripts expect of the two overloads.
void ExportRandom(lua_State* L) {
    using engine::Random;
    using engine::Value;
    Class<Random>(L, "Random")
        .StaticFunction("InitState", &Random::InitState)
        .StaticFunction("Range",
                        [](const Value& min, const Value& max) -> Value {
                            if (!min.IsNumber() || !max.IsNumber()) {
                                throw engine::ArgumentError("Random.Range takes two numbers");
                            }
                            if (min.IsInteger() && max.IsInteger()) {
                                return Random::Range(IntBound(min), IntBound(max));
                            }
                            return Random::Range(static_cast<float>(min.AsNumber()),
                                                 static_cast<float>(max.AsNumber()));
                        })
        .StaticProperty("value", &Random::value);
}

// JSON text writing and parsed nodes. A node's members and elements are read with
// node:Get(key) and node:At(index) (from 0; nil when absent): a keyed indexer would hide the
// node's own members behind equal keys.
void ExportJson(lua_State* L) {
    using engine::JsonNode;
    using engine::JsonWriter;
    using engine::Value;
    Class<JsonWriter>(L, "JsonWriter")
        .Constructor<>()
        .Method("WriteStartObject", &JsonWriter::WriteStartObject)
        .Method("WriteEndObject", &JsonWriter::WriteEndObject)
        .Method("WriteStartArray", &JsonWriter::WriteStartArray)
        .Method("WriteEndArray", &JsonWriter::WriteEndArray)
        .Method("WritePropertyName",
                [](JsonWriter& writer, std::string_view name) { writer.WritePropertyName(name); })
        // nil, a boolean, an integer, a float or a text.
        .Method("WriteValue",
                [](JsonWriter& writer, const Value& value) {
                    switch (value.GetKind()) {
                        case Value::Kind::Null:
                            return writer.WriteNull();
                        case Value::Kind::Boolean:
                            return writer.WriteValue(value.AsBoolean());
                        case Value::Kind::Integer:
                            return writer.WriteValue(value.AsInteger());
                        case Value::Kind::Number:
                            return writer.WriteValue(value.AsNumber());
                        case Value::Kind::String:
                            return writer.WriteValue(std::string_view(value.AsString()));
                        case Value::Kind::Object:
                            break;
                    }
                    throw engine::ArgumentError(
                        "JsonWriter.WriteValue takes nil, a boolean, a number or a text");
                })
        .Method("WriteNull", &JsonWriter::WriteNull)
        .Method("ToString", &JsonWriter::ToString)
        .Operator("__tostring", [](const JsonWriter& writer) { return writer.ToString(); });
    Class<JsonNode>(L, "JsonNode")
        .Enum("Kind", {{"Null", EnumCode(JsonNode::Kind::Null)},
                       {"Boolean", EnumCode(JsonNode::Kind::Boolean)},
                       {"Number", EnumCode(JsonNode::Kind::Number)},
                       {"String", EnumCode(JsonNode::Kind::String)},
                       {"Array", EnumCode(JsonNode::Kind::Array)},
                       {"Object", EnumCode(JsonNode::Kind::Object)}})
        .StaticFunction("Parse", [](std::string_view text) { return JsonNode::Parse(text); })
        .Property("Kind", &JsonNode::GetKind)
        .Property("IsNull", &JsonNode::IsNull)
        .Method("Get", [](const JsonNode& node, std::string_view key) { return node.Get(key); })
        .Method("At", &JsonNode::At)
        .Property("AsString", &JsonNode::AsString)
        .Property("AsInt", &JsonNode::AsInt)
        .Property("AsLong", &JsonNode::AsLong)
        .Property("AsFloat", &JsonNode::AsFloat)
        .Property("AsDouble", &JsonNode::AsDouble)
        .Property("AsBool", &JsonNode::AsBool)
        .Property("Count", &JsonNode::Count)
        .Property("Keys", &JsonNode::Keys)
        .Method("ToString", &JsonNode::ToString)
        .Operator("__tostring", [](const JsonNode& node) { return node.ToString(); });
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
    AddComponentQueries(
        Class<SceneObject>(L, "SceneObject")
            .StaticFunction("Find", &SceneObject::Find)
            .Method("AddComponent", [](SceneObject& self,
                                       TypeArgument T) { return self.AddComponent(KnownType(T)); })
            .Method("DestroyComponent", [](SceneObject& self, TypeArgument T) {
                return self.DestroyComponent(KnownType(T));
            }));
    {
        Class<Component> component(L, "Component");
        AddComponentQueries(component);
    }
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
    ExportRandom(L);
    ExportJson(L);
    ExportScreen(L);
}

}  // namespace lua
