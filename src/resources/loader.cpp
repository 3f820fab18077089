#include "resources/loader.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "content/asset_config_handle.h"
#include "content/env.h"
#include "content/file_util.h"
#include "engine/log.h"
#include "engine/time.h"

namespace fs = std::filesystem;
using engine::Log;

namespace {

constexpr double REQUEST_TIMEOUT = 90;
constexpr std::size_t STREAM_BUFFER = 256 * 1024;

std::string Hex(const unsigned char* digest, unsigned int length) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        text[2 * i] = DIGITS[digest[i] >> 4];
        text[2 * i + 1] = DIGITS[digest[i] & 0x0f];
    }
    return text;
}

void RemoveQuietly(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

}  // namespace

Loader::Loader(std::string uri) : uri(std::move(uri)) {
    std::string path;
    m_pathSafe = FileUtil::TryGetStoreFilePath(this->uri, path);
    _savePath = m_pathSafe ? path : Env::StorePath() + this->uri;
    _url = Env::RemoteAssetsUrl() + this->uri;
}

Loader::~Loader() {
    Clean();
    if (m_md5 != nullptr) {
        EVP_MD_CTX_free(m_md5);
    }
}

void Loader::Load() {
    Clean();
    const std::uint64_t attempt = m_attempt;
    m_downloadedBytes = 0;
    m_writeFailed = false;
    if (m_pathSafe) {
        FileUtil::CreateFolderForFile(_savePath);
        const std::string temp = TempPath();
        RemoveQuietly(temp);
        _stream = std::fopen(temp.c_str(), "wb");
        if (_stream == nullptr) {
            Log::Error("Loader cannot open {0}", temp);
        } else {
            std::setvbuf(_stream, nullptr, _IOFBF, STREAM_BUFFER);
        }
    } else {
        // The attempt still runs so that it fails through the ordinary path, one frame later.
        Log::Error("Loader refuses the file name {0}: it is not a file of the store", uri);
    }
    if (m_md5 == nullptr) {
        m_md5 = EVP_MD_CTX_new();
    }
    EVP_DigestInit_ex(m_md5, EVP_md5(), nullptr);
    _startLoadTime = engine::Time::RealtimeSinceStartup();

    _request = engine::HttpRequest::Get(_url);
    _request.SetTimeout(REQUEST_TIMEOUT);
    _request.SetChunkHandler([this, attempt](std::span<const std::uint8_t> chunk) {
        return ReceiveData(attempt, chunk);
    });
    _request.SetCompletionHandler(
        [this, attempt](const engine::HttpRequest&) { CompleteContent(attempt); });
    _status = LoadState::Init;
    _request.Send();
}

void Loader::SetStatus(LoadState status) {
    _status = status;
    if (m_statusHandlers.empty()) {
        return;
    }
    // A handler may dispose this loader (dropping the subscribers) or drop its last owner.
    const auto keep = weak_from_this().lock();
    const auto handlers = m_statusHandlers;
    for (const auto& [id, handler] : handlers) {
        handler(status, keep);
    }
}

float Loader::Progress() const {
    return _request ? _request.Progress() : 0.0f;
}

bool Loader::isDone() {
    switch (_status) {
        case LoadState::Init:
            return false;
        case LoadState::LoadFail:
        case LoadState::LoadComplete:
            return true;
        case LoadState::Loading:
            break;
    }
    if (!_request || _request.IsHttpError() || _request.IsNetworkError()) {
        SetStatus(LoadState::LoadFail);
        return true;
    }
    if (_request.IsDone()) {
        SetStatus(LoadState::LoadComplete);
        return true;
    }
    return false;
}

void Loader::Reset() {
    Clean();
    m_downloadedBytes = 0;
}

void Loader::Dispose() {
    Reset();
    m_statusHandlers.clear();
}

void Loader::Clean() {
    ++m_attempt;
    if (_request) {
        engine::HttpRequest request = std::move(_request);
        _request = {};
        request.Abort();  // its completion belongs to an ended attempt and is ignored
    }
    if (_stream != nullptr) {
        CloseStream();
        RemoveQuietly(TempPath());
    }
}

std::uint64_t Loader::AddStatusChange(StatusHandler handler) {
    const std::uint64_t id = ++m_nextHandlerId;
    m_statusHandlers.emplace_back(id, std::move(handler));
    return id;
}

void Loader::RemoveStatusChange(std::uint64_t id) {
    std::erase_if(m_statusHandlers, [id](const auto& entry) { return entry.first == id; });
}

bool Loader::ReceiveData(std::uint64_t attempt, std::span<const std::uint8_t> chunk) {
    if (attempt != m_attempt) {
        return false;
    }
    if (_request.IsHttpError() || _request.IsNetworkError()) {
        Log::Error("ReceiveData return false: uri: {0} length: {1} responseCode: {2}", uri,
                   chunk.size(), _request.Status());
        Retry();
        return false;
    }
    if (!chunk.empty() && _stream != nullptr && !m_writeFailed) {
        if (std::fwrite(chunk.data(), 1, chunk.size(), _stream) != chunk.size()) {
            // A short write cannot be verified; the attempt ends and is retried.
            Log::Error("Loader cannot write {0}", TempPath());
            m_writeFailed = true;
            return false;
        }
        EVP_DigestUpdate(m_md5, chunk.data(), chunk.size());
        m_downloadedBytes += static_cast<std::int64_t>(chunk.size());
        SetStatus(LoadState::Loading);
        return true;
    }
    Log::Error("ReceiveData return false: uri: {0} length: {1} responseCode: {2}", uri,
               chunk.size(), _request.Status());
    return false;
}

void Loader::CompleteContent(std::uint64_t attempt) {
    if (attempt != m_attempt) {
        return;
    }
    // The request facility tells the response code only once the transfer has ended, so an
    // error answer is logged here rather than at its first chunk; its body is never installed.
    const bool httpError = _request.IsHttpError();
    if (httpError) {
        Log::Error("ReceiveData return false: uri: {0} length: {1} responseCode: {2}", uri,
                   m_downloadedBytes, _request.Status());
    }
    Log::Info(" CompleteContent uri:{0} len :{1} spentTime:{2}", uri, m_downloadedBytes,
              engine::Time::RealtimeSinceStartup() - _startLoadTime);
    if (httpError) {
        m_writeFailed = true;
    }
    const bool installed = VerifyAndInstall();
    Clean();
    // The presence test of the file list. The installed bytes were hashed as they arrived and
    // matched the listed MD5, so the size form of the test gives the full test's verdict without
    // reading the file again.
    if (installed && AssetConfigHandle::IsDownloaded(uri, true)) {
        SetStatus(LoadState::LoadComplete);
    } else {
        Retry();
    }
}

// The temporary file replaces the target only when it is complete and matches the current file
// list; otherwise it is removed and the target stays as it was.
bool Loader::VerifyAndInstall() {
    if (_stream == nullptr) {
        return false;
    }
    CloseStream();
    const std::string temp = TempPath();
    bool valid = !m_writeFailed;
    if (valid && !AssetConfigHandle::RemoteFilesVersion().empty()) {
        const auto found = AssetConfigHandle::RemoteFilesVersion().find(uri);
        if (found != AssetConfigHandle::RemoteFilesVersion().end() && found->second) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(m_md5, digest, &length);
            valid = m_downloadedBytes == found->second->size &&
                    Hex(digest, length) == found->second->md5;
        }
    }
    if (valid) {
        std::error_code error;
        fs::rename(temp, _savePath, error);
        if (error) {
            Log::Error("Loader cannot replace {0}: {1}", _savePath, error.message());
            valid = false;
        }
    }
    if (!valid) {
        RemoveQuietly(temp);
    }
    return valid;
}

void Loader::Retry() {
    const int before = retryTimes++;
    if (before < MaxRetryTimes) {
        Clean();
        m_downloadedBytes = 0;
        Load();
    } else {
        Clean();
        m_error = "Loader Fail ";
        SetStatus(LoadState::LoadFail);
    }
}

void Loader::CloseStream() {
    if (std::fflush(_stream) != 0) {
        m_writeFailed = true;
    }
    if (std::fclose(_stream) != 0) {
        m_writeFailed = true;
    }
    _stream = nullptr;
}
