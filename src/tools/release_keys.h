#pragma once
// Release keys: the Ed25519 key pair that signs releases (`kiln keygen`, `kiln pack --sign`).
// The private key is a PKCS#8 PEM file readable by its owner only; the public key is the Base64
// text of its 32 bytes, the value of the build setting "content.releasePublicKey". What is signed
// and where the signatures live: content/release_signature.h.

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kiln::tools {

// Makes a key pair: the private key at `privateKeyFile` (created with mode 0600; an existing
// file is never replaced) and the public key text at `privateKeyFile` + ".pub". Returns the
// public key. ToolError on any fault; nothing is left behind then.
std::string GenerateReleaseKey(const std::filesystem::path& privateKeyFile);

// Signs lists with the private key of a file written by GenerateReleaseKey.
class ReleaseSigner {
public:
    // ToolError when the file cannot be read or holds no Ed25519 private key.
    explicit ReleaseSigner(const std::filesystem::path& privateKeyFile);

    // The Base64 signature of the list `listName` with the text `text`.
    std::string Sign(std::string_view listName, std::string_view text) const;
    // The Base64 public key that checks the signatures.
    std::string PublicKey() const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

}  // namespace kiln::tools
