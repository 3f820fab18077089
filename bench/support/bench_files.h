/*
 * Makes throwaway input on disk and times a caller's function against md5sum on the same files. A
 * benchmark creates a temporary folder, fills it with random files and passes their names to the
 * timing loop. That loop runs the caller's function and a freshly spawned md5sum once per
 * iteration, so md5sum's time includes starting its process and collecting its output.
 */
#pragma once
// Helpers of the benchmarks that compare file work with command-line tools.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace kiln::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh folder under /tmp, removed with this object.
struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/kiln-bench-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array, not a
        // pointer to a literal.
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// Writes `size` random bytes to `path`, making its folders.
inline void WriteRandomFile(const fs::path& path, std::size_t size, std::mt19937_64& random) {
    fs::create_directories(path.parent_path());
    // 131072 words of 8 bytes: files are written in pieces of at most 1 MiB.
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < size;) {
        const std::size_t count = std::min(size - written, block.size() * sizeof(std::uint64_t));
        // Rounds up to whole words: a last piece of 10 bytes draws two words and writes 10 of
        // their 16 bytes.
        for (std::size_t word = 0; word * sizeof(std::uint64_t) < count; ++word) {
            block[word] = random();
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
}

// Runs md5sum on the files; returns the first 32 characters of each output line, in order.
inline std::vector<std::string> RunMd5sum(const std::vector<std::string>& files) {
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
    // Read ends at 0 once every write end is closed, hence the parent closes its own first.
    // Draining before waitpid keeps a child with more output than the pipe holds from blocking
    // forever.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    // posix_spawnp returns its error code; after a failure there is no child to wait for.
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

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Times `ours()` against md5sum on `files` each iteration, alternating which goes first; the
// iteration time is ours, and the counters give both times and their ratio (md5sum's / ours).
template <class F>
void TimeAgainstMd5sum(benchmark::State& state, const std::vector<std::string>& files,
                       std::int64_t totalBytes, F&& ours) {
    double oursTotal = 0;
    double theirs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            const Clock::time_point start = Clock::now();
            // With oursFirst true, side 0 is ours and side 1 md5sum; with it false, side 0 is
            // md5sum and side 1 ours.
            if ((side == 0) == oursFirst) {
                benchmark::DoNotOptimize(ours());
                const double elapsed = Seconds(Clock::now() - start);
                oursTotal += elapsed;
                // Counts only for benchmarks registered with UseManualTime.
                state.SetIterationTime(elapsed);
            } else {
                benchmark::DoNotOptimize(RunMd5sum(files));
                theirs += Seconds(Clock::now() - start);
            }
        }
        oursFirst = !oursFirst;
    }
    state.counters["ours_s"] = oursTotal / static_cast<double>(state.iterations());
    state.counters["md5sum_s"] = theirs / static_cast<double>(state.iterations());
    // Above 1 ours is faster: 3 s for md5sum against 2 s gives 1.5.
    state.counters["ratio"] = theirs / oursTotal;
    state.SetBytesProcessed(state.iterations() * totalBytes);
}

}  // namespace kiln::bench
