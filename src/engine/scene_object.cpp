/*
 * Builds and rearranges the tree of scene objects, and adds, finds and checks the components on
 * them. An object is held in the list that Lifecycle::OwnerList gives for its current parent, so
 * creating or moving one sets m_parent before asking for that list. Components come in through
 * Attach, which keeps m_transform pointing at the object's single transform. Lookups over the
 * hierarchy combine VisitTree or VisitParents with the per-object GetComponent and GetComponents.
 * Removal by type passes CheckRemovable before Engine::Destroy is called.
 */
#include "engine/scene_object.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/lifecycle.h"
#include "engine/rect_transform.h"

namespace engine {
namespace {

void CheckComponentType(const TypeInfo& type) {
    if (!type.isComponent) {
        throw ArgumentError(type.name + " is not a component type");
    }
}

// Visits `object` and its descendants depth-first in sibling order, leaving out objects that
// are inactive in the hierarchy unless `includeInactive`, until `visit` returns true.
template <class F>
bool VisitTree(const SceneObject& object, bool includeInactive, F&& visit) {
    // The starting object is visited without an active test, so callers make that test themselves.
    if (visit(object)) {
        return true;
    }
    for (const auto& child : object.GetChildren()) {
        // The own flag is enough here: the walk reaches a child through parents that have already
        // passed.
        if ((includeInactive || child->GetActiveSelf()) &&
            VisitTree(*child, includeInactive, visit)) {
            return true;
        }
    }
    return false;
}

// Visits `object` and its parents, nearest first, with the same rule for inactive ones.
template <class F>
void VisitParents(const SceneObject& object, bool includeInactive, F&& visit) {
    for (const SceneObject* o = &object; o != nullptr; o = o->GetParent()) {
        // An inactive object is skipped but the climb goes on, so an active parent further up
        // would still be visited.
        if ((includeInactive || o->GetActiveInHierarchy()) && visit(*o)) {
            return;
        }
    }
}

// Whether `object` is at the end of the slash-separated path `path`; `anchored` requires the
// path's first name to be a root's.
bool EndsPath(const SceneObject& object, std::string_view path, bool anchored) {
    // Matches names from the last one backwards while climbing the parents. For "Arm/Hand" the
    // object must be named "Hand", then its parent "Arm"; whatever lies above "Arm" matters only
    // when anchored.
    const SceneObject* o = &object;
    while (true) {
        const auto slash = path.rfind('/');
        const std::string_view last =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        // `o` is null when the path has more names than the object has ancestors.
        if (o == nullptr || o->GetName() != last) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return !anchored || o->GetParent() == nullptr;
        }
        path = path.substr(0, slash);
        o = o->GetParent();
    }
}

// The type name of a component for messages.
std::string NameOf(const Component& component) {
    // A type missing from the registry still gets a readable name through ShortTypeName.
    const TypeInfo* type = FindType(typeid(component));
    return type != nullptr ? type->name : ShortTypeName(typeid(component));
}

// Calls `f` with each component type `type` and its bases require.
template <class F>
void ForEachRequired(const TypeInfo& type, F&& f) {
    // Requirements are inherited, so the base types are walked too; a type required at two levels
    // reaches `f` twice.
    for (const TypeInfo* t = &type; t != nullptr; t = t->base) {
        for (const TypeInfo* required : t->RequiredComponents()) {
            f(*required);
        }
    }
}

}  // namespace

SceneObject::SceneObject(Key, std::string name) : Object(std::move(name)) {}

SceneObject* SceneObject::Create(std::string name, SceneObject* parent, TransformKind kind) {
    if (parent != nullptr && parent->IsDestroyed()) {
        throw ArgumentError("cannot create a scene object under a destroyed parent");
    }
    auto object = std::make_shared<SceneObject>(Key{}, std::move(name));
    SceneObject* raw = object.get();
    // Must come before OwnerList, which picks the parent's children or the scene's roots from it.
    raw->m_parent = parent;
    Lifecycle::OwnerList(*raw).push_back(std::move(object));
    if (kind == TransformKind::Rect) {
        raw->AddComponent<RectTransform>()->SetAnchoredPosition(Vector2(0.0f));
    } else {
        raw->AddComponent<Transform>();
    }
    // Sent last, so that the parent hears of a child that already has its transform.
    if (parent != nullptr) {
        Lifecycle::SendChildrenChanged(*parent);
    }
    return raw;
}

void SceneObject::Attach(std::shared_ptr<Component> component) {
    if (IsDestroyed()) {
        throw ObjectDestroyedError("object destroyed");
    }
    // Set before the component is stored or refreshed, since its own GetComponent calls go through
    // this pointer.
    component->m_sceneObject = this;
    auto* transform = dynamic_cast<Transform*>(component.get());
    if (transform != nullptr && m_transform != nullptr) {
        // The one second transform accepted is a RectTransform over a plain Transform; plain over
        // either kind, or rect over rect, raises.
        if (transform->AsRectTransform() == nullptr || m_transform->AsRectTransform() != nullptr) {
            throw InvalidOperationError("a scene object has exactly one Transform");
        }
        ReplaceTransform(std::move(component));
        return;
    }
    Component* raw = component.get();
    m_components.push_back(std::move(component));
    if (transform != nullptr) {
        m_transform = transform;
    } else if (auto* behaviour = dynamic_cast<Behaviour*>(raw)) {
        // Refreshed after the push, so the behaviour is already among the object's components.
        Lifecycle::Refresh(*behaviour);
    }
}

// One inactive object on the way up to the root is enough to make this one inactive.
bool SceneObject::GetActiveInHierarchy() const {
    for (const SceneObject* object = this; object != nullptr; object = object->m_parent) {
        if (!object->m_activeSelf) {
            return false;
        }
    }
    return true;
}

void SceneObject::SetActive(bool active) {
    // Setting the same value again skips the refresh of the whole subtree. The children's own
    // flags are not touched.
    if (m_activeSelf != active) {
        m_activeSelf = active;
        Lifecycle::RefreshTree(*this);
    }
}

bool SceneObject::IsKeptAcrossScenes() const {
    // The flag counts on the root alone; MoveUnder clears it on an object that gets a parent.
    const SceneObject* root = this;
    while (root->m_parent != nullptr) {
        root = root->m_parent;
    }
    return root->m_kept;
}

void SceneObject::ReplaceTransform(std::shared_ptr<Component> component) {
    // Attach has checked that the new component is a RectTransform and the old one is plain, so
    // the cast holds.
    auto* rect = static_cast<RectTransform*>(component.get());
    Transform* old = m_transform;
    rect->localPosition = old->localPosition;
    rect->localRotation = old->localRotation;
    rect->localScale = old->localScale;
    // The new transform is stored and made current before the old one is destroyed, so the object
    // is not left without a transform. `old` stays valid because the insert moves the pointers in
    // the list, not the components.
    m_components.insert(m_components.begin(), std::move(component));
    m_transform = rect;
    Lifecycle::DestroyNow(*old);
    // The children's parent rect was the plain transform's zero rect.
    rect->LayOutChildren(Rect{});
}

void SceneObject::SetParent(SceneObject* parent) {
    m_transform->SetParent(parent != nullptr ? parent->m_transform : nullptr, false);
}

void SceneObject::CheckParent(const SceneObject* parent) const {
    // Starting at `parent` itself also catches an object given as its own parent. A cycle would
    // make the loops that climb m_parent run for ever. A null parent passes both checks.
    for (const SceneObject* p = parent; p != nullptr; p = p->m_parent) {
        if (p == this) {
            throw ArgumentError("a scene object cannot become a child of itself or its children");
        }
    }
    if (parent != nullptr && parent->IsDestroyed()) {
        throw ArgumentError("cannot attach a scene object to a destroyed parent");
    }
}

void SceneObject::MoveUnder(SceneObject* parent) {
    // Read before m_parent changes, because the answer comes from the present root.
    const bool kept = IsKeptAcrossScenes();
    auto& oldOwner = Lifecycle::OwnerList(*this);
    auto it = std::find_if(oldOwner.begin(), oldOwner.end(),
                           [&](const auto& entry) { return entry.get() == this; });
    // Keeps the object alive between leaving the old list and entering the new one. Moving A under
    // the parent it already has turns the order A, B, C into B, C, A.
    std::shared_ptr<SceneObject> self = std::move(*it);
    oldOwner.erase(it);
    m_parent = parent;
    // A root that leaves a kept tree stays kept.
    m_kept = parent == nullptr && kept;
    // With m_parent changed, the same call now gives the new owner's list.
    Lifecycle::OwnerList(*this).push_back(std::move(self));
}

SceneObject* SceneObject::Find(std::string_view name) {
    const bool anchored = name.starts_with('/');
    if (anchored) {
        name.remove_prefix(1);
    }
    const SceneObject* found = nullptr;
    for (SceneObject* root : Engine::GetRootObjects()) {
        // Roots are tested here because VisitTree does not test its starting object.
        if (root->GetActiveSelf() && VisitTree(*root, false, [&](const SceneObject& object) {
                if (EndsPath(object, name, anchored)) {
                    found = &object;
                }
                return found != nullptr;
            })) {
            break;
        }
    }
    // The visitor hands out const references, but the roots came as non-const pointers, so the
    // cast only restores that.
    return const_cast<SceneObject*>(found);
}

void SceneObject::AddRequiredComponents(const TypeInfo& type) {
    ForEachRequired(type, [this](const TypeInfo& required) {
        // Tested again for each requirement, so a type listed twice is added once, and one added
        // as a requirement of another is not repeated.
        if (GetComponent(required) == nullptr) {
            AddComponent(required);
        }
    });
}

Component* SceneObject::AddComponent(const TypeInfo& type) {
    CheckComponentType(type);
    // Both checks come before the requirements are added, so a refused type leaves the object
    // unchanged.
    if (type.construct == nullptr) {
        throw ArgumentError(type.name + " is abstract: it cannot be added");
    }
    AddRequiredComponents(type);
    std::shared_ptr<Component> component = type.construct();
    Component* raw = component.get();
    Attach(std::move(component));
    return raw;
}

Component* SceneObject::GetComponent(const TypeInfo& type) const {
    CheckComponentType(type);
    for (const auto& component : m_components) {
        // A destroyed component can still be in the list, so it is skipped here. The first match
        // in list order wins.
        if (!component->IsDestroyed() && type.Matches(*component)) {
            return component.get();
        }
    }
    return nullptr;
}

std::vector<Component*> SceneObject::GetComponents(const TypeInfo& type) const {
    CheckComponentType(type);
    std::vector<Component*> result;
    for (const auto& component : m_components) {
        if (!component->IsDestroyed() && type.Matches(*component)) {
            result.push_back(component.get());
        }
    }
    return result;
}

Component* SceneObject::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
    CheckComponentType(type);
    Component* found = nullptr;
    // Covers the starting object and its parents, which VisitTree does not test; under an inactive
    // parent the result is null.
    if (includeInactive || GetActiveInHierarchy()) {
        VisitTree(*this, includeInactive, [&](const SceneObject& object) {
            found = object.GetComponent(type);
            return found != nullptr;
        });
    }
    return found;
}

std::vector<Component*> SceneObject::GetComponentsInChildren(const TypeInfo& type,
                                                             bool includeInactive) const {
    CheckComponentType(type);
    std::vector<Component*> result;
    if (includeInactive || GetActiveInHierarchy()) {
        VisitTree(*this, includeInactive, [&](const SceneObject& object) {
            const std::vector<Component*> own = object.GetComponents(type);
            result.insert(result.end(), own.begin(), own.end());
            // Returning false keeps the walk going, so that matches from the whole tree are
            // gathered.
            return false;
        });
    }
    return result;
}

Component* SceneObject::GetComponentInParent(const TypeInfo& type, bool includeInactive) const {
    CheckComponentType(type);
    Component* found = nullptr;
    VisitParents(*this, includeInactive, [&](const SceneObject& object) {
        found = object.GetComponent(type);
        return found != nullptr;
    });
    return found;
}

std::vector<Component*> SceneObject::GetComponentsInParent(const TypeInfo& type,
                                                           bool includeInactive) const {
    CheckComponentType(type);
    std::vector<Component*> result;
    VisitParents(*this, includeInactive, [&](const SceneObject& object) {
        const std::vector<Component*> own = object.GetComponents(type);
        result.insert(result.end(), own.begin(), own.end());
        return false;
    });
    return result;
}

bool SceneObject::DestroyComponent(const TypeInfo& type) {
    Component* component = GetComponent(type);
    if (component == nullptr) {
        return false;
    }
    // Raises before anything is destroyed, so a refused removal changes nothing.
    CheckRemovable(*component);
    Engine::Destroy(component);
    return true;
}

void SceneObject::CheckRemovable(const Component& component) const {
    if (&component == m_transform) {
        throw ArgumentError("a Transform cannot be destroyed alone; destroy its scene object");
    }
    // Another component that fits the requirement keeps it met.
    auto metWithout = [&](const TypeInfo& required) {
        // With two components that fit a requirement, either may go; once one is destroyed, the
        // other is refused.
        return std::any_of(m_components.begin(), m_components.end(), [&](const auto& other) {
            return other.get() != &component && !other->IsDestroyed() && required.Matches(*other);
        });
    };
    for (const auto& dependant : m_components) {
        const TypeInfo* type = FindType(typeid(*dependant));
        // The component's own requirements cannot block its removal, and an unregistered type has
        // none to look up.
        if (dependant.get() == &component || dependant->IsDestroyed() || type == nullptr) {
            continue;
        }
        ForEachRequired(*type, [&](const TypeInfo& required) {
            if (required.Matches(component) && !metWithout(required)) {
                throw InvalidOperationError("cannot destroy " + NameOf(component) + ": " +
                                            type->name + " requires it");
            }
        });
    }
}

}  // namespace engine
