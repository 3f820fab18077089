// The script face of the math values: Vector2, Vector2Int, Vector3, Vector4, Quaternion, Color
// and Rect, as scripts expect them (operators, constants, static helpers). They are value
// classes: each script variable holds its own copy.

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/lua_engine.h"
#include "engine/math.h"
#include "lua/class.h"

namespace lua {
namespace {

using engine::Color;
using engine::Quaternion;
using engine::Rect;
using engine::Vector2;
using engine::Vector2Int;
using engine::Vector3;
using engine::Vector4;

// Vectors closer than this (squared distance) are equal, as scripts expect of float vectors.
constexpr float EQUAL_SQUARED = 9.99999944e-11f;
// Below this length a vector has no direction.
constexpr float NORMALIZE_EPSILON = 1e-5f;

float Clamp01(float t) {
    return std::clamp(t, 0.0f, 1.0f);
}

template <class V>
V Normalized(const V& v) {
    const float length = glm::length(v);
    return length > NORMALIZE_EPSILON ? v / length : V(0.0f);
}

template <class V>
V MoveTowards(const V& current, const V& target, float maxDelta) {
    const V delta = target - current;
    const float distance = glm::length(delta);
    return distance <= maxDelta || distance == 0.0f ? target
                                                    : current + delta / distance * maxDelta;
}

template <class V>
V ClampMagnitude(const V& v, float maxLength) {
    const float length = glm::length(v);
    return length > maxLength && length > 0.0f ? v / length * maxLength : v;
}

template <class V>
float Angle(const V& from, const V& to) {
    const float denominator = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denominator < 1e-15f) {
        return 0.0f;
    }
    return glm::degrees(std::acos(std::clamp(glm::dot(from, to) / denominator, -1.0f, 1.0f)));
}

std::string Text(const Vector2& v) {
    return fmt::format("({:.2f}, {:.2f})", v.x, v.y);
}
std::string Text(const Vector3& v) {
    return fmt::format("({:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z);
}
std::string Text(const Vector4& v) {
    return fmt::format("({:.2f}, {:.2f}, {:.2f}, {:.2f})", v.x, v.y, v.z, v.w);
}

// What the float vectors share: arithmetic, equality, length and the static helpers.
template <class V>
void ExportFloatVector(Class<V>& cls) {
    cls.Operator("__add", [](const V& a, const V& b) { return V(a + b); })
        .Operator("__sub", [](const V& a, const V& b) { return V(a - b); })
        .Operator("__mul", [](const V& a, float s) { return V(a * s); })
        .Operator("__mul", [](float s, const V& a) { return V(a * s); })
        .Operator("__div", [](const V& a, float s) { return V(a / s); })
        .Operator("__unm", [](const V& a, const V&) { return V(-a); })
        .Operator("__eq",
                  [](const V& a, const V& b) { return glm::dot(a - b, a - b) < EQUAL_SQUARED; })
        .Operator("__tostring", [](const V& v) { return Text(v); })
        .Property("magnitude", [](const V& v) { return glm::length(v); })
        .Property("sqrMagnitude", [](const V& v) { return glm::dot(v, v); })
        .Property("normalized", [](const V& v) { return Normalized(v); })
        .Method("Normalize", [](V& v) { v = Normalized(v); })
        .Method("Scale", [](V& v, const V& scale) { v *= scale; })
        .Method("Equals", [](const V& a, const V& b) { return a == b; })
        .StaticFunction("Dot", [](const V& a, const V& b) { return glm::dot(a, b); })
        .StaticFunction("Distance", [](const V& a, const V& b) { return glm::distance(a, b); })
        .StaticFunction("Lerp",
                        [](const V& a, const V& b, float t) { return V(a + (b - a) * Clamp01(t)); })
        .StaticFunction("LerpUnclamped",
                        [](const V& a, const V& b, float t) { return V(a + (b - a) * t); })
        .StaticFunction("Normalize", [](const V& v) { return Normalized(v); })
        .StaticFunction("Scale", [](const V& a, const V& b) { return V(a * b); })
        .StaticFunction("Min", [](const V& a, const V& b) { return V(glm::min(a, b)); })
        .StaticFunction("Max", [](const V& a, const V& b) { return V(glm::max(a, b)); })
        .StaticFunction("MoveTowards", &MoveTowards<V>)
        .StaticFunction("ClampMagnitude", &ClampMagnitude<V>)
        .StaticProperty("zero", [] { return V(0.0f); })
        .StaticProperty("one", [] { return V(1.0f); });
}

void ExportVector2(lua_State* L) {
    Class<Vector2> cls(L, "Vector2");
    cls.Constructor([] { return Vector2(0.0f); })
        .Constructor([](float x, float y) { return Vector2(x, y); })
        .Field("x", &Vector2::x)
        .Field("y", &Vector2::y)
        .StaticFunction("Angle", &Angle<Vector2>)
        .StaticFunction("Perpendicular", [](const Vector2& v) { return Vector2(-v.y, v.x); })
        .StaticProperty("up", [] { return Vector2(0, 1); })
        .StaticProperty("down", [] { return Vector2(0, -1); })
        .StaticProperty("left", [] { return Vector2(-1, 0); })
        .StaticProperty("right", [] { return Vector2(1, 0); });
    ExportFloatVector(cls);
}

void ExportVector3(lua_State* L) {
    Class<Vector3> cls(L, "Vector3");
    cls.Constructor([] { return Vector3(0.0f); })
        .Constructor([](float x, float y) { return Vector3(x, y, 0.0f); })
        .Constructor([](float x, float y, float z) { return Vector3(x, y, z); })
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z)
        .StaticFunction("Cross",
                        [](const Vector3& a, const Vector3& b) { return glm::cross(a, b); })
        .StaticFunction("Angle", &Angle<Vector3>)
        .StaticFunction("Project",
                        [](const Vector3& v, const Vector3& normal) {
                            const float square = glm::dot(normal, normal);
                            return square < 1e-15f ? Vector3(0.0f)
                                                   : normal * (glm::dot(v, normal) / square);
                        })
        .StaticProperty("up", [] { return Vector3(0, 1, 0); })
        .StaticProperty("down", [] { return Vector3(0, -1, 0); })
        .StaticProperty("left", [] { return Vector3(-1, 0, 0); })
        .StaticProperty("right", [] { return Vector3(1, 0, 0); })
        .StaticProperty("forward", [] { return Vector3(0, 0, 1); })
        .StaticProperty("back", [] { return Vector3(0, 0, -1); });
    ExportFloatVector(cls);
}

void ExportVector4(lua_State* L) {
    Class<Vector4> cls(L, "Vector4");
    cls.Constructor([] { return Vector4(0.0f); })
        .Constructor([](float x, float y) { return Vector4(x, y, 0.0f, 0.0f); })
        .Constructor([](float x, float y, float z) { return Vector4(x, y, z, 0.0f); })
        .Constructor([](float x, float y, float z, float w) { return Vector4(x, y, z, w); })
        .Field("x", &Vector4::x)
        .Field("y", &Vector4::y)
        .Field("z", &Vector4::z)
        .Field("w", &Vector4::w);
    ExportFloatVector(cls);
}

void ExportVector2Int(lua_State* L) {
    Class<Vector2Int>(L, "Vector2Int")
        .Constructor([] { return Vector2Int(0); })
        .Constructor([](int x, int y) { return Vector2Int(x, y); })
        .Field("x", &Vector2Int::x)
        .Field("y", &Vector2Int::y)
        .Operator("__add", [](const Vector2Int& a, const Vector2Int& b) { return a + b; })
        .Operator("__sub", [](const Vector2Int& a, const Vector2Int& b) { return a - b; })
        .Operator("__mul", [](const Vector2Int& a, int s) { return a * s; })
        .Operator("__mul", [](int s, const Vector2Int& a) { return a * s; })
        .Operator("__mul", [](const Vector2Int& a, const Vector2Int& b) { return a * b; })
        .Operator("__unm", [](const Vector2Int& a, const Vector2Int&) { return -a; })
        .Operator("__eq", [](const Vector2Int& a, const Vector2Int& b) { return a == b; })
        .Operator("__tostring",
                  [](const Vector2Int& v) { return fmt::format("({}, {})", v.x, v.y); })
        .Property("magnitude", [](const Vector2Int& v) { return glm::length(Vector2(v)); })
        .Property("sqrMagnitude", [](const Vector2Int& v) { return v.x * v.x + v.y * v.y; })
        .StaticFunction("Distance",
                        [](const Vector2Int& a, const Vector2Int& b) {
                            return glm::distance(Vector2(a), Vector2(b));
                        })
        .StaticFunction("Min",
                        [](const Vector2Int& a, const Vector2Int& b) { return glm::min(a, b); })
        .StaticFunction("Max",
                        [](const Vector2Int& a, const Vector2Int& b) { return glm::max(a, b); })
        .StaticProperty("zero", [] { return Vector2Int(0); })
        .StaticProperty("one", [] { return Vector2Int(1); })
        .StaticProperty("up", [] { return Vector2Int(0, 1); })
        .StaticProperty("down", [] { return Vector2Int(0, -1); })
        .StaticProperty("left", [] { return Vector2Int(-1, 0); })
        .StaticProperty("right", [] { return Vector2Int(1, 0); });
}

void ExportQuaternion(lua_State* L) {
    Class<Quaternion>(L, "Quaternion")
        // Scripts give the components in x, y, z, w order.
        .Constructor([] { return Quaternion(1.0f, 0.0f, 0.0f, 0.0f); })
        .Constructor([](float x, float y, float z, float w) { return Quaternion(w, x, y, z); })
        .Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w)
        .Property(
            "eulerAngles", &engine::QuaternionToEuler,
            [](Quaternion& q, const Vector3& degrees) { q = engine::EulerToQuaternion(degrees); })
        .Property("normalized", [](const Quaternion& q) { return glm::normalize(q); })
        .Method("Normalize", [](Quaternion& q) { q = glm::normalize(q); })
        .Operator("__mul", [](const Quaternion& a, const Quaternion& b) { return a * b; })
        .Operator("__mul", [](const Quaternion& q, const Vector3& v) { return q * v; })
        .Operator("__eq", [](const Quaternion& a,
                             const Quaternion& b) { return glm::dot(a, b) > 1.0f - 1e-6f; })
        .Operator("__tostring",
                  [](const Quaternion& q) {
                      return fmt::format("({:.5f}, {:.5f}, {:.5f}, {:.5f})", q.x, q.y, q.z, q.w);
                  })
        .StaticProperty("identity", [] { return Quaternion(1.0f, 0.0f, 0.0f, 0.0f); })
        .StaticFunction("Euler",
                        [](float x, float y, float z) {
                            return engine::EulerToQuaternion({x, y, z});
                        })
        .StaticFunction("Euler", &engine::EulerToQuaternion)
        .StaticFunction("AngleAxis", &engine::AngleAxis)
        .StaticFunction("LookRotation",
                        [](const Vector3& forward) { return engine::LookRotation(forward); })
        .StaticFunction("LookRotation", &engine::LookRotation)
        .StaticFunction("FromToRotation", &engine::FromToRotation)
        .StaticFunction("Slerp", [](const Quaternion& a, const Quaternion& b,
                                    float t) { return glm::slerp(a, b, Clamp01(t)); })
        .StaticFunction("SlerpUnclamped", [](const Quaternion& a, const Quaternion& b,
                                             float t) { return glm::slerp(a, b, t); })
        .StaticFunction("Lerp",
                        [](const Quaternion& a, const Quaternion& b, float t) {
                            const float s = Clamp01(t);
                            // Blend along the shorter arc, then back to unit length.
                            const Quaternion to = glm::dot(a, b) < 0.0f ? -b : b;
                            return glm::normalize(a * (1.0f - s) + to * s);
                        })
        .StaticFunction("Angle",
                        [](const Quaternion& a, const Quaternion& b) {
                            const float dot = std::min(std::abs(glm::dot(a, b)), 1.0f);
                            return dot > 1.0f - 1e-6f ? 0.0f : glm::degrees(std::acos(dot) * 2.0f);
                        })
        .StaticFunction("Dot",
                        [](const Quaternion& a, const Quaternion& b) { return glm::dot(a, b); })
        .StaticFunction("Inverse", [](const Quaternion& q) { return glm::inverse(q); });
}

void ExportColor(lua_State* L) {
    Class<Color>(L, "Color")
        .Constructor([] { return Color{}; })
        .Constructor([](float r, float g, float b) {
            return Color{r, g, b, 1.0f};
        })
        .Constructor([](float r, float g, float b, float a) {
            return Color{r, g, b, a};
        })
        .Field("r", &Color::r)
        .Field("g", &Color::g)
        .Field("b", &Color::b)
        .Field("a", &Color::a)
        .Operator("__add",
                  [](const Color& x, const Color& y) {
                      return Color{x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
                  })
        .Operator("__sub",
                  [](const Color& x, const Color& y) {
                      return Color{x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a};
                  })
        .Operator("__mul",
                  [](const Color& x, const Color& y) {
                      return Color{x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
                  })
        .Operator("__mul",
                  [](const Color& c, float s) {
                      return Color{c.r * s, c.g * s, c.b * s, c.a * s};
                  })
        .Operator("__mul",
                  [](float s, const Color& c) {
                      return Color{c.r * s, c.g * s, c.b * s, c.a * s};
                  })
        .Operator("__div",
                  [](const Color& c, float s) {
                      return Color{c.r / s, c.g / s, c.b / s, c.a / s};
                  })
        .Operator("__eq",
                  [](const Color& x, const Color& y) {
                      const Vector4 d{x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a};
                      return glm::dot(d, d) < EQUAL_SQUARED;
                  })
        .Operator("__tostring",
                  [](const Color& c) {
                      return fmt::format("RGBA({:.3f}, {:.3f}, {:.3f}, {:.3f})", c.r, c.g, c.b,
                                         c.a);
                  })
        .StaticFunction("Lerp",
                        [](const Color& x, const Color& y, float t) {
                            const float s = Clamp01(t);
                            return Color{x.r + (y.r - x.r) * s, x.g + (y.g - x.g) * s,
                                         x.b + (y.b - x.b) * s, x.a + (y.a - x.a) * s};
                        })
        .StaticProperty("white",
                        [] {
                            return Color{1, 1, 1, 1};
                        })
        .StaticProperty("black",
                        [] {
                            return Color{0, 0, 0, 1};
                        })
        .StaticProperty("red",
                        [] {
                            return Color{1, 0, 0, 1};
                        })
        .StaticProperty("green",
                        [] {
                            return Color{0, 1, 0, 1};
                        })
        .StaticProperty("blue",
                        [] {
                            return Color{0, 0, 1, 1};
                        })
        .StaticProperty("yellow",
                        [] {
                            return Color{1, 0.92156863f, 0.015686275f, 1};
                        })
        .StaticProperty("cyan",
                        [] {
                            return Color{0, 1, 1, 1};
                        })
        .StaticProperty("magenta",
                        [] {
                            return Color{1, 0, 1, 1};
                        })
        .StaticProperty("gray",
                        [] {
                            return Color{0.5f, 0.5f, 0.5f, 1};
                        })
        .StaticProperty("grey",
                        [] {
                            return Color{0.5f, 0.5f, 0.5f, 1};
                        })
        .StaticProperty("clear", [] {
            return Color{0, 0, 0, 0};
        });
}

void ExportRect(lua_State* L) {
    Class<Rect>(L, "Rect")
        .Constructor([] { return Rect{}; })
        .Constructor([](float x, float y, float width, float height) {
            return Rect{x, y, width, height};
        })
        .Constructor([](const Vector2& position, const Vector2& size) {
            return Rect{position.x, position.y, size.x, size.y};
        })
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height)
        // Setting one edge keeps the opposite edge where it is.
        .Property("xMin", &Rect::xMin,
                  [](Rect& r, float v) {
                      r.width = r.xMax() - v;
                      r.x = v;
                  })
        .Property("yMin", &Rect::yMin,
                  [](Rect& r, float v) {
                      r.height = r.yMax() - v;
                      r.y = v;
                  })
        .Property("xMax", &Rect::xMax, [](Rect& r, float v) { r.width = v - r.x; })
        .Property("yMax", &Rect::yMax, [](Rect& r, float v) { r.height = v - r.y; })
        .Property("position", &Rect::position,
                  [](Rect& r, const Vector2& v) {
                      r.x = v.x;
                      r.y = v.y;
                  })
        .Property("size", &Rect::size,
                  [](Rect& r, const Vector2& v) {
                      r.width = v.x;
                      r.height = v.y;
                  })
        .Property("center", &Rect::center,
                  [](Rect& r, const Vector2& v) {
                      r.x = v.x - r.width / 2.0f;
                      r.y = v.y - r.height / 2.0f;
                  })
        .Method("Contains", [](const Rect& r, const Vector2& point) { return r.Contains(point); })
        .Method("Contains",
                [](const Rect& r, const Vector3& point) {
                    return r.Contains({point.x, point.y});
                })
        .Method("Overlaps",
                [](const Rect& r, const Rect& other) {
                    return other.xMax() > r.xMin() && other.xMin() < r.xMax() &&
                           other.yMax() > r.yMin() && other.yMin() < r.yMax();
                })
        .Operator("__eq", [](const Rect& a, const Rect& b) { return a == b; })
        .Operator("__tostring",
                  [](const Rect& r) {
                      return fmt::format("(x:{:.2f}, y:{:.2f}, width:{:.2f}, height:{:.2f})", r.x,
                                         r.y, r.width, r.height);
                  })
        .StaticProperty("zero", [] { return Rect{}; })
        .StaticFunction("MinMaxRect", [](float xMin, float yMin, float xMax, float yMax) {
            return Rect{xMin, yMin, xMax - xMin, yMax - yMin};
        });
}

}  // namespace

void ExportMath(lua_State* L) {
    ExportVector2(L);
    ExportVector2Int(L);
    ExportVector3(L);
    ExportVector4(L);
    ExportQuaternion(L);
    ExportColor(L);
    ExportRect(L);
}

}  // namespace lua
