#include "engine/euler.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace engine {

namespace {

// An angle in degrees brought into [0, 360).
float Wrap(float degrees) {
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) {
        wrapped += 360.0f;
    }
    // fmod of a tiny negative angle plus 360 rounds to 360 itself.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

}  // namespace

Quaternion EulerToQuaternion(Vector3 degrees) {
    const Vector3 r = glm::radians(degrees);
    const Quaternion x = glm::angleAxis(r.x, Vector3(1, 0, 0));
    const Quaternion y = glm::angleAxis(r.y, Vector3(0, 1, 0));
    const Quaternion z = glm::angleAxis(r.z, Vector3(0, 0, 1));
    return y * x * z;
}

Vector3 QuaternionToEuler(Quaternion rotation) {
    // m = Ry * Rx * Rz; GLM indexes m[column][row].
    const glm::mat3 m = glm::mat3_cast(glm::normalize(rotation));
    // cos(x) from the two entries it scales, so x stays exact near the poles.
    const float cosX = std::hypot(m[2][0], m[2][2]);
    const float x = std::atan2(-m[2][1], cosX);
    float y = 0.0f;
    float z = 0.0f;
    if (cosX > 1e-4f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: Y and Z turn about the same axis; all of it goes to Y.
        y = std::atan2(-m[0][2], m[0][0]);
    }
    return {Wrap(glm::degrees(x)), Wrap(glm::degrees(y)), Wrap(glm::degrees(z))};
}

}  // namespace engine
