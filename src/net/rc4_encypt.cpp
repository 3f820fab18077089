#include "net/rc4_encypt.h"

#include <stdexcept>
#include <utility>

#include "engine/errors.h"

namespace XNet {

RC4Encypt::RC4Encypt(const std::string& key) {
    GenKey(key);
}

RC4Encypt::State RC4Encypt::GenKey(const std::string& key) {
    for (int i = 0; i < 256; ++i) {
        m_keystream[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    if (!key.empty()) {
        const std::size_t keyLength = key.size();
        std::uint8_t j = 0;
        for (std::size_t i = 0; i < 256; ++i) {
            j = static_cast<std::uint8_t>(j + m_keystream[i] +
                                          static_cast<std::uint8_t>(key[i % keyLength]));
            std::swap(m_keystream[i], m_keystream[j]);
        }
    }
    return m_keystream;
}

void RC4Encypt::Encypt(const ByteArray& buffer, int start, int end) const {
    if (!buffer) {
        throw engine::ArgumentError("Value cannot be null. (Parameter 'buffer')");
    }
    if (start < 0 || end < start || static_cast<std::size_t>(end) > buffer->size()) {
        throw std::out_of_range("Index was outside the bounds of the array.");
    }
    State s = CopyOf();
    std::uint8_t i = 0;
    std::uint8_t j = 0;
    std::uint8_t* bytes = buffer->data();
    for (int k = start; k < end; ++k) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        bytes[k] ^= s[static_cast<std::uint8_t>(s[i] + s[j])];
    }
}

std::map<std::string, std::unique_ptr<RC4Encypt>> EncyptTools::m_mapkey;

void EncyptTools::DoRC4Encypt(const std::string& key, const ByteArray& buffer) {
    auto& rc4 = m_mapkey[key];
    if (!rc4) {
        rc4 = std::make_unique<RC4Encypt>(key);
    }
    rc4->Encypt(buffer, 0, buffer ? static_cast<int>(buffer->size()) : 0);
}

}  // namespace XNet
