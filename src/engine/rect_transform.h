#pragma once
// RectTransform: a transform that also lays out a rectangle against its parent's rectangle, as
// UI elements are placed. A parent that is a plain transform (or none) gives a zero-size rect at
// its origin.
//
// The layout, per axis, with P the parent's rect (in the parent's space):
//   anchor points   A0 = P.min + P.size * anchorMin,  A1 = P.min + P.size * anchorMax
//   size            (A1 - A0) + sizeDelta
//   local position  A0 + (A1 - A0) * pivot + anchoredPosition   (x and y; z is free)
//   rect            (-pivot * size, size), in local space around the pivot
//   offsetMin       anchoredPosition - sizeDelta * pivot   (rect's lower-left corner from A0)
//   offsetMax       offsetMin + sizeDelta                  (rect's upper-right corner from A1)
// The local position is stored (so transform reads cost nothing extra); the anchored position is
// derived from it. Anchors, pivot and sizeDelta keep the anchored position when set, and every
// change of a rect moves the rect children so that theirs hold too (stretched children change
// size with it).
//
// A scene object gets one through SceneObject::Create(name, parent, TransformKind::Rect), or
// AddComponent<RectTransform>(), which replaces its plain Transform (placement kept, handles to
// the old Transform read as null).

#include <array>

#include "engine/transform.h"

namespace engine {

class RectTransform : public Copyable<RectTransform, Transform> {
public:
    enum class Axis { Horizontal, Vertical };
    enum class Edge { Left, Right, Top, Bottom };

    RectTransform() = default;

    RectTransform* AsRectTransform() override { return this; }
    const RectTransform* AsRectTransform() const override { return this; }

    Vector2 GetAnchorMin() const { return m_anchorMin; }
    void SetAnchorMin(Vector2 anchorMin);
    Vector2 GetAnchorMax() const { return m_anchorMax; }
    void SetAnchorMax(Vector2 anchorMax);
    Vector2 GetPivot() const { return m_pivot; }
    void SetPivot(Vector2 pivot);
    Vector2 GetSizeDelta() const { return m_sizeDelta; }
    void SetSizeDelta(Vector2 sizeDelta);
    Vector2 GetAnchoredPosition() const;
    void SetAnchoredPosition(Vector2 anchoredPosition);
    Vector2 GetOffsetMin() const;
    void SetOffsetMin(Vector2 offsetMin);  // keeps offsetMax
    Vector2 GetOffsetMax() const;
    void SetOffsetMax(Vector2 offsetMax);  // keeps offsetMin

    Rect GetRect() const;
    // The rect's corners: bottom-left, top-left, top-right, bottom-right; in local or world space.
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners() const;

    // Sets the size along `axis` to `size` given the current anchors (the pivot stays in place).
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors the rect to one edge of the parent, `inset` away from it, `size` across.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    void CopyPlacementTo(SceneObject& copy) const override;

private:
    friend class Transform;
    friend class SceneObject;

    // The parent's rect, or a zero rect at its origin when it has none.
    Rect ParentRect() const;
    Vector2 SizeIn(const Rect& parent) const;
    Rect RectIn(const Rect& parent) const;
    // The point the anchored position is measured from.
    Vector2 AnchorReference(const Rect& parent) const;
    // Applies `change` to the layout values, keeping the anchored position.
    template <class F>
    void Relayout(F&& change);
    // After this rect changed from `before`, moves the rect children along.
    void LayOutChildren(const Rect& before);
    // The parent's rect changed from `before` to `after`: keeps the anchored position.
    void FollowParent(const Rect& before, const Rect& after);

    Vector2 m_anchorMin{0.5f};
    Vector2 m_anchorMax{0.5f};
    Vector2 m_pivot{0.5f};
    Vector2 m_sizeDelta{100.0f};
};

}  // namespace engine
