#include "net/rc4_encypt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using XNet::ByteArray;
using XNet::EncyptTools;
using XNet::RC4Encypt;
using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

ByteArray Text(const std::string& text) {
    return std::make_shared<Bytes>(text.begin(), text.end());
}

// The classic published vectors: key, plaintext, ciphertext.
TEST(RC4EncyptTest, ClassicVectors) {
    struct Case {
        std::string key;
        std::string plaintext;
        std::string ciphertext;
    };
    for (const Case& c :
         {Case{"Key", "Plaintext", "bbf316e8d940af0ad3"}, Case{"Wiki", "pedia", "1021bf0420"},
          Case{"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"}}) {
        const ByteArray buffer = Text(c.plaintext);
        EncyptTools::DoRC4Encypt(c.key, buffer);
        EXPECT_EQ(*buffer, Hex(c.ciphertext)) << c.key;
        EncyptTools::DoRC4Encypt(c.key, buffer);
        EXPECT_EQ(*buffer, *Text(c.plaintext)) << c.key;
    }
}

// Keystream bytes at offsets of RFC 6229 (the cipher of zero bytes is the keystream).
TEST(RC4EncyptTest, Rfc6229KeystreamOffsets) {
    struct Case {
        std::string key;
        int offset;
        std::string keystream;
    };
    const std::string key40 = "\x01\x02\x03\x04\x05";
    const std::string key128 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10";
    for (const Case& c : {Case{key40, 0, "b2396305f03dc027ccc3524a0a1118a8"},
                          Case{key40, 16, "6982944f18fc82d589c403a47a0d0919"},
                          Case{key40, 240, "28cb1132c96ce286421dcaadb8b69eae"},
                          Case{key40, 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
                          Case{key128, 0, "9ac7cc9a609d1ef7b2932899cde41b97"}}) {
        const ByteArray zeros = std::make_shared<Bytes>(static_cast<std::size_t>(c.offset + 16));
        RC4Encypt(c.key).Encypt(zeros, 0, static_cast<int>(zeros->size()));
        EXPECT_EQ(Bytes(zeros->begin() + c.offset, zeros->end()), Hex(c.keystream)) << c.offset;
    }
}

TEST(RC4EncyptTest, EveryCallStartsTheKeystreamAfresh) {
    const RC4Encypt rc4("Key");
    const ByteArray first = Text("Plaintext");
    const ByteArray second = Text("xxPlaintext");
    rc4.Encypt(first, 0, 9);
    rc4.Encypt(second, 2, 11);
    EXPECT_EQ(Bytes(second->begin() + 2, second->end()), *first);
    EXPECT_EQ((*second)[0], 'x');
    EXPECT_EQ(rc4.CopyOf(), RC4Encypt("Key").CopyOf());
    EXPECT_THROW(rc4.Encypt(first, 0, 10), std::out_of_range);
    EXPECT_THROW(rc4.Encypt(first, 5, 4), std::out_of_range);
}

TEST(RC4EncyptTest, EmptyKeyIsTheIdentityPermutation) {
    RC4Encypt rc4("");
    const RC4Encypt::State state = rc4.GenKey("");
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(state[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(rc4.CopyOf(), state);
}

}  // namespace
