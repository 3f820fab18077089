/*
 * Filters and stores the text of an entry and turns selection, typing and keys into edits. Text
 * from outside passes through Clean, and changes end in Set, which stores them and notifies. So
 * m_text stays whole UTF-8 characters, which the backspace step and the character count rely on.
 * Typing and keys take effect only while the field is focused and interactable.
 */
#include "engine/ui/input_field.h"

#include <cstddef>

#include "engine/errors.h"
#include "engine/ui/ui_input.h"

namespace engine {
namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not a valid one.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned min = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    // Keeps the payload bits of the lead byte: for C3 A9 the mask is 0x1F, giving 3, and the loop
    // then makes 3 * 64 + 0x29 = 0xE9.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Rejects overlong forms too: C0 80 decodes to 0, below the minimum 0x80 for two bytes.
    return code < min || code > 0x10FFFF || surrogate ? 0 : length;
}

// `text` as whole characters: invalid bytes and control characters dropped, at most `limit`
// characters after `existing` ones (no limit when `limit` is 0).
std::string Clean(const std::string& text, std::size_t existing, std::size_t limit) {
    std::string out;
    std::size_t count = existing;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0) {
            ++at;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[at]);
        const bool control = length == 1 && (lead < 0x20 || lead == 0x7F);
        if (!control) {
            // Tested only for characters that would be kept: with limit 2, the input a, newline,
            // b, c gives "ab", as the dropped newline uses up no room.
            if (limit != 0 && count >= limit) {
                break;
            }
            out.append(text, at, length);
            ++count;
        }
        at += length;
    }
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes, which equals the characters in cleaned
// text.
std::size_t CountCharacters(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}  // namespace

void InputField::SetText(const std::string& text) {
    Set(Clean(text, 0, static_cast<std::size_t>(m_characterLimit)), true);
}

void InputField::SetTextWithoutNotify(const std::string& text) {
    Set(Clean(text, 0, static_cast<std::size_t>(m_characterLimit)), false);
}

void InputField::SetCharacterLimit(int limit) {
    if (limit < 0) {
        throw ArgumentError("InputField.characterLimit must not be negative, got " +
                            std::to_string(limit));
    }
    m_characterLimit = limit;
    SetText(m_text);
}

void InputField::Set(std::string text, bool notify) {
    // Equal text returns early, so typing at the limit invokes nothing.
    if (text == m_text) {
        return;
    }
    m_text = std::move(text);
    if (notify) {
        onValueChanged.Invoke(m_text);
    }
}

void InputField::OnSelect() {
    Selectable::OnSelect();
    m_focused = IsInteractable();
}

void InputField::OnDeselect() {
    Selectable::OnDeselect();
    if (m_focused) {
        // Cleared before the event, so a listener already sees the field unfocused.
        m_focused = false;
        onEndEdit.Invoke(m_text);
    }
}

void InputField::OnTextInput(const std::string& text) {
    if (!m_focused || !IsInteractable()) {
        return;
    }
    const std::size_t limit = static_cast<std::size_t>(m_characterLimit);
    Set(m_text + Clean(text, CountCharacters(m_text), limit), true);
}

void InputField::OnKey(KeyCode key) {
    if (!m_focused || !IsInteractable()) {
        return;
    }
    if (key == KeyCode::Backspace && !m_text.empty()) {
        std::size_t at = m_text.size() - 1;
        // Steps back over continuation bytes to the lead byte, so a two-byte character goes as a
        // whole.
        while (at > 0 && (static_cast<unsigned char>(m_text[at]) & 0xC0) == 0x80) {
            --at;
        }
        Set(m_text.substr(0, at), true);
    } else if (key == KeyCode::Return) {
        // Comes before onSubmit so that onEndEdit is invoked first.
        UiInput::Select(nullptr);  // ends the edit
        onSubmit.Invoke(m_text);
    }
}

void InputField::OnDisable() {
    Selectable::OnDisable();
    m_focused = false;
}

}  // namespace engine
