#include "content/presence_check.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <variant>

#include "content/asset_config_handle.h"
#include "content/verified_index.h"
#include "core/thread_manager.h"
#include "engine/errors.h"
#include "engine/thread_pool.h"
#include "engine/time.h"

// The stored files of one slice and what the workers found.
struct PresenceCheck::Slice {
    std::vector<AssetConfigHandle::StoredFile> files;
    std::vector<std::size_t> names;  // files[k] is the file of name names[k]
    std::vector<char> verdicts;      // per file
    std::vector<std::exception_ptr> errors;
    std::atomic<std::size_t> next{0};     // the next file a worker takes
    std::atomic<std::size_t> working{0};  // workers not finished yet
    std::atomic<bool> cancelled{false};
    std::shared_ptr<DispatcherLink> dispatcher;
    std::shared_ptr<std::size_t> slicesDone;  // main thread only

    // One worker: takes files until none is left; the last one hands the slice's end over.
    static void Work(const std::shared_ptr<Slice>& slice) {
        for (;;) {
            const std::size_t k = slice->next.fetch_add(1, std::memory_order_relaxed);
            if (k >= slice->files.size() || slice->cancelled.load(std::memory_order_relaxed)) {
                break;
            }
            try {
                slice->verdicts[k] =
                    AssetConfigHandle::StoredFileIsValid(slice->files[k], false) ? 1 : 0;
            } catch (...) {
                slice->errors[k] = std::current_exception();
            }
        }
        // The release-acquire chain of this counter makes every worker's verdicts visible to
        // the last one, whose hand-over (through the dispatcher's lock) publishes them all.
        if (slice->working.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The hashes of the slice are kept for the next check.
            slice->dispatcher->Enqueue(
                [done = slice->slicesDone, index = slice->files.front().index] {
                    index->Save();
                    ++*done;
                });
        }
    }
};

PresenceCheck::PresenceCheck(std::vector<std::string> fileNames)
    : m_fileNames(std::move(fileNames)), m_verdicts(m_fileNames.size()) {
    PlanSlice();
}

PresenceCheck::~PresenceCheck() {
    for (const auto& slice : m_slices) {
        slice->cancelled = true;
    }
}

void PresenceCheck::PlanSlice() {
    m_plannedInFrame = engine::Time::FrameCount();
    const auto end = std::chrono::steady_clock::now() + PLAN_BUDGET;
    auto slice = std::make_shared<Slice>();
    while (m_planned < m_fileNames.size() && std::chrono::steady_clock::now() < end) {
        const std::size_t i = m_planned++;
        auto presence = AssetConfigHandle::PresenceOf(m_fileNames[i]);
        if (const bool* decided = std::get_if<bool>(&presence)) {
            m_verdicts[i] = *decided ? 1 : 0;
        } else {
            slice->files.push_back(std::get<AssetConfigHandle::StoredFile>(std::move(presence)));
            slice->names.push_back(i);
        }
    }
    if (slice->files.empty()) {
        return;
    }
    slice->verdicts.resize(slice->files.size());
    slice->errors.resize(slice->files.size());
    slice->slicesDone = m_slicesDone;
    slice->dispatcher = ThreadManager::Instance()->Link();
    // Half the pool at most: hashing on every core would take the main thread's core too.
    engine::ThreadPool& pool = engine::ThreadPool::Shared();
    const std::size_t workers =
        std::min(std::max<std::size_t>(1, pool.WorkerCount() / 2), slice->files.size());
    slice->working = workers;
    m_slices.push_back(slice);
    for (std::size_t w = 0; w < workers; ++w) {
        pool.Post([slice] { Slice::Work(slice); });
    }
}

bool PresenceCheck::KeepWaiting() {
    if (m_planned < m_fileNames.size() && m_plannedInFrame != engine::Time::FrameCount()) {
        PlanSlice();
    }
    return m_planned < m_fileNames.size() || *m_slicesDone < m_slices.size();
}

bool PresenceCheck::IsDownloaded(std::size_t index) const {
    if (m_planned < m_fileNames.size() || *m_slicesDone < m_slices.size()) {
        throw engine::InvalidOperationError("the presence check has not ended");
    }
    if (index >= m_fileNames.size()) {
        throw engine::ArgumentError("no file " + std::to_string(index) + " in the presence check");
    }
    // The slices hold the names they checked in rising order.
    for (const auto& slice : m_slices) {
        if (slice->names.empty() || slice->names.back() < index) {
            continue;
        }
        const auto found = std::lower_bound(slice->names.begin(), slice->names.end(), index);
        if (found != slice->names.end() && *found == index) {
            const auto k = static_cast<std::size_t>(found - slice->names.begin());
            if (slice->errors[k]) {
                std::rethrow_exception(slice->errors[k]);
            }
            return slice->verdicts[k] != 0;
        }
        break;
    }
    return m_verdicts[index] != 0;
}
