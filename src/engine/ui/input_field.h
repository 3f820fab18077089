#pragma once
// InputField: a selectable one-line text entry. Selecting it (a press on it) focuses it; while
// focused and interactable, typed text is appended (control characters and bytes that are not
// UTF-8 dropped, at most `characterLimit` characters, 0 for no limit), backspace removes the
// last character and return ends the edit and submits. A change of the text invokes
// `onValueChanged`; losing focus invokes `onEndEdit`; return then invokes `onSubmit`. Each
// receives the text.

#include <string>

#include "engine/ui/bound_event.h"
#include "engine/ui/selectable.h"

namespace engine {

class InputField : public Copyable<InputField, Selectable>, public IKeyboardHandler {
public:
    BoundEvent<std::string> onValueChanged;
    BoundEvent<std::string> onEndEdit;
    BoundEvent<std::string> onSubmit;

    const std::string& GetText() const { return m_text; }
    // Cut to the character limit.
    void SetText(const std::string& text);
    void SetTextWithoutNotify(const std::string& text);
    int GetCharacterLimit() const { return m_characterLimit; }
    // Negative limits raise ArgumentError; a lower limit cuts the text.
    void SetCharacterLimit(int limit);
    bool IsFocused() const { return m_focused; }

    void OnSelect() override;
    void OnDeselect() override;
    void OnTextInput(const std::string& text) override;
    void OnKey(KeyCode key) override;

protected:
    void OnDisable() override;

private:
    void Set(std::string text, bool notify);

    std::string m_text;
    int m_characterLimit = 0;
    bool m_focused = false;
};

}  // namespace engine
