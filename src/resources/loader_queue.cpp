/*
 * Runs Loader downloads in named groups, at most MaxLoadCount at a time, and reports their summed
 * progress. Load creates or reuses the loader in CacheList, counts its file record and puts it in
 * waitingList; Start moves entries to workingList while slots are free. From there the loaders'
 * status events drive the queue: each completion or failure gives its slot back and calls Start
 * again, until no counted file is missing and the completion handlers run. Start does nothing
 * unless m_state is Wait, so a group must be put in that state before it can move.
 */
#include "resources/loader_queue.h"

#include <algorithm>

#include "content/asset_config_handle.h"
#include "core/messenger.h"
#include "engine/log.h"

using engine::Log;

LoaderQueue::LoaderQueue(std::string name)
    : name(std::move(name)),
      m_loadInfo(std::make_shared<AssetUpdaterDownloadInfo>()),
      m_onStatusChange(Loader::StatusChange::Bind(this, &LoaderQueue::Loader_OnStatusChange)) {
    m_loadInfo->gameName = this->name;
}

// Loaders are shared and can outlive the queue, while their subscription is bound to this raw
// pointer; left in place, the next status event would call into a destroyed queue.
LoaderQueue::~LoaderQueue() {
    for (const auto& [id, subscribed] : m_subscriptions) {
        if (const auto loader = subscribed.lock()) {
            loader->remove_OnStatusChange(m_onStatusChange);
        }
    }
}

std::shared_ptr<LoaderQueue> LoaderQueue::GetGroup(const std::string& groupName) {
    auto& group = GroupLoader[groupName];
    if (!group) {
        group = std::make_shared<LoaderQueue>(groupName);
    }
    return group;
}

std::shared_ptr<LoaderQueue> LoaderQueue::Load(const std::string& uri,
                                               std::shared_ptr<Loader>& loader,
                                               const std::string& groupName) {
    auto group = GetGroup(groupName);
    group->m_state = WorkState::Wait;
    loader = group->Load(uri, WorkPriority::Low);
    group->Start();
    return group;
}

// Only queues the files and makes the group startable; nothing is requested until Start is called.
// Each file goes to the front, so the last one listed is taken first: a, b, c wait as c, b, a.
std::shared_ptr<LoaderQueue> LoaderQueue::Load(
    const std::vector<std::shared_ptr<AssetFileInfo>>& files, const std::string& groupName) {
    auto group = GetGroup(groupName);
    for (const auto& record : files) {
        group->Load(record->fileName, WorkPriority::Height);
    }
    group->m_state = WorkState::Wait;
    return group;
}

std::shared_ptr<Loader> LoaderQueue::Load(const std::string& uri, WorkPriority priority) {
    auto record = AssetConfigHandle::GetAssetFileInfo(uri);
    auto& loader = CacheList[uri];
    if (!loader) {
        loader = std::make_shared<Loader>(uri);
    }
    if (loader->Refused()) {
        // Never requested and not waited for: its one attempt logs the name and fails at once.
        auto refused = std::move(loader);
        // The pointer was moved out first because `loader` refers into this entry. The refused
        // file is neither counted nor subscribed to, so it cannot keep the group from completing,
        // and its failure is broadcast here instead of through the status handler.
        CacheList.erase(uri);
        refused->Load();
        Messenger::Broadcast("UPDATE_FAIL", name, uri);
        return refused;
    }
    Account(uri, *record);
    filesSet[uri] = std::move(record);
    // Subscribes once per loader: a uri queued again reuses the cached loader, and a second
    // subscription would handle each event twice.
    if (m_subscriptions.emplace(loader->Id(), loader).second) {
        loader->add_OnStatusChange(m_onStatusChange);
    }
    if (priority == WorkPriority::Height) {
        waitingList.push_front(loader);
    } else {
        waitingList.push_back(loader);
    }
    return loader;
}

// Compares the pointer, not just the name, because a uri loaded again after completion gets a new
// loader while old entries may still wait.
bool LoaderQueue::IsCurrent(const std::shared_ptr<Loader>& loader) {
    const auto cached = CacheList.find(loader->uri);
    return cached != CacheList.end() && cached->second == loader;
}

void LoaderQueue::Start() {
    if (m_state != WorkState::Wait) {
        return;
    }
    while (_curLoadCount < MaxLoadCount && !waitingList.empty()) {
        auto loader = waitingList.front();
        waitingList.pop_front();
        // An entry of a completed loader is left over from a file listed twice; a loader listed
        // twice and running already takes no second slot.
        if (!IsCurrent(loader) ||
            std::find(workingList.begin(), workingList.end(), loader) != workingList.end()) {
            continue;
        }
        // The slot is taken before Load, since a failure raised from inside it frees the slot only
        // if Release finds the loader in workingList.
        ++_curLoadCount;
        workingList.push_back(loader);
        loader->Load();
    }
}

// Stops the running transfers and queues them again at the back. Reset discards the partial body,
// so each starts from byte zero after Unpause, but it raises no status event, so workingList is
// not changed while it is walked.
void LoaderQueue::Pause() {
    m_state = WorkState::Canceled;
    _curLoadCount -= static_cast<int>(workingList.size());
    for (const auto& loader : workingList) {
        Log::Error("pasue uri:{0} bytes:{1}", loader->uri, loader->downloadedBytes());
        loader->Reset();
        waitingList.push_back(loader);
    }
    workingList.clear();
}

void LoaderQueue::Unpause() {
    m_state = WorkState::Wait;
    Start();
}

void LoaderQueue::AddCompleted(CompletedHandler handler) {
    if (handler) {
        m_completed.push_back(std::move(handler));
    }
}

void LoaderQueue::RemoveCompleted(const CompletedHandler& handler) {
    const auto found = std::find(m_completed.rbegin(), m_completed.rend(), handler);
    if (found != m_completed.rend()) {
        // A reverse iterator's base() is one past its element, hence the next. With handlers A, B,
        // A, removing A erases index 2 and leaves A, B.
        m_completed.erase(std::next(found).base());
    }
}

LoaderQueue::CompletedHandler LoaderQueue::Completed() const {
    if (m_completed.empty()) {
        return {};
    }
    if (m_completed.size() == 1) {
        return m_completed.front();
    }
    // Captures a copy of the list, so handlers added or removed later do not affect the returned
    // one.
    return [handlers = m_completed](std::shared_ptr<LoaderQueue> group) {
        for (const auto& handler : handlers) {
            handler(group);
        }
    };
}

void LoaderQueue::SetCompleted(CompletedHandler handler) {
    m_completed.clear();
    AddCompleted(std::move(handler));
}

// Frees as many slots as entries erased, keeping _curLoadCount in step with workingList. Zero
// tells the caller that the loader was not running here.
int LoaderQueue::Release(const std::shared_ptr<Loader>& loader) {
    const auto removed = static_cast<int>(std::erase(workingList, loader));
    _curLoadCount -= removed;
    return removed;
}

void LoaderQueue::Unsubscribe(std::uint64_t loaderId) {
    const auto found = m_subscriptions.find(loaderId);
    if (found == m_subscriptions.end()) {
        return;
    }
    if (const auto loader = found->second.lock()) {
        loader->remove_OnStatusChange(m_onStatusChange);
    }
    m_subscriptions.erase(found);
}

// Applies only the difference from what this uri last contributed, so counting a file again never
// doubles it. For a 100-byte file: download 0 adds 100 to the total and 1 to m_missing; download
// 59 adds 59; download 100 adds 41 and takes m_missing back to 0.
void LoaderQueue::Account(const std::string& uri, const AssetFileInfo& record) {
    Accounted& accounted = m_accounted[uri];  // a new entry has counted nothing, and is in
    m_downloaded += record.download - accounted.download;
    m_total += record.size - accounted.size;
    const bool in = record.download >= record.size;
    if (in != accounted.in) {
        in ? --m_missing : ++m_missing;
    }
    accounted = {record.download, record.size, in};
}

void LoaderQueue::Loader_OnStatusChange(LoadState status, std::shared_ptr<Loader> loader) {
    if (!loader) {
        return;  // a loader without an owner is not one of the queue's
    }
    const auto found = filesSet.find(loader->uri);
    AssetFileInfo* record = found != filesSet.end() ? found->second.get() : nullptr;
    switch (status) {
        case LoadState::Loading:
            if (record != nullptr) {
                // One byte short on purpose: with all 100 of 100 bytes received the record says
                // 99, so the file still counts as missing until it is verified and installed.
                record->download = loader->downloadedBytes() - 1;
                Account(loader->uri, *record);
            }
            OnProgressChange();
            break;
        case LoadState::LoadFail:
            // Every attempt of this start failed: the scripts hear of it, and the file waits
            // at the back for another start (which waits out the loader's retry delay).
            Messenger::Broadcast("UPDATE_FAIL", name, loader->uri);
            if (Release(loader) > 0 && !loader->Refused()) {
                // Reset keeps retryTimes. With the default MaxRetryTimes of 3, a first start fails
                // after four attempts and leaves it at 4, so the next start waits 2 seconds.
                loader->Reset();
                waitingList.push_back(loader);
            }
            Start();
            break;
        case LoadState::LoadComplete: {
            const auto keep = shared_from_this();  // a completion handler may reset the queue
            Unsubscribe(loader->Id());
            // Release must stay the first operand: it has to run in either case to free the slot.
            if (Release(loader) > 0 || IsCurrent(loader)) {
                // Other entries of it in the waiting list are skipped by Start.
                if (IsCurrent(loader)) {
                    CacheList.erase(loader->uri);
                }
                loader->Dispose();
            }
            if (record != nullptr) {
                record->download = record->size;
                Account(loader->uri, *record);
            }
            OnProgressChange();
            // The Success state keeps the handlers from running again on later completions until
            // the group is set to Wait.
            if (m_state != WorkState::Success && m_missing == 0) {
                m_state = WorkState::Success;
                // Copied because a handler may add or remove handlers while the loop runs.
                const auto handlers = m_completed;
                for (const auto& handler : handlers) {
                    handler(keep);
                }
            } else {
                Start();
            }
            break;
        }
        case LoadState::Init:
            break;
    }
}

void LoaderQueue::OnProgressChange() {
    // The same info object is updated and sent each time, so a receiver that keeps it sees later
    // figures.
    m_loadInfo->downloaded = m_downloaded;
    m_loadInfo->total = m_total;
    Messenger::Broadcast("UPDATE_PROGRESS", m_loadInfo);
}

// A loader found in both CacheList and a list is disposed twice; the second call finds no request,
// writer or subscriber left to drop.
void LoaderQueue::ResetAll() {
    for (auto& [uri, loader] : CacheList) {
        loader->Dispose();
    }
    for (auto& loader : workingList) {
        loader->Dispose();
    }
    for (auto& loader : waitingList) {
        loader->Dispose();
    }
    CacheList.clear();
    waitingList.clear();
    workingList.clear();
    GroupLoader.clear();
    _curLoadCount = 0;
    MaxLoadCount = 5;
}
