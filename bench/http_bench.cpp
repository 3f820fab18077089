// Downloading a 64 MiB body from a loopback server through the per-frame HTTP pump, against
// one blocking libcurl transfer of the same body. Compare the bytes per second: with frames run
// back to back the pump should be close to the blocking baseline; at 60 frames per second it
// shows what one pump per frame can move.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/http_request.h"

namespace {

constexpr std::size_t BODY_SIZE = 64u << 20;
constexpr std::size_t SLICE = 1u << 20;

class BodyServer {
public:
    BodyServer() {
        std::signal(SIGPIPE, SIG_IGN);
        m_server.Get("/body", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                BODY_SIZE, "application/octet-stream",
                [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(m_slice.data() + offset % SLICE,
                                      std::min(length, SLICE - offset % SLICE));
                });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~BodyServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/body"; }

private:
    std::string m_slice = std::string(SLICE, 'k');
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

BodyServer& Server() {
    static BodyServer server;
    return server;
}

// One streamed download through the pump; frames at `fps` (0: back to back).
void Download(benchmark::State& state, int fps) {
    engine::Engine::Reset();
    engine::Engine::Configure(engine::EngineSettings{});
    const std::string url = Server().Url();
    long frames = 0;
    for (auto _ : state) {
        std::size_t received = 0;
        engine::HttpRequest request = engine::HttpRequest::Get(url);
        request.SetChunkHandler([&](std::span<const std::uint8_t> chunk) {
            received += chunk.size();
            return true;
        });
        request.Send();
        auto next = std::chrono::steady_clock::now();
        while (!request.IsDone()) {
            engine::Engine::Frame();
            ++frames;
            if (fps > 0) {
                next += std::chrono::microseconds(1000000 / fps);
                std::this_thread::sleep_until(next);
            }
        }
        if (request.IsNetworkError() || received != BODY_SIZE) {
            state.SkipWithError(("download failed: " + request.Error()).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BODY_SIZE));
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
    engine::Engine::Reset();
}

void BM_PumpBackToBack(benchmark::State& state) {
    Download(state, 0);
}
BENCHMARK(BM_PumpBackToBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PumpAt60Fps(benchmark::State& state) {
    Download(state, 60);
}
BENCHMARK(BM_PumpAt60Fps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::size_t CountBytes(char*, std::size_t size, std::size_t count, void* user) {
    *static_cast<std::size_t*>(user) += size * count;
    return size * count;
}

void BM_BlockingCurlBaseline(benchmark::State& state) {
    const std::string url = Server().Url();
    CURL* easy = curl_easy_init();
    for (auto _ : state) {
        std::size_t received = 0;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CountBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
        if (curl_easy_perform(easy) != CURLE_OK || received != BODY_SIZE) {
            state.SkipWithError("download failed");
            break;
        }
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BODY_SIZE));
}
BENCHMARK(BM_BlockingCurlBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
