#pragma once
// RaceHttp: requests to several addresses of one service sent at once; the first that succeeds
// wins, and the others are aborted. A task waits on a race with `co_await race` until one has
// won or all have finished. Main thread only: the requests run inside the request facility and
// their completions are handled one at a time on the main thread.

#include <string>
#include <vector>

#include "engine/http_request.h"
#include "engine/task.h"

class RaceHttp {
public:
    RaceHttp() = default;
    RaceHttp(const RaceHttp&) = delete;
    RaceHttp& operator=(const RaceHttp&) = delete;
    ~RaceHttp();

    // The request keeps the facility's buffering of the body.
    void AddRequest(engine::HttpRequest request);
    // Starts one task per request on the dispatcher, in order.
    void SendRequest();
    // Sends the request, waits for it, then judges it.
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
};
