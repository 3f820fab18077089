/*
 * Runs several HTTP requests against each other and keeps the first good answer. Requests are
 * added first; SendRequest then starts a task for each, which buffers the body, counts itself
 * finished and either records an error or stores its text and ends the race. isSuccess closes the
 * race, and the finished count lets a waiter notice that all have failed.
 */
#include "hotupdate/race_http.h"

#include <memory>

#include "core/thread_manager.h"
#include "engine/build_settings.h"
#include "engine/errors.h"
#include "engine/log.h"

using engine::Log;

namespace {

constexpr const char* MAX_ANSWER_SETTING = "versionService.maxAnswerBytes";
constexpr std::size_t LOGGED_ANSWER_BYTES = 512;

std::size_t MaxAnswerBytes() {
    const int limit = engine::BuildSettings::GetInt(MAX_ANSWER_SETTING);
    // Refused before the cast, which would turn -1 into an enormous limit.
    if (limit <= 0) {
        throw engine::FormatError(std::string("build setting \"") + MAX_ANSWER_SETTING +
                                  "\" must be a positive number of bytes");
    }
    return static_cast<std::size_t>(limit);
}

// The body of one request, as far as it was received.
struct Answer {
    std::string text;
    // Set when a chunk is refused, so that the task can tell this stop from a network error.
    bool tooLarge = false;
};

}  // namespace

std::string AnswerForLog(std::string_view text) {
    if (text.size() <= LOGGED_ANSWER_BYTES) {
        return std::string(text);
    }
    std::size_t cut = LOGGED_ANSWER_BYTES;
    // Continuation bytes look like 10xxxxxx. If a three-byte character starts at 511, byte 512 is
    // a continuation, so the cut moves to 511 and leaves the character out whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a UTF-8 sequence
    }
    return fmt::format("{0}... ({1} bytes)", text.substr(0, cut), text.size());
}

RaceHttp::RaceHttp() : m_maxAnswerBytes(MaxAnswerBytes()) {}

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
    // Counted apart from the list, which AbortOther empties.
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
    // Shared with the handler: the request may outlive this task.
    const auto answer = std::make_shared<Answer>();
    request.SetChunkHandler(
        [answer, limit = m_maxAnswerBytes](std::span<const std::uint8_t> chunk) {
            // The text never exceeds the limit, so the subtraction cannot wrap. With a limit of
            // 1000 and 900 bytes held, a chunk of 100 fits and one of 101 is refused.
            if (chunk.size() > limit - answer->text.size()) {
                answer->tooLarge = true;
                return false;
            }
            answer->text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        });
    request.Send();
    co_await request;
    // Counted before judging, so failures also bring KeepWaiting to an end.
    ++finishedCount;
    if (answer->tooLarge || request.IsHttpError() || request.IsNetworkError()) {
        const std::string error =
            answer->tooLarge ? fmt::format("answer larger than {0} bytes", m_maxAnswerBytes)
                             : request.Error();
        errMsg = fmt::format("[OnHttpResp] url={0}, error={1}", request.Url(), error);
        Log::Warning("{0}", errMsg);
        co_return;
    }
    // A late success is counted, but leaves the winner's text and address alone.
    if (isSuccess) {
        co_return;
    }
    m_text = std::move(answer->text);
    Url = request.Url();
    Log::Info("OnHttpResp success,url={0},result={1}", Url, AnswerForLog(m_text));
    // Comes last because AbortOther also stops the winner's own task handle.
    AbortOther();
}

void RaceHttp::AbortOther() {
    if (isSuccess) {
        return;
    }
    // Set before the aborts, so a nested call returns at once.
    isSuccess = true;
    for (std::size_t i = 0; i < httpRequestList.size(); ++i) {
        Log::Info("abort {0}", httpRequestList[i].Url());
        httpRequestList[i].Abort();
        // A request that wins while SendRequest is still starting tasks finds fewer handles than
        // requests.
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
