#pragma once
// Loader: downloads one file of the content server (its name relative to the content base) into
// the persistent store. Each attempt streams the body into a temporary file beside the target
// ("<target>.download"), hashing it as it arrives; when the transfer ends the temporary file is
// checked against the current file list (size and MD5) and only a file that passes is renamed
// over the target, so the installed copy is always either the old one or a verified new one. A
// failed attempt is retried up to MaxRetryTimes times; a temporary file left by an attempt that
// never ended (a crash, a pause) is removed when the next attempt starts.
//
// Main thread only: the request facility delivers chunks and completion during its pump.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/http_request.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;

enum class LoadState { Init = 0, Loading = 1, LoadFail = 2, LoadComplete = 3 };

class Loader : public std::enable_shared_from_this<Loader> {
public:
    using StatusHandler = std::function<void(LoadState status, const std::shared_ptr<Loader>&)>;

    static inline int MaxRetryTimes = 3;

    explicit Loader(std::string uri);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Starts one attempt; an attempt still running is dropped first.
    void Load();

    LoadState Status() const { return _status; }
    // Raises OnStatusChange, also when the value does not change.
    void SetStatus(LoadState status);
    // The current request's share of the body, 0 without a request.
    float Progress() const;
    std::int64_t downloadedBytes() const { return m_downloadedBytes; }
    // "Loader Fail " once all attempts failed; empty otherwise.
    const std::optional<std::string>& error() const { return m_error; }
    bool isDone();
    const std::string& SavePath() const { return _savePath; }
    const std::string& Url() const { return _url; }
    // The temporary file of an attempt.
    std::string TempPath() const { return _savePath + ".download"; }

    // Waiting in a task: `co_await *loader` until isDone.
    bool KeepWaiting() { return !isDone(); }
    // Ends the current attempt and zeroes downloadedBytes.
    void Reset();
    // Reset, then drops every OnStatusChange subscriber.
    void Dispose();
    // Ends the current attempt (request, file); the loader can be started again.
    void Clean();

    // OnStatusChange subscription; the id removes it again.
    std::uint64_t AddStatusChange(StatusHandler handler);
    void RemoveStatusChange(std::uint64_t id);

    std::string uri;
    int retryTimes = 0;

private:
    bool ReceiveData(std::uint64_t attempt, std::span<const std::uint8_t> chunk);
    void CompleteContent(std::uint64_t attempt);
    bool VerifyAndInstall();
    void Retry();
    void CloseStream();

    engine::HttpRequest _request;
    std::optional<std::string> m_error;
    std::FILE* _stream = nullptr;
    std::string _savePath;
    std::string _url;
    double _startLoadTime = 0;
    std::int64_t m_downloadedBytes = 0;
    LoadState _status = LoadState::Init;
    std::vector<std::pair<std::uint64_t, StatusHandler>> m_statusHandlers;
    std::uint64_t m_nextHandlerId = 0;
    // Bumped by every clean-up: callbacks of an earlier attempt's request are ignored.
    std::uint64_t m_attempt = 0;
    bool m_pathSafe = false;
    bool m_writeFailed = false;
    EVP_MD_CTX* m_md5 = nullptr;
};
