#pragma once
// PresenceCheck: the full presence test (AssetConfigHandle::IsDownloaded(name, false)) of many
// files, spread so that a large package is checked without holding up a frame. What the file
// lists decide is decided on the main thread (AssetConfigHandle::PresenceOf, which may delete
// the persistent copy of a valid packaged file), in name order and in slices of at most
// PLAN_BUDGET of main-thread time, one per frame: the first when the check is made, the next
// ones as the waiting task tests KeepWaiting in later frames. The stored files of each slice are
// read and hashed by up to half the workers of the shared thread pool (the others, and the main
// thread's core, stay free), and the end of each slice comes back through the dispatcher queue,
// which saves the verified-file index with what the slice hashed. A
// task waits with `co_await check` (or not at all when KeepWaiting is already false), then reads
// the verdicts:
//
//   PresenceCheck check(names);
//   if (check.KeepWaiting()) co_await check;
//   for (std::size_t i = 0; i < names.size(); ++i) if (!check.IsDownloaded(i)) ...
//
// Threads: made, tested, awaited and read on the main thread. The workers of a slice share only
// its list of stored files, one verdict slot per file and the slice's counters; the last worker
// of a slice hands its end to the main thread. Destroying an unfinished check is safe: files not
// started yet are skipped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PresenceCheck {
public:
    static constexpr std::chrono::microseconds PLAN_BUDGET{2000};

    explicit PresenceCheck(std::vector<std::string> fileNames);
    ~PresenceCheck();
    PresenceCheck(const PresenceCheck&) = delete;
    PresenceCheck& operator=(const PresenceCheck&) = delete;

    // True while files are still to be decided; decides the next slice first (once per frame).
    bool KeepWaiting();
    // The verdict for fileNames[index] once the check has ended; the error that reading or
    // hashing the file raised is raised here, as IsDownloaded raises it. InvalidOperationError
    // before the end.
    bool IsDownloaded(std::size_t index) const;

    struct Slice;

private:
    // Decides names from m_planned on until the budget is spent; hands their stored files over.
    void PlanSlice();

    std::vector<std::string> m_fileNames;
    std::size_t m_planned = 0;
    std::uint64_t m_plannedInFrame = 0;
    std::vector<char> m_verdicts;  // decided by the lists
    std::vector<std::shared_ptr<Slice>> m_slices;
    // Slices whose stored files are all checked; raised by their hand-over on the main thread.
    std::shared_ptr<std::size_t> m_slicesDone = std::make_shared<std::size_t>(0);
};
