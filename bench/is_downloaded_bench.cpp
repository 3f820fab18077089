// The full presence test (size and MD5) over a 2,000-file list whose files are all present in
// the store, files of typical package sizes (a few hundred bytes to 64 KiB) on a warm page cache,
// in /tmp and deleted afterwards. The file lists are read through the handler's own reader tasks
// from a file:// content address.
//
// - BM_IsDownloaded_2000Files_vs_md5sum: AssetConfigHandle::IsDownloaded(name, false) for every
//   file, against md5sum of the same files in the same run (one md5sum call for all files, so
//   its start-up is paid once), in alternating order. The counter "ratio" is md5sum's time
//   divided by ours: 1 means as fast.
// - BM_LongestFrame_Updater2000Files: an AssetUpdater checking the package of those files (all
//   valid, nothing to download) with frames paced at 60 per second, as a game runs them;
//   "longest_frame_ms" is the longest frame until the updater has finished (the target is 16 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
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
#include "engine/http_request.h"
#include "engine/preferences.h"
#include "hotupdate/asset_updater.h"
#include "support/bench_files.h"

namespace {

using namespace kiln::bench;

// 2,000 valid files in the store, the current version and file lists naming them (package
// "bench"), read in; the runtime's folders point into `folder`.
struct Package {
    std::vector<std::string> names;
    std::vector<std::string> paths;
    std::int64_t total = 0;
    bool ready = false;
};

Package MakePackage(const TempFolder& folder) {
    Package package;
    const fs::path store = folder.path / "store";
    const fs::path remote = folder.path / "remote";
    fs::create_directories(remote);
    engine::Application::SetPersistentDataPath(store.string());
    engine::Application::SetContentPath((folder.path / "content").string());
    engine::Preferences::Unload();
    engine::Engine::Reset();
    AssetConfigHandle::ResetAll();

    // Files of typical package sizes, a few hundred bytes to 64 KiB, in a few folders.
    std::mt19937_64 random(3);
    std::string list = R"({"assetNodes": [{"gameName": "bench", "assetFiles": [)";
    for (int i = 0; i < 2000; ++i) {
        const std::size_t size = 256 + random() % (64 * 1024);
        package.names.push_back("games/g" + std::to_string(i % 20) + "/f" + std::to_string(i) +
                                ".kiln3d");
        package.paths.push_back((store / package.names.back()).string());
        WriteRandomFile(package.paths.back(), size, random);
        package.total += static_cast<std::int64_t>(size);
        list += std::string(i ? "," : "") + R"({"fileName": ")" + package.names.back() +
                R"(", "md5": ")" + Util::MD5File(package.paths.back()) + R"(", "size": )" +
                std::to_string(size) + R"(, "pgkName": "bench"})";
    }
    list += "]}]}";
    std::ofstream(remote / "assetList.txt") << list;
    std::ofstream(remote / "assetVersion.txt")
        << R"({"assetGameVersions": [{"gameName": "bench", "version": "1.0"}]})";
    engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL,
                                   "file://" + remote.string() + "/");
    ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteFileList(nullptr));
    for (int frame = 0; frame < 1000 && engine::HttpClient::ActiveCount() > 0; ++frame) {
        engine::Engine::Frame();
    }
    engine::Engine::Frame();
    package.ready = AssetConfigHandle::RemoteFilesVersion().size() == package.names.size();
    return package;
}

void TearDownRuntime() {
    Messenger::Cleanup();
    AssetConfigHandle::ResetAll();
    engine::Engine::Reset();
    engine::Preferences::Unload();
}

void BM_IsDownloaded_2000Files_vs_md5sum(benchmark::State& state) {
    TempFolder folder;
    const Package package = MakePackage(folder);
    if (!package.ready || RunMd5sum(package.paths).size() != package.paths.size()) {
        state.SkipWithError("file list not loaded, or md5sum is missing");
        return;
    }
    const auto checkAll = [&] {
        int present = 0;
        for (const std::string& name : package.names) {
            present += AssetConfigHandle::IsDownloaded(name, false) ? 1 : 0;
        }
        return present;
    };
    if (checkAll() != static_cast<int>(package.names.size())) {
        state.SkipWithError("a file reads as not downloaded");
        return;
    }
    TimeAgainstMd5sum(state, package.paths, package.total, checkAll);
    TearDownRuntime();
}
BENCHMARK(BM_IsDownloaded_2000Files_vs_md5sum)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LongestFrame_Updater2000Files(benchmark::State& state) {
    TempFolder folder;
    const Package package = MakePackage(folder);
    if (!package.ready) {
        state.SkipWithError("file list not loaded");
        return;
    }
    constexpr auto FRAME = std::chrono::microseconds(1000000 / 60);
    double longest = 0;
    for (auto _ : state) {
        bool finished = false;
        const auto start = Clock::now();
        auto updater = AssetUpdater::Create("bench", [&finished] { finished = true; });
        auto next = Clock::now();
        while (!finished) {
            const auto frameStart = Clock::now();
            engine::Engine::Frame();
            Messenger::Update();
            longest = std::max(longest, Seconds(Clock::now() - frameStart) * 1000);
            next += FRAME;
            std::this_thread::sleep_until(next);
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (updater->loaderQueue) {
            state.SkipWithError("the updater found a file to download");
            break;
        }
    }
    state.counters["longest_frame_ms"] = longest;
    TearDownRuntime();
}
BENCHMARK(BM_LongestFrame_Updater2000Files)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
