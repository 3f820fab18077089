#include "resources/loader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "content/asset_config_handle.h"
#include "content/env.h"
#include "content/file_util.h"
#include "content/release_signature.h"
#include "content/store_install.h"
#include "core/thread_manager.h"
#include "engine/errors.h"
#include "engine/log.h"
#include "engine/task.h"
#include "engine/time.h"

namespace fs = std::filesystem;
using engine::Log;

namespace {

constexpr double REQUEST_TIMEOUT = 90;

void RemoveQuietly(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

std::uint64_t NextLoaderId() {
    static std::uint64_t last = 0;
    return ++last;
}

}  // namespace

Loader::Loader(std::string uri) : uri(std::move(uri)), m_id(NextLoaderId()) {
    std::string path;
    m_pathSafe = FileUtil::TryGetDownloadPath(this->uri, path, m_refusal);
    _savePath = m_pathSafe ? path : Env::StorePath() + this->uri;
    _url = Env::RemoteAssetsUrl() + this->uri;
    m_checkSha256 = !ReleaseSignature::PublicKey().empty();
}

Loader::~Loader() {
    Clean();
}

double Loader::RetryDelay(int failures) {
    if (failures <= 0) {
        return 0;
    }
    return std::min(MAX_RETRY_DELAY, std::ldexp(RETRY_BASE_DELAY, std::min(failures - 1, 30)));
}

void Loader::Load() {
    const std::weak_ptr<Loader> self = weak_from_this();
    if (self.expired()) {
        throw engine::InvalidOperationError("a Loader must be owned by a shared_ptr to load");
    }
    Clean();
    m_downloadedBytes = 0;
    if (!m_pathSafe) {
        Log::Error("Loader refuses the file name {0}: {1}", uri, m_refusal);
        m_error = "Loader Fail ";
        SetStatus(LoadState::LoadFail);
        return;
    }
    const std::uint64_t attempt = m_attempt;
    _status = LoadState::Init;
    const double delay = RetryDelay(retryTimes);
    if (delay <= 0) {
        Send(attempt);
        return;
    }
    const double due = engine::Time::UnscaledTime() + delay;
    ThreadManager::Instance()->MainThread(
        [](std::weak_ptr<Loader> self, std::uint64_t attempt, double due) -> engine::Task {
            co_await engine::WaitUntil([due] { return engine::Time::UnscaledTime() >= due; });
            if (const std::shared_ptr<Loader> loader = self.lock();
                loader && loader->m_attempt == attempt) {
                loader->Send(attempt);
            }
        }(self, attempt, due));
}

void Loader::Send(std::uint64_t attempt) {
    FileUtil::CreateFolderForFile(_savePath);
    // The body must match the current file list (and its SHA-256 when releases are signed);
    // without a record for it there is nothing to compare, and a complete transfer is enough.
    m_expected.reset();
    const auto& files = AssetConfigHandle::RemoteFilesVersion();
    if (const auto found = files.find(uri); found != files.end() && found->second) {
        const AssetFileInfo& file = *found->second;
        // A signed release lists the SHA-256 of every file; a record without one fails the check.
        m_expected = BodyWriter::Expected{
            file.size, file.md5,
            m_checkSha256 ? std::optional<std::string>(file.sha256) : std::nullopt};
    }
    // With signed releases only files of the signed list are installed: a name it does not hold
    // has no SHA-256 to check, so the attempt fails without a request.
    if (m_checkSha256 && !m_expected) {
        Log::Error("Loader refuses uri: {0}: the signed file list does not name it", uri);
        Retry();
        return;
    }
    const std::string temp = TempPath();
    RemoveQuietly(temp);
    m_writer = BodyWriter::Open(temp, m_checkSha256);
    if (m_writer->Failed()) {
        Log::Error("Loader cannot open {0}", temp);
    }
    _startLoadTime = engine::Time::RealtimeSinceStartup();

    _request = engine::HttpRequest::Get(_url);
    _request.SetTimeout(REQUEST_TIMEOUT);
    _request.SetChunkHandler([this, attempt](std::span<const std::uint8_t> chunk) {
        return ReceiveData(attempt, chunk);
    });
    _request.SetCompletionHandler(
        [this, attempt](const engine::HttpRequest&) { CompleteContent(attempt); });
    _request.Send();
}

void Loader::SetStatus(LoadState status) {
    _status = status;
    const auto subscribers = m_onStatusChange.Snapshot<LoadState, std::shared_ptr<Loader>>();
    if (!subscribers) {
        return;
    }
    // A subscriber may dispose this loader (dropping the subscribers) or drop its last owner.
    const auto keep = weak_from_this().lock();
    for (const StatusChange& subscriber : *subscribers) {
        subscriber(status, keep);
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
    if (m_verifying) {
        return false;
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
    m_onStatusChange = {};
}

void Loader::Clean() {
    ++m_attempt;
    m_verifying = false;
    if (_request) {
        engine::HttpRequest request = std::move(_request);
        _request = {};
        request.Abort();  // its completion belongs to an ended attempt and is ignored
    }
    if (m_writer) {
        m_writer->Abandon();
        m_writer = nullptr;
        RemoveQuietly(TempPath());
    }
}

void Loader::add_OnStatusChange(StatusChange handler) {
    if (handler) {
        m_onStatusChange = m_onStatusChange.Combine(std::move(handler));
    }
}

void Loader::remove_OnStatusChange(const StatusChange& handler) {
    m_onStatusChange = m_onStatusChange.Remove(handler);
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
    if (m_expected &&
        m_downloadedBytes + static_cast<std::int64_t>(chunk.size()) > m_expected->size) {
        Log::Error("Loader stops uri: {0}: the body exceeds the listed size {1}", uri,
                   m_expected->size);
        Retry();
        return false;
    }
    if (!chunk.empty() && m_writer && !m_writer->Failed()) {
        m_writer->Append(chunk);
        m_downloadedBytes += static_cast<std::int64_t>(chunk.size());
        // The disk is behind the network: the transfer waits until the writer has caught up.
        if (m_writer->HoldBack([self = weak_from_this(), attempt] {
                if (const std::shared_ptr<Loader> loader = self.lock();
                    loader && loader->m_attempt == attempt && loader->_request) {
                    loader->_request.ResumeReceiving();
                }
            })) {
            _request.PauseReceiving();
        }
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
    // A transfer that did not complete (no connection, a time-out, a cut connection) has no
    // body to install, whatever its bytes would verify as.
    if (httpError || _request.IsNetworkError() || !m_writer || m_writer->Failed()) {
        Retry();
        return;
    }
    const std::optional<BodyWriter::Outcome> outcome = m_writer->Finish(
        m_expected, [self = weak_from_this(), attempt](const BodyWriter::Outcome& done) {
            if (const std::shared_ptr<Loader> loader = self.lock()) {
                loader->OnVerified(attempt, done);
            }
        });
    if (outcome) {
        OnVerified(attempt, *outcome);
    } else {
        m_verifying = true;
    }
}

void Loader::OnVerified(std::uint64_t attempt, const BodyWriter::Outcome& outcome) {
    if (attempt != m_attempt) {
        return;
    }
    m_verifying = false;
    if (!outcome.valid && m_expected && !outcome.md5.empty()) {
        Log::Error(
            "Loader verification failed uri: {0} expected size: {1} md5: {2} received size: {3} "
            "md5: {4}",
            uri, m_expected->size, m_expected->md5, outcome.size, outcome.md5);
    }
    const bool installed = outcome.valid && Install();
    if (installed) {
        m_writer = nullptr;  // its file is the target now: the clean-up has nothing to remove
    }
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

bool Loader::Install() {
    const std::error_code error = StoreInstall::Place(uri, TempPath(), _savePath);
    if (error) {
        Log::Error("Loader cannot replace {0}: {1}", _savePath, error.message());
        return false;
    }
    return true;
}

void Loader::Retry() {
    const int before = retryTimes++;
    if (before < MaxRetryTimes) {
        Load();
    } else {
        Clean();
        m_error = "Loader Fail ";
        SetStatus(LoadState::LoadFail);
    }
}
