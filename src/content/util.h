#pragma once
// Util: small script-facing utilities of the hot-update layer: the MD5 digests that decide
// whether a downloaded file is valid, path fixes, byte-size texts, hexadecimal conversion, a few
// numeric and text operations and the script-facing broadcast. Main thread (MD5File and the pure
// text and number helpers may be called from any thread).

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/callback.h"
#include "engine/value.h"

namespace engine {
class SceneObject;
}

class Util {
public:
    // A pseudo-random generator, as Util::MakeRandom hands it out.
    class Random {
    public:
        explicit Random(int seed);
        // [0, 2147483647)
        int Next();
        // [0, maxValue); maxValue < 0 raises ArgumentError.
        int Next(int maxValue);
        // [minValue, maxValue); minValue > maxValue raises ArgumentError; equal gives minValue.
        int Next(int minValue, int maxValue);
        // [0, 1)
        double NextDouble();

    private:
        std::mt19937 m_engine;
    };

    // MD5 of the file's bytes, read as a stream, as 32 lower-case hexadecimal digits. Any
    // failure raises engine::Error "md5file() fail, error:" followed by the cause.
    static std::string MD5File(const std::string& file);
    // SHA-256 of the file's bytes as 64 lower-case hexadecimal digits (signed releases; not
    // exported to scripts). A failure raises engine::Error naming the file.
    static std::string SHA256File(const std::string& file);
    // "" for empty text; otherwise the MD5 of its bytes (UTF-8) as 32 lower-case digits.
    static std::string MD5String(std::string_view str);

    static std::string FixPathEndWithSlash(const std::string& str);
    // `str` unchanged when empty or already ending with `extName`; otherwise str + extName.
    static std::string FixPathEndWith(const std::string& str, const std::string& extName);
    static std::string ReplacePathSlash(std::string path);
    // Whole units of 1024 with halves rounded to even: 1023B, 1KB, 2KB (1536), 2KB (2560), 1MB.
    static std::string FormatByteSize(double size);

    // a() if condition, else b(); nothing when either is null.
    static void DoMethod(bool condition, const Callback<>& a, const Callback<>& b);
    // A generator of its own: seeded with `seed`, or, without one, with a draw of the runtime's
    // generator (engine::Random), so that seeding that one makes this one reproducible too.
    static Random MakeRandom(std::optional<int> seed = std::nullopt);
    // Milliseconds since start-up XOR the hash of a fresh GUID.
    static int MakeSeed();
    // Clamps a slice [start, start + length) of a sequence of `sourceLength` elements; a
    // negative start counts from the end, a negative length ends that many before the end, no
    // length means up to the end. Both come back through the parameters.
    static void NormalizationPosition(int sourceLength, int& start, std::optional<int>& length);

    // Switches the engine log output on or off.
    static void CheckDebugEnable(bool enbale);

    // The bus broadcast for scripts: one, two or three arguments are queued with their values;
    // none or more than three queue `evt` without arguments (extra arguments are dropped).
    static void Broadcast(const std::string& evt, const std::vector<engine::Value>& args);

    // Not empty and starting with "http://".
    static bool IsValidUrl(const std::string& address);
    // The characters (code points of the UTF-8 text) in reverse order; empty text raises
    // ArgumentError "str is IsNullOrEmpty！".
    static std::string Reverse(const std::string& str);
    // Length in bytes of the character (UTF-8 sequence) at `at`, checked against what follows;
    // a stray or broken byte counts as one character. Not exported.
    static std::size_t Utf8Length(std::string_view text, std::size_t at);
    static bool Approximately(float a, float b);

    // The layer of that name on `root` and all its descendants; an unknown name logs an error.
    static void SetLayerByName(engine::SceneObject* root, const std::string& targetLayerName);
    static void SetLayer(engine::SceneObject* root, int targetLayer);
    // Hands the address to the system's handler ("xdg-open"), without a shell.
    static void OpenUrl(const std::string& url);

    static std::string BytesToHexStr(const std::vector<std::uint8_t>& buff);
    // length / 2 bytes from pairs of hexadecimal digits (a trailing odd digit is ignored).
    static std::vector<std::uint8_t> HexToBytes(std::string_view s);
    // '0'-'9', 'a'-'f', 'A'-'F' to their value; anything else to 0.
    static std::uint8_t CharToValue(char ch);
    // A new random GUID: 8-4-4-4-12 lower-case hexadecimal digits.
    static std::string Uuid();
};
