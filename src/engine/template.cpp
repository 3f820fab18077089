#include "engine/template.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/asset_loader.h"
#include "engine/assets.h"
#include "engine/errors.h"
#include "engine/layer_mask.h"
#include "engine/lifecycle.h"
#include "engine/persistent_call.h"
#include "engine/rect_transform.h"

namespace engine {
namespace {

// Document order, so fields are set in the order they are written.
using Json = nlohmann::ordered_json;

// Children below children this deep are refused: no scene needs more, and reading them recurses.
constexpr std::size_t MAX_DEPTH = 128;

// The registered type of an asset kind.
const TypeInfo& AssetTypeOf(AssetKind kind) {
    switch (kind) {
        case AssetKind::Template:
            return TypeOf<TemplateAsset>();
        case AssetKind::Text:
            return TypeOf<TextAsset>();
        case AssetKind::Sprite:
            return TypeOf<Sprite>();
        case AssetKind::Material:
            return TypeOf<Material>();
        case AssetKind::Shader:
            return TypeOf<Shader>();
        case AssetKind::AudioClip:
            return TypeOf<AudioClip>();
        case AssetKind::Object:
            break;
    }
    return TypeOf<Asset>();
}

// The members of the object `value` named `names`, as numbers; null unless `value` is an object
// with exactly those members (those from `required` on may be left out, keeping `out`'s values)
// and each is a number.
bool ReadNumbers(const Json& value, std::initializer_list<std::string_view> names,
                 std::size_t required, double* out) {
    if (!value.is_object()) {
        return false;
    }
    std::size_t present = 0;
    for (const auto& [key, member] : value.items()) {
        const auto* found = std::find(names.begin(), names.end(), key);
        if (found == names.end() || !member.is_number()) {
            return false;
        }
        const auto index = static_cast<std::size_t>(found - names.begin());
        out[index] = member.get<double>();
        present += index < required ? 1 : 0;
    }
    return present == required;
}

bool FitsFloat(double v) {
    return std::abs(v) <= std::numeric_limits<float>::max();
}

template <std::size_t N>
bool FitFloats(const double (&values)[N]) {
    return std::all_of(std::begin(values), std::end(values), FitsFloat);
}

bool IsWhole(double v, double min, double max) {
    return v == std::floor(v) && v >= min && v <= max;
}

// A math value given as a JSON object, boxed; nothing when `kind` is no math kind, a null Value
// when the JSON does not have its shape.
std::optional<Value> ReadMathValue(const std::string& kind, const Json& json) {
    double v[4] = {0, 0, 0, 0};
    const auto box = [](bool ok, auto value) { return ok ? Value::Box(value) : Value(); };
    if (kind == "Vector2") {
        const bool ok = ReadNumbers(json, {"x", "y"}, 2, v) && FitFloats(v);
        return box(ok, Vector2(v[0], v[1]));
    }
    if (kind == "Vector3") {
        const bool ok = ReadNumbers(json, {"x", "y", "z"}, 3, v) && FitFloats(v);
        return box(ok, Vector3(v[0], v[1], v[2]));
    }
    if (kind == "Vector4") {
        const bool ok = ReadNumbers(json, {"x", "y", "z", "w"}, 4, v) && FitFloats(v);
        return box(ok, Vector4(v[0], v[1], v[2], v[3]));
    }
    if (kind == "Vector2Int") {
        constexpr double MIN = std::numeric_limits<int>::min();
        constexpr double MAX = std::numeric_limits<int>::max();
        const bool ok = ReadNumbers(json, {"x", "y"}, 2, v) && IsWhole(v[0], MIN, MAX) &&
                        IsWhole(v[1], MIN, MAX);
        return box(ok, Vector2Int(static_cast<int>(v[0]), static_cast<int>(v[1])));
    }
    if (kind == "Color") {
        v[3] = 1.0;  // opaque unless "a" says otherwise
        const bool ok = ReadNumbers(json, {"r", "g", "b", "a"}, 3, v) && FitFloats(v);
        const auto f = [&](int i) { return static_cast<float>(v[i]); };
        return box(ok, Color{f(0), f(1), f(2), f(3)});
    }
    if (kind == "Rect") {
        const bool ok = ReadNumbers(json, {"x", "y", "width", "height"}, 4, v) && FitFloats(v);
        const auto f = [&](int i) { return static_cast<float>(v[i]); };
        return box(ok, Rect{f(0), f(1), f(2), f(3)});
    }
    if (kind == "Quaternion") {
        if (json.is_object() && json.size() == 1 && json.contains("eulerAngles")) {
            const bool ok = ReadNumbers(json["eulerAngles"], {"x", "y", "z"}, 3, v) && FitFloats(v);
            return box(ok, EulerToQuaternion(Vector3(v[0], v[1], v[2])));
        }
        const bool ok = ReadNumbers(json, {"x", "y", "z", "w"}, 4, v) && FitFloats(v);
        const Quaternion q(static_cast<float>(v[3]), static_cast<float>(v[0]),
                           static_cast<float>(v[1]), static_cast<float>(v[2]));
        const float length = glm::length(q);
        return box(ok && length > 0.0f && std::isfinite(length), q / length);
    }
    return std::nullopt;
}

// A scalar for a field of `kind`, or a null Value when the JSON is not one of that kind. Kinds
// without a JSON form of their own (enumerations, other integer types) take whole numbers; their
// setters check the range.
Value ReadScalar(const std::string& kind, const Json& json) {
    if (kind == "bool") {
        return json.is_boolean() ? Value(json.get<bool>()) : Value();
    }
    if (kind == "string") {
        return json.is_string() ? Value(json.get<std::string>()) : Value();
    }
    if (kind == "float" || kind == "double") {
        const bool ok = json.is_number() && (kind == "double" || FitsFloat(json.get<double>()));
        return ok ? Value(json.get<double>()) : Value();
    }
    if (kind == "object") {
        if (json.is_boolean() || json.is_string()) {
            return ReadScalar(json.is_boolean() ? "bool" : "string", json);
        }
        return json.is_number_integer() ? ReadScalar("long", json) : ReadScalar("double", json);
    }
    if (kind == "ulong") {
        return json.is_number_unsigned() ? Value(json.get<std::uint64_t>()) : Value();
    }
    if (!json.is_number_integer() ||
        (json.is_number_unsigned() &&
         json.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())) {
        return {};
    }
    const auto number = json.get<std::int64_t>();
    if ((kind == "int" && !std::in_range<int>(number)) ||
        (kind == "uint" && !std::in_range<unsigned>(number))) {
        return {};
    }
    return number;
}

// The fault of a value that is not of `kind`: "Vector2 expected ({\"x\", \"y\"})".
std::string Expected(const std::string& kind) {
    static const std::map<std::string, std::string, std::less<>> FORMS = {
        {"bool", "true or false"},
        {"string", "a text"},
        {"float", "a number"},
        {"double", "a number"},
        {"object", "a number, a text or true or false"},
        {"Vector2", "{\"x\", \"y\"}"},
        {"Vector3", "{\"x\", \"y\", \"z\"}"},
        {"Vector4", "{\"x\", \"y\", \"z\", \"w\"}"},
        {"Vector2Int", "{\"x\", \"y\"} whole numbers"},
        {"Color", "{\"r\", \"g\", \"b\"[, \"a\"]}"},
        {"Rect", "{\"x\", \"y\", \"width\", \"height\"}"},
        {"Quaternion",
         "{\"x\", \"y\", \"z\", \"w\"} not all zero, or {\"eulerAngles\": {\"x\", "
         "\"y\", \"z\"}}"},
    };
    const auto found = FORMS.find(kind);
    return kind + " expected (" +
           (found != FORMS.end() ? found->second : std::string("a whole number in its range")) +
           ")";
}

void CheckMembers(const Json& object, std::initializer_list<std::string_view> known,
                  const std::function<void(const std::string&)>& fail) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            fail("unknown member \"" + key + "\"");
        }
    }
}

}  // namespace

// Reads the JSON tree into nodes (first pass: structure and component types), then the field
// values (second pass, when every path of the tree can be resolved).
struct ObjectTemplate::Parser {
    struct PendingFields {
        std::size_t node;
        std::size_t component;
        const Json* fields;
        std::string where;
    };

    ObjectTemplate& t;
    std::vector<std::vector<const TypeInfo*>> types{};  // per node: every component type it gets
    std::vector<std::vector<std::size_t>> children{};   // per node
    std::vector<PendingFields> pending{};

    [[noreturn]] void Fail(const std::string& where, const std::string& fault) const {
        throw FormatError(t.m_path + ": " + where + ": " + fault);
    }

    void Parse(const std::string& text) {
        Json root;
        try {
            root = Json::parse(text);
        } catch (const Json::parse_error& e) {
            Fail("$", std::string("not JSON: ") + e.what());
        }
        ReadNode(root, "$", 0, 0);
        for (const auto& p : pending) {
            ReadFields(p);
        }
    }

    void ReadNode(const Json& json, const std::string& where, std::size_t parent,
                  std::size_t depth) {
        if (depth > MAX_DEPTH) {
            Fail(where, "objects nested deeper than " + std::to_string(MAX_DEPTH) + " levels");
        }
        if (!json.is_object()) {
            Fail(where,
                 "an object expected (a scene object: name, active, layer, components, "
                 "children)");
        }
        CheckMembers(json, {"name", "active", "layer", "components", "children"},
                     [&](const std::string& fault) { Fail(where, fault); });
        const std::size_t index = t.m_nodes.size();
        Node& node = t.m_nodes.emplace_back();
        types.emplace_back();
        children.emplace_back();
        node.parent = parent;
        if (index != parent) {
            children[parent].push_back(index);
        }
        const auto name = json.find("name");
        if (name == json.end() || !name->is_string()) {
            Fail(where + ".name", "a text expected");
        }
        node.name = name->get<std::string>();
        if (const auto active = json.find("active"); active != json.end()) {
            if (!active->is_boolean()) {
                Fail(where + ".active", "true or false expected");
            }
            node.active = active->get<bool>();
        }
        if (const auto layer = json.find("layer"); layer != json.end()) {
            if (!layer->is_number_integer() || layer->get<std::int64_t>() < 0 ||
                layer->get<std::int64_t>() >= LayerMask::LAYER_COUNT) {
                Fail(where + ".layer", "a layer number from 0 to 31 expected");
            }
            node.layer = layer->get<int>();
        }
        if (const auto components = json.find("components"); components != json.end()) {
            ReadComponents(index, *components, where + ".components");
        }
        if (const auto list = json.find("children"); list != json.end()) {
            if (!list->is_array()) {
                Fail(where + ".children", "an array expected");
            }
            for (std::size_t i = 0; i < list->size(); ++i) {
                ReadNode((*list)[i], where + ".children[" + std::to_string(i) + "]", index,
                         depth + 1);
            }
        }
    }

    void ReadComponents(std::size_t index, const Json& list, const std::string& where) {
        if (!list.is_array()) {
            Fail(where, "an array expected");
        }
        const TypeInfo& transform = TypeOf<Transform>();
        const TypeInfo& rect = TypeOf<RectTransform>();
        std::vector<const TypeInfo*>& own = types[index];
        bool listedTransform = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            const Json& json = list[i];
            if (!json.is_object()) {
                Fail(at, "an object expected (a component: type, fields)");
            }
            CheckMembers(json, {"type", "fields"}, [&](const std::string& f) { Fail(at, f); });
            const auto name = json.find("type");
            if (name == json.end() || !name->is_string()) {
                Fail(at + ".type", "a type name expected");
            }
            const TypeInfo* type = FindType(name->get<std::string>());
            if (type == nullptr || !type->isComponent) {
                Fail(at + ".type", "unknown component type \"" + name->get<std::string>() + "\"");
            }
            ComponentEntry entry{type};
            if (type->IsA(transform)) {
                if (type != &transform && type != &rect) {
                    Fail(at + ".type", type->name +
                                           " cannot be listed: a scene object's transform "
                                           "is a Transform or a RectTransform");
                }
                if (listedTransform) {
                    Fail(at + ".type",
                         "a scene object has one transform: list Transform or "
                         "RectTransform once");
                }
                listedTransform = true;
                entry.isTransform = true;
            } else if (type->construct == nullptr) {
                Fail(at + ".type", type->name + " is abstract: it cannot be added");
            }
            AddWithRequired(own, *type);
            if (const auto fields = json.find("fields"); fields != json.end()) {
                pending.push_back(
                    {index, t.m_nodes[index].components.size(), &*fields, at + ".fields"});
            }
            t.m_nodes[index].components.push_back(std::move(entry));
        }
        // A RectTransform listed or required makes the object's transform a rect from the start.
        const bool isRect = std::any_of(own.begin(), own.end(),
                                        [&](const TypeInfo* type) { return type->IsA(rect); });
        t.m_nodes[index].transform = isRect ? TransformKind::Rect : TransformKind::Plain;
        own.push_back(isRect ? &rect : &transform);
    }

    // `type` and what it (or a base) requires, as SceneObject::AddComponent adds them.
    static void AddWithRequired(std::vector<const TypeInfo*>& list, const TypeInfo& type) {
        for (const TypeInfo* cls = &type; cls != nullptr; cls = cls->base) {
            for (const TypeInfo* required : cls->RequiredComponents()) {
                AddWithRequired(list, *required);
            }
        }
        list.push_back(&type);
    }

    void ReadFields(const PendingFields& p) {
        if (!p.fields->is_object()) {
            Fail(p.where, "an object expected (field name → value)");
        }
        ComponentEntry& entry = t.m_nodes[p.node].components[p.component];
        for (const auto& [name, json] : p.fields->items()) {
            const std::string where = p.where + "." + name;
            const FieldInfo* field = entry.type->FindField(name);
            if (field == nullptr) {
                Fail(where, entry.type->name + " has no stored field \"" + name + "\"");
            }
            Setting setting{*field};
            setting.where = where;
            if (field->reference != nullptr) {
                ReadReference(setting, json);
            } else if (field->kind == FieldKind<PersistentCalls>::Name()) {
                ReadCalls(setting, json);
            } else if (field->kind == FieldKind<JsonText>::Name()) {
                setting.value = json.dump();
            } else {
                ReadValue(setting, field->kind, json);
            }
            entry.settings.push_back(std::move(setting));
        }
    }

    void ReadValue(Setting& setting, const std::string& kind, const Json& json) {
        std::optional<Value> value = ReadMathValue(kind, json);
        setting.value = value ? std::move(*value) : ReadScalar(kind, json);
        if (setting.value.IsNull()) {
            Fail(setting.where, Expected(kind));
        }
    }

    // A bound event's stored listeners: [{"target": {"ref": path[, "component": type]},
    // "method": name[, "argument": value]}, ...]. The method must be registered on the target
    // component's type (on one of the object's components without a "component"), and the
    // argument must be of its parameter's kind.
    void ReadCalls(Setting& setting, const Json& json) {
        if (!json.is_array()) {
            Fail(setting.where,
                 "an array of listeners expected ({\"target\", \"method\"[, "
                 "\"argument\"]})");
        }
        setting.source = Setting::Source::Calls;
        for (std::size_t i = 0; i < json.size(); ++i) {
            const std::string at = setting.where + "[" + std::to_string(i) + "]";
            const Json& entry = json[i];
            if (!entry.is_object()) {
                Fail(at, "a listener expected ({\"target\", \"method\"[, \"argument\"]})");
            }
            CheckMembers(entry, {"target", "method", "argument"},
                         [&](const std::string& f) { Fail(at, f); });
            CallSetting call{Setting{setting.field}, {}, false, Setting{setting.field}};
            call.target.field.reference = &TypeOf<Object>();
            call.target.where = at + ".target";
            const auto target = entry.find("target");
            if (target == entry.end() || !target->is_object() || !target->contains("ref")) {
                Fail(call.target.where, "{\"ref\": path[, \"component\": type]} expected");
            }
            ReadReference(call.target, *target);
            const auto method = entry.find("method");
            if (method == entry.end() || !method->is_string()) {
                Fail(at + ".method", "a method name expected");
            }
            call.method = method->get<std::string>();
            const MethodInfo* info = FindMethod(call.target, call.method);
            if (info == nullptr) {
                Fail(at + ".method", "the target has no method \"" + call.method + "\"");
            }
            if (const auto argument = entry.find("argument"); argument != entry.end()) {
                call.argument.where = at + ".argument";
                if (!info->hasParameter) {
                    Fail(call.argument.where, call.method + " takes no argument");
                }
                call.hasArgument = true;
                call.argument.field.reference = info->parameterReference;
                if (info->parameterReference != nullptr) {
                    ReadReference(call.argument, *argument);
                } else {
                    ReadValue(call.argument, info->parameterKind, *argument);
                }
            }
            setting.calls.push_back(std::move(call));
        }
    }

    // The method `name` of the target's component, or of the first component of the target
    // object that has one.
    const MethodInfo* FindMethod(const Setting& target, const std::string& name) const {
        if (target.component != nullptr) {
            return target.component->FindMethod(name);
        }
        for (const TypeInfo* type : types[target.node]) {
            if (const MethodInfo* method = type->FindMethod(name)) {
                return method;
            }
        }
        return nullptr;
    }

    void ReadReference(Setting& setting, const Json& json) {
        const TypeInfo& wanted = *setting.field.reference;
        const std::string& where = setting.where;
        if (json.is_null()) {
            return;  // a null reference
        }
        const std::string form = "{\"ref\": path[, \"component\": type]} or {\"asset\": path}";
        if (!json.is_object()) {
            Fail(where, wanted.name + " reference expected: null, " + form);
        }
        if (const auto asset = json.find("asset"); asset != json.end()) {
            CheckMembers(json, {"asset"}, [&](const std::string& f) { Fail(where, f); });
            if (!asset->is_string() || asset->get<std::string>().empty()) {
                Fail(where + ".asset", "an asset path expected");
            }
            const std::string path = asset->get<std::string>();
            const AssetKind kind = AssetKindOf(path);
            if (!AssetTypeOf(kind).IsA(wanted)) {
                Fail(where,
                     wanted.name + " expected, \"" + path + "\" is a " + AssetKindName(kind));
            }
            setting.source = Setting::Source::Asset;
            setting.asset = AssetIndex(path, where);
            return;
        }
        const auto ref = json.find("ref");
        if (ref == json.end()) {
            Fail(where, wanted.name + " reference expected: null, " + form);
        }
        CheckMembers(json, {"ref", "component"}, [&](const std::string& f) { Fail(where, f); });
        if (!ref->is_string()) {
            Fail(where + ".ref", "a path from the template's root expected (\"\" for the root)");
        }
        const std::string path = ref->get<std::string>();
        const std::optional<std::size_t> node = FindNode(path);
        if (!node) {
            Fail(where + ".ref", "no object \"" + path + "\" in the template");
        }
        setting.source = Setting::Source::Object;
        setting.node = *node;
        const TypeInfo* component = nullptr;
        if (const auto named = json.find("component"); named != json.end()) {
            component = named->is_string() ? FindType(named->get<std::string>()) : nullptr;
            if (component == nullptr || !component->isComponent) {
                Fail(where + ".component", "a component type expected");
            }
            if (!component->IsA(wanted)) {
                Fail(where + ".component", wanted.name + " expected, got " + component->name);
            }
        } else if (!TypeOf<SceneObject>().IsA(wanted)) {
            if (!wanted.isComponent) {
                Fail(where, wanted.name + " cannot refer to an object of the template");
            }
            component = &wanted;
        }
        if (component != nullptr) {
            const auto& own = types[*node];
            if (std::none_of(own.begin(), own.end(),
                             [&](const TypeInfo* type) { return type->IsA(*component); })) {
                Fail(where, "the object \"" + path + "\" has no " + component->name);
            }
        }
        setting.component = component;
    }

    std::size_t AssetIndex(const std::string& path, const std::string& where) {
        auto& assets = t.m_assets;
        const auto found = std::find_if(assets.begin(), assets.end(),
                                        [&](const AssetReference& a) { return a.path == path; });
        if (found != assets.end()) {
            return static_cast<std::size_t>(found - assets.begin());
        }
        assets.push_back({path, where});
        return assets.size() - 1;
    }

    // The node at `path` ("" or "." the root, else names of children from the root), the first
    // in sibling order that completes the path.
    std::optional<std::size_t> FindNode(std::string_view path) const {
        if (path.empty() || path == ".") {
            return 0;
        }
        return FindBelow(0, path);
    }

    std::optional<std::size_t> FindBelow(std::size_t node, std::string_view path) const {
        const auto slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        for (const std::size_t child : children[node]) {
            if (t.m_nodes[child].name != name) {
                continue;
            }
            if (slash == std::string_view::npos) {
                return child;
            }
            if (auto found = FindBelow(child, path.substr(slash + 1))) {
                return found;
            }
        }
        return std::nullopt;
    }
};

ObjectTemplate::ObjectTemplate(std::string path, const std::string& text)
    : m_path(std::move(path)) {
    Parser{*this}.Parse(text);
}

void ObjectTemplate::CheckAssets(const std::function<bool(const std::string&)>& exists) const {
    for (const auto& asset : m_assets) {
        if (!exists(asset.path)) {
            throw FormatError(m_path + ": " + asset.where + ": no asset \"" + asset.path + "\"");
        }
    }
}

// Builds one instance: objects in tree order, fields as each component is added, references
// once every object exists.
struct ObjectTemplate::Builder {
    struct PendingReference {
        void* owner;  // the field owner's pointer
        const Setting* setting;
    };

    const ObjectTemplate& t;
    std::vector<Value> assets{};
    std::vector<SceneObject*> objects{};
    std::vector<PendingReference> references{};

    void Set(void* owner, const Setting& setting, const Value& value) const {
        try {
            setting.field.set(owner, value);
        } catch (const ArgumentError& e) {
            throw FormatError(t.m_path + ": " + setting.where + ": " + e.what());
        }
    }

    void LoadAssets(AssetLoader* loader) {
        for (const auto& asset : t.m_assets) {
            if (loader == nullptr) {
                throw InvalidOperationError(t.m_path + ": " + asset.where +
                                            ": asset references need an asset loader");
            }
            Asset* loaded = loader->Load(asset.path, AssetKindOf(asset.path))->GetAsset();
            if (loaded == nullptr) {
                throw FormatError(t.m_path + ": " + asset.where + ": the asset \"" + asset.path +
                                  "\" does not load");
            }
            assets.emplace_back(loaded->shared_from_this());
        }
    }

    // Everything but the root object itself, which the caller made.
    void Build() {
        for (std::size_t i = 0; i < t.m_nodes.size(); ++i) {
            const Node& node = t.m_nodes[i];
            if (i > 0) {
                objects.push_back(
                    SceneObject::Create(node.name, objects[node.parent], node.transform));
            }
            SceneObject& object = *objects[i];
            object.SetLayer(node.layer);
            object.SetActive(node.active);
            for (const ComponentEntry& entry : node.components) {
                Component* component =
                    entry.isTransform ? object.GetTransform() : object.AddComponent(*entry.type);
                void* self = entry.type->ofObject(component);
                for (const Setting& setting : entry.settings) {
                    void* owner = entry.type->CastTo(self, *setting.field.owner);
                    if (setting.source == Setting::Source::Object ||
                        setting.source == Setting::Source::Calls) {
                        references.push_back({owner, &setting});
                    } else if (setting.source == Setting::Source::Asset) {
                        Set(owner, setting, assets[setting.asset]);
                    } else {
                        Set(owner, setting, setting.value);
                    }
                }
            }
        }
        for (const auto& [owner, setting] : references) {
            if (setting->source != Setting::Source::Calls) {
                Set(owner, *setting, Resolve(*setting));
                continue;
            }
            PersistentCalls calls;
            for (const CallSetting& call : setting->calls) {
                PersistentCall& stored = calls.emplace_back();
                stored.target = ObjectOf(Resolve(call.target));
                stored.method = call.method;
                if (call.hasArgument) {
                    stored.SetArgument(Resolve(call.argument));
                }
            }
            Set(owner, *setting, Value::Box(std::move(calls)));
        }
    }

    // The value a setting stands for in this instance.
    Value Resolve(const Setting& setting) const {
        if (setting.source == Setting::Source::Asset) {
            return assets[setting.asset];
        }
        if (setting.source != Setting::Source::Object) {
            return setting.value;
        }
        SceneObject* target = objects[setting.node];
        Object* referenced = target;
        if (setting.component != nullptr) {
            referenced = target->GetComponent(*setting.component);
        }
        return Value(referenced->shared_from_this());
    }
};

SceneObject* ObjectTemplate::Instantiate(SceneObject* parent, AssetLoader* loader) const {
    Builder builder{*this};
    // Assets first: a missing one fails before any object exists.
    builder.LoadAssets(loader);
    const Node& root = m_nodes.front();
    builder.objects.reserve(m_nodes.size());
    builder.objects.push_back(SceneObject::Create(root.name + "(Clone)", parent, root.transform));
    Lifecycle::Suspend();
    try {
        builder.Build();
    } catch (...) {
        Lifecycle::Resume();
        // Nothing half-made stays behind; none of its behaviours has woken.
        Lifecycle::DestroyNow(*builder.objects.front());
        throw;
    }
    Lifecycle::Resume();
    Lifecycle::RefreshTree(*builder.objects.front());
    return builder.objects.front();
}

}  // namespace engine
