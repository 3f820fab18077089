/*
 * Provides file and text digests on OpenSSL, small text, number and slice helpers, layer changes
 * down a scene tree and the start of a link handler. File digests go through DigestOfFile, which
 * streams blocks into a DigestContext, and ToHex writes digests, byte buffers and UUIDs alike as
 * lower-case text. The context and the file descriptor have owners that release them when a step
 * throws. Hashing shares only the digest implementations, which are set up once, and keeps one
 * read buffer per thread, so several threads can hash at the same time.
 */
#include "content/util.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "core/messenger.h"
#include "engine/errors.h"
#include "engine/layer_mask.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/scene_object.h"

// POSIX leaves this declaration to the program; OpenUrl passes it on so that the handler inherits
// the environment.
extern char** environ;

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
// Large enough that the digest, not the system calls, sets the pace on big files.
constexpr std::size_t DIGEST_READ_SIZE = 256 * 1024;

std::string ToHex(const unsigned char* bytes, std::size_t count) {
    std::string text(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        // The high four bits come first: 0x3c becomes "3c".
        text[2 * i] = HEX_DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = HEX_DIGITS[bytes[i] & 0x0f];
    }
    return text;
}

// A digest implementation, fetched once: an implicit fetch per digest costs more than hashing a
// small file.
const EVP_MD* Md5() {
    // A function-local static is initialized once even when several threads arrive together. The
    // fetched object is kept for the whole run and not freed; if the fetch fails, the handle from
    // EVP_md5() takes its place.
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched != nullptr ? fetched : EVP_md5();
    }();
    return md;
}
const EVP_MD* Sha256() {
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return md;
}

// Owns one OpenSSL context for one digest: any number of Update calls, then a single Final, after
// which the context takes no more data.
struct DigestContext {
    explicit DigestContext(const EVP_MD* md = Md5()) : ctx(EVP_MD_CTX_new()) {
        if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
            // The destructor does not run when the constructor throws, so the context is freed by
            // hand. Freeing a null context is allowed.
            EVP_MD_CTX_free(ctx);
            throw engine::Error(std::string(EVP_MD_get0_name(md)) + " digest is not available");
        }
    }
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    void Update(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(ctx, data, size) != 1) {
            throw engine::Error("digest update failed");
        }
    }
    std::string Final() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(ctx, digest.data(), &size) != 1 ||
            size != static_cast<unsigned int>(EVP_MD_CTX_get_size(ctx))) {
            throw engine::Error("digest final failed");
        }
        return ToHex(digest.data(), size);
    }

    EVP_MD_CTX* ctx;
};

// Owns a descriptor and closes it on scope exit. The -1 of a failed open is kept so that the
// caller can test it, and is not closed.
struct FileDescriptor {
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

std::string DigestOfFile(const std::string& file, const EVP_MD* md) {
    // O_CLOEXEC keeps the descriptor out of a handler that OpenUrl may start while another thread
    // is hashing.
    FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.fd < 0) {
        throw engine::Error(file + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(input.fd, &info) != 0) {
        throw engine::Error(file + ": " + std::strerror(errno));
    }
    // Opening a directory read-only succeeds, so it has to be turned away explicitly.
    if (S_ISDIR(info.st_mode)) {
        throw engine::Error(file + ": " + std::strerror(EISDIR));
    }
    ::posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer per thread: hashing thousands of small files allocates nothing per file.
    thread_local const std::unique_ptr<unsigned char[]> buffer(new unsigned char[DIGEST_READ_SIZE]);
    DigestContext digest(md);
    for (;;) {
        // A read may return fewer bytes than asked for, so only a count of zero ends the file.
        const ssize_t count = ::read(input.fd, buffer.get(), DIGEST_READ_SIZE);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            // A signal arrived before any byte was read; nothing is lost by reading again.
            if (errno == EINTR) {
                continue;
            }
            throw engine::Error(file + ": " + std::strerror(errno));
        }
        digest.Update(buffer.get(), static_cast<std::size_t>(count));
    }
    return digest.Final();
}

}  // namespace

std::size_t Util::Utf8Length(std::string_view text, std::size_t at) {
    // `at` must be below text.size(). The cast matters because char may be signed, and the
    // comparisons below need values from 0 to 255.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xf0 && lead < 0xf8) {
        length = 4;
    } else if (lead >= 0xe0) {
        // Lead bytes from 0xf8 up also end in this branch and count as one byte.
        length = lead < 0xf0 ? 3 : 1;
    } else if (lead >= 0xc0) {
        length = 2;
    }
    // A sequence cut off by the end of the text counts as a single byte: a three-byte lead at
    // index 3 of a 5-byte text gives 6 > 5.
    if (at + length > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Continuation bytes have the form 10xxxxxx; anything else means the lead byte stands
        // alone.
        if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) {
            return 1;
        }
    }
    return length;
}

// A negative seed wraps to 32 bits without a sign: -1 seeds the engine with 4294967295.
Util::Random::Random(int seed) : m_engine(static_cast<std::uint32_t>(seed)) {}

int Util::Random::Next() {
    // The distribution includes both of its bounds, so the upper one is lowered by one to leave
    // out the largest int.
    return std::uniform_int_distribution<int>(0, std::numeric_limits<int>::max() - 1)(m_engine);
}

int Util::Random::Next(int maxValue) {
    if (maxValue < 0) {
        throw engine::ArgumentError("'maxValue' must be greater than zero.");
    }
    return Next(0, maxValue);
}

int Util::Random::Next(int minValue, int maxValue) {
    if (minValue > maxValue) {
        throw engine::ArgumentError("'minValue' cannot be greater than maxValue.");
    }
    // An empty range would give the distribution an upper bound below its lower one, which it does
    // not allow. This path, also taken by Next(0), does not advance the engine.
    if (minValue == maxValue) {
        return minValue;
    }
    // For 3 and 6 this draws 3, 4 or 5. minValue is smaller than maxValue here, so the subtraction
    // cannot overflow.
    return std::uniform_int_distribution<int>(minValue, maxValue - 1)(m_engine);
}

double Util::Random::NextDouble() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine);
}

std::string Util::MD5File(const std::string& file) {
    try {
        return DigestOfFile(file, Md5());
    } catch (const std::exception& cause) {
        throw engine::Error(std::string("md5file() fail, error:") + cause.what());
    }
}

std::string Util::SHA256File(const std::string& file) {
    return DigestOfFile(file, Sha256());
}

std::string Util::MD5String(std::string_view str) {
    if (str.empty()) {
        return "";
    }
    DigestContext digest;
    digest.Update(str.data(), str.size());
    return digest.Final();
}

std::string Util::FixPathEndWithSlash(const std::string& str) {
    return FixPathEndWith(str, "/");
}

std::string Util::FixPathEndWith(const std::string& str, const std::string& extName) {
    // An empty path stays empty; adding a slash would turn it into the root folder.
    if (str.empty() || str.ends_with(extName)) {
        return str;
    }
    return str + extName;
}

std::string Util::ReplacePathSlash(std::string path) {
    for (char& ch : path) {
        if (ch == '\\') {
            ch = '/';
        }
    }
    return path;
}

std::string Util::FormatByteSize(double size) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    constexpr std::size_t LAST = std::size(UNITS) - 1;
    std::size_t unit = 0;
    // Values of 1024 PB and more stay in PB rather than running out of units.
    while (size >= 1024 && unit < LAST) {
        size /= 1024;
        ++unit;
    }
    // std::nearbyint rounds halves to even in the default rounding mode.
    const double whole = std::nearbyint(size);
    // Converting a double that long long cannot hold is undefined. Huge values, and NaN, for which
    // the comparison is false, go to the floating-point format below.
    if (std::abs(whole) < 9.0e18) {
        return fmt::format("{}{}", static_cast<long long>(whole), UNITS[unit]);
    }
    return fmt::format("{:.0f}{}", whole, UNITS[unit]);
}

void Util::DoMethod(bool condition, const Callback<>& a, const Callback<>& b) {
    if (!a || !b) {
        return;
    }
    if (condition) {
        a();
    } else {
        b();
    }
}

Util::Random Util::MakeRandom(std::optional<int> seed) {
    // Unseeded generators draw their seed from the runtime's generator, so seeding that one
    // makes them reproducible too.
    return Random(seed ? *seed
                       : engine::Random::Range(std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

int Util::MakeSeed() {
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const std::size_t guidHash = std::hash<std::string>{}(Uuid());
    // Only the low 32 bits of both values are used. The fresh GUID sets apart calls that fall in
    // the same millisecond.
    return static_cast<int>(static_cast<std::uint32_t>(ticks) ^
                            static_cast<std::uint32_t>(guidHash));
}

void Util::NormalizationPosition(int sourceLength, int& start, std::optional<int>& length) {
    // Wide arithmetic: the sums below must not overflow for extreme arguments.
    const std::int64_t n = sourceLength;
    std::int64_t s = start;
    // With 10 elements, start -3 becomes 7. A length of 5 is then cut to 3, and a length of -1
    // gives 10 - 1 - 7 = 2, the elements 7 and 8.
    s = s < 0 ? std::max<std::int64_t>(n + s, 0) : std::min<std::int64_t>(s, n);
    std::int64_t l = 0;
    if (length && *length >= 0) {
        l = std::min<std::int64_t>(*length, n - s);
    } else if (length) {
        l = std::max<std::int64_t>(n + *length - s, 0);
    } else {
        l = std::max<std::int64_t>(n - s, 0);
    }
    // For a sourceLength of zero or more, both results lie between 0 and sourceLength, so they fit
    // an int again.
    start = static_cast<int>(s);
    length = static_cast<int>(l);
}

void Util::CheckDebugEnable(bool enbale) {
    engine::Log::SetEnabled(enbale);
}

void Util::Broadcast(const std::string& evt, const std::vector<engine::Value>& args) {
    switch (args.size()) {
        case 1:
            Messenger::Broadcast(evt, args[0]);
            break;
        case 2:
            Messenger::Broadcast(evt, args[0], args[1]);
            break;
        case 3:
            Messenger::Broadcast(evt, args[0], args[1], args[2]);
            break;
        default:
            Messenger::Broadcast(evt);
            break;
    }
}

bool Util::IsValidUrl(const std::string& address) {
    return !address.empty() && address.starts_with("http://");
}

std::string Util::Reverse(const std::string& str) {
    if (str.empty()) {
        throw engine::ArgumentError("str is IsNullOrEmpty！");
    }
    std::string reversed(str.size(), '\0');
    std::size_t end = str.size();
    for (std::size_t at = 0; at < str.size();) {
        const std::size_t length = Utf8Length(str, at);
        // The result is filled from its end while each character keeps its own byte order. For the
        // bytes 61 c3 a9, 61 goes to index 2 and the pair c3 a9 to index 0. The lengths add up to
        // the text's size, so `end` finishes at 0.
        end -= length;
        std::memcpy(&reversed[end], &str[at], length);
        at += length;
    }
    return reversed;
}

bool Util::Approximately(float a, float b) {
    // The tolerance is absolute and does not grow with the values; a NaN on either side gives
    // false.
    return std::abs(static_cast<double>(a) - static_cast<double>(b)) < 0.0001;
}

void Util::SetLayerByName(engine::SceneObject* root, const std::string& targetLayerName) {
    const int layer = engine::LayerMask::NameToLayer(targetLayerName);
    // An unknown name returns before `root` is looked at, so a null root raises its error only for
    // a known layer.
    if (layer < 0) {
        engine::Log::Error("Layer中不存在,请手动添加LayerName");
        return;
    }
    SetLayer(root, layer);
}

void Util::SetLayer(engine::SceneObject* root, int targetLayer) {
    if (root == nullptr || root->IsDestroyed()) {
        throw engine::ArgumentError("root is null");
    }
    root->SetLayer(targetLayer);
    for (const auto& child : root->GetChildren()) {
        // Destroyed children are skipped because the check at the top would throw for them and
        // leave the rest of the tree unchanged.
        if (!child->IsDestroyed()) {
            SetLayer(child.get(), targetLayer);
        }
    }
}

void Util::OpenUrl(const std::string& url) {
    // The address is one argument of the handler; no shell ever reads it.
    std::string program = "xdg-open";
    // The argument list needs non-const pointers and a null at its end. Both strings outlive the
    // call, which does not write to them.
    std::array<char*, 3> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so the message below is built from `error` and
    // not from errno.
    const int error =
        ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        engine::Log::Error("OpenUrl {0}: {1}", url, std::strerror(error));
        return;
    }
    // The handler may take its time; it is reaped in the background so it leaves no zombie.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string Util::BytesToHexStr(const std::vector<std::uint8_t>& buff) {
    return ToHex(buff.data(), buff.size());
}

std::vector<std::uint8_t> Util::HexToBytes(std::string_view s) {
    // The division drops an odd last digit: "abc" gives the single byte 0xab.
    std::vector<std::uint8_t> bytes(s.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // "7f" gives 16 * 7 + 15 = 127.
        bytes[i] =
            static_cast<std::uint8_t>(16 * CharToValue(s[2 * i]) + CharToValue(s[2 * i + 1]));
    }
    return bytes;
}

std::uint8_t Util::CharToValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return static_cast<std::uint8_t>(ch - '0');
    }
    if (ch >= 'a' && ch <= 'f') {
        return static_cast<std::uint8_t>(ch - 'a' + 10);
    }
    if (ch >= 'A' && ch <= 'F') {
        return static_cast<std::uint8_t>(ch - 'A' + 10);
    }
    // The result does not tell '0' from a character that is no digit, so HexToBytes turns "zz"
    // into a zero byte without an error. Callers that need strict input must check it first.
    return 0;
}

std::string Util::Uuid() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // When OpenSSL cannot deliver random bytes, each byte takes the low eight bits of its own
        // draw from the system device.
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<unsigned char>(device());
        }
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    const std::string hex = ToHex(bytes.data(), bytes.size());
    // The 16 bytes make 32 digits, cut at 8, 12, 16 and 20. The fixed bits above make the third
    // group start with 4 and the fourth with 8, 9, a or b.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}
