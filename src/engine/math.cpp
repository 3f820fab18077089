#include "engine/math.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

namespace engine {
namespace {

float Wrap360(float degrees) {
    degrees = std::fmod(degrees, 360.0f);
    if (degrees < 0.0f) {
        degrees += 360.0f;
    }
    // A value just below 0 wraps to 360 in float arithmetic.
    return degrees >= 360.0f ? 0.0f : degrees;
}

}  // namespace

Quaternion AngleAxis(float degrees, Vector3 axis) {
    const float length = glm::length(axis);
    if (length == 0.0f) {
        return Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return glm::angleAxis(glm::radians(degrees), axis / length);
}

Quaternion EulerToQuaternion(Vector3 degrees) {
    const Vector3 unitX{1.0f, 0.0f, 0.0f};
    const Vector3 unitY{0.0f, 1.0f, 0.0f};
    const Vector3 unitZ{0.0f, 0.0f, 1.0f};
    return AngleAxis(degrees.y, unitY) * AngleAxis(degrees.x, unitX) * AngleAxis(degrees.z, unitZ);
}

Vector3 QuaternionToEuler(const Quaternion& rotation) {
    // The matrix is Ry * Rx * Rz; m[column][row] in GLM.
    const glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    const float sinX = glm::clamp(-m[2][1], -1.0f, 1.0f);
    float x = std::asin(sinX);
    float y = 0.0f;
    float z = 0.0f;
    if (std::abs(sinX) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Looking straight up or down: Y and Z turn about the same axis; put it all in Y.
        y = std::atan2(-m[0][2], m[0][0]);
    }
    return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

Quaternion FromToRotation(Vector3 from, Vector3 to) {
    if (glm::length(from) == 0.0f || glm::length(to) == 0.0f) {
        return Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    }
    from = glm::normalize(from);
    to = glm::normalize(to);
    const float cosine = glm::dot(from, to);
    if (cosine < -0.999999f) {
        // Opposite directions: half a turn about any axis perpendicular to `from`.
        Vector3 axis = glm::cross(Vector3{1, 0, 0}, from);
        if (glm::length(axis) < 1e-6f) {
            axis = glm::cross(Vector3{0, 1, 0}, from);
        }
        return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
    }
    const Vector3 axis = glm::cross(from, to);
    return glm::normalize(Quaternion(1.0f + cosine, axis.x, axis.y, axis.z));
}

Quaternion LookRotation(Vector3 forward, Vector3 up) {
    if (glm::length(forward) == 0.0f) {
        return Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    }
    const Vector3 z = glm::normalize(forward);
    Vector3 x = glm::cross(up, z);
    if (glm::length(x) < 1e-6f) {
        // `up` is parallel to `forward`: any perpendicular will do.
        x = glm::cross(std::abs(z.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0}, z);
    }
    x = glm::normalize(x);
    const Vector3 y = glm::cross(z, x);
    return glm::quat_cast(glm::mat3(x, y, z));
}

}  // namespace engine
