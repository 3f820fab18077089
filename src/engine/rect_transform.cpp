/*
 * Lays out rectangles against their parents and keeps descendants in step when a rectangle
 * changes. Changes to anchors, pivot or size pass through Relayout, which measures the old
 * placement, applies the change, rewrites the local position and hands the old rect to
 * LayOutChildren. That call and FollowParent then recurse down the tree, each level needing its
 * parent's old rect because the stored positions are still relative to it. Rects are not cached,
 * so reading one climbs the chain of rect parents.
 */
#include "engine/rect_transform.h"

#include <glm/mat4x4.hpp>

#include "engine/errors.h"
#include "engine/scene_object.h"

namespace engine {

namespace {

// The axis index (0 for x, 1 for y) of a value that may come from a script.
int AxisIndex(RectTransform::Axis axis) {
    const int index = static_cast<int>(axis);
    // The index goes on to subscript two-component vectors, so any other value would reach outside
    // them.
    if (index != 0 && index != 1) {
        throw ArgumentError("axis must be Horizontal or Vertical");
    }
    return index;
}

}  // namespace

// Both measurements must precede `change`, since they read the values it overwrites. With a parent
// rect spanning -50 to 50, both anchors and the pivot at 0.5 and local x 10, the anchored x is 10;
// setting anchorMin.x to 0 moves the reference to -25, so local x becomes -15.
template <class F>
void RectTransform::Relayout(F&& change) {
    const Rect parent = ParentRect();
    const Vector2 anchored = Vector2(localPosition) - AnchorReference(parent);
    const Rect before = RectIn(parent);
    change();
    const Vector2 position = AnchorReference(parent) + anchored;
    localPosition.x = position.x;
    localPosition.y = position.y;
    LayOutChildren(before);
}

void RectTransform::SetAnchorMin(Vector2 anchorMin) {
    Relayout([&] { m_anchorMin = anchorMin; });
}

void RectTransform::SetAnchorMax(Vector2 anchorMax) {
    Relayout([&] { m_anchorMax = anchorMax; });
}

void RectTransform::SetPivot(Vector2 pivot) {
    Relayout([&] { m_pivot = pivot; });
}

void RectTransform::SetSizeDelta(Vector2 sizeDelta) {
    Relayout([&] { m_sizeDelta = sizeDelta; });
}

Vector2 RectTransform::GetAnchoredPosition() const {
    return Vector2(localPosition) - AnchorReference(ParentRect());
}

// Children need no update here: the rect is expressed around the pivot, so moving the pivot point
// leaves it unchanged.
void RectTransform::SetAnchoredPosition(Vector2 anchoredPosition) {
    const Vector2 position = AnchorReference(ParentRect()) + anchoredPosition;
    localPosition.x = position.x;
    localPosition.y = position.y;
}

Vector2 RectTransform::GetOffsetMin() const {
    return GetAnchoredPosition() - m_sizeDelta * m_pivot;
}

void RectTransform::SetOffsetMin(Vector2 offsetMin) {
    // The lower-left corner moves by `offset`; the size shrinks by it and the pivot point moves
    // by its share, so the upper-right corner stays.
    const Vector2 offset = offsetMin - GetOffsetMin();
    // For width 100, pivot 0.5 and anchored x 0, offsetMin.x is -50. Setting it to -30 gives an
    // offset of 20, anchored x 10 and width 80, and offsetMax.x stays 50.
    const Vector2 anchored = GetAnchoredPosition() + offset * (Vector2(1.0f) - m_pivot);
    Relayout([&] { m_sizeDelta -= offset; });
    SetAnchoredPosition(anchored);
}

Vector2 RectTransform::GetOffsetMax() const {
    return GetOffsetMin() + m_sizeDelta;
}

// The mirror of SetOffsetMin: growing the size by `offset` would push the lower-left corner out by
// offset * pivot, and moving the pivot point by the same amount cancels that.
void RectTransform::SetOffsetMax(Vector2 offsetMax) {
    const Vector2 offset = offsetMax - GetOffsetMax();
    const Vector2 anchored = GetAnchoredPosition() + offset * m_pivot;
    Relayout([&] { m_sizeDelta += offset; });
    SetAnchoredPosition(anchored);
}

Rect RectTransform::GetRect() const {
    return RectIn(ParentRect());
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
    const Rect r = GetRect();
    return {Vector3(r.xMin(), r.yMin(), 0.0f), Vector3(r.xMin(), r.yMax(), 0.0f),
            Vector3(r.xMax(), r.yMax(), 0.0f), Vector3(r.xMax(), r.yMin(), 0.0f)};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    const glm::mat4 world = GetLocalToWorldMatrix();
    std::array<Vector3, 4> corners = GetLocalCorners();
    for (Vector3& corner : corners) {
        corner = Vector3(world * glm::vec4(corner, 1.0f));
    }
    return corners;
}

// The anchors already contribute a share of the parent's size, so only the remainder goes into
// sizeDelta. With a parent 200 wide, anchors 0 and 1 and a requested 150, sizeDelta becomes -50.
void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const int i = AxisIndex(axis);
    Vector2 sizeDelta = m_sizeDelta;
    sizeDelta[i] = size - ParentRect().size()[i] * (m_anchorMax[i] - m_anchorMin[i]);
    SetSizeDelta(sizeDelta);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    if (static_cast<int>(edge) < 0 || static_cast<int>(edge) > 3) {
        throw ArgumentError("edge must be Left, Right, Top or Bottom");
    }
    const int i = edge == Edge::Top || edge == Edge::Bottom ? 1 : 0;
    const bool fromEnd = edge == Edge::Top || edge == Edge::Right;
    Vector2 anchored = GetAnchoredPosition();
    // Measured from the chosen edge to the pivot point. For Right with inset 10, size 40 and pivot
    // 0.5 this gives -30, so the rect spans -50 to -10 from that edge.
    anchored[i] = fromEnd ? -inset - size * (1.0f - m_pivot[i]) : inset + size * m_pivot[i];
    Relayout([&] {
        m_anchorMin[i] = fromEnd ? 1.0f : 0.0f;
        m_anchorMax[i] = m_anchorMin[i];
        m_sizeDelta[i] = size;
    });
    SetAnchoredPosition(anchored);
}

// The anchored position goes last because it is resolved through the target's own parent, anchors
// and pivot.
void RectTransform::CopyPlacementTo(SceneObject& copy) const {
    RectTransform* target = copy.GetTransform()->AsRectTransform();
    if (target == nullptr) {
        target = copy.AddComponent<RectTransform>();
    }
    target->localPosition.z = localPosition.z;
    target->localRotation = localRotation;
    target->localScale = localScale;
    // The copy has no children yet: its layout values can be set as they are.
    target->m_anchorMin = m_anchorMin;
    target->m_anchorMax = m_anchorMax;
    target->m_pivot = m_pivot;
    target->m_sizeDelta = m_sizeDelta;
    target->SetAnchoredPosition(GetAnchoredPosition());
}

// Recursion through GetRect ends at the first ancestor that is a plain transform, or at the root.
Rect RectTransform::ParentRect() const {
    const Transform* parent = GetParent();
    const RectTransform* rect = parent != nullptr ? parent->AsRectTransform() : nullptr;
    return rect != nullptr ? rect->GetRect() : Rect{};
}

Vector2 RectTransform::SizeIn(const Rect& parent) const {
    return parent.size() * (m_anchorMax - m_anchorMin) + m_sizeDelta;
}

// The size is not clamped: a sizeDelta below minus the anchor span yields a negative width or
// height.
Rect RectTransform::RectIn(const Rect& parent) const {
    const Vector2 size = SizeIn(parent);
    const Vector2 min = -m_pivot * size;
    return {min.x, min.y, size.x, size.y};
}

Vector2 RectTransform::AnchorReference(const Rect& parent) const {
    return parent.position() +
           parent.size() * (m_anchorMin + (m_anchorMax - m_anchorMin) * m_pivot);
}

// Must run after the new values are in place, as it reads the current rect to compare with
// `before`. An unchanged rect ends the descent, so a child of fixed size that only moves does not
// disturb its own children.
void RectTransform::LayOutChildren(const Rect& before) {
    const Rect after = GetRect();
    SceneObject* object = GetSceneObject();
    if (after == before || object == nullptr) {
        return;
    }
    for (const auto& child : object->GetChildren()) {
        Transform* transform = child->GetTransform();
        if (RectTransform* rect = transform != nullptr ? transform->AsRectTransform() : nullptr) {
            rect->FollowParent(before, after);
        }
    }
}

// `after` must be the parent's current rect, because the nested LayOutChildren reads it again
// through GetRect. If the parent's right edge goes from 50 to 100, a child anchored there at local
// x 40 moves to 90.
void RectTransform::FollowParent(const Rect& before, const Rect& after) {
    const Vector2 anchored = Vector2(localPosition) - AnchorReference(before);
    const Rect own = RectIn(before);
    const Vector2 position = AnchorReference(after) + anchored;
    localPosition.x = position.x;
    localPosition.y = position.y;
    LayOutChildren(own);
}

}  // namespace engine
