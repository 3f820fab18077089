// Loading 1,000 text assets (a few hundred bytes to 4 KiB, as scripts' data files are) from one
// asset package made by kiln pack, against reading the same 1,000 loose files with plain file
// reads, on a warm page cache, in alternating order.
//
// - BM_Load1000TextAssets_vs_PlainReads: each iteration loads every asset synchronously through
//   the asset loader in package mode (the package opens on the first load) and then unloads
//   them all (the package closes); the plain side reads each loose file into a string. The
//   counter "ratio" is our time divided by the plain reads' (goal: at most 1.5); "plain_ms" and
//   "loader_ms" are the mean times per 1,000 files.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/asset_loader.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "support/bench_files.h"
#include "tools/pack.h"

namespace {

using namespace kiln::bench;

constexpr int FILES = 1000;

std::string ReadPlain(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_Load1000TextAssets_vs_PlainReads(benchmark::State& state) {
    TempFolder folder;
    const fs::path content = folder.path / "content";
    std::mt19937_64 random(5);
    std::vector<std::string> paths;
    std::vector<fs::path> files;
    for (int i = 0; i < FILES; ++i) {
        paths.push_back("bench/Data/d" + std::to_string(i % 10) + "/t" + std::to_string(i) +
                        ".txt");
        files.push_back(content / paths.back());
        fs::create_directories(files.back().parent_path());
        std::string text(256 + random() % (4 * 1024 - 256), ' ');
        for (char& c : text) {
            c = static_cast<char>('a' + random() % 26);
        }
        std::ofstream(files.back(), std::ios::binary) << text;
    }
    std::ofstream(content / "packages.json")
        << R"({"packages": [{"gameName": "bench", "version": "1.0",
               "bundles": [{"name": "data", "paths": ["Data"]}]}]})";
    kiln::tools::Pack(content, folder.path / "store");
    engine::Application::SetPersistentDataPath((folder.path / "store").string());
    engine::Engine::Reset();
    engine::Log::SetEnabled(false);  // the package's open and close lines of every iteration
    engine::AssetLoader loader;
    loader.Initialize(nullptr, nullptr);

    const auto loadAll = [&] {
        std::size_t bytes = 0;
        for (const auto& path : paths) {
            engine::Asset* asset = loader.Load(path, engine::AssetKind::Text)->GetAsset();
            bytes += asset != nullptr ? asset->Bytes().size() : 0;
        }
        loader.UnloadAll();
        return bytes;
    };
    const auto readAll = [&] {
        std::size_t bytes = 0;
        for (const auto& file : files) {
            bytes += ReadPlain(file).size();
        }
        return bytes;
    };
    if (loadAll() != readAll()) {
        state.SkipWithError("the loader does not give the files' bytes");
        return;
    }
    double ours = 0;
    double plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(readAll());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(loadAll());
        const auto t2 = Clock::now();
        plain += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["loader_ms"] = ours / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["ratio"] = ours / plain;
    engine::Log::SetEnabled(true);
    engine::Engine::Reset();
}
BENCHMARK(BM_Load1000TextAssets_vs_PlainReads)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
