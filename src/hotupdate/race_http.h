#pragma once
// RaceHttp: requests to several addresses of one service sent at once; the first that succeeds
// wins, and the others are aborted. A task waits on a race with `co_await race` until one has
// won or all have finished. Main thread only: the requests run inside the request facility and
// their completions are handled one at a time on the main thread.
//
// An answer is buffered up to the build setting "versionService.maxAnswerBytes"; a longer one is
// stopped as soon as it passes the limit and counts as a failed request of the race. Answers are
// logged as a prefix with their length.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http_request.h"
#include "engine/task.h"

class RaceHttp {
public:
    // Reads the answer limit from the build settings (FormatError unless a positive integer).
    RaceHttp();
    RaceHttp(const RaceHttp&) = delete;
    RaceHttp& operator=(const RaceHttp&) = delete;
    ~RaceHttp();

    void AddRequest(engine::HttpRequest request);
    // Starts one task per request on the dispatcher, in order.
    void SendRequest();
    // Gives the request the limited buffering of the answer, sends it, waits for it, then judges
    // it.
    engine::Task InternalRequest(engine::HttpRequest request);
    // Ends the race for the first success: every request is released (an unfinished one is
    // aborted) and its task stopped. Nothing once a request has won.
    void AbortOther();

    const std::string& text() const { return m_text; }
    // Waits while requests are unfinished and none has won.
    bool KeepWaiting() const { return finishedCount < m_added && !isSuccess; }
    // A race cannot be started again: InvalidOperationError.
    void Reset();

    std::vector<engine::HttpRequest> httpRequestList;
    int finishedCount = 0;
    std::string errMsg;
    std::string Url;
    std::vector<engine::TaskHandle> handleCo;
    bool isSuccess = false;

private:
    std::string m_text;
    int m_added = 0;
    std::size_t m_maxAnswerBytes;
};

// `text` for a log line: whole when short, else its first bytes (cut at a character boundary)
// and its length.
std::string AnswerForLog(std::string_view text);
