/*
 * Answers the screen size from one replaceable function shared by the process, falling back to
 * DEFAULT while that function is empty.
 */
#include "engine/render/screen_size.h"

#include <string>
#include <utility>

#include "engine/errors.h"

namespace engine {
namespace {

std::function<Vector2Int()>& Source() {
    static std::function<Vector2Int()> source;
    return source;
}

}  // namespace

Vector2Int ScreenSize::Get() {
    return Source() ? Source()() : DEFAULT;
}

void ScreenSize::SetSource(std::function<Vector2Int()> source) {
    Source() = std::move(source);
}

void ScreenSize::Set(int width, int height) {
    // Zero sides are accepted, so callers that divide by a side must handle 0.
    if (width < 0 || height < 0) {
        throw ArgumentError("screen size " + std::to_string(width) + " x " +
                            std::to_string(height) + " has a negative side");
    }
    SetSource([size = Vector2Int(width, height)] { return size; });
}

}  // namespace engine
