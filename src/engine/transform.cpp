#include "engine/transform.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/errors.h"
#include "engine/lifecycle.h"
#include "engine/rect_transform.h"
#include "engine/scene_object.h"

namespace engine {

namespace {

// 1 / value per axis, with 0 for a zero scale (a flattened axis maps back to zero, not infinity).
Vector3 SafeReciprocal(Vector3 value) {
    Vector3 result;
    for (int i = 0; i < 3; ++i) {
        result[i] = value[i] != 0.0f ? 1.0f / value[i] : 0.0f;
    }
    return result;
}

// The first child of `object` named like the path's first step that completes the rest of it.
SceneObject* FindPath(const SceneObject& object, std::string_view path) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    for (const auto& child : object.GetChildren()) {
        if (child->GetName() != name) {
            continue;
        }
        if (slash == std::string_view::npos) {
            return child.get();
        }
        if (SceneObject* found = FindPath(*child, path.substr(slash + 1))) {
            return found;
        }
    }
    return nullptr;
}

SceneObject& OwnerOf(const Transform& transform) {
    SceneObject* owner = transform.GetSceneObject();
    if (owner == nullptr) {
        throw InvalidOperationError("the transform belongs to no scene object");
    }
    return *owner;
}

}  // namespace

Transform* Transform::GetParent() const {
    SceneObject* parent = GetSceneObject() != nullptr ? GetSceneObject()->GetParent() : nullptr;
    return parent != nullptr ? parent->GetTransform() : nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    SceneObject& object = OwnerOf(*this);
    SceneObject* previous = object.GetParent();
    SceneObject* target = parent != nullptr ? &OwnerOf(*parent) : nullptr;
    if (target == previous) {
        return;
    }
    object.CheckParent(target);
    const glm::mat4 world = GetLocalToWorldMatrix();
    const Quaternion rotation = GetRotation();
    RectTransform* rect = AsRectTransform();
    const Vector2 anchored = rect != nullptr ? rect->GetAnchoredPosition() : Vector2(0.0f);
    const Rect rectBefore = rect != nullptr ? rect->GetRect() : Rect{};

    object.MoveUnder(target);
    if (worldPositionStays) {
        PlaceInWorld(world, rotation);
    } else if (rect != nullptr) {
        // A rect keeps its layout: the same anchored position against the new parent's rect.
        rect->SetAnchoredPosition(anchored);
    }
    if (rect != nullptr) {
        rect->LayOutChildren(rectBefore);
    }

    Lifecycle::RefreshTree(object);
    Lifecycle::SendParentChanged(object);
    if (previous != nullptr) {
        Lifecycle::SendChildrenChanged(*previous);
    }
    if (target != nullptr) {
        Lifecycle::SendChildrenChanged(*target);
    }
}

Transform* Transform::GetRoot() const {
    const Transform* root = this;
    while (Transform* parent = root->GetParent()) {
        root = parent;
    }
    return const_cast<Transform*>(root);
}

int Transform::GetChildCount() const {
    return static_cast<int>(OwnerOf(*this).GetChildren().size());
}

Transform* Transform::GetChild(int index) const {
    const auto& children = OwnerOf(*this).GetChildren();
    if (index < 0 || index >= static_cast<int>(children.size())) {
        throw ArgumentError("child index out of range");
    }
    return children[static_cast<std::size_t>(index)]->GetTransform();
}

Transform* Transform::Find(std::string_view path) const {
    SceneObject* found = FindPath(OwnerOf(*this), path);
    return found != nullptr ? found->GetTransform() : nullptr;
}

int Transform::GetSiblingIndex() const {
    SceneObject& object = OwnerOf(*this);
    const auto& siblings = Lifecycle::OwnerList(object);
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [&](const auto& entry) { return entry.get() == &object; });
    return it != siblings.end() ? static_cast<int>(it - siblings.begin()) : -1;
}

void Transform::SetSiblingIndex(int index) {
    SceneObject& object = OwnerOf(*this);
    auto& siblings = Lifecycle::OwnerList(object);
    const int current = GetSiblingIndex();
    if (current < 0) {
        return;  // already taken out of the tree (being destroyed)
    }
    const int target = std::clamp(index, 0, static_cast<int>(siblings.size()) - 1);
    if (target == current) {
        return;
    }
    const auto at = [&](int i) { return siblings.begin() + i; };
    if (current < target) {
        std::rotate(at(current), at(current + 1), at(target + 1));
    } else {
        std::rotate(at(target), at(current), at(current + 1));
    }
    if (SceneObject* parent = object.GetParent()) {
        Lifecycle::SendChildrenChanged(*parent);
    }
}

void Transform::SetAsFirstSibling() {
    SetSiblingIndex(0);
}

void Transform::SetAsLastSibling() {
    SetSiblingIndex(static_cast<int>(Lifecycle::OwnerList(OwnerOf(*this)).size()) - 1);
}

Vector3 Transform::GetPosition() const {
    const Transform* parent = GetParent();
    return parent != nullptr ? parent->TransformPoint(localPosition) : localPosition;
}

void Transform::SetPosition(Vector3 position) {
    const Transform* parent = GetParent();
    localPosition = parent != nullptr ? parent->InverseTransformPoint(position) : position;
}

Quaternion Transform::GetRotation() const {
    const Transform* parent = GetParent();
    return parent != nullptr ? parent->GetRotation() * localRotation : localRotation;
}

void Transform::SetRotation(Quaternion rotation) {
    const Transform* parent = GetParent();
    localRotation = glm::normalize(
        parent != nullptr ? glm::inverse(parent->GetRotation()) * rotation : rotation);
}

Vector3 Transform::GetEulerAngles() const {
    return QuaternionToEuler(GetRotation());
}

void Transform::SetEulerAngles(Vector3 degrees) {
    SetRotation(EulerToQuaternion(degrees));
}

Vector3 Transform::GetLocalEulerAngles() const {
    return QuaternionToEuler(localRotation);
}

void Transform::SetLocalEulerAngles(Vector3 degrees) {
    localRotation = EulerToQuaternion(degrees);
}

Vector3 Transform::GetLossyScale() const {
    // The world matrix's linear part seen from the world rotation: its diagonal is the scale.
    const glm::mat3 seen =
        glm::mat3_cast(glm::inverse(GetRotation())) * glm::mat3(GetLocalToWorldMatrix());
    return {seen[0][0], seen[1][1], seen[2][2]};
}

glm::mat4 Transform::LocalMatrix() const {
    return glm::translate(glm::mat4(1.0f), localPosition) * glm::mat4_cast(localRotation) *
           glm::scale(glm::mat4(1.0f), localScale);
}

glm::mat4 Transform::GetLocalToWorldMatrix() const {
    const Transform* parent = GetParent();
    return parent != nullptr ? parent->GetLocalToWorldMatrix() * LocalMatrix() : LocalMatrix();
}

glm::mat4 Transform::GetWorldToLocalMatrix() const {
    // Each step inverted on its own (S^-1 R^-1 T^-1), so a zero scale gives zeros, not NaN.
    const glm::mat4 inverse = glm::scale(glm::mat4(1.0f), SafeReciprocal(localScale)) *
                              glm::mat4_cast(glm::inverse(localRotation)) *
                              glm::translate(glm::mat4(1.0f), -localPosition);
    const Transform* parent = GetParent();
    return parent != nullptr ? inverse * parent->GetWorldToLocalMatrix() : inverse;
}

Vector3 Transform::TransformPoint(Vector3 point) const {
    for (const Transform* t = this; t != nullptr; t = t->GetParent()) {
        point = t->localPosition + t->localRotation * (t->localScale * point);
    }
    return point;
}

Vector3 Transform::InverseTransformPoint(Vector3 point) const {
    const Transform* parent = GetParent();
    const Vector3 inParent = parent != nullptr ? parent->InverseTransformPoint(point) : point;
    return SafeReciprocal(localScale) * (glm::inverse(localRotation) * (inParent - localPosition));
}

Vector3 Transform::TransformDirection(Vector3 direction) const {
    return GetRotation() * direction;
}

Vector3 Transform::InverseTransformDirection(Vector3 direction) const {
    return glm::inverse(GetRotation()) * direction;
}

Vector3 Transform::TransformVector(Vector3 vector) const {
    for (const Transform* t = this; t != nullptr; t = t->GetParent()) {
        vector = t->localRotation * (t->localScale * vector);
    }
    return vector;
}

Vector3 Transform::InverseTransformVector(Vector3 vector) const {
    const Transform* parent = GetParent();
    const Vector3 inParent = parent != nullptr ? parent->InverseTransformVector(vector) : vector;
    return SafeReciprocal(localScale) * (glm::inverse(localRotation) * inParent);
}

void Transform::Translate(Vector3 translation, Space relativeTo) {
    SetPosition(GetPosition() +
                (relativeTo == Space::Self ? TransformDirection(translation) : translation));
}

void Transform::Rotate(Vector3 eulerAngles, Space relativeTo) {
    const Quaternion turn = EulerToQuaternion(eulerAngles);
    if (relativeTo == Space::Self) {
        localRotation = glm::normalize(localRotation * turn);
    } else {
        SetRotation(turn * GetRotation());
    }
}

void Transform::LookAt(Vector3 target, Vector3 worldUp) {
    const Vector3 direction = target - GetPosition();
    if (glm::length(direction) < 1e-6f) {
        return;
    }
    SetRotation(LookRotation(direction, worldUp));
}

void Transform::PlaceInWorld(const glm::mat4& world, Quaternion rotation) {
    const Transform* parent = GetParent();
    const Vector3 position(world[3]);
    localPosition = parent != nullptr ? parent->InverseTransformPoint(position) : position;
    localRotation = glm::normalize(
        parent != nullptr ? glm::inverse(parent->GetRotation()) * rotation : rotation);
    // The local linear part is the parent's inverse applied to the world axes; the scale is what
    // it stretches along the new local axes.
    const glm::mat3 unrotate = glm::mat3_cast(glm::inverse(localRotation));
    for (int i = 0; i < 3; ++i) {
        const Vector3 axis(world[i]);
        const Vector3 local = parent != nullptr ? parent->InverseTransformVector(axis) : axis;
        localScale[i] = (unrotate * local)[i];
    }
}

void Transform::CopyPlacementTo(SceneObject& copy) const {
    Transform* target = copy.GetTransform();
    target->localPosition = localPosition;
    target->localRotation = localRotation;
    target->localScale = localScale;
}

}  // namespace engine
