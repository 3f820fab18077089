#pragma once
// HttpRequest: one HTTP (or file://) transfer on libcurl's multi interface. Main thread only:
// requests are made, sent, read and aborted on the main thread, and curl runs inside the
// engine's per-frame pump (HttpClient::Pump), never on a thread of its own. Every callback of a
// request runs on the main thread during the pump (or inside Abort).
//
//   engine::HttpRequest request = engine::HttpRequest::Get(url);
//   request.SetTimeout(10);
//   request.Send();
//   co_await request;              // in a task: resumes when done, failed or aborted
//   if (!request.IsHttpError() && !request.IsNetworkError()) Use(request.Text());
//
// HttpRequest is a handle: copies share one transfer. A sent request keeps running until it
// finishes or is aborted, whether or not handles to it remain.
//
// Receiving: by default the body is buffered (Text, Bytes). With a chunk handler the body is
// handed over chunk by chunk as it arrives and nothing is buffered; the handler returns false
// to stop the transfer, which then completes with the network error "stopped by the receive
// handler". The completion handler runs exactly once per sent or aborted request: on success,
// on an HTTP error, on a network error (no connection, time-out, missing file) and on Abort
// (network error "aborted"). Both handlers are released once the request has completed.
//
// Flow control: one pump hands over at most PUMP_BUDGET bytes of bodies, so a fast download
// cannot hold up a frame; transfers over the budget go on at the next pump. A receiver that
// cannot keep up (a chunk handler whose writer lags behind) calls PauseReceiving; from the next
// chunk on nothing is handed over and curl stops reading the connection, so the server waits,
// until ResumeReceiving, after which the transfer goes on at the next pump with the chunk that
// was held back. A paused transfer still times out. file:// transfers are read in one go and are
// neither limited nor paused.
//
// Read-back: Status is the HTTP status code (200 for a file:// address that was read, 0 when
// no answer came); IsHttpError is a status of 400 or more; IsNetworkError is a transfer that did
// not complete (its Error text says why). Redirects are followed for http and https only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace engine {

enum class HttpMethod { Get, Post };

class HttpRequest {
public:
    // Receives each chunk of the body; false stops the transfer.
    using ChunkHandler = std::function<bool(std::span<const std::uint8_t> chunk)>;
    using CompletionHandler = std::function<void(const HttpRequest& request)>;

    // An empty handle: reads as not sent; every other use throws InvalidOperationError.
    HttpRequest() = default;
    HttpRequest(HttpMethod method, std::string url);

    static HttpRequest Get(std::string url);
    // `contentType` empty: libcurl's default for a posted body
    // ("application/x-www-form-urlencoded").
    static HttpRequest Post(std::string url, std::string body, std::string contentType = "");

    explicit operator bool() const { return static_cast<bool>(m_state); }
    bool operator==(const HttpRequest&) const = default;

    // Set-up; each throws InvalidOperationError once the request is sent.
    void SetBody(std::string body);
    // Adds a request header; a second value for the same name adds a second line.
    void SetHeader(std::string name, std::string value);
    // Seconds for the whole transfer, connection included; 0 (the default) waits forever.
    void SetTimeout(double seconds);
    void SetChunkHandler(ChunkHandler handler);
    void SetCompletionHandler(CompletionHandler handler);

    // Starts the transfer at the next pump. Throws InvalidOperationError when sent before.
    HttpRequest& Send();
    // Ends an unfinished request (sent or not) with the network error "aborted"; nothing once
    // it is done.
    void Abort();
    // Holds back further chunks until ResumeReceiving (see Flow control); may be called from the
    // chunk handler. Nothing for a request that is done.
    void PauseReceiving();
    void ResumeReceiving();

    HttpMethod Method() const;
    const std::string& Url() const;
    const std::string& Body() const;
    double Timeout() const;

    bool IsSent() const;
    bool IsDone() const;
    long Status() const;
    bool IsHttpError() const;
    bool IsNetworkError() const;
    // Why the request failed: the transfer error, or the status line of an HTTP error; "" else.
    const std::string& Error() const;
    // Body bytes received so far (buffered or handed to the chunk handler).
    std::uint64_t DownloadedBytes() const;
    // Received share of the body, 0 to 1: 0 while the size is unknown, 1 once it succeeded.
    float Progress() const;
    // The buffered body (empty with a chunk handler).
    const std::string& Text() const;
    std::span<const std::uint8_t> Bytes() const;

    // A task waits on a request with `co_await request`: until it is done. A request that is
    // never sent is never done.
    bool KeepWaiting() const { return !IsDone(); }

    struct State;

private:
    friend class HttpClient;
    explicit HttpRequest(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    State& Checked() const;
    State& Unsent() const;

    std::shared_ptr<State> m_state;
};

// The transfers in flight. The engine pumps them once per frame, after Update and before task
// resumption, so a task awaiting a request resumes in the frame its transfer completed. A pump
// with nothing in flight returns at once and allocates nothing.
class HttpClient {
public:
    // Body bytes one pump hands over at most.
    static constexpr std::uint64_t PUMP_BUDGET = 8u << 20;

    static void Pump();
    // Requests sent and not yet done.
    static std::size_t ActiveCount();
    // Ends every transfer without running its handlers (they may refer to objects the reset
    // destroys) and drops curl's connections: requests read as aborted. Used by Engine::Reset.
    static void Reset();
};

}  // namespace engine
