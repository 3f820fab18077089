#pragma once
// Transform: the placement of a scene object relative to its parent (position, rotation, scale),
// its world placement through the parent chain, and the hierarchy as seen from the object: parent,
// children in sibling order, look-up by path. Every scene object has exactly one; the ownership
// of the tree is kept by the scene objects.
//
// A transform's world matrix is parent world * T(localPosition) * R(localRotation) *
// S(localScale). Euler angles are degrees, turning about Z, then X, then Y (engine/math.h).
//
// Components hear of hierarchy changes through Component::OnTransformParentChanged (every
// component in a moved subtree) and Component::OnTransformChildrenChanged (the components of a
// parent whose list of children or their order changed), called on the main thread after the
// change is complete.

#include <glm/mat4x4.hpp>
#include <string_view>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class RectTransform;

// The space a Translate or Rotate is given in: the world's axes or the transform's own.
enum class Space { World, Self };

class Transform : public Copyable<Transform, Component> {
public:
    Transform() = default;

    Vector3 localPosition{0.0f};
    Quaternion localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 localScale{1.0f};

    // Hierarchy. SetParent with `worldPositionStays` keeps the world position, rotation and
    // (as far as a scale can express it) the world scale, recomputing the local values; without it
    // the local values are kept. Null makes the object a root of the scene. A parent that is the
    // object itself or one of its children, or a destroyed one, raises ArgumentError.
    Transform* GetParent() const;
    void SetParent(Transform* parent, bool worldPositionStays = true);
    // The topmost transform of the hierarchy (this one for a root).
    Transform* GetRoot() const;
    int GetChildCount() const;
    Transform* GetChild(int index) const;  // out of range raises ArgumentError
    // The child named `path`, or a descendant by a slash path ("A/B/C"), each step a direct
    // child of the one before, the first match in sibling order that completes the path; null
    // when there is none. Inactive children are found too.
    Transform* Find(std::string_view path) const;
    // The place among the siblings (the parent's children, or the scene's roots for a root).
    int GetSiblingIndex() const;
    // Moves to `index` among the siblings, clamped to the valid range.
    void SetSiblingIndex(int index);
    void SetAsFirstSibling();
    void SetAsLastSibling();

    // World placement; setting one converts it to the local values.
    Vector3 GetPosition() const;
    void SetPosition(Vector3 position);
    Quaternion GetRotation() const;
    void SetRotation(Quaternion rotation);
    Vector3 GetEulerAngles() const;
    void SetEulerAngles(Vector3 degrees);
    Vector3 GetLocalEulerAngles() const;
    void SetLocalEulerAngles(Vector3 degrees);
    // The world scale as seen along this transform's own axes (exact unless a parent's rotation
    // and non-uniform scale skew it).
    Vector3 GetLossyScale() const;
    glm::mat4 GetLocalToWorldMatrix() const;
    glm::mat4 GetWorldToLocalMatrix() const;

    // Between local and world space: points (position, rotation and scale), directions
    // (rotation only) and vectors (rotation and scale). A zero scale maps back to zero.
    Vector3 TransformPoint(Vector3 point) const;
    Vector3 InverseTransformPoint(Vector3 point) const;
    Vector3 TransformDirection(Vector3 direction) const;
    Vector3 InverseTransformDirection(Vector3 direction) const;
    Vector3 TransformVector(Vector3 vector) const;
    Vector3 InverseTransformVector(Vector3 vector) const;

    // Moves by `translation`, given along the own axes (Self) or the world's.
    void Translate(Vector3 translation, Space relativeTo = Space::Self);
    // Turns by Euler angles in degrees, about the own axes (Self) or the world's.
    void Rotate(Vector3 eulerAngles, Space relativeTo = Space::Self);
    // Turns so that the forward axis (+Z) points at `target` and the up axis leans to `worldUp`.
    // A target at the position itself leaves the rotation as it is.
    void LookAt(Vector3 target, Vector3 worldUp = Vector3(0.0f, 1.0f, 0.0f));

    // This transform as a RectTransform, or null for a plain one.
    virtual RectTransform* AsRectTransform() { return nullptr; }
    virtual const RectTransform* AsRectTransform() const { return nullptr; }

    // Engine use: copies the placement onto the fresh copy `copy` of this transform's object.
    virtual void CopyPlacementTo(SceneObject& copy) const;

private:
    // The transform's own step of the world matrix.
    glm::mat4 LocalMatrix() const;
    // Sets the local values so that the world matrix becomes `world` with world rotation
    // `rotation`.
    void PlaceInWorld(const glm::mat4& world, Quaternion rotation);
};

}  // namespace engine
