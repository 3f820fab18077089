#pragma once
// Geometric values of the render layer: Bounds (an axis-aligned box) and Ray (an origin and a
// unit direction). Plain values; scripts see them as Bounds and Ray.

#include <glm/geometric.hpp>

#include "engine/math.h"

namespace engine {

struct Bounds {
    Vector3 center{0.0f};
    Vector3 extents{0.0f};  // half the size

    Vector3 size() const { return extents * 2.0f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    bool Contains(Vector3 point) const {
        const Vector3 d = glm::abs(point - center);
        return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
    }
    static Bounds FromMinMax(Vector3 min, Vector3 max) {
        return {(min + max) * 0.5f, (max - min) * 0.5f};
    }

    bool operator==(const Bounds&) const = default;
};

struct Ray {
    Ray() = default;
    // The direction is normalised; a zero direction stays zero.
    Ray(Vector3 origin, Vector3 direction)
        : origin(origin),
          direction(glm::length(direction) > 0.0f ? glm::normalize(direction) : direction) {}

    Vector3 origin{0.0f};
    Vector3 direction{0.0f, 0.0f, 1.0f};

    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
    bool operator==(const Ray&) const = default;
};

}  // namespace engine
