#pragma once
// The math values of the engine, on GLM: positions, directions, rotations, colours and
// rectangles. They are plain values (copied when passed); scripts see them as Vector2,
// Vector2Int, Vector3, Vector4, Quaternion, Color and Rect.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace engine {

using Vector2 = glm::vec2;
using Vector2Int = glm::ivec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
// (w, x, y, z) in GLM's constructor order; identity is Quaternion(1, 0, 0, 0).
using Quaternion = glm::quat;

// A colour with float channels, normally 0..1; the default is transparent black.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    bool operator==(const Color&) const = default;
};

// An axis-aligned rectangle: its lower-left corner and its size.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 position() const { return {x, y}; }
    Vector2 size() const { return {width, height}; }
    Vector2 center() const { return {x + width / 2.0f, y + height / 2.0f}; }
    bool Contains(Vector2 point) const {
        return point.x >= xMin() && point.x < xMax() && point.y >= yMin() && point.y < yMax();
    }

    bool operator==(const Rect&) const = default;
};

// Rotations from Euler angles in degrees: about Z, then X, then Y (each about the fixed axes).
Quaternion EulerToQuaternion(Vector3 degrees);
// The Euler angles of a rotation, in degrees, each in [0, 360).
Vector3 QuaternionToEuler(const Quaternion& rotation);
// The rotation that turns +Z to `forward` with its +Y as close to `up` as possible; identity for
// a zero `forward`.
Quaternion LookRotation(Vector3 forward, Vector3 up = {0.0f, 1.0f, 0.0f});
// The shortest rotation that turns the direction `from` into `to`; identity when either is zero.
Quaternion FromToRotation(Vector3 from, Vector3 to);
// A rotation of `degrees` about `axis`.
Quaternion AngleAxis(float degrees, Vector3 axis);

}  // namespace engine
