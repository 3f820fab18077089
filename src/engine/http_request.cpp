#include "engine/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/caught_errors.h"
#include "engine/errors.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr const char* ABORTED = "aborted";
constexpr const char* STOPPED = "stopped by the receive handler";
// Larger than curl's 16 KiB default, so one pump moves a frame's worth of a fast download.
constexpr long RECEIVE_BUFFER_SIZE = 256 * 1024;
constexpr long MAX_REDIRECTS = 32;

}  // namespace

struct HttpRequest::State : std::enable_shared_from_this<HttpRequest::State> {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    double timeout = 0;
    ChunkHandler chunkHandler;
    CompletionHandler completionHandler;

    bool sent = false;
    bool done = false;
    bool networkError = false;
    bool stopped = false;   // the chunk handler refused a chunk or threw
    bool holdBack = false;  // PauseReceiving: hand over no further chunk
    bool paused = false;    // curl holds a chunk back; a later pump unpauses it
    long status = 0;
    std::string error;
    std::string handlerError;
    std::string statusLine;  // the last "HTTP/..." line received
    std::string text;
    std::uint64_t downloaded = 0;
    curl_off_t contentLength = -1;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    bool attached = false;  // added to the multi handle
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // A handle to this request (a nested class may use the handle's private constructor).
    HttpRequest Handle() { return HttpRequest(shared_from_this()); }

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { ReleaseCurl(nullptr); }

    void ReleaseCurl(CURLM* multi) {
        if (easy != nullptr) {
            if (attached && multi != nullptr) {
                curl_multi_remove_handle(multi, easy);
            }
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        attached = false;
        if (headerList != nullptr) {
            curl_slist_free_all(headerList);
            headerList = nullptr;
        }
    }
};

namespace {

using State = HttpRequest::State;

struct Finished {
    std::shared_ptr<State> state;
    CURLcode result;
};

struct ClientState {
    CURLM* multi = nullptr;
    std::vector<std::shared_ptr<State>> active;
    std::vector<Finished> finished;  // reused by every pump
    bool pumping = false;
    std::uint64_t pumped = 0;  // body bytes handed over by this pump

    ~ClientState() {
        for (auto& state : active) {
            state->ReleaseCurl(multi);
        }
        active.clear();
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
    }

    CURLM* Multi() {
        if (multi == nullptr) {
            static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
            if (init != CURLE_OK) {
                throw engine::Error(std::string("cannot start libcurl: ") +
                                    curl_easy_strerror(init));
            }
            multi = curl_multi_init();
            if (multi == nullptr) {
                throw engine::Error("cannot start libcurl's multi interface");
            }
        }
        return multi;
    }

    // Detaches the requests that are done (completed or aborted) from curl.
    void Sweep() {
        bool any = false;
        for (auto& state : active) {
            if (state->done) {
                state->ReleaseCurl(multi);
                any = true;
            }
        }
        if (any) {
            std::erase_if(active, [](const std::shared_ptr<State>& s) { return s->done; });
        }
    }
};

ClientState& Client() {
    static ClientState client;
    return client;
}

void RunCompletion(State& state) {
    state.chunkHandler = nullptr;
    HttpRequest::CompletionHandler handler = std::exchange(state.completionHandler, nullptr);
    if (!handler) {
        return;
    }
    try {
        handler(state.Handle());
    } catch (const std::exception& e) {
        CaughtErrors::RecordCurrent();
        Log::Exception("{0}", e.what());
    }
}

bool IsFileScheme(CURL* easy) {
    const char* scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    return scheme != nullptr && curl_strequal(scheme, "file") != 0;
}

// Runs inside curl_multi_perform: no curl call may be made from here, which is why Abort and
// Send during a pump only mark the request and leave curl to the pump.
std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
    State& state = *static_cast<State*>(user);
    const std::size_t length = size * count;
    if (state.done) {
        return 0;  // aborted meanwhile: curl ends the transfer
    }
    ClientState& client = Client();
    if ((state.holdBack || client.pumped >= HttpClient::PUMP_BUDGET) && !IsFileScheme(state.easy)) {
        state.paused = true;
        return CURL_WRITEFUNC_PAUSE;  // curl keeps the chunk and hands it over again later
    }
    client.pumped += length;
    if (state.contentLength < 0) {
        curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &state.contentLength);
    }
    state.downloaded += length;
    if (!state.chunkHandler) {
        try {
            state.text.append(data, length);
        } catch (const std::exception& e) {
            state.handlerError = e.what();
            state.stopped = true;
            return 0;
        }
        return length;
    }
    // Moved out while it runs: the handler may abort its own request, which drops it.
    HttpRequest::ChunkHandler handler = std::move(state.chunkHandler);
    bool goOn = false;
    try {
        goOn = handler(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
    } catch (const std::exception& e) {
        state.handlerError = e.what();
    }
    if (state.done) {
        return 0;
    }
    state.chunkHandler = std::move(handler);
    if (!goOn) {
        state.stopped = true;
        return 0;
    }
    return length;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    State& state = *static_cast<State*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        state.statusLine.assign(line);
        state.contentLength = -1;  // a new response (after a redirect) has its own length
    }
    return length;
}

// Reads curl's outcome of a finished transfer into the request and completes it.
void Finish(State& state, CURLcode result) {
    state.done = true;
    curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &state.status);
    if (state.stopped) {
        state.networkError = true;
        state.error = state.handlerError.empty() ? std::string(STOPPED)
                                                 : "receive handler failed: " + state.handlerError;
    } else if (result != CURLE_OK) {
        state.networkError = true;
        state.error = state.errorBuffer[0] != '\0' ? std::string(state.errorBuffer)
                                                   : std::string(curl_easy_strerror(result));
    } else if (IsFileScheme(state.easy)) {
        state.status = 200;  // curl reports no status for a file that was read
    } else if (state.status >= 400) {
        state.error =
            state.statusLine.empty() ? "HTTP " + std::to_string(state.status) : state.statusLine;
    }
    RunCompletion(state);
}

void EndAborted(State& state) {
    state.done = true;
    state.networkError = true;
    state.error = ABORTED;
    RunCompletion(state);
}

void Configure(State& state) {
    CURL* easy = state.easy;
    const auto set = [&](CURLoption option, auto value) {
        const CURLcode code = curl_easy_setopt(easy, option, value);
        if (code != CURLE_OK) {
            throw engine::Error(std::string("cannot set up the request for ") + state.url + ": " +
                                curl_easy_strerror(code));
        }
    };
    set(CURLOPT_URL, state.url.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(&state));
    set(CURLOPT_ERRORBUFFER, state.errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A server must not send the client to a local file.
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    set(CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_SIZE);
    set(CURLOPT_WRITEFUNCTION, &OnWrite);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&state));
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
    if (state.timeout > 0) {
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1.0, std::ceil(state.timeout * 1000))));
    }
    if (state.method == HttpMethod::Post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(state.body.size()));
        set(CURLOPT_POSTFIELDS, state.body.c_str());
    }
    for (const std::string& header : state.headers) {
        curl_slist* list = curl_slist_append(state.headerList, header.c_str());
        if (list == nullptr) {
            throw engine::Error("cannot set up the headers of the request for " + state.url);
        }
        state.headerList = list;
    }
    if (state.method == HttpMethod::Post) {
        // No "Expect: 100-continue" round trip before larger bodies.
        curl_slist* list = curl_slist_append(state.headerList, "Expect:");
        if (list == nullptr) {
            throw engine::Error("cannot set up the headers of the request for " + state.url);
        }
        state.headerList = list;
    }
    if (state.headerList != nullptr) {
        set(CURLOPT_HTTPHEADER, state.headerList);
    }
}

}  // namespace

// ---- HttpRequest --------------------------------------------------------------------------

HttpRequest::HttpRequest(HttpMethod method, std::string url) : m_state(std::make_shared<State>()) {
    m_state->method = method;
    m_state->url = std::move(url);
}

HttpRequest HttpRequest::Get(std::string url) {
    return HttpRequest(HttpMethod::Get, std::move(url));
}

HttpRequest HttpRequest::Post(std::string url, std::string body, std::string contentType) {
    HttpRequest request(HttpMethod::Post, std::move(url));
    request.m_state->body = std::move(body);
    if (!contentType.empty()) {
        request.SetHeader("Content-Type", std::move(contentType));
    }
    return request;
}

HttpRequest::State& HttpRequest::Checked() const {
    if (!m_state) {
        throw InvalidOperationError("empty HTTP request");
    }
    return *m_state;
}

HttpRequest::State& HttpRequest::Unsent() const {
    State& state = Checked();
    if (state.sent || state.done) {
        throw InvalidOperationError("the request for " + state.url + " has already been sent");
    }
    return state;
}

void HttpRequest::SetBody(std::string body) {
    Unsent().body = std::move(body);
}

void HttpRequest::SetHeader(std::string name, std::string value) {
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
        throw ArgumentError("invalid HTTP header \"" + name + "\"");
    }
    Unsent().headers.push_back(name + ": " + value);
}

void HttpRequest::SetTimeout(double seconds) {
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        throw ArgumentError("a request time-out must be a finite, non-negative number of seconds");
    }
    Unsent().timeout = seconds;
}

void HttpRequest::SetChunkHandler(ChunkHandler handler) {
    Unsent().chunkHandler = std::move(handler);
}

void HttpRequest::SetCompletionHandler(CompletionHandler handler) {
    Unsent().completionHandler = std::move(handler);
}

HttpRequest& HttpRequest::Send() {
    State& state = Unsent();
    ClientState& client = Client();
    client.Multi();
    state.easy = curl_easy_init();
    if (state.easy == nullptr) {
        throw engine::Error("cannot start a request for " + state.url);
    }
    try {
        Configure(state);
        client.active.push_back(m_state);
    } catch (...) {
        state.ReleaseCurl(nullptr);
        throw;
    }
    state.sent = true;
    return *this;
}

void HttpRequest::Abort() {
    if (!m_state || m_state->done) {
        return;
    }
    std::shared_ptr<State> keep = m_state;  // a handler may drop the last other handle
    EndAborted(*keep);
    ClientState& client = Client();
    if (!client.pumping) {
        client.Sweep();  // inside a pump, the pump detaches it
    }
}

void HttpRequest::PauseReceiving() {
    if (m_state && !m_state->done) {
        m_state->holdBack = true;
    }
}

void HttpRequest::ResumeReceiving() {
    if (m_state) {
        m_state->holdBack = false;  // a chunk held back by curl is unpaused by the next pump
    }
}

HttpMethod HttpRequest::Method() const {
    return Checked().method;
}
const std::string& HttpRequest::Url() const {
    return Checked().url;
}
const std::string& HttpRequest::Body() const {
    return Checked().body;
}
double HttpRequest::Timeout() const {
    return Checked().timeout;
}
bool HttpRequest::IsSent() const {
    return m_state && m_state->sent;
}
bool HttpRequest::IsDone() const {
    return m_state && m_state->done;
}
long HttpRequest::Status() const {
    return Checked().status;
}
bool HttpRequest::IsHttpError() const {
    return Checked().status >= 400;
}
bool HttpRequest::IsNetworkError() const {
    return Checked().networkError;
}
const std::string& HttpRequest::Error() const {
    return Checked().error;
}
std::uint64_t HttpRequest::DownloadedBytes() const {
    return Checked().downloaded;
}

float HttpRequest::Progress() const {
    const State& state = Checked();
    if (state.done && !state.networkError) {
        return 1.0f;
    }
    if (state.contentLength <= 0) {
        return 0.0f;
    }
    return static_cast<float>(std::min(
        1.0, static_cast<double>(state.downloaded) / static_cast<double>(state.contentLength)));
}

const std::string& HttpRequest::Text() const {
    return Checked().text;
}

std::span<const std::uint8_t> HttpRequest::Bytes() const {
    const std::string& text = Checked().text;
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- HttpClient ---------------------------------------------------------------------------

void HttpClient::Pump() {
    ClientState& client = Client();
    if (client.active.empty() || client.pumping) {
        return;
    }
    client.pumping = true;
    struct EndPump {
        ClientState& client;
        ~EndPump() {
            client.finished.clear();
            client.Sweep();
            client.pumping = false;
        }
    } endPump{client};

    client.Sweep();
    client.pumped = 0;
    CURLM* multi = client.Multi();
    // By index: a completion handler may send requests, which appends to the list.
    for (std::size_t i = 0; i < client.active.size(); ++i) {
        std::shared_ptr<State>& state = client.active[i];
        if (state->paused && !state->holdBack && !state->done) {
            // Unpausing hands the held-back chunk to the handler at once; the handler may send
            // requests (the list grows) or abort, which inside the pump only marks the request.
            const std::shared_ptr<State> resumed = state;
            resumed->paused = false;
            curl_easy_pause(resumed->easy, CURLPAUSE_CONT);
            continue;
        }
        if (!state->attached && !state->done) {
            const CURLMcode code = curl_multi_add_handle(multi, state->easy);
            if (code == CURLM_OK) {
                state->attached = true;
            } else {
                std::shared_ptr<State> failed = state;
                failed->done = true;
                failed->networkError = true;
                failed->error = curl_multi_strerror(code);
                RunCompletion(*failed);
            }
        }
    }

    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi, &running);
    if (performed != CURLM_OK) {
        Log::Error("HTTP transfers failed: {0}", curl_multi_strerror(performed));
    }
    // Collect first: completion handlers may abort or send requests, which changes what curl
    // holds, and must not run between two reads of curl's message queue.
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        char* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        if (owner != nullptr) {
            State* state = reinterpret_cast<State*>(owner);
            client.finished.push_back({state->shared_from_this(), message->data.result});
        }
    }
    for (Finished& finished : client.finished) {
        if (!finished.state->done) {
            Finish(*finished.state, finished.result);
        }
    }
}

std::size_t HttpClient::ActiveCount() {
    std::size_t count = 0;
    for (const auto& state : Client().active) {
        count += state->done ? 0 : 1;
    }
    return count;
}

void HttpClient::Reset() {
    ClientState& client = Client();
    for (auto& state : client.active) {
        if (!state->done) {
            state->done = true;
            state->networkError = true;
            state->error = ABORTED;
        }
        state->chunkHandler = nullptr;
        state->completionHandler = nullptr;
    }
    if (client.pumping) {
        return;  // the pump detaches them when it ends
    }
    client.Sweep();
    if (client.multi != nullptr) {
        curl_multi_cleanup(client.multi);
        client.multi = nullptr;
    }
}

}  // namespace engine
