/*
 * Makes Ed25519 key pairs and signs release lists with them. GenerateReleaseKey writes the private
 * key as PEM and the public key as base64 text beside it; a ReleaseSigner later loads such a PEM
 * file once and holds the key for its Sign and PublicKey calls. Failures are thrown as ToolError.
 */
#include "tools/release_keys.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "content/release_signature.h"
#include "core/binary_object.h"
#include "tools/pack.h"

namespace kiln::tools {

namespace {

namespace fs = std::filesystem;

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::string RawPublicKey(EVP_PKEY* key) {
    std::vector<std::uint8_t> raw(ReleaseSignature::PUBLIC_KEY_SIZE);
    // Goes in as the buffer's size and comes back as the number of bytes written, hence the
    // comparison afterwards.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size()) {
        throw ToolError("cannot read the public key of the release key");
    }
    return BinaryObject::ToBase64(raw);
}

// Writes `text` to a new file of mode `mode`; an existing file is an error.
void WriteNewFile(const fs::path& file, const std::string& text, mode_t mode) {
    // O_EXCL makes the test for an existing file and the creation one step, so a file that appears
    // in between is not overwritten; a link at that name is refused too.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw ToolError("cannot create " + file.string() + ": " + std::strerror(errno) +
                        (errno == EEXIST ? " (keys are never replaced; choose another name)" : ""));
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // Leaves `done` short of the text's size, which makes `written` false below and gets
            // the partial file removed.
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    // The mode of a new file is cut by the umask; the private key must be the owner's alone.
    const bool written = done == text.size() && ::fchmod(fd, mode) == 0;
    // close comes first in the condition so that it runs even when writing failed; it can also
    // report a late write error itself.
    if (::close(fd) != 0 || !written) {
        std::error_code ignored;
        fs::remove(file, ignored);
        throw ToolError("cannot write " + file.string());
    }
}

}  // namespace

std::string GenerateReleaseKey(const fs::path& privateKeyFile) {
    const std::shared_ptr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                        &EVP_PKEY_free);
    const Bio memory(BIO_new(BIO_s_mem()), &BIO_free);
    if (!key || !memory ||
        PEM_write_bio_PrivateKey(memory.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
            1) {
        throw ToolError("cannot make an Ed25519 key pair");
    }
    char* data = nullptr;
    // `data` points into the memory BIO and is not a copy, so `memory` must live until the text
    // has been taken from it.
    const long size = BIO_get_mem_data(memory.get(), &data);
    const std::string publicKey = RawPublicKey(key.get());
    const fs::path publicKeyFile = privateKeyFile.string() + ".pub";
    if (fs::exists(fs::symlink_status(publicKeyFile))) {
        throw ToolError(publicKeyFile.string() +
                        " exists (keys are never replaced; choose another name)");
    }
    WriteNewFile(privateKeyFile, std::string(data, static_cast<std::size_t>(size)), 0600);
    // A pair is kept whole or not at all: if the public file cannot be written, the private one
    // just made is removed again.
    try {
        WriteNewFile(publicKeyFile, publicKey + "\n", 0644);
    } catch (const ToolError&) {
        std::error_code ignored;
        fs::remove(privateKeyFile, ignored);
        throw;
    }
    return publicKey;
}

ReleaseSigner::ReleaseSigner(const fs::path& privateKeyFile) {
    std::FILE* file = std::fopen(privateKeyFile.c_str(), "rb");
    if (file == nullptr) {
        throw ToolError("cannot read the release key " + privateKeyFile.string() + ": " +
                        std::strerror(errno));
    }
    // The file can be closed right after, as the key is read into memory. A null result is caught
    // below, and EVP_PKEY_free accepts null.
    m_key.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr), &EVP_PKEY_free);
    std::fclose(file);
    if (!m_key || EVP_PKEY_get_base_id(m_key.get()) != EVP_PKEY_ED25519) {
        throw ToolError(privateKeyFile.string() +
                        " is not an Ed25519 private key in PEM form (kiln keygen makes one)");
    }
}

std::string ReleaseSigner::Sign(std::string_view listName, std::string_view text) const {
    const std::string message = ReleaseSignature::Message(listName, text);
    // Ed25519 takes the message in a single EVP_DigestSign call and hashes internally, so the
    // digest argument of the init call stays null. `length` enters as the buffer's size and must
    // come back unchanged.
    std::vector<std::uint8_t> signature(ReleaseSignature::SIGNATURE_SIZE);
    std::size_t length = signature.size();
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != signature.size()) {
        throw ToolError("cannot sign " + std::string(listName));
    }
    return BinaryObject::ToBase64(signature);
}

std::string ReleaseSigner::PublicKey() const {
    return RawPublicKey(m_key.get());
}

}  // namespace kiln::tools
