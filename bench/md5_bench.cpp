// Util::MD5File against the system's md5sum on the same files in the same run: one 512 MiB file,
// and 2,000 small files (md5sum gets them all in one call, so its start-up is paid once). The
// counter "ratio" is md5sum's time divided by ours: 1 means as fast, target 0.95 or better.
// Both sides run on a warm page cache, in alternating order; the files live in /tmp and are
// deleted afterwards.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "content/util.h"
#include "support/bench_files.h"

namespace {

using namespace kiln::bench;

std::vector<std::string> HashAll(const std::vector<std::string>& files) {
    std::vector<std::string> digests;
    digests.reserve(files.size());
    for (const std::string& file : files) {
        digests.push_back(Util::MD5File(file));
    }
    return digests;
}

// Hashes the files with both each iteration, after checking that the digests agree.
void CompareWithMd5sum(benchmark::State& state, const std::vector<std::string>& files,
                       std::int64_t totalBytes) {
    if (HashAll(files) != RunMd5sum(files)) {  // also warms the page cache
        state.SkipWithError("digests differ from md5sum (or md5sum is missing)");
        return;
    }
    TimeAgainstMd5sum(state, files, totalBytes, [&] { return HashAll(files); });
}

void BM_MD5File_512MiB_vs_md5sum(benchmark::State& state) {
    TempFolder folder;
    constexpr std::size_t SIZE = std::size_t{512} << 20;
    std::mt19937_64 random(1);
    const std::string file = (folder.path / "large.bin").string();
    WriteRandomFile(file, SIZE, random);
    CompareWithMd5sum(state, {file}, static_cast<std::int64_t>(SIZE));
}
BENCHMARK(BM_MD5File_512MiB_vs_md5sum)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MD5File_2000SmallFiles_vs_md5sum(benchmark::State& state) {
    TempFolder folder;
    std::mt19937_64 random(2);
    std::vector<std::string> files;
    std::int64_t total = 0;
    for (int i = 0; i < 2000; ++i) {
        // Sizes of typical package files: a few hundred bytes to 64 KiB.
        const std::size_t size = 256 + random() % (64 * 1024);
        files.push_back((folder.path / ("f" + std::to_string(i) + ".kiln3d")).string());
        WriteRandomFile(files.back(), size, random);
        total += static_cast<std::int64_t>(size);
    }
    CompareWithMd5sum(state, files, total);
}
BENCHMARK(BM_MD5File_2000SmallFiles_vs_md5sum)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
