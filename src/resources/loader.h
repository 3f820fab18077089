#pragma once
// Loader: downloads one file of the content server (its name relative to the content base) into
// the persistent store. Each attempt streams the body into a temporary file beside the target
// ("<target>.download"), hashing it as it arrives; when the transfer ends the temporary file is
// checked against the current file list (size and MD5, and SHA-256 when releases are signed) and
// only a file that passes is renamed over the target (or staged for the package update holding
// it, StoreInstall), so the installed copy is always either the old one or a verified new one. A
// failed attempt is retried up to MaxRetryTimes times; a temporary file left by an attempt that
// never ended (a crash, a pause) is removed when the next attempt starts.
//
// Failures: an HTTP error, a transfer that did not complete (no connection, a time-out, a cut
// connection), a body longer than the listed size (the transfer is stopped at the first byte
// over it, so the file never grows past it) and a body whose size or MD5 differ from the list
// (logged with both) all fail the attempt, and the installed file stays as it was. An attempt
// after failures waits RetryDelay(failures) seconds of unscaled time first: RETRY_BASE_DELAY
// doubled per failure, at most MAX_RETRY_DELAY. So a loader started again after LoadFail (one
// attempt per start) waits longer each time, and a file that keeps failing is requested a few
// times a minute at most.
//
// Refused names: a name that is not a download path (FileUtil::TryGetDownloadPath: outside the
// store, at its root, or one of the store's own files) is never requested; Load logs it once and
// fails at once with LoadFail (Refused() is true), without retries.
//
// Main thread only: the request facility delivers chunks and completion during its pump. The
// writing and hashing of the body run on the thread pool (BodyWriter), and the verdict comes
// back through the dispatcher queue, so a finished transfer becomes LoadComplete (or is retried)
// in a late-frame pass shortly after; until then isDone is false. Names of files (open, remove,
// rename) are only touched on the main thread. A loader that is loaded must be owned by a
// shared_ptr (the verdict finds it through a weak reference).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/callback.h"
#include "core/multicast_callback.h"
#include "engine/http_request.h"
#include "resources/body_writer.h"

enum class LoadState { Init = 0, Loading = 1, LoadFail = 2, LoadComplete = 3 };

class Loader : public std::enable_shared_from_this<Loader> {
public:
    // A subscriber of OnStatusChange: (status, loader).
    using StatusChange = Callback<LoadState, std::shared_ptr<Loader>>;

    static inline int MaxRetryTimes = 3;
    static constexpr double RETRY_BASE_DELAY = 0.25;
    static constexpr double MAX_RETRY_DELAY = 60;
    // Seconds an attempt waits after `failures` failed attempts (0 for the first attempt).
    static double RetryDelay(int failures);

    explicit Loader(std::string uri);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Starts one attempt (after the retry delay); an attempt still running is dropped first.
    // InvalidOperationError when the loader is not owned by a shared_ptr.
    void Load();
    // The name is not a download path: the loader never requests it.
    bool Refused() const { return !m_pathSafe; }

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

    // The event OnStatusChange: subscribers are called in the order they were added; removing
    // drops the last-added subscriber equal to `handler`.
    void add_OnStatusChange(StatusChange handler);
    void remove_OnStatusChange(const StatusChange& handler);

    // Unique per loader of the process, never reused (subscribers key their bookkeeping by it).
    std::uint64_t Id() const { return m_id; }

    std::string uri;
    int retryTimes = 0;

private:
    // Sends the attempt's request once its delay has passed.
    void Send(std::uint64_t attempt);
    bool ReceiveData(std::uint64_t attempt, std::span<const std::uint8_t> chunk);
    void CompleteContent(std::uint64_t attempt);
    // The verdict of the attempt's writer: installs a valid file, else retries.
    void OnVerified(std::uint64_t attempt, const BodyWriter::Outcome& outcome);
    // Places the verified temporary file: over the target, or staged for the package update
    // that holds the name (StoreInstall::Place).
    bool Install();
    void Retry();

    engine::HttpRequest _request;
    std::shared_ptr<BodyWriter> m_writer;
    // What the current attempt's body must be, from the current file list; none without a record.
    std::optional<BodyWriter::Expected> m_expected;
    // Why the name is refused (when it is).
    std::string m_refusal;
    std::optional<std::string> m_error;
    std::string _savePath;
    std::string _url;
    double _startLoadTime = 0;
    std::int64_t m_downloadedBytes = 0;
    LoadState _status = LoadState::Init;
    MulticastCallback m_onStatusChange;
    const std::uint64_t m_id;
    // Bumped by every clean-up: callbacks of an earlier attempt's request are ignored.
    std::uint64_t m_attempt = 0;
    bool m_pathSafe = false;
    // Releases are signed (a release key is configured): bodies are checked by SHA-256 too.
    bool m_checkSha256 = false;
    // The transfer has ended and the writer has not given its verdict yet.
    bool m_verifying = false;
};
