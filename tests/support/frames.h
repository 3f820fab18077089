#pragma once
// Frame loops of the tests: run frames until a condition holds, against a wall-clock deadline.

#include <chrono>
#include <thread>

#include "engine/engine.h"

namespace kiln::test {

// One engine frame at the engine's own delta.
inline void EngineFrame() {
    engine::Engine::Frame();
}

// Runs `frame` until `done` holds; false when `deadline` of wall-clock time passes first. A short
// pause between frames leaves worker, HTTP and socket threads room without spinning.
template <class Done, class Frame = void (*)()>
bool FramesUntil(Done&& done, std::chrono::duration<double> deadline = std::chrono::seconds(20),
                 Frame frame = &EngineFrame) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        frame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace kiln::test
