#pragma once
// KilnExtendtions: scene-object and layout conveniences for scripts. Overloads that take a scene
// object use its transform. Null where an object is needed raises ArgumentNullError naming the
// parameter. Main thread.

#include <string>

#include "engine/rect_transform.h"
#include "engine/scene_object.h"
#include "engine/transform.h"
#include "engine/type_registry.h"
#include "engine/value.h"

class KilnExtendtions {
public:
    // Whether `o` is null or an engine object that has been destroyed.
    static bool IsNull(const engine::Value& o);

    // A new scene object `name` under `parent` (keeping its world placement while re-parenting,
    // then reset to the identity placement), on `parent`'s layer; its transform.
    static engine::Transform* AddEmptyChild(engine::Transform* parent, const std::string& name);
    // Makes `child` a child of `parent`, then zero local position and unit local scale (the
    // rotation stays).
    static void AddChild(engine::Transform* parent, engine::Transform* child,
                         bool worldPositionStays);
    // Makes `child` a sibling of `parent` (a root when `parent` is one) at `parent`'s local
    // position, with unit local scale.
    static void AddToParent(engine::Transform* parent, engine::Transform* child,
                            bool worldPositionStays);
    static void ResetTransform(engine::Transform* transform);
    // The last child, or null.
    static engine::Transform* GetLastChild(engine::Transform* transform);
    // The descendant found by `name` (a name or a slash path) when `name` is not empty and one
    // exists; otherwise a new empty child named `name`.
    static engine::Transform* FindChildIf(engine::Transform* transform, const std::string& name);

    // The component of `type` on `object`, added when missing.
    static engine::Component* GetComponentIf(const engine::TypeInfo& type,
                                             engine::SceneObject* object);
    // FindChildIf, then GetComponentIf on that child.
    static engine::Component* FindChildComponentIf(const engine::TypeInfo& type,
                                                   engine::Transform* transform,
                                                   const std::string& childName);
    // Null for a null object; otherwise GetComponentIf.
    static engine::Component* Must(const engine::TypeInfo& type, engine::SceneObject* object);
    // Destroys the component of `type` at once if `object` has one. Components are never shared
    // assets here, so `allowDestroyingAssets` changes nothing.
    static void RemoveComponent(const engine::TypeInfo& type, engine::SceneObject* object,
                                bool allowDestroyingAssets);

    template <class T>
    static T* GetComponentIf(engine::SceneObject* object) {
        return static_cast<T*>(GetComponentIf(engine::TypeOf<T>(), object));
    }

    // Edges and sizes of a rect transform: left and bottom move offsetMin, right and top move
    // offsetMax (as insets: SetRight(rt, 10) stores an upper-right x offset of -10); width and
    // height keep the current anchors.
    static void SetLeft(engine::RectTransform* rt, float left);
    static void SetRight(engine::RectTransform* rt, float right);
    static void SetTop(engine::RectTransform* rt, float top);
    static void SetBottom(engine::RectTransform* rt, float bottom);
    static void SetWidth(engine::RectTransform* rt, float width);
    static void SetHeight(engine::RectTransform* rt, float height);
};
