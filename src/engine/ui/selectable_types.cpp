/*
 * Registers the selectable controls with the type registry, giving each its base type, named
 * fields and callable methods. Selectable comes first and the other controls name it as their
 * base. Events are exposed through EventField, which stores an event's persistent calls rather
 * than the event object itself. Field order matters where one setter depends on another's result.
 */
#include "engine/rect_transform.h"
#include "engine/type_registry.h"
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_types.h"

namespace engine {
namespace {

// The stored listeners of the event `member` of C, as a template field.
template <class C, class E>
auto StoredCalls(E C::*member) {
    // Returns a getter and setter pair. Both capture the member pointer by value, so they stay
    // usable after this function returns and work on whichever instance they are given.
    return std::make_pair([member](const C& self) { return (self.*member).GetPersistentCalls(); },
                          [member](C& self, PersistentCalls calls) {
                              (self.*member).SetPersistentCalls(std::move(calls));
                          });
}

// C and E are deduced from the member pointer, so one helper serves events of any argument type
// that have persistent calls.
template <class C, class E>
TypeRegistration<C>& EventField(TypeRegistration<C>& type, const char* name, E C::*member) {
    auto [get, set] = StoredCalls(member);
    return type.Field(name, get, set);
}

}  // namespace

void RegisterSelectableTypes() {
    RegisterType<Selectable>("Selectable")
        .Base<Behaviour>()
        .Requires<RectTransform>()
        .Field("interactable", &Selectable::GetInteractable, &Selectable::SetInteractable)
        .Field("targetGraphic", &Selectable::GetTargetGraphic, &Selectable::SetTargetGraphic)
        .Method("SetInteractable", &Selectable::SetInteractable);
    auto button = RegisterType<Button>("Button").Base<Selectable>();
    EventField(button, "onClick", &Button::onClick);
    // The field writes without notifying, so restoring a stored state does not invoke
    // onValueChanged; the method of the same control does notify.
    auto toggle = RegisterType<Toggle>("Toggle")
                      .Base<Selectable>()
                      .Field("isOn", &Toggle::GetIsOn, &Toggle::SetIsOnWithoutNotify)
                      .Method("SetIsOn", &Toggle::SetIsOn);
    EventField(toggle, "onValueChanged", &Toggle::onValueChanged);
    // The range before the value, so that a stored value is clamped to the stored range.
    auto slider = RegisterType<Slider>("Slider")
                      .Base<Selectable>()
                      .Field("minValue", &Slider::GetMinValue, &Slider::SetMinValue)
                      .Field("maxValue", &Slider::GetMaxValue, &Slider::SetMaxValue)
                      .Field("wholeNumbers", &Slider::GetWholeNumbers, &Slider::SetWholeNumbers)
                      .Field("value", &Slider::GetValue, &Slider::SetValueWithoutNotify)
                      .Method("SetValue", &Slider::SetValue);
    // Registered after the range and value: the range setters do notify when they refit the value,
    // and in this order the stored listeners are not yet set at that point.
    EventField(slider, "onValueChanged", &Slider::onValueChanged);
    // The limit is registered ahead of the text, the same order as the slider's range and value.
    auto input =
        RegisterType<InputField>("InputField")
            .Base<Selectable>()
            .Field("characterLimit", &InputField::GetCharacterLimit, &InputField::SetCharacterLimit)
            .Field("text", &InputField::GetText, &InputField::SetTextWithoutNotify)
            .Method("SetText", &InputField::SetText);
    EventField(input, "onValueChanged", &InputField::onValueChanged);
    EventField(input, "onEndEdit", &InputField::onEndEdit);
    EventField(input, "onSubmit", &InputField::onSubmit);
}

}  // namespace engine
