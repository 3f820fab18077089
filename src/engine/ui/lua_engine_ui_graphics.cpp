// The script face of images, texts, scrollbars, canvas groups, the UI animation player and the
// tweens (lua_engine_ui.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene_object.h"
#include "engine/transform.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/ease.h"
#include "engine/ui/image.h"
#include "engine/ui/lua_engine_ui.h"
#include "engine/ui/rich_text.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/text.h"
#include "engine/ui/tween.h"
#include "engine/ui/ui_animation_player.h"
#include "lua/class.h"

namespace lua {
namespace {

// The sprite, type and fill values go through setters, which mark the render scene as changed,
// while preserveAspect and fillClockwise are bound as plain members. Scripts that set both fill
// properties need fillMethod first, because fillOrigin is checked against the current method: with
// Horizontal, origin 3 raises ArgumentError, and after a change to Radial90 it is accepted. Going
// from Radial90 with origin 3 to Vertical resets the origin to 0.
void ExportImage(lua_State* L) {
    using engine::Image;
    using Method = Image::FillMethod;
    // The codes come from the C++ enumerators, so the tables repeat only the names. A new
    // enumerator needs a row here and a wider range check in Image::SetType or
    // Image::SetFillMethod.
    Class<Image>(L, "Image")
        .Base<engine::Graphic>()
        .Enum("Type", {{"Simple", EnumCode(Image::Type::Simple)},
                       {"Sliced", EnumCode(Image::Type::Sliced)},
                       {"Tiled", EnumCode(Image::Type::Tiled)},
                       {"Filled", EnumCode(Image::Type::Filled)}})
        .Enum("FillMethod", {{"Horizontal", EnumCode(Method::Horizontal)},
                             {"Vertical", EnumCode(Method::Vertical)},
                             {"Radial90", EnumCode(Method::Radial90)},
                             {"Radial180", EnumCode(Method::Radial180)},
                             {"Radial360", EnumCode(Method::Radial360)}})
        .Property("sprite", &Image::GetSprite, &Image::SetSprite)
        .Property("type", &Image::GetType, &Image::SetType)
        .Field("preserveAspect", &Image::preserveAspect)
        .Property("fillMethod", &Image::GetFillMethod, &Image::SetFillMethod)
        .Property("fillOrigin", &Image::GetFillOrigin, &Image::SetFillOrigin)
        .Property("fillAmount", &Image::GetFillAmount, &Image::SetFillAmount)
        .Field("fillClockwise", &Image::fillClockwise)
        .Property("hasBorder", &Image::HasBorder)
        .Method("SetNativeSize", &Image::SetNativeSize);
}

void ExportText(lua_State* L) {
    using engine::TextRun;
    // The style members are laid out flat, so a script reads run.bold where C++ reads
    // run.style.bold. The five properties have getters only, and the lambdas return copies of the
    // run's members.
    Class<TextRun>(L, "TextRun")
        .Property("text", [](const TextRun& run) { return run.text; })
        .Property("bold", [](const TextRun& run) { return run.style.bold; })
        .Property("italic", [](const TextRun& run) { return run.style.italic; })
        .Property("color", [](const TextRun& run) { return run.style.color; })
        .Property("size", [](const TextRun& run) { return run.style.size; });
    using engine::Text;
    using Anchor = Text::Anchor;
    // Only fontSize has a setter between the script and the member; the other eight settings are
    // bound directly, so a write to them runs no Text method. Overflow occurs in both overflow
    // enums, which are kept apart by their own names and are different C++ types.
    Class<Text>(L, "Text")
        .Base<engine::Graphic>()
        .Enum("FontStyle", {{"Normal", EnumCode(Text::FontStyle::Normal)},
                            {"Bold", EnumCode(Text::FontStyle::Bold)},
                            {"Italic", EnumCode(Text::FontStyle::Italic)},
                            {"BoldAndItalic", EnumCode(Text::FontStyle::BoldAndItalic)}})
        .Enum("Anchor", {{"UpperLeft", EnumCode(Anchor::UpperLeft)},
                         {"UpperCenter", EnumCode(Anchor::UpperCenter)},
                         {"UpperRight", EnumCode(Anchor::UpperRight)},
                         {"MiddleLeft", EnumCode(Anchor::MiddleLeft)},
                         {"MiddleCenter", EnumCode(Anchor::MiddleCenter)},
                         {"MiddleRight", EnumCode(Anchor::MiddleRight)},
                         {"LowerLeft", EnumCode(Anchor::LowerLeft)},
                         {"LowerCenter", EnumCode(Anchor::LowerCenter)},
                         {"LowerRight", EnumCode(Anchor::LowerRight)}})
        .Enum("HorizontalOverflow", {{"Wrap", EnumCode(Text::HorizontalOverflow::Wrap)},
                                     {"Overflow", EnumCode(Text::HorizontalOverflow::Overflow)}})
        .Enum("VerticalOverflow", {{"Truncate", EnumCode(Text::VerticalOverflow::Truncate)},
                                   {"Overflow", EnumCode(Text::VerticalOverflow::Overflow)}})
        .Field("text", &Text::text)
        .Field("font", &Text::font)
        .Field("fontStyle", &Text::fontStyle)
        .Property("fontSize", &Text::GetFontSize, &Text::SetFontSize)
        .Field("alignment", &Text::alignment)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("verticalOverflow", &Text::verticalOverflow)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("supportRichText", &Text::supportRichText)
        .Method("GetRuns", &Text::GetRuns);
}

void ExportScrollbarAndGroup(lua_State* L) {
    using engine::Scrollbar;
    using Direction = Scrollbar::Direction;
    // Scrollbar is registered on Behaviour, not on Selectable as Slider is, so interactable and
    // IsInteractable are not bound for it here. value, size and numberOfSteps pass through
    // setters; direction is written directly.
    Class<Scrollbar>(L, "Scrollbar")
        .Base<engine::Behaviour>()
        .Enum("Direction", {{"LeftToRight", EnumCode(Direction::LeftToRight)},
                            {"RightToLeft", EnumCode(Direction::RightToLeft)},
                            {"BottomToTop", EnumCode(Direction::BottomToTop)},
                            {"TopToBottom", EnumCode(Direction::TopToBottom)}})
        .Field("direction", &Scrollbar::direction)
        .Property("value", &Scrollbar::GetValue, &Scrollbar::SetValue)
        .Property("size", &Scrollbar::GetSize, &Scrollbar::SetSize)
        .Property("numberOfSteps", &Scrollbar::GetNumberOfSteps, &Scrollbar::SetNumberOfSteps);
    using engine::CanvasGroup;
    // alpha goes through a setter, the three flags do not. GroupAlphaOf is static, so it is called
    // on the class and not on a group.
    Class<CanvasGroup>(L, "CanvasGroup")
        .Base<engine::Behaviour>()
        .Property("alpha", &CanvasGroup::GetAlpha, &CanvasGroup::SetAlpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups)
        .StaticFunction("GroupAlphaOf", &CanvasGroup::GroupAlphaOf);
}

void ExportAnimationPlayer(lua_State* L) {
    using engine::UIAnimationPlayer;
    using Direction = UIAnimationPlayer::Direction;
    // A missing clip is an ordinary answer in the lookups: HasClip gives false and GetClipLength
    // an empty optional. The clips property hides the C++ wrapper around the JSON: the getter
    // returns its text member and the setter wraps the given string again.
    Class<UIAnimationPlayer>(L, "UIAnimationPlayer")
        .Base<engine::Behaviour>()
        .Enum("Direction", {{"Forward", EnumCode(Direction::Forward)},
                            {"Reverse", EnumCode(Direction::Reverse)}})
        .Field("clipName", &UIAnimationPlayer::clipName)
        .Field("direction", &UIAnimationPlayer::direction)
        .Property(
            "clips", [](const UIAnimationPlayer& player) { return player.GetClips().text; },
            [](UIAnimationPlayer& player, std::string json) { player.SetClips({std::move(json)}); })
        .Property("clipNames", &UIAnimationPlayer::GetClipNames)
        .Property("isPlaying", &UIAnimationPlayer::IsPlaying)
        .Property("time", &UIAnimationPlayer::GetTime)
        .Method("HasClip", [](const UIAnimationPlayer& player,
                              const std::string& name) { return player.FindClip(name) != nullptr; })
        .Method("GetClipLength",
                [](const UIAnimationPlayer& player, const std::string& name) {
                    const engine::UiAnimationClip* clip = player.FindClip(name);
                    // The explicit std::optional is needed because float and std::nullopt have no
                    // common type for the conditional. An empty result keeps an unknown clip apart
                    // from a clip of length 0.
                    return clip != nullptr ? std::optional<float>(clip->Length()) : std::nullopt;
                })
        .Method("Play", [](UIAnimationPlayer& player) { player.Play(); })
        .Method("Play",
                [](UIAnimationPlayer& player, const std::string& clip,
                   std::optional<Direction> direction) {
                    // A named clip without a direction is passed on as Forward, even when the
                    // player's direction field is Reverse.
                    player.Play(clip, direction.value_or(Direction::Forward));
                })
        .Method("Stop", &UIAnimationPlayer::Stop)
        .Method("AddOnFinished", &UIAnimationPlayer::AddOnFinished)
        .Method("ClearOnFinished", &UIAnimationPlayer::ClearOnFinished)
        .Property("onFinishedCount", &UIAnimationPlayer::GetOnFinishedCount);
}

void ExportTweens(lua_State* L) {
    using engine::Ease;
    // Each curve is written out here by hand, so one added to engine::Ease needs a row here as
    // well before scripts can name it.
    RegisterEnum(L, "Ease",
                 {{"Linear", EnumCode(Ease::Linear)},
                  {"InSine", EnumCode(Ease::InSine)},
                  {"OutSine", EnumCode(Ease::OutSine)},
                  {"InOutSine", EnumCode(Ease::InOutSine)},
                  {"InQuad", EnumCode(Ease::InQuad)},
                  {"OutQuad", EnumCode(Ease::OutQuad)},
                  {"InOutQuad", EnumCode(Ease::InOutQuad)},
                  {"InCubic", EnumCode(Ease::InCubic)},
                  {"OutCubic", EnumCode(Ease::OutCubic)},
                  {"InOutCubic", EnumCode(Ease::InOutCubic)},
                  {"InBack", EnumCode(Ease::InBack)},
                  {"OutBack", EnumCode(Ease::OutBack)},
                  {"InOutBack", EnumCode(Ease::InOutBack)}});

    using engine::Tween;
    using Shared = std::shared_ptr<Tween>;
    // No constructor is bound here: a script starts from Tweens.Fade, LocalMove or Scale. A chain
    // such as Tweens.Fade(group, 0, 0.5):SetDelay(1):SetEase(Ease.OutQuad) works on one tween
    // throughout.
    Class<Tween>(L, "Tween")
        // Each setter gives the tween back, so scripts chain them as they are read.
        .Method("SetDelay",
                [](Tween& tween, double seconds) {
                    tween.SetDelay(seconds);
                    // shared_from_this joins the ownership that already exists. A shared_ptr built
                    // from the plain reference would start a second count and delete the tween
                    // twice. The call needs a tween that a shared_ptr already owns and throws
                    // std::bad_weak_ptr otherwise.
                    return tween.shared_from_this();
                })
        .Method("SetEase",
                [](Tween& tween, Ease ease) {
                    tween.SetEase(ease);
                    return tween.shared_from_this();
                })
        .Method("From",
                [](Tween& tween, float start) {
                    // From is registered twice under one name, here for a single number and next
                    // for a Vector3.
                    tween.From(start);
                    return tween.shared_from_this();
                })
        .Method("From",
                [](Tween& tween, engine::Vector3 start) {
                    tween.From(start);
                    return tween.shared_from_this();
                })
        .Method("OnComplete",
                [](Tween& tween, std::function<void()> callback) {
                    // The callback is taken by value and moved on, which spares a copy of the
                    // std::function.
                    tween.OnComplete(std::move(callback));
                    return tween.shared_from_this();
                })
        .Method("Kill", &Tween::Kill)
        .Method("Complete", &Tween::Complete)
        .Property("isActive", &Tween::IsActive)
        .Property("isComplete", &Tween::IsComplete)
        .Property("duration", &Tween::GetDuration)
        .Property("delay", &Tween::GetDelay)
        .Property("elapsed", &Tween::GetElapsed)
        .Property("target", &Tween::GetTarget);
    using engine::Tweens;
    // Fade is overloaded on the target, so &Tweens::Fade alone would be ambiguous; a lambda for
    // each target type picks the overload by its parameter. Both state Shared as the return type,
    // so scripts get the same kind of tween handle for a graphic or a canvas group.
    Class<Tweens>(L, "Tweens")
        .StaticFunction("Fade",
                        [](engine::Graphic* target, float alpha, double duration) -> Shared {
                            return Tweens::Fade(target, alpha, duration);
                        })
        .StaticFunction("Fade",
                        [](engine::CanvasGroup* target, float alpha, double duration) -> Shared {
                            return Tweens::Fade(target, alpha, duration);
                        })
        .StaticFunction("LocalMove", &Tweens::LocalMove)
        .StaticFunction("Scale", &Tweens::Scale)
        .StaticFunction("Kill",
                        [](const engine::Component* target, std::optional<bool> complete) {
                            // Without the second argument, complete is false: Tweens.Kill(target)
                            // and Tweens.Kill(target, false) make the same call.
                            return Tweens::Kill(target, complete.value_or(false));
                        })
        .StaticFunction("KillAll", &Tweens::KillAll)
        .StaticFunction("Count",
                        [](const engine::Component* target) { return Tweens::Count(target); });
}

}  // namespace

// Image and Text name Graphic as their base, which ExportUi has registered through ExportInput
// before it calls this. Within this function the canvas group comes before the tweens, whose Fade
// takes one as its target.
void ExportUiGraphics(lua_State* L) {
    ExportImage(L);
    ExportText(L);
    ExportScrollbarAndGroup(L);
    ExportAnimationPlayer(L);
    ExportTweens(L);
}

}  // namespace lua
