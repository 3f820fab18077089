/*
 * Checks Ed25519 signatures over named list texts through OpenSSL's EVP interface. Refusal decodes
 * the signature and the key, rebuilds the signed bytes with Message and returns either a reason
 * for refusing or nothing. PublicKey supplies the key in the same Base64 form that Refusal
 * decodes. No state is kept between calls.
 */
#include "content/release_signature.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "core/binary_object.h"
#include "core/global.h"
#include "engine/build_settings.h"
#include "engine/errors.h"

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The result is a view into the caller's text, so that text must outlive it.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view SPACE = " \t\r\n";
    const auto first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) {
        return {};
    }
    // Both positions are inclusive, hence the + 1: for " ab\n" first is 1 and last is 2, which
    // gives 2 characters.
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// The bytes of Base64 text, nothing when it is not Base64 of `size` bytes.
std::optional<std::vector<std::uint8_t>> Decoded(std::string_view text, std::size_t size) {
    try {
        std::vector<std::uint8_t> bytes = BinaryObject::FromBase64(Trimmed(text));
        // A wrong length ends like malformed text, as nullopt; errors other than FormatError still
        // reach the caller.
        if (bytes.size() == size) {
            return bytes;
        }
    } catch (const engine::FormatError&) {
    }
    return std::nullopt;
}

}  // namespace

const char* ReleaseSignature::SignatureNameOf(std::string_view listName) {
    if (listName == Global::AssetVersionFileName) {
        return VersionSignatureName;
    }
    if (listName == Global::AssetListFileName) {
        return ListSignatureName;
    }
    throw engine::ArgumentError("no release signature belongs to " + std::string(listName));
}

// The text goes in untrimmed, so even a changed line ending at its end alters the message. A
// 16-character name with a 100-byte text gives 117 bytes.
std::string ReleaseSignature::Message(std::string_view listName, std::string_view text) {
    std::string message;
    message.reserve(listName.size() + 1 + text.size());
    message.append(listName).append(1, '\n').append(text);
    return message;
}

std::string ReleaseSignature::PublicKey() {
    if (!engine::BuildSettings::HasKey(PublicKeySetting)) {
        return "";
    }
    const std::string key = engine::BuildSettings::GetString(PublicKeySetting);
    if (!key.empty() && !Decoded(key, PUBLIC_KEY_SIZE)) {
        throw engine::FormatError(std::string("build setting \"") + PublicKeySetting +
                                  "\" is not the Base64 text of a 32-byte Ed25519 public key "
                                  "(kiln keygen prints one)");
    }
    // This is the setting's own text, not trimmed or decoded; Refusal decodes it again.
    return key;
}

std::optional<std::string> ReleaseSignature::Refusal(const std::string& publicKey,
                                                     std::string_view listName,
                                                     std::string_view text,
                                                     const std::optional<std::string>& signature) {
    const std::string what = "the signature of " + std::string(listName);
    if (!signature) {
        return what + " is missing";
    }
    const auto signatureBytes = Decoded(*signature, SIGNATURE_SIZE);
    if (!signatureBytes) {
        return what + " is not the Base64 text of a 64-byte Ed25519 signature";
    }
    const auto keyBytes = Decoded(publicKey, PUBLIC_KEY_SIZE);
    if (!keyBytes) {
        return what + " cannot be checked: the public key is not 32 bytes of Base64";
    }
    const Key key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, keyBytes->data(), keyBytes->size()),
        &EVP_PKEY_free);
    const DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL rejects a
    // separate digest for it.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return what + " cannot be checked: the Ed25519 verifier is unavailable";
    }
    const std::string message = Message(listName, text);
    // Ed25519 verifies only in one shot, so the whole message is built first. Comparing with 1
    // matters: a mismatch gives 0, but other errors can be negative, which would count as true.
    if (EVP_DigestVerify(context.get(), signatureBytes->data(), signatureBytes->size(),
                         reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) != 1) {
        return what + " is wrong: the text is not the signed one or it was signed with another key";
    }
    return std::nullopt;
}
