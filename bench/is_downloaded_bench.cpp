// AssetConfigHandle::IsDownloaded(name, false), the full size and MD5 test, over a 2,000-file
// list whose files are all present in the store, against md5sum of the same files in the same
// run (one md5sum call for all files, so its start-up is paid once). The counter "ratio" is
// md5sum's time divided by ours: 1 means as fast. Both sides run on a warm page cache, in
// alternating order; the files live in /tmp and are deleted afterwards. The file list is read
// through the handler's own reader task from a file:// content address.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "content/asset_config_handle.h"
#include "content/util.h"
#include "core/global.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/http_request.h"
#include "engine/preferences.h"
#include "support/bench_files.h"

namespace {

using namespace kiln::bench;

void BM_IsDownloaded_2000Files_vs_md5sum(benchmark::State& state) {
    TempFolder folder;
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
    std::vector<std::string> names;
    std::vector<std::string> paths;
    std::int64_t total = 0;
    std::string list = R"({"assetNodes": [{"gameName": "bench", "assetFiles": [)";
    for (int i = 0; i < 2000; ++i) {
        const std::size_t size = 256 + random() % (64 * 1024);
        names.push_back("games/g" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".kiln3d");
        paths.push_back((store / names.back()).string());
        WriteRandomFile(paths.back(), size, random);
        total += static_cast<std::int64_t>(size);
        list += std::string(i ? "," : "") + R"({"fileName": ")" + names.back() + R"(", "md5": ")" +
                Util::MD5File(paths.back()) + R"(", "size": )" + std::to_string(size) + "}";
    }
    list += "]}]}";
    std::ofstream(remote / "assetList.txt") << list;
    engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL,
                                   "file://" + remote.string() + "/");
    ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteFileList(nullptr));
    for (int frame = 0; frame < 1000 && engine::HttpClient::ActiveCount() > 0; ++frame) {
        engine::Engine::Frame();
    }
    engine::Engine::Frame();
    if (AssetConfigHandle::RemoteFilesVersion().size() != names.size() ||
        RunMd5sum(paths).size() != paths.size()) {
        state.SkipWithError("file list not loaded, or md5sum is missing");
        return;
    }
    const auto checkAll = [&] {
        int present = 0;
        for (const std::string& name : names) {
            present += AssetConfigHandle::IsDownloaded(name, false) ? 1 : 0;
        }
        return present;
    };
    if (checkAll() != static_cast<int>(names.size())) {
        state.SkipWithError("a file reads as not downloaded");
        return;
    }
    TimeAgainstMd5sum(state, paths, total, checkAll);

    AssetConfigHandle::ResetAll();
    engine::Engine::Reset();
    engine::Preferences::Unload();
}
BENCHMARK(BM_IsDownloaded_2000Files_vs_md5sum)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
