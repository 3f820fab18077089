/*
 * Connects the asset loader to the download queue: the returned hook queues the file, then reports
 * the outcome once through done, either at once when the file cannot be queued or later from the
 * loader's status changes.
 */
#include "resources/package_fetch.h"

#include <memory>
#include <string>

#include "engine/errors.h"
#include "engine/log.h"
#include "resources/loader_queue.h"

engine::AssetLoader::FetchHook DownloadQueueFetch() {
    return [](const std::string& fileName, engine::AssetLoader::FetchDone done) {
        std::shared_ptr<Loader> loader;
        try {
            LoaderQueue::Load(fileName, loader, "default");
        } catch (const engine::KeyNotFoundError&) {
            engine::Log::Warning("the asset package {0} is not in the file list", fileName);
            done(false);
            return;
        }
        // A refused loader is in no list and will not be downloaded, so the answer has to be given
        // here.
        if (loader->Refused()) {
            done(false);
            return;
        }
        // The first verdict answers; later ones (the queue retrying a failed file) do not.
        auto answered = std::make_shared<bool>(false);
        // The flag is shared so that copies of the callback see the same value, and it is set
        // before done runs, so a status change raised from within done is not answered again.
        loader->add_OnStatusChange([answered, done](LoadState status, std::shared_ptr<Loader>) {
            if (*answered || (status != LoadState::LoadComplete && status != LoadState::LoadFail)) {
                return;
            }
            *answered = true;
            done(status == LoadState::LoadComplete);
        });
    };
}
