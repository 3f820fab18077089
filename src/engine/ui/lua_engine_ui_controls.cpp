// The script face of the selectable controls and their events: Selectable, Button, Toggle,
// Slider, InputField. `button.onClick` is a handle on the control's event
// (`button.onClick:AddListener(f)`, `RemoveListener(f)`, `RemoveAllListeners()`, `Invoke()`);
// it refuses calls once its control is destroyed.
#include "engine/ui/button.h"
#include "engine/ui/input_field.h"
#include "engine/ui/lua_engine_ui.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "lua/class.h"

namespace lua {
namespace {

// What a script holds for a control's event: a raw pointer to the event plus a reference to the
// component that contains it. The pointer alone could not tell when the control is gone, so calls
// go through Get.
template <class... Args>
struct EventHandle {
    engine::ObjectRef<engine::Component> owner;
    engine::BoundEvent<Args...>* event = nullptr;

    // Checks the owner before touching the event, because the event is a member of the control and
    // its pointer dangles once the control is freed.
    engine::BoundEvent<Args...>& Get() const {
        if (owner.Get() == nullptr) {
            throw engine::ObjectDestroyedError("object destroyed");
        }
        return *event;
    }
};

// Registers the handle class for one list of argument types, under its own script name. With no
// types, Invoke takes no arguments; with std::string it takes one text. A control event with other
// argument types needs its own call of this.
template <class... Args>
void ExportEvent(lua_State* L, const char* name) {
    using Handle = EventHandle<Args...>;
    using Listener = engine::Delegate<Args...>;
    Class<Handle>(L, name)
        .Method("AddListener", [](const Handle& h, Listener f) { h.Get().AddListener(f); })
        .Method("RemoveListener", [](const Handle& h, Listener f) { h.Get().RemoveListener(f); })
        .Method("RemoveAllListeners", [](const Handle& h) { h.Get().RemoveAllListeners(); })
        .Method("Invoke", [](const Handle& h, Args... args) { h.Get().Invoke(args...); })
        .Property("persistentEventCount",
                  [](const Handle& h) { return h.Get().GetPersistentEventCount(); });
}

// Builds the property getter for an event member. C and Args are deduced from the member pointer:
// for &InputField::onSubmit they are InputField and std::string, so the getter gives an
// EventHandle of std::string. Each call makes a new handle, though handles of the same event share
// its listeners.
template <class C, class... Args>
auto Event(engine::BoundEvent<Args...> C::*member) {
    return [member](C& self) { return EventHandle<Args...>{&self, &(self.*member)}; };
}

}  // namespace

void ExportControls(lua_State* L) {
    // The handle classes come before the controls whose properties return them.
    ExportEvent<>(L, "BoundEvent");
    ExportEvent<bool>(L, "BoundEventBool");
    ExportEvent<float>(L, "BoundEventFloat");
    ExportEvent<std::string>(L, "BoundEventString");
    using engine::Selectable;
    // Registered ahead of the four controls that name it as Base.
    Class<Selectable>(L, "Selectable")
        .Base<engine::Behaviour>()
        .Property("interactable", &Selectable::GetInteractable, &Selectable::SetInteractable)
        .Property("targetGraphic", &Selectable::GetTargetGraphic, &Selectable::SetTargetGraphic)
        .Method("IsInteractable", &Selectable::IsInteractable);
    Class<engine::Button>(L, "Button")
        .Base<Selectable>()
        .Property("onClick", Event(&engine::Button::onClick));
    using engine::Toggle;
    Class<Toggle>(L, "Toggle")
        .Base<Selectable>()
        .Property("isOn", &Toggle::GetIsOn, &Toggle::SetIsOn)
        .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
        .Property("onValueChanged", Event(&Toggle::onValueChanged));
    using engine::Slider;
    Class<Slider>(L, "Slider")
        .Base<Selectable>()
        .Property("minValue", &Slider::GetMinValue, &Slider::SetMinValue)
        .Property("maxValue", &Slider::GetMaxValue, &Slider::SetMaxValue)
        .Property("wholeNumbers", &Slider::GetWholeNumbers, &Slider::SetWholeNumbers)
        .Property("value", &Slider::GetValue, &Slider::SetValue)
        .Property("normalizedValue", &Slider::GetNormalizedValue, &Slider::SetNormalizedValue)
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
        .Property("onValueChanged", Event(&Slider::onValueChanged));
    using engine::InputField;
    // Assigning text can notify, and so can a lower characterLimit, as both reach SetText;
    // SetTextWithoutNotify changes the text silently.
    Class<InputField>(L, "InputField")
        .Base<Selectable>()
        .Property("text", &InputField::GetText, &InputField::SetText)
        .Property("characterLimit", &InputField::GetCharacterLimit, &InputField::SetCharacterLimit)
        .Property("isFocused", &InputField::IsFocused)
        .Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
        .Property("onValueChanged", Event(&InputField::onValueChanged))
        .Property("onEndEdit", Event(&InputField::onEndEdit))
        .Property("onSubmit", Event(&InputField::onSubmit));
}

}  // namespace lua
