#include "resources/loader_queue.h"

#include <algorithm>

#include "content/asset_config_handle.h"
#include "core/messenger.h"
#include "engine/log.h"

using engine::Log;

LoaderQueue::LoaderQueue(std::string name)
    : name(std::move(name)), m_loadInfo(std::make_shared<AssetUpdaterDownloadInfo>()) {
    m_loadInfo->gameName = this->name;
}

LoaderQueue::~LoaderQueue() = default;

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
    auto& loader = CacheList[uri];
    if (!loader) {
        loader = std::make_shared<Loader>(uri);
    }
    filesSet[uri] = AssetConfigHandle::GetAssetFileInfo(uri);
    if (!m_subscriptions.contains(loader.get())) {
        m_subscriptions[loader.get()] = loader->AddStatusChange(
            [this](LoadState status, const std::shared_ptr<Loader>& changed) {
                Loader_OnStatusChange(status, changed);
            });
    }
    if (priority == WorkPriority::Height) {
        waitingList.push_front(loader);
    } else {
        waitingList.push_back(loader);
    }
    return loader;
}

void LoaderQueue::Start() {
    if (m_state != WorkState::Wait) {
        return;
    }
    while (_curLoadCount < MaxLoadCount && !waitingList.empty()) {
        auto loader = waitingList.front();
        waitingList.pop_front();
        // A loader listed twice is already running: its second entry takes no slot.
        if (std::find(workingList.begin(), workingList.end(), loader) != workingList.end()) {
            continue;
        }
        ++_curLoadCount;
        workingList.push_back(loader);
        loader->Load();
    }
}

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
        m_completed.erase(std::next(found).base());
    }
}

int LoaderQueue::Release(const std::shared_ptr<Loader>& loader) {
    const auto removed = static_cast<int>(std::erase(workingList, loader));
    _curLoadCount -= removed;
    return removed;
}

void LoaderQueue::Loader_OnStatusChange(LoadState status, const std::shared_ptr<Loader>& loader) {
    const auto found = filesSet.find(loader->uri);
    AssetFileInfo* record = found != filesSet.end() ? found->second.get() : nullptr;
    switch (status) {
        case LoadState::Loading:
            if (record != nullptr) {
                record->download = loader->downloadedBytes() - 1;
            }
            OnProgressChange();
            break;
        case LoadState::LoadFail:
            if (Release(loader) > 0) {
                loader->Reset();
                waitingList.push_back(loader);
            }
            Start();
            break;
        case LoadState::LoadComplete: {
            const auto keep = shared_from_this();  // a completion handler may reset the queue
            if (Release(loader) > 0 || CacheList.contains(loader->uri)) {
                std::erase(waitingList, loader);
                const auto cached = CacheList.find(loader->uri);
                if (cached != CacheList.end() && cached->second == loader) {
                    CacheList.erase(cached);
                }
                loader->Dispose();
            }
            m_subscriptions.erase(loader.get());
            if (record != nullptr) {
                record->download = record->size;
            }
            OnProgressChange();
            if (m_state != WorkState::Success && AllIn()) {
                m_state = WorkState::Success;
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

bool LoaderQueue::AllIn() const {
    return std::all_of(filesSet.begin(), filesSet.end(), [](const auto& entry) {
        return entry.second->download >= entry.second->size;
    });
}

void LoaderQueue::OnProgressChange() {
    std::int64_t downloaded = 0;
    std::int64_t total = 0;
    for (const auto& [fileName, record] : filesSet) {
        downloaded += record->download;
        total += record->size;
    }
    m_loadInfo->downloaded = downloaded;
    m_loadInfo->total = total;
    Messenger::Broadcast("UPDATE_PROGRESS", m_loadInfo);
}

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
