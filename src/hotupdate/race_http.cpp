#include "hotupdate/race_http.h"

#include "core/thread_manager.h"
#include "engine/errors.h"
#include "engine/log.h"

using engine::Log;

RaceHttp::~RaceHttp() {
    // The tasks refer to this race: they end before it goes.
    for (const auto& handle : handleCo) {
        handle.Stop();
    }
    for (auto& request : httpRequestList) {
        request.Abort();
    }
}

void RaceHttp::AddRequest(engine::HttpRequest request) {
    httpRequestList.push_back(std::move(request));
    ++m_added;
}

void RaceHttp::SendRequest() {
    // Copied: a request that fails at once may end the race while the list is walked.
    const auto requests = httpRequestList;
    for (const auto& request : requests) {
        handleCo.push_back(ThreadManager::Instance()->StartTask(InternalRequest(request)));
    }
}

engine::Task RaceHttp::InternalRequest(engine::HttpRequest request) {
    request.Send();
    co_await request;
    ++finishedCount;
    if (request.IsHttpError() || request.IsNetworkError()) {
        errMsg = fmt::format("[OnHttpResp] url={0}, error={1}", request.Url(), request.Error());
        Log::Warning("{0}", errMsg);
        co_return;
    }
    if (isSuccess) {
        co_return;
    }
    m_text = request.Text();
    Url = request.Url();
    Log::Info("OnHttpResp success,url={0},result={1}", Url, m_text);
    AbortOther();
}

void RaceHttp::AbortOther() {
    if (isSuccess) {
        return;
    }
    isSuccess = true;
    for (std::size_t i = 0; i < httpRequestList.size(); ++i) {
        Log::Info("abort {0}", httpRequestList[i].Url());
        httpRequestList[i].Abort();
        if (i < handleCo.size()) {
            handleCo[i].Stop();
        }
    }
    httpRequestList.clear();
    handleCo.clear();
}

void RaceHttp::Reset() {
    throw engine::InvalidOperationError("RaceHttp cannot be restarted");
}
