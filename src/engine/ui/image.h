#pragma once
// Image: a graphic showing a sprite (or a plain colour without one). Simple stretches the
// sprite over the rectangle, Sliced keeps the sprite's nine-slice borders, Tiled repeats it and
// Filled shows the part `fillAmount` gives, growing from `fillOrigin` along `fillMethod`.
// The origins of each method: Horizontal Left 0, Right 1; Vertical Bottom 0, Top 1; Radial90
// BottomLeft 0, TopLeft 1, TopRight 2, BottomRight 3; Radial180 Bottom 0, Left 1, Top 2,
// Right 3; Radial360 Bottom 0, Right 1, Top 2, Left 3.

#include "engine/assets.h"
#include "engine/object.h"
#include "engine/ui/graphic.h"

namespace engine {

class Image : public Copyable<Image, Graphic> {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod {
        Horizontal = 0,
        Vertical = 1,
        Radial90 = 2,
        Radial180 = 3,
        Radial360 = 4
    };

    bool preserveAspect = false;
    bool fillClockwise = true;

    Sprite* GetSprite() const { return m_sprite.Get(); }
    void SetSprite(Sprite* sprite);
    Type GetType() const { return m_type; }
    void SetType(Type type);
    float GetFillAmount() const { return m_fillAmount; }
    void SetFillAmount(float amount);  // clamped to [0, 1]; NaN reads as 0
    FillMethod GetFillMethod() const { return m_fillMethod; }
    // A new method keeps the origin when it has one of that number, else takes origin 0.
    void SetFillMethod(FillMethod method);
    int GetFillOrigin() const { return m_fillOrigin; }
    void SetFillOrigin(int origin);  // not an origin of the method: ArgumentError
    // How many origins `method` has (2 or 4).
    static int OriginCount(FillMethod method);

    // Whether the sprite has nine-slice borders (what Sliced needs to differ from Simple).
    bool HasBorder() const;
    // Sizes the rectangle to the sprite's pixel size (nothing without a sprite or a rect).
    void SetNativeSize();

private:
    ObjectRef<Sprite> m_sprite;
    Type m_type = Type::Simple;
    float m_fillAmount = 1.0f;
    FillMethod m_fillMethod = FillMethod::Radial360;
    int m_fillOrigin = 0;
};

}  // namespace engine
