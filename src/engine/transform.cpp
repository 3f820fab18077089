#include "engine/transform.h"

#include "engine/errors.h"
#include "engine/scene_object.h"

namespace engine {

Transform* Transform::GetParent() const {
    SceneObject* parent = GetSceneObject() != nullptr ? GetSceneObject()->GetParent() : nullptr;
    return parent != nullptr ? parent->GetTransform() : nullptr;
}

void Transform::SetParent(Transform* parent) {
    GetSceneObject()->SetParent(parent != nullptr ? parent->GetSceneObject() : nullptr);
}

int Transform::GetChildCount() const {
    return static_cast<int>(GetSceneObject()->GetChildren().size());
}

Transform* Transform::GetChild(int index) const {
    const auto& children = GetSceneObject()->GetChildren();
    if (index < 0 || index >= static_cast<int>(children.size())) {
        throw ArgumentError("child index out of range");
    }
    return children[static_cast<std::size_t>(index)]->GetTransform();
}

glm::vec3 Transform::GetPosition() const {
    glm::vec3 position = localPosition;
    for (const Transform* parent = GetParent(); parent != nullptr; parent = parent->GetParent()) {
        position = parent->localPosition + parent->localRotation * (parent->localScale * position);
    }
    return position;
}

}  // namespace engine
