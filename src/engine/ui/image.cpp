/*
 * Changes an image's sprite, type and fill settings through setters that store the new value and
 * then mark the render scene as changed. A rejected type, method or origin raises ArgumentError
 * before anything is stored, so the image keeps its old state. The fill method bounds the fill
 * origin, which ties those two setters together.
 */
#include "engine/ui/image.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/errors.h"
#include "engine/rect_transform.h"
#include "engine/render/render_scene.h"

namespace engine {

void Image::SetSprite(Sprite* sprite) {
    m_sprite = sprite;
    RenderScene::MarkChanged();
}

void Image::SetType(Type type) {
    if (type < Type::Simple || type > Type::Filled) {
        throw ArgumentError("image type " + std::to_string(static_cast<int>(type)) +
                            " is none of Simple 0, Sliced 1, Tiled 2, Filled 3");
    }
    m_type = type;
    RenderScene::MarkChanged();
}

void Image::SetFillAmount(float amount) {
    // NaN is caught first because std::clamp would hand it back unchanged; 1.5 becomes 1 and -0.2
    // becomes 0.
    m_fillAmount = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
    RenderScene::MarkChanged();
}

int Image::OriginCount(FillMethod method) {
    return method == FillMethod::Horizontal || method == FillMethod::Vertical ? 2 : 4;
}

void Image::SetFillMethod(FillMethod method) {
    if (method < FillMethod::Horizontal || method > FillMethod::Radial360) {
        throw ArgumentError("fill method " + std::to_string(static_cast<int>(method)) +
                            " is none of Horizontal 0, Vertical 1, Radial90 2, Radial180 3, "
                            "Radial360 4");
    }
    m_fillMethod = method;
    // Keeps the origin in range for the new method: origin 3 of Radial360 becomes 0 on a change to
    // Horizontal, which has 2, while origin 1 stays 1.
    if (m_fillOrigin >= OriginCount(method)) {
        m_fillOrigin = 0;
    }
    RenderScene::MarkChanged();
}

void Image::SetFillOrigin(int origin) {
    const int count = OriginCount(m_fillMethod);
    if (origin < 0 || origin >= count) {
        throw ArgumentError("fill origin " + std::to_string(origin) + " is not one of 0 to " +
                            std::to_string(count - 1) + " of the image's fill method");
    }
    m_fillOrigin = origin;
    RenderScene::MarkChanged();
}

bool Image::HasBorder() const {
    const Sprite* sprite = m_sprite.Get();
    return sprite != nullptr && sprite->IsSliced();
}

void Image::SetNativeSize() {
    const Sprite* sprite = m_sprite.Get();
    RectTransform* rect = GetTransform() != nullptr ? GetTransform()->AsRectTransform() : nullptr;
    if (sprite == nullptr || rect == nullptr) {
        return;
    }
    rect->SetSizeDelta(
        Vector2(static_cast<float>(sprite->Width()), static_cast<float>(sprite->Height())));
}

}  // namespace engine
