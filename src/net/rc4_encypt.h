#pragma once
// RC4 stream cipher, kept beside the codec but not on the frame path. Enciphering and
// deciphering are the same operation. Every Encypt call runs the keystream from its beginning on
// a copy of the stored key schedule, so equal keys always give equal keystreams.
//
// EncyptTools keeps one RC4Encypt per key string; its map is not locked (one thread).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "net/net_buffer.h"

namespace XNet {

class RC4Encypt {
public:
    using State = std::array<std::uint8_t, 256>;

    // Schedules the UTF-8 bytes of `key`.
    explicit RC4Encypt(const std::string& key);

    // The state after RC4 key scheduling of `key`, stored and returned as a copy. An empty key
    // leaves the identity permutation.
    State GenKey(const std::string& key);
    // Enciphers bytes [start, end) of `buffer` in place; a range outside it raises
    // std::out_of_range.
    void Encypt(const ByteArray& buffer, int start, int end) const;
    // A copy of the stored state.
    State CopyOf() const { return m_keystream; }

private:
    State m_keystream{};
};

class EncyptTools {
public:
    EncyptTools() = delete;

    // Enciphers (or deciphers) the whole of `buffer` in place with RC4 keyed by `key`.
    static void DoRC4Encypt(const std::string& key, const ByteArray& buffer);

private:
    static std::map<std::string, std::unique_ptr<RC4Encypt>> m_mapkey;
};

}  // namespace XNet
