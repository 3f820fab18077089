#pragma once
// LoaderQueue: the download queue. Loaders are grouped per package ("group"); one process-wide
// waiting list and working list are shared by all groups, and at most MaxLoadCount downloads run
// at once over all of them. Each group accounts its progress (LoadInfo) and broadcasts it as
// "UPDATE_PROGRESS" for every received chunk and completed file, and calls its completion
// callbacks once every file of the group is in.
//
// The running count always equals the length of the working list: a finished download releases
// its slots once, whichever group hears of it first, also when several groups share its loader.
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
    // file list (KeyNotFoundError for a name not in it), placed in the waiting list.
    std::shared_ptr<Loader> Load(const std::string& uri, WorkPriority priority);
    // Starts waiting downloads of any group while slots are free; only in State Wait.
    void Start();
    // Every running download (of every group) goes back to the end of the waiting list.
    void Pause();
    void Unpause();

    const std::shared_ptr<AssetUpdaterDownloadInfo>& LoadInfo() const { return m_loadInfo; }
    WorkState State() const { return m_state; }
    void SetState(WorkState state) { m_state = state; }
    void AddCompleted(CompletedHandler handler);
    void RemoveCompleted(const CompletedHandler& handler);
    bool HasCompleted() const { return !m_completed.empty(); }

    // Ends every download and forgets every group and loader (tests and restarts).
    static void ResetAll();

    std::string name;
    WorkState status = WorkState::Success;
    std::map<std::string, std::shared_ptr<AssetFileInfo>> filesSet;

private:
    void Loader_OnStatusChange(LoadState status, const std::shared_ptr<Loader>& loader);
    void OnProgressChange();
    bool AllIn() const;
    // Removes every entry of `loader` from the working list; releases as many slots.
    static int Release(const std::shared_ptr<Loader>& loader);

    std::shared_ptr<AssetUpdaterDownloadInfo> m_loadInfo;
    std::vector<CompletedHandler> m_completed;
    WorkState m_state = WorkState::Success;
    // This group's subscription per loader: one per loader, however often its file is loaded.
    std::unordered_map<Loader*, std::uint64_t> m_subscriptions;
};
