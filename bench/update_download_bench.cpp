// 200 files of 256 KiB from a static file server on loopback (cpp-httplib serving a folder),
// downloaded and verified through LoaderQueue driven by back-to-back frames, against
// `curl --parallel --parallel-max 5` followed by `md5sum -c` on the same files, in the same run.
// The counter "ratio" is the queue's time over curl's (the target is 1.1 or lower).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "content/asset_config_handle.h"
#include "content/util.h"
#include "core/global.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "resources/loader_queue.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int FILE_COUNT = 200;
constexpr std::size_t FILE_SIZE = 256 * 1024;

fs::path Root() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp != nullptr ? tmp : "/tmp") / "kiln-update-download-bench";
}

std::string Name(int i) {
    return "pkg/f" + std::to_string(i) + ".bin";
}

class Release {
public:
    Release() {
        std::signal(SIGPIPE, SIG_IGN);
        fs::remove_all(Root());
        fs::create_directories(Root());
        const fs::path site = Root() / "site";
        std::string list = R"({"assetNodes": [{"gameName": "bench", "assetFiles": [)";
        std::ofstream sums(Root() / "md5.txt");
        std::ofstream curlConfig(Root() / "curl.txt");
        std::uint32_t seed = 12345;
        for (int i = 0; i < FILE_COUNT; ++i) {
            std::string bytes(FILE_SIZE, '\0');
            for (char& c : bytes) {
                seed = seed * 1664525u + 1013904223u;
                c = static_cast<char>(seed >> 24);
            }
            fs::create_directories((site / Name(i)).parent_path());
            std::ofstream(site / Name(i), std::ios::binary) << bytes;
            const std::string md5 = Util::MD5String(bytes);
            list += std::string(i ? "," : "") + R"({"fileName": ")" + Name(i) + R"(", "md5": ")" +
                    md5 + R"(", "size": )" + std::to_string(FILE_SIZE) + "}";
            sums << md5 << "  " << (Root() / "curl" / Name(i)).string() << "\n";
        }
        list += "]}]}";
        std::ofstream(site / "assetList.txt") << list;

        m_server.set_mount_point("/bundles", site.string());
        m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        m_server.set_socket_options([this](int fd) {
            int yes = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            m_listenFd = fd;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        listen(m_listenFd, 256);  // cpp-httplib's backlog of 5 drops bursts of connections
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < FILE_COUNT; ++i) {
            curlConfig << "url = \"" << BaseUrl() << Name(i) << "\"\noutput = \""
                       << (Root() / "curl" / Name(i)).string() << "\"\n";
        }
    }
    ~Release() {
        m_server.stop();
        m_thread.join();
    }
    std::string BaseUrl() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/bundles/";
    }

private:
    httplib::Server m_server;
    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_thread;
};

Release& Files() {
    static Release release;
    return release;
}

void SetUpRuntime() {
    engine::Log::ClearSinks();
    engine::Engine::Reset();
    engine::Engine::Configure(engine::EngineSettings{});
    fs::create_directories(Root() / "store");
    engine::Application::SetPersistentDataPath((Root() / "store").string());
    engine::Preferences::Unload();
    engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL, Files().BaseUrl());
    AssetConfigHandle::ResetAll();
    ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteFileList(nullptr));
    while (!AssetConfigHandle::RemoteFileRoot()) {
        engine::Engine::Frame();
    }
}

// Seconds for one download of every file through the queue, frames back to back.
double QueueOnce() {
    fs::remove_all(Root() / "store" / "pkg");
    LoaderQueue::ResetAll();
    std::vector<std::shared_ptr<AssetFileInfo>> records;
    for (int i = 0; i < FILE_COUNT; ++i) {
        auto record = AssetConfigHandle::GetAssetFileInfo(Name(i));
        record->download = 0;
        records.push_back(record);
    }
    const auto start = Clock::now();
    auto group = LoaderQueue::Load(records, "bench");
    bool done = false;
    group->AddCompleted([&](std::shared_ptr<LoaderQueue>) { done = true; });
    group->Start();
    while (!done) {
        engine::Engine::Frame();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for curl with five parallel transfers, then md5sum checking every file.
double CurlOnce() {
    fs::remove_all(Root() / "curl");
    const std::string config = (Root() / "curl.txt").string();
    const std::string sums = (Root() / "md5.txt").string();
    const auto start = Clock::now();
    const std::string command = "curl -s -f --create-dirs --parallel --parallel-max 5 -K '" +
                                config + "' && md5sum --quiet -c '" + sums + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("curl or md5sum failed");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LoaderQueueAgainstCurl(benchmark::State& state) {
    Files();
    SetUpRuntime();
    double queueTotal = 0;
    double curlTotal = 0;
    for (auto _ : state) {
        const double curl = CurlOnce();
        const double queue = QueueOnce();
        curlTotal += curl;
        queueTotal += queue;
        state.SetIterationTime(queue);
    }
    state.counters["queue_s"] = queueTotal / static_cast<double>(state.iterations());
    state.counters["curl_md5sum_s"] = curlTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = queueTotal / curlTotal;
    state.SetBytesProcessed(state.iterations() * FILE_COUNT * static_cast<std::int64_t>(FILE_SIZE));
    LoaderQueue::ResetAll();
    engine::Engine::Reset();
}
BENCHMARK(BM_LoaderQueueAgainstCurl)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
