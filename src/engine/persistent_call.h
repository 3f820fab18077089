#pragma once
// PersistentCall: one stored listener of a bound event, as templates write it: a target (a
// scene object or one of its components), the name of a method registered on the target's type
// (TypeRegistration::Method) and, when `hasArgument`, the argument it is called with. A call
// without an argument passes the event's own value to a method that takes one.
//
// Invoke looks the method up on the target's most-derived registered type, so any component
// type that registers a method by that name (a native one or a script behaviour's
// `OnLuaClick`) is callable. A scene-object target calls the first of its components that has
// the method. Main thread.

#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/type_registry.h"
#include "engine/value.h"

namespace engine {

struct PersistentCall {
    ObjectRef<Object> target;
    std::string method;
    bool hasArgument = false;
    Value argument{};  // a scalar, text or math value; an object argument is held weakly below
    ObjectRef<Object> objectArgument{};

    // Stores `value` as the argument. An engine object is held weakly, as the target is, so a
    // listener pointing into its own tree keeps nothing alive (no ownership cycle).
    void SetArgument(const Value& value);
    // Calls the method with the stored argument (null for a destroyed object argument), or
    // `eventValue` when there is none. A destroyed target does nothing; a target without the
    // method raises KeyNotFoundError.
    void Invoke(const Value& eventValue = {}) const;
};

using PersistentCalls = std::vector<PersistentCall>;

// The field kind of a bound event's stored listeners in templates.
template <>
struct FieldKind<PersistentCalls> {
    static std::string Name() { return "PersistentCalls"; }
};

}  // namespace engine
