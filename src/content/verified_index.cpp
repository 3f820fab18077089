#include "content/verified_index.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "content/env.h"
#include "content/file_util.h"
#include "content/store_files.h"
#include "content/util.h"
#include "engine/log.h"

using engine::Log;

namespace {

std::shared_ptr<VerifiedIndex>& Loaded() {
    static std::shared_ptr<VerifiedIndex> index;
    return index;
}

}  // namespace

std::shared_ptr<VerifiedIndex> VerifiedIndex::OfStore() {
    auto& index = Loaded();
    const std::string path = Env::StorePath() + std::string(StoreFiles::VERIFIED_INDEX);
    if (!index || index->Path() != path) {
        index = std::make_shared<VerifiedIndex>(path);
    }
    return index;
}

void VerifiedIndex::Unload() {
    Loaded() = nullptr;
}

std::optional<VerifiedIndex::FileStat> VerifiedIndex::StatOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FileStat{static_cast<std::int64_t>(info.st_size),
                    static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

VerifiedIndex::VerifiedIndex(std::string path) : m_path(std::move(path)) {
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        return;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("files") ||
        !json["files"].is_object()) {
        Log::Warning("VerifiedIndex {0} is unreadable; the stored files are hashed again", m_path);
        return;
    }
    for (const auto& [name, entry] : json["files"].items()) {
        if (!entry.is_object() || !entry.contains("size") || !entry["size"].is_number_integer() ||
            !entry.contains("mtime") || !entry["mtime"].is_number_integer() ||
            !entry.contains("md5") || !entry["md5"].is_string()) {
            Log::Warning("VerifiedIndex {0}: the entry {1} is not valid and is skipped", m_path,
                         name);
            continue;
        }
        m_entries[name] =
            Entry{{entry["size"].get<std::int64_t>(), entry["mtime"].get<std::int64_t>()},
                  entry["md5"].get<std::string>()};
    }
}

std::optional<std::string> VerifiedIndex::Find(const std::string& name,
                                               const FileStat& stat) const {
    const std::lock_guard lock(m_lock);
    const auto found = m_entries.find(name);
    if (found == m_entries.end() || !(found->second.stat == stat)) {
        return std::nullopt;
    }
    return found->second.md5;
}

std::string VerifiedIndex::Md5Of(const std::string& name, const std::string& path,
                                 const FileStat& stat) {
    if (auto md5 = Find(name, stat)) {
        return std::move(*md5);
    }
    std::string md5 = Util::MD5File(path);
    // A file changed while it was read gets no entry: its stat no longer describes the bytes.
    if (StatOf(path) == stat) {
        Record(name, stat, md5);
    }
    return md5;
}

void VerifiedIndex::Record(const std::string& name, const FileStat& stat, const std::string& md5) {
    const std::lock_guard lock(m_lock);
    Entry& entry = m_entries[name];
    if (entry.stat == stat && entry.md5 == md5) {
        return;
    }
    entry = Entry{stat, md5};
    m_changed = true;
}

void VerifiedIndex::Save() {
    nlohmann::json files = nlohmann::json::object();
    {
        const std::lock_guard lock(m_lock);
        if (!m_changed) {
            return;
        }
        // A JSON object keeps its members sorted by name: the same entries give the same file.
        for (const auto& [name, entry] : m_entries) {
            files[name] = {
                {"size", entry.stat.size}, {"mtime", entry.stat.mtime}, {"md5", entry.md5}};
        }
        m_changed = false;
    }
    try {
        FileUtil::ReplaceFile(m_path, nlohmann::json{{"files", files}}.dump());
    } catch (const std::exception& e) {
        Log::Error("VerifiedIndex cannot be saved: {0}", e.what());
        const std::lock_guard lock(m_lock);
        m_changed = true;
    }
}
