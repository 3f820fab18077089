#pragma once
// LoaderQueue: the download queue. Loaders are grouped per package ("group"); one process-wide
// waiting list and working list are shared by all groups, and at most MaxLoadCount downloads run
// at once over all of them. Each group accounts its progress (LoadInfo) and broadcasts it as
// "UPDATE_PROGRESS" for every received chunk and completed file, and calls its completion
// callbacks once every file of the group is in.
//
// Failures: when a loader of a group has failed all its attempts (LoadFail), the group
// broadcasts "UPDATE_FAIL" with its name and the file name (two strings) and queues the file
// again at the back of the waiting list; its next attempt waits out the loader's growing retry
// delay, so a file that keeps failing costs a bounded number of requests. A file name that is
// not a download path (Loader::Refused) is never requested nor waited for: Load logs it,
// broadcasts "UPDATE_FAIL" likewise and returns its failed loader outside every list.
//
// The running count always equals the length of the working list: a finished download releases
// its slots once, whichever group hears of it first, also when several groups share its loader.
//
// Costs do not grow with the size of a group: each group keeps running totals of its records
// (what it last accounted per file, the sums, and how many files are not in yet), so a chunk or
// a completion updates one file's share instead of walking the group; a completed loader's
// other entries in the waiting list are skipped when they reach the front instead of being
// searched for. A group subscribes once to each loader it waits for, keyed by the loader's id,
// and unsubscribes when that loader completes and when the group is destroyed.
// Main thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/asset_records.h"
#include "core/callback.h"
#include "resources/loader.h"

class LoaderQueue : public std::enable_shared_from_this<LoaderQueue> {
public:
    enum class WorkState { Success = 0, Progressing = 1, Wait = 2, Failed = 3, Canceled = 4 };
    enum class WorkPriority { Low = 0, Height = 1 };
    using CompletedHandler = Callback<std::shared_ptr<LoaderQueue>>;

    static inline int MaxLoadCount = 5;
    static inline int _curLoadCount = 0;
    static inline std::unordered_map<std::string, std::shared_ptr<Loader>> CacheList;
    static inline std::map<std::string, std::shared_ptr<LoaderQueue>> GroupLoader;
    static inline std::list<std::shared_ptr<Loader>> waitingList;
    static inline std::list<std::shared_ptr<Loader>> workingList;

    explicit LoaderQueue(std::string name);
    ~LoaderQueue();

    // The group (made on demand); its State becomes Wait, `loader` the file's loader (appended to
    // the waiting list), and the group starts.
    static std::shared_ptr<LoaderQueue> Load(const std::string& uri,
                                             std::shared_ptr<Loader>& loader,
                                             const std::string& groupName = "default");
    // Every record, in list order, at the front of the waiting list (so the list stands there in
    // reverse order); State becomes Wait; the group is not started.
    static std::shared_ptr<LoaderQueue> Load(
        const std::vector<std::shared_ptr<AssetFileInfo>>& files,
        const std::string& groupName = "default");
    static std::shared_ptr<LoaderQueue> GetGroup(const std::string& groupName);

    // The file's loader (shared by all groups until it completes), its record from the current
    // file list (KeyNotFoundError for a name not in it), placed in the waiting list; for a
    // refused name a failed loader, and nothing else changes.
    std::shared_ptr<Loader> Load(const std::string& uri, WorkPriority priority);
    // Starts waiting downloads of any group while slots are free; only in State Wait.
    void Start();
    // Every running download (of every group) goes back to the end of the waiting list.
    void Pause();
    void Unpause();

    const std::shared_ptr<AssetUpdaterDownloadInfo>& LoadInfo() const { return m_loadInfo; }
    WorkState State() const { return m_state; }
    void SetState(WorkState state) { m_state = state; }
    // The completion callbacks, called in the order they were added with the group.
    void AddCompleted(CompletedHandler handler);
    void RemoveCompleted(const CompletedHandler& handler);
    bool HasCompleted() const { return !m_completed.empty(); }
    // The Completed property: reading gives one callback that calls every completion callback
    // (null when there is none); setting replaces them all with `handler` (null clears them).
    CompletedHandler Completed() const;
    void SetCompleted(CompletedHandler handler);

    // Ends every download and forgets every group and loader (tests and restarts).
    static void ResetAll();

    std::string name;
    WorkState status = WorkState::Success;
    std::map<std::string, std::shared_ptr<AssetFileInfo>> filesSet;

private:
    // What the running totals hold for one record of filesSet.
    struct Accounted {
        std::int64_t download = 0;
        std::int64_t size = 0;
        bool in = true;
    };

    void Loader_OnStatusChange(LoadState status, std::shared_ptr<Loader> loader);
    void OnProgressChange();
    // Brings the running totals in line with `record`, the current record of `uri`.
    void Account(const std::string& uri, const AssetFileInfo& record);
    void Unsubscribe(std::uint64_t loaderId);
    // Removes every entry of `loader` from the working list; releases as many slots.
    static int Release(const std::shared_ptr<Loader>& loader);
    // Whether a waiting entry still stands for a download: its loader has not completed.
    static bool IsCurrent(const std::shared_ptr<Loader>& loader);

    std::shared_ptr<AssetUpdaterDownloadInfo> m_loadInfo;
    std::vector<CompletedHandler> m_completed;
    WorkState m_state = WorkState::Success;
    // This group's subscription to each loader it waits for, by loader id.
    std::unordered_map<std::uint64_t, std::weak_ptr<Loader>> m_subscriptions;
    Loader::StatusChange m_onStatusChange;
    std::unordered_map<std::string, Accounted> m_accounted;
    std::int64_t m_downloaded = 0;
    std::int64_t m_total = 0;
    std::size_t m_missing = 0;  // records whose download is below their size
};
