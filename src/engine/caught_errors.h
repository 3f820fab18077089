#pragma once
// CaughtErrors: the errors the host caught and logged instead of passing them on. A failing
// timer callback, bus listener, behaviour hook, task, message handler or completion goes no
// further than its log line; its catch site also records the error here, so that a run can tell
// it happened (`kiln lua` fails on them, and scripts read them with kiln.errors()).
//
// The first KEPT errors since the last Take are kept; later ones are only counted, so that a
// program that fails every frame does not grow without bound. Thread-safe (one lock).

#include <cstddef>
#include <exception>
#include <vector>

namespace engine {

class CaughtErrors {
public:
    static constexpr std::size_t KEPT = 100;

    struct Taken {
        std::vector<std::exception_ptr> errors;  // in the order they were caught
        std::size_t count = 0;                   // all of them, the ones not kept too
    };

    // Called from a catch block: records the exception being handled.
    static void RecordCurrent();
    // Hands over what was recorded and starts again from none.
    static Taken Take();
    static std::size_t Count();
};

}  // namespace engine
