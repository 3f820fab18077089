#pragma once
// ObjectTemplate: the checked form of an object template, a JSON scene-object tree (the format
// is docs/templates.md). Parsing checks everything the template says against the type
// registry: node members, component types, field names and value kinds, and every reference to
// an object or component of the tree (each resolved to its node once, here). What it cannot
// know alone is whether the assets it references exist: CheckAssets asks the caller (kiln pack
// knows the files it packs), Instantiate loads them.
//
// Faults raise FormatError "<template path>: <JSON path>: <fault>", e.g.
//   mainshell/UI/Box.prefab: $.children[1].components[0].fields.sizeDelta: Vector2 expected
//
// Instantiate builds the tree with lifecycle hooks held back, as Engine::Instantiate does, sets
// reference fields once every object exists, then lets the behaviours wake. A fault on the way
// destroys the partial tree at once (no hook of it has run) and raises.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene_object.h"
#include "engine/type_registry.h"
#include "engine/value.h"

namespace engine {

class AssetLoader;

class ObjectTemplate {
public:
    // Parses and checks `text`, the template at asset path `path`.
    ObjectTemplate(std::string path, const std::string& text);

    const std::string& Path() const { return m_path; }
    // Raises FormatError for the first asset reference whose path `exists` does not know.
    void CheckAssets(const std::function<bool(const std::string& assetPath)>& exists) const;
    // A new tree under `parent` (a root of the active scene when null); its root is named
    // "<name>(Clone)". Asset references are loaded through `loader`; a template that has some
    // and no loader raises InvalidOperationError.
    SceneObject* Instantiate(SceneObject* parent, AssetLoader* loader) const;

private:
    struct CallSetting;
    // A field value, ready to set, one of the two kinds of references, or a bound event's
    // stored listeners.
    struct Setting {
        enum class Source { Value, Object, Asset, Calls };
        FieldInfo field;  // a copy: the registry's own may move when a type gains fields
        Source source = Source::Value;
        Value value{};                        // Value
        std::size_t node = 0;                 // Object: the target node, in tree order
        const TypeInfo* component = nullptr;  // Object: the component, null for the object
        std::size_t asset = 0;                // Asset: index into m_assets
        std::string where{};                  // the value's JSON path
        std::vector<CallSetting> calls{};     // Calls
    };
    // A stored listener: its target (an Object reference) and its argument (a Value or a
    // reference; `hasArgument` false for none).
    struct CallSetting {
        Setting target;
        std::string method;
        bool hasArgument = false;
        Setting argument;
    };
    struct ComponentEntry {
        const TypeInfo* type = nullptr;
        bool isTransform = false;  // sets the fields of the object's own transform
        std::vector<Setting> settings{};
    };
    struct Node {
        std::string name;
        bool active = true;
        int layer = 0;
        TransformKind transform = TransformKind::Plain;
        std::size_t parent = 0;  // the root is its own parent
        std::vector<ComponentEntry> components;
    };
    struct AssetReference {
        std::string path;
        std::string where;  // the first reference's JSON path
    };
    struct Parser;
    struct Builder;

    std::string m_path;
    std::vector<Node> m_nodes;  // tree order: every parent before its children
    std::vector<AssetReference> m_assets;
};

}  // namespace engine
