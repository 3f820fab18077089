/*
 * Describes five UI component types to the type registry: base type, required components and named
 * fields. A field is bound either to a getter and setter pair, so that stored values pass through
 * the setter's logic, or straight to a public member.
 */
#include "engine/ui/ui_graphics_types.h"

#include "engine/rect_transform.h"
#include "engine/type_registry.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_animation_player.h"

namespace engine {

// The strings are the names under which types and fields are stored, so renaming one breaks
// templates that use the old name.
void RegisterUiGraphicsTypes() {
    RegisterType<Image>("Image")
        .Base<Graphic>()
        .Requires<RectTransform>()
        .Field("sprite", &Image::GetSprite, &Image::SetSprite)
        .Field("type", &Image::GetType, &Image::SetType)
        .Field("preserveAspect", &Image::preserveAspect)
        .Field("fillMethod", &Image::GetFillMethod, &Image::SetFillMethod)
        .Field("fillOrigin", &Image::GetFillOrigin, &Image::SetFillOrigin)
        .Field("fillAmount", &Image::GetFillAmount, &Image::SetFillAmount)
        .Field("fillClockwise", &Image::fillClockwise);
    RegisterType<Text>("Text")
        .Base<Graphic>()
        .Requires<RectTransform>()
        .Field("text", &Text::text)
        .Field("font", &Text::font)
        .Field("fontStyle", &Text::fontStyle)
        .Field("fontSize", &Text::GetFontSize, &Text::SetFontSize)
        .Field("alignment", &Text::alignment)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("verticalOverflow", &Text::verticalOverflow)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("supportRichText", &Text::supportRichText);
    RegisterType<Scrollbar>("Scrollbar")
        .Base<Behaviour>()
        .Requires<RectTransform>()
        .Field("direction", &Scrollbar::direction)
        .Field("numberOfSteps", &Scrollbar::GetNumberOfSteps, &Scrollbar::SetNumberOfSteps)
        .Field("size", &Scrollbar::GetSize, &Scrollbar::SetSize)
        .Field("value", &Scrollbar::GetValue, &Scrollbar::SetValue);
    RegisterType<CanvasGroup>("CanvasGroup")
        .Base<Behaviour>()
        .Field("alpha", &CanvasGroup::GetAlpha, &CanvasGroup::SetAlpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    // CanvasGroup is not listed as required, because Play adds one when a clip has alpha keys. The
    // clips field goes through SetClips, so a malformed list raises FormatError as the field is
    // set. That setter leaves clipName and direction alone, and the name is looked up only in
    // Play, so a name without a matching clip raises no error here.
    RegisterType<UIAnimationPlayer>("UIAnimationPlayer")
        .Base<Behaviour>()
        .Field("clips", &UIAnimationPlayer::GetClips, &UIAnimationPlayer::SetClips)
        .Field("clipName", &UIAnimationPlayer::clipName)
        .Field("direction", &UIAnimationPlayer::direction);
}

}  // namespace engine
