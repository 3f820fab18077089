#pragma once
// ReleaseSignature: the Ed25519 signatures that let the client trust a release's version list
// and file list over a plain-HTTP path. A signed release carries, beside each list text, the
// signature of that list as padded standard Base64 text of the 64 signature bytes:
// "assetVersion.sig" beside "assetVersion.txt" and "assetList.sig" beside "assetList.txt", as
// files of the content server and as entries of "version.kiln3d". The signed message is the
// list's file name, a line feed and the list text byte for byte, so that the signature of one
// list never passes for the other. The file list of a signed release holds the SHA-256 of every
// file, which the download queue checks.
//
// The build setting "content.releasePublicKey" (Base64 of the 32 bytes of the Ed25519 public key
// that `kiln keygen` prints) turns the checks on; empty, the default, leaves releases unchecked.
// Pure functions; any thread, except PublicKey (the build settings belong to the main thread).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class ReleaseSignature {
public:
    static constexpr const char* VersionSignatureName = "assetVersion.sig";
    static constexpr const char* ListSignatureName = "assetList.sig";
    static constexpr const char* PublicKeySetting = "content.releasePublicKey";
    static constexpr std::size_t PUBLIC_KEY_SIZE = 32;
    static constexpr std::size_t SIGNATURE_SIZE = 64;

    // The signature file of a list file ("assetVersion.txt" or "assetList.txt"); ArgumentError
    // for any other name.
    static const char* SignatureNameOf(std::string_view listName);
    // What is signed for the list `listName` whose text is `text`.
    static std::string Message(std::string_view listName, std::string_view text);

    // The configured public key (Base64), empty when releases are not checked; FormatError when
    // the setting is not the Base64 text of 32 bytes.
    static std::string PublicKey();

    // Why `signature` (the Base64 text of a signature file; surrounding white space is ignored)
    // is not the signature of the list `listName` with the text `text` under `publicKey`;
    // nothing when it is. A missing signature is `std::nullopt` for `signature`.
    static std::optional<std::string> Refusal(const std::string& publicKey,
                                              std::string_view listName, std::string_view text,
                                              const std::optional<std::string>& signature);
};
