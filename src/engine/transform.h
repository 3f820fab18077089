#pragma once
// Transform: the placement of a scene object relative to its parent. Every scene object has
// exactly one; the hierarchy itself is kept by the scene objects.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/component.h"

namespace engine {

class Transform : public Copyable<Transform, Component> {
public:
    Transform() = default;

    glm::vec3 localPosition{0.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale{1.0f};

    Transform* GetParent() const;
    // Sets the parent (null: a root of the scene); the local placement is kept.
    void SetParent(Transform* parent);
    int GetChildCount() const;
    Transform* GetChild(int index) const;  // out of range raises ArgumentError
    // Position in the root's space.
    glm::vec3 GetPosition() const;
};

}  // namespace engine
