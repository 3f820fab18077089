// Util::MD5File against the system's md5sum on the same files in the same run: one 512 MiB file,
// and 2,000 small files (md5sum gets them all in one call, so its start-up is paid once). The
// counter "ratio" is md5sum's time divided by ours: 1 means as fast, target 0.95 or better.
// Both sides run on a warm page cache, in alternating order; the files live in /tmp and are
// deleted afterwards.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hotupdate/util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh folder under /tmp, removed with this object.
struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/kiln-md5-bench-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

void WriteRandomFile(const fs::path& path, std::size_t size, std::mt19937_64& random) {
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < size;) {
        for (auto& word : block) {
            word = random();
        }
        const std::size_t count = std::min(size - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
}

// Runs md5sum on the files; returns the first 32 characters of each output line, in order.
std::vector<std::string> RunMd5sum(const std::vector<std::string>& files) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string program = "md5sum";
    std::vector<char*> argv{program.data()};
    for (const std::string& file : files) {
        argv.push_back(const_cast<char*>(file.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error =
        ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    if (error != 0) {
        return {};
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> digests;
    for (std::size_t at = 0; at + 32 <= output.size();) {
        digests.push_back(output.substr(at, 32));
        const std::size_t end = output.find('\n', at);
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return digests;
}

std::vector<std::string> HashAll(const std::vector<std::string>& files) {
    std::vector<std::string> digests;
    digests.reserve(files.size());
    for (const std::string& file : files) {
        digests.push_back(Util::MD5File(file));
    }
    return digests;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Each iteration hashes the files with both, alternating which goes first; the iteration time
// is ours.
void CompareWithMd5sum(benchmark::State& state, const std::vector<std::string>& files,
                       std::int64_t totalBytes) {
    if (HashAll(files) != RunMd5sum(files)) {  // also warms the page cache
        state.SkipWithError("digests differ from md5sum (or md5sum is missing)");
        return;
    }
    double ours = 0;
    double theirs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            if ((side == 0) == oursFirst) {
                benchmark::DoNotOptimize(HashAll(files));
                const double elapsed = Seconds(Clock::now() - start);
                ours += elapsed;
                state.SetIterationTime(elapsed);
            } else {
                benchmark::DoNotOptimize(RunMd5sum(files));
                theirs += Seconds(Clock::now() - start);
            }
        }
        oursFirst = !oursFirst;
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["md5sum_s"] = theirs / static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs / ours;
    state.SetBytesProcessed(state.iterations() * totalBytes);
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
