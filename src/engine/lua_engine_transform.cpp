// The script face of transforms and rect transforms: placement (local and world), the hierarchy
// (parent, children, sibling order, Find), conversions between spaces and the rect layout.
// Positions, rotations and sizes are math values: reading one gives the script its own copy.

#include <array>
#include <string>
#include <vector>

#include "engine/lua_engine.h"
#include "engine/rect_transform.h"
#include "lua/class.h"
#include "lua/function.h"

namespace lua {
namespace {

using engine::Quaternion;
using engine::RectTransform;
using engine::Space;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;

std::vector<Vector3> CornerList(const std::array<Vector3, 4>& corners) {
    return {corners.begin(), corners.end()};
}

// Scripts pass an array of four to be filled, as engines' corner queries take one.
void FillCorners(const LuaTable& out, const std::array<Vector3, 4>& corners) {
    for (int i = 0; i < 4; ++i) {
        out.Set(i + 1, corners[static_cast<std::size_t>(i)]);
    }
}

void ExportTransform(lua_State* L) {
    RegisterEnum(L, "Space", {{"World", EnumCode(Space::World)}, {"Self", EnumCode(Space::Self)}});
    Class<Transform>(L, "Transform")
        .Base<engine::Component>()
        .Field("localPosition", &Transform::localPosition)
        .Field("localRotation", &Transform::localRotation)
        .Field("localScale", &Transform::localScale)
        .Property("position", &Transform::GetPosition, &Transform::SetPosition)
        .Property("rotation", &Transform::GetRotation, &Transform::SetRotation)
        .Property("eulerAngles", &Transform::GetEulerAngles, &Transform::SetEulerAngles)
        .Property("localEulerAngles", &Transform::GetLocalEulerAngles,
                  &Transform::SetLocalEulerAngles)
        .Property("lossyScale", &Transform::GetLossyScale)
        .Property("forward",
                  [](const Transform& t) { return t.TransformDirection(Vector3(0, 0, 1)); })
        .Property("up", [](const Transform& t) { return t.TransformDirection(Vector3(0, 1, 0)); })
        .Property("right",
                  [](const Transform& t) { return t.TransformDirection(Vector3(1, 0, 0)); })
        // Setting the parent keeps the world placement, as SetParent with one argument does.
        .Property("parent", &Transform::GetParent,
                  [](Transform& t, Transform* parent) { t.SetParent(parent); })
        .Property("root", &Transform::GetRoot)
        .Property("childCount", &Transform::GetChildCount)
        .Method("SetParent", [](Transform& t, Transform* parent) { t.SetParent(parent); })
        .Method("SetParent", &Transform::SetParent)
        .Method("GetChild", &Transform::GetChild)
        .Method("Find", [](const Transform& t, const std::string& path) { return t.Find(path); })
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling)
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("InverseTransformDirection", &Transform::InverseTransformDirection)
        .Method("TransformVector", &Transform::TransformVector)
        .Method("InverseTransformVector", &Transform::InverseTransformVector)
        .Method("Translate", [](Transform& t, const Vector3& by) { t.Translate(by); })
        .Method("Translate", &Transform::Translate)
        .Method("Translate",
                [](Transform& t, float x, float y, float z) {
                    t.Translate({x, y, z});
                })
        .Method("Rotate", [](Transform& t, const Vector3& by) { t.Rotate(by); })
        .Method("Rotate", &Transform::Rotate)
        .Method("Rotate",
                [](Transform& t, float x, float y, float z) {
                    t.Rotate({x, y, z});
                })
        .Method("LookAt", [](Transform& t, const Vector3& target) { t.LookAt(target); })
        .Method("LookAt", &Transform::LookAt)
        .Method("LookAt",
                [](Transform& t, const Transform& target) { t.LookAt(target.GetPosition()); })
        .Method("LookAt", [](Transform& t, const Transform& target, const Vector3& up) {
            t.LookAt(target.GetPosition(), up);
        });
}

void ExportRectTransform(lua_State* L) {
    Class<RectTransform>(L, "RectTransform")
        .Base<Transform>()
        .Enum("Axis", {{"Horizontal", EnumCode(RectTransform::Axis::Horizontal)},
                       {"Vertical", EnumCode(RectTransform::Axis::Vertical)}})
        .Enum("Edge", {{"Left", EnumCode(RectTransform::Edge::Left)},
                       {"Right", EnumCode(RectTransform::Edge::Right)},
                       {"Top", EnumCode(RectTransform::Edge::Top)},
                       {"Bottom", EnumCode(RectTransform::Edge::Bottom)}})
        .Property("anchorMin", &RectTransform::GetAnchorMin, &RectTransform::SetAnchorMin)
        .Property("anchorMax", &RectTransform::GetAnchorMax, &RectTransform::SetAnchorMax)
        .Property("pivot", &RectTransform::GetPivot, &RectTransform::SetPivot)
        .Property("anchoredPosition", &RectTransform::GetAnchoredPosition,
                  &RectTransform::SetAnchoredPosition)
        .Property("sizeDelta", &RectTransform::GetSizeDelta, &RectTransform::SetSizeDelta)
        .Property("offsetMin", &RectTransform::GetOffsetMin, &RectTransform::SetOffsetMin)
        .Property("offsetMax", &RectTransform::GetOffsetMax, &RectTransform::SetOffsetMax)
        .Property("rect", &RectTransform::GetRect)
        // Without an argument the corners come back as a list; given a table, they fill it.
        .Method("GetLocalCorners",
                [](const RectTransform& r) { return CornerList(r.GetLocalCorners()); })
        .Method("GetLocalCorners",
                [](const RectTransform& r, const LuaTable& out) {
                    FillCorners(out, r.GetLocalCorners());
                })
        .Method("GetWorldCorners",
                [](const RectTransform& r) { return CornerList(r.GetWorldCorners()); })
        .Method("GetWorldCorners",
                [](const RectTransform& r, const LuaTable& out) {
                    FillCorners(out, r.GetWorldCorners());
                })
        .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors)
        .Method("SetInsetAndSizeFromParentEdge", &RectTransform::SetInsetAndSizeFromParentEdge);
}

}  // namespace

void ExportTransforms(lua_State* L) {
    ExportTransform(L);
    ExportRectTransform(L);
}

}  // namespace lua
