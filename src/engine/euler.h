#pragma once
// Euler angles in degrees, as scripts write rotations. A rotation by (x, y, z) turns z degrees
// about the Z axis, then x about the X axis, then y about the Y axis (all about the fixed axes),
// so Euler(x, y, z) = Ry(y) * Rx(x) * Rz(z).

#include "engine/math.h"

namespace engine {

Quaternion EulerToQuaternion(Vector3 degrees);
// The angles of `rotation` by the convention above, each in [0, 360). At the poles (x = ±90) the
// Z angle is taken as 0 and the whole turn about the vertical is given to Y.
Vector3 QuaternionToEuler(Quaternion rotation);

}  // namespace engine
