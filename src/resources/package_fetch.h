#pragma once
// The asset loader's fetch hook on the download queue: a package file missing from the store is
// downloaded with the queue's single-file form (group "default") and verified like every
// download (size and MD5 against the current file list). The hook answers false for a name the
// file list does not hold, a refused name, and a file that failed all its attempts (the queue
// keeps retrying it in the background).

#include "engine/asset_loader.h"

engine::AssetLoader::FetchHook DownloadQueueFetch();
