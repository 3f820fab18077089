#pragma once
// Copying and comparing the short texts event types are, inline: the bus does one of each per
// queued event, where a library call would cost more than the work. Longer texts are handled
// in 8-byte words; texts under 8 bytes byte by byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace messenger_text {

inline std::uint64_t Word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline bool Equal(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) {
        return false;
    }
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
    // The first and the last word (which may overlap) cover texts of up to 16 bytes, the usual
    // length of an event type; longer ones compare the words between them too.
    if (Word(a.data()) != Word(b.data()) || Word(a.data() + n - 8) != Word(b.data() + n - 8)) {
        return false;
    }
    for (std::size_t i = 8; i + 8 < n; i += 8) {
        if (Word(a.data() + i) != Word(b.data() + i)) {
            return false;
        }
    }
    return true;
}

inline void Copy(char* to, std::string_view text) {
    const std::size_t n = text.size();
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) {
            to[i] = text[i];
        }
        return;
    }
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(to + i, text.data() + i, 8);
    }
    std::memcpy(to + n - 8, text.data() + n - 8, 8);
}

}  // namespace messenger_text
