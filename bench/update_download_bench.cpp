// The download queue against nginx on loopback, in one run:
//
// - BM_QueueAgainstCurl/<files>/<bytes>: every file downloaded and verified through LoaderQueue
//   with frames back to back, against `curl --parallel --parallel-max 5` followed by
//   `md5sum -c` on the same files. The counter "ratio" is the queue's time over curl's (the
//   target is 1.1 or lower); the rows for 2,000 and 4,000 small files show whether the cost per
//   file grows with the number of files.
// - BM_LongestFrame_20x16MiB: 20 files of 16 MiB through the queue with frames paced at 60 per
//   second, as a game runs them; "longest_frame_ms" is the longest frame (the target is 16 ms),
//   "frames_over_16ms" how many frames went over.
//
// nginx (scripts/setup-deps installs it) runs from a temporary folder as a foreground process
// of this program; without it the benchmarks skip.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "content/asset_config_handle.h"
#include "content/util.h"
#include "core/global.h"
#include "core/messenger.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "resources/loader_queue.h"
#include "support/bench_files.h"
#include "support/nginx_server.h"

namespace {

using namespace kiln::bench;

// The site of one benchmark case: `count` random files of `size` bytes under <root>/<name>/,
// their file list, and curl's and md5sum's instructions for the same files.
struct Site {
    std::string name;
    std::vector<std::string> files;
    fs::path curlConfig;
    fs::path sums;
    fs::path curlOut;
};

class Release {
public:
    Release() : m_server((m_folder.path / "site"), (m_folder.path / "nginx")) {
        std::signal(SIGPIPE, SIG_IGN);
    }
    const std::string& Error() const { return m_server.Error(); }
    const fs::path& Root() const { return m_folder.path; }

    const Site& Get(int count, std::size_t size) {
        const std::string name = std::to_string(count) + "x" + std::to_string(size);
        auto& site = m_sites[name];
        if (site.name.empty()) {
            Make(site, name, count, size);
        }
        return site;
    }
    std::string BaseUrl(const Site& site) const { return m_server.BaseUrl() + site.name + "/"; }

private:
    void Make(Site& site, const std::string& name, int count, std::size_t size) {
        site.name = name;
        site.curlOut = m_folder.path / "curl" / name;
        site.curlConfig = m_folder.path / (name + ".curl");
        site.sums = m_folder.path / (name + ".md5");
        const fs::path dir = m_folder.path / "site" / name;
        std::mt19937_64 random(static_cast<std::uint64_t>(count) * 31 + size);
        std::string list = R"({"assetNodes": [{"gameName": "bench", "assetFiles": [)";
        std::ofstream sums(site.sums);
        std::ofstream curl(site.curlConfig);
        for (int i = 0; i < count; ++i) {
            const std::string file = "pkg/d" + std::to_string(i % 16) + "/f" + std::to_string(i);
            WriteRandomFile(dir / file, size, random);
            const std::string md5 = Util::MD5File((dir / file).string());
            list += std::string(i ? "," : "") + R"({"fileName": ")" + file + R"(", "md5": ")" +
                    md5 + R"(", "size": )" + std::to_string(size) + R"(, "pgkName": "bench"})";
            sums << md5 << "  " << (site.curlOut / file).string() << "\n";
            curl << "url = \"" << m_server.BaseUrl() << name << "/" << file << "\"\noutput = \""
                 << (site.curlOut / file).string() << "\"\n";
            site.files.push_back(file);
        }
        list += "]}]}";
        std::ofstream(dir / "assetList.txt") << list;
    }

    TempFolder m_folder;
    NginxServer m_server;
    std::map<std::string, Site> m_sites;
};

Release& Files() {
    static Release release;
    return release;
}

// The runtime with its store in the release's folder and the current file list of `site`.
void SetUpRuntime(const Site& site) {
    engine::Log::ClearSinks();
    engine::Engine::Reset();
    engine::Engine::Configure(engine::EngineSettings{});
    fs::create_directories(Files().Root() / "store");
    engine::Application::SetPersistentDataPath((Files().Root() / "store").string());
    engine::Preferences::Unload();
    engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL, Files().BaseUrl(site));
    AssetConfigHandle::ResetAll();
    LoaderQueue::ResetAll();
    Messenger::Cleanup();
    ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteFileList(nullptr));
    while (!AssetConfigHandle::RemoteFileRoot()) {
        engine::Engine::Frame();
    }
}

void TearDownRuntime() {
    LoaderQueue::ResetAll();
    Messenger::Cleanup();
    engine::Engine::Reset();
    AssetConfigHandle::ResetAll();
    engine::Preferences::Unload();
}

// Empties the store and the queue.
void ClearStore() {
    fs::remove_all(Files().Root() / "store" / "pkg");
    LoaderQueue::ResetAll();
}

// The site's files queued in one group, not started.
std::shared_ptr<LoaderQueue> QueueAll(const Site& site, bool& done) {
    std::vector<std::shared_ptr<AssetFileInfo>> records;
    for (const std::string& file : site.files) {
        auto record = AssetConfigHandle::GetAssetFileInfo(file);
        record->download = 0;
        records.push_back(record);
    }
    auto group = LoaderQueue::Load(records, "bench");
    done = false;
    group->AddCompleted([&done](std::shared_ptr<LoaderQueue>) { done = true; });
    return group;
}

// One frame as the application runs it: the engine's frame, then the bus delivers its queue.
void Frame() {
    engine::Engine::Frame();
    Messenger::Update();
}

// Seconds for one download of every file through the queue, frames back to back.
double QueueOnce(const Site& site) {
    bool done = false;
    ClearStore();
    const auto start = Clock::now();
    auto group = QueueAll(site, done);
    group->Start();
    while (!done) {
        Frame();
    }
    return Seconds(Clock::now() - start);
}

// Seconds for curl with five parallel transfers, then md5sum checking every file.
double CurlOnce(const Site& site) {
    fs::remove_all(site.curlOut);
    const auto start = Clock::now();
    const std::string command =
        "curl -s -f --create-dirs --parallel --parallel-max 5 -K '" + site.curlConfig.string() +
        "' >/dev/null 2>&1 && md5sum --quiet -c '" + site.sums.string() + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("curl or md5sum failed");
    }
    return Seconds(Clock::now() - start);
}

void BM_QueueAgainstCurl(benchmark::State& state) {
    if (!Files().Error().empty()) {
        state.SkipWithError(Files().Error().c_str());
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const Site& site = Files().Get(count, size);
    SetUpRuntime(site);
    double queueTotal = 0;
    double curlTotal = 0;
    bool queueFirst = false;
    for (auto _ : state) {
        double curl = 0;
        double queue = 0;
        if (queueFirst) {
            queue = QueueOnce(site);
            curl = CurlOnce(site);
        } else {
            curl = CurlOnce(site);
            queue = QueueOnce(site);
        }
        queueFirst = !queueFirst;
        curlTotal += curl;
        queueTotal += queue;
        state.SetIterationTime(queue);
    }
    state.counters["queue_s"] = queueTotal / static_cast<double>(state.iterations());
    state.counters["curl_md5sum_s"] = curlTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = queueTotal / curlTotal;
    state.SetBytesProcessed(state.iterations() * count * static_cast<std::int64_t>(size));
    TearDownRuntime();
}
BENCHMARK(BM_QueueAgainstCurl)
    ->Args({2000, 4096})
    ->Args({4000, 4096})
    ->Args({200, 256 * 1024})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

void BM_LongestFrame_20x16MiB(benchmark::State& state) {
    if (!Files().Error().empty()) {
        state.SkipWithError(Files().Error().c_str());
        return;
    }
    const Site& site = Files().Get(20, 16u << 20);
    SetUpRuntime(site);
    constexpr auto FRAME = std::chrono::microseconds(1000000 / 60);
    double longest = 0;
    long over = 0;
    long frames = 0;
    for (auto _ : state) {
        bool done = false;
        ClearStore();
        const auto start = Clock::now();
        auto group = QueueAll(site, done);
        group->Start();
        auto next = Clock::now();
        while (!done) {
            const auto frameStart = Clock::now();
            Frame();
            const double ms = Seconds(Clock::now() - frameStart) * 1000;
            longest = std::max(longest, ms);
            over += ms > 16 ? 1 : 0;
            ++frames;
            next += FRAME;
            std::this_thread::sleep_until(next);
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["frames_over_16ms"] = static_cast<double>(over);
    state.counters["frames"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * 20 * (std::int64_t{16} << 20));
    TearDownRuntime();
}
BENCHMARK(BM_LongestFrame_20x16MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
