/*
 * Moves staged files into the store by renames, guided by a JSON journal. Place looks in the
 * shared Holders map to choose between staging and direct replacement; Commit turns the staged
 * names into a journal and runs Complete, while Recover reads such a journal back and runs
 * Complete or RollBack. Both work from which .staged and .old files exist, so they can be repeated
 * after a stop. The holder map and the two flags belong to the whole process and have no lock,
 * hence the single thread.
 */
#include "content/store_install.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "content/asset_config_handle.h"
#include "content/env.h"
#include "content/file_util.h"
#include "content/store_files.h"
#include "content/verified_index.h"
#include "engine/errors.h"
#include "engine/log.h"

namespace fs = std::filesystem;
using engine::Log;

namespace {

constexpr const char* STAGED = ".staged";
constexpr const char* OLD = ".old";

// The open installs by the names they hold.
std::unordered_map<std::string, StoreInstall*>& Holders() {
    // The raw pointers stay valid because the destructor, Commit and Abandon erase an install's
    // names, and an install cannot be copied or moved to another address.
    static std::unordered_map<std::string, StoreInstall*> holders;
    return holders;
}

// Whether a journal may be left in the store: unknown at the start of a run, set while a commit
// runs, cleared once the store is seen without one.
bool s_pending = true;
// Set while a commit or a recovery works on the journal, so that a nested Recover returns at once
// instead of processing the same journal again.
bool s_recovering = false;

struct JournalFile {
    std::string name;
    // Not written to the journal; ReadJournal works it out again from the name.
    std::string target;
    std::string md5;
};

struct Journal {
    std::string gameName;
    std::string version;
    std::vector<JournalFile> files;
};

std::string JournalPath() {
    return Env::StorePath() + std::string(StoreFiles::INSTALL_JOURNAL);
}

// The error_code overload makes a failed lookup read as false, like a missing file, instead of
// throwing.
bool IsFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

void FileOperationDone() {
    if (StoreInstall::afterFileOperation) {
        StoreInstall::afterFileOperation();
    }
}

void Rename(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        throw engine::Error("StoreInstall cannot move " + from + " to " + to + ": " +
                            error.message());
    }
    FileOperationDone();
}

// A path that is not there is no error: fs::remove returns false and leaves the code clear.
// Repeated clean-up relies on this, and the hook runs only after a real removal.
void Remove(const std::string& path) {
    std::error_code error;
    if (fs::remove(path, error)) {
        FileOperationDone();
    } else if (error) {
        throw engine::Error("StoreInstall cannot remove " + path + ": " + error.message());
    }
}

void WriteJournal(const Journal& journal) {
    nlohmann::json files = nlohmann::json::array();
    for (const JournalFile& file : journal.files) {
        files.push_back({{"name", file.name}, {"md5", file.md5}});
    }
    FileUtil::ReplaceFile(JournalPath(), nlohmann::json{{"gameName", journal.gameName},
                                                        {"version", journal.version},
                                                        {"files", files}}
                                             .dump());
    FileOperationDone();
}

// FormatError for a journal that is not one; names the store refuses are dropped.
Journal ReadJournal(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions switched off, malformed text gives a discarded value, which the check below
    // turns into a FormatError.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    const auto isText = [](const nlohmann::json& object, const char* key) {
        return object.contains(key) && object[key].is_string();
    };
    if (!in || json.is_discarded() || !json.is_object() || !isText(json, "gameName") ||
        !isText(json, "version") || !json.contains("files") || !json["files"].is_array()) {
        throw engine::FormatError("not an install journal");
    }
    Journal journal{json["gameName"].get<std::string>(), json["version"].get<std::string>(), {}};
    for (const auto& file : json["files"]) {
        if (!file.is_object() || !isText(file, "name") || !isText(file, "md5")) {
            throw engine::FormatError("not an install journal");
        }
        JournalFile entry{file["name"].get<std::string>(), {}, file["md5"].get<std::string>()};
        if (FileUtil::TryGetStoreFilePath(entry.name, entry.target)) {
            journal.files.push_back(std::move(entry));
        }
    }
    return journal;
}

// Every file is still there: staged, or moved in already with the journal's MD5.
bool CanComplete(const Journal& journal) {
    const auto index = VerifiedIndex::OfStore();
    return std::all_of(journal.files.begin(), journal.files.end(), [&](const JournalFile& file) {
        if (IsFile(file.target + STAGED)) {
            return true;
        }
        // Once moved in, a file has no staged copy, so its target must carry the journal's MD5.
        // With one file moved in and another still staged the answer is true; if the second is
        // neither staged nor matching, it is false and Recover rolls back.
        const auto stat = VerifiedIndex::StatOf(file.target);
        return stat && index->Md5Of(file.name, file.target, *stat) == file.md5;
    });
}

// Each step looks at what is there, so a run stopped anywhere can be run again.
void MoveIn(const Journal& journal) {
    for (const JournalFile& file : journal.files) {
        const std::string staged = file.target + STAGED;
        if (!IsFile(staged)) {
            continue;  // moved in already
        }
        // A run stopped between the two renames leaves .old and .staged but no target. The next
        // run then skips this step, keeps the .old copy and only moves the staged file in.
        if (IsFile(file.target)) {
            Rename(file.target, file.target + OLD);
        }
        Rename(staged, file.target);
    }
}

void Complete(const Journal& journal) {
    MoveIn(journal);
    // The version is recorded only once every file is in.
    AssetConfigHandle::SetLocalVersion(journal.gameName, journal.version);
    FileOperationDone();
    for (const JournalFile& file : journal.files) {
        Remove(file.target + OLD);
    }
    // The journal goes last. A stop before this point leaves it in place, and the next run finds
    // the files moved in, records the same version again and removes the remaining .old copies.
    Remove(JournalPath());
    VerifiedIndex::OfStore()->Save();
}

void RollBack(const Journal& journal) {
    for (const JournalFile& file : journal.files) {
        // Renaming .old back replaces a new file that was already moved in. A repeated rollback
        // finds no .old for the files it has restored and goes on with the rest.
        if (IsFile(file.target + OLD)) {
            Rename(file.target + OLD, file.target);
        }
        Remove(file.target + STAGED);
    }
    Remove(JournalPath());
}

}  // namespace

StoreInstall::~StoreInstall() {
    // m_held lists only names this install won in Hold, so the holds of other open installs are
    // untouched.
    for (const std::string& name : m_held) {
        Holders().erase(name);
    }
}

void StoreInstall::Hold(const std::vector<std::string>& fileNames) {
    for (const std::string& name : fileNames) {
        std::string target;
        // emplace fails for a name that is already held, by another install or by this one.
        // Skipping it also spares the holder's staged copy from the removal below.
        if (!FileUtil::TryGetStoreFilePath(name, target) || !Holders().emplace(name, this).second) {
            continue;
        }
        m_held.insert(name);
        std::error_code ignored;
        fs::remove(target + STAGED, ignored);
    }
}

void StoreInstall::Commit(const std::string& gameName, const std::string& version) {
    // There is one journal path, so writing a new journal over an unfinished one would lose the
    // only record of that install.
    if (!Recover()) {
        throw engine::Error("StoreInstall: an earlier install of the store is not finished");
    }
    const auto index = VerifiedIndex::OfStore();
    Journal journal{gameName, version, {}};
    for (const auto& [name, target] : m_staged) {
        const std::string staged = target + STAGED;
        const auto stat = VerifiedIndex::StatOf(staged);
        // Every file is checked and hashed before anything moves. A throw here leaves the staged
        // files and the held names as they were, so the caller can still Abandon.
        if (!stat) {
            throw engine::Error("StoreInstall: the staged file " + staged + " is gone");
        }
        journal.files.push_back({name, target, index->Md5Of(name, staged, *stat)});
    }
    // m_staged has no order of its own; sorting by name gives the journal and the moves a fixed
    // one.
    std::sort(journal.files.begin(), journal.files.end(),
              [](const JournalFile& a, const JournalFile& b) { return a.name < b.name; });
    // From the journal on, the journal decides what becomes of the staged files.
    m_staged.clear();
    // The hold ends even if the install fails below. Abandon then finds nothing to delete, and the
    // staged files are left for Recover.
    for (const std::string& name : m_held) {
        Holders().erase(name);
    }
    m_held.clear();
    s_pending = true;
    s_recovering = true;  // SetLocalVersion must not take this journal for a stopped one
    try {
        WriteJournal(journal);
        Complete(journal);
    } catch (const std::exception& e) {
        // s_pending stays true here, so the next Recover looks for the journal on disk.
        s_recovering = false;
        Log::Error("StoreInstall cannot install {0} {1}: {2}", gameName, version, e.what());
        throw engine::Error(std::string("StoreInstall cannot install ") + gameName + ": " +
                            e.what());
    } catch (...) {
        s_recovering = false;
        throw;
    }
    s_recovering = false;
    s_pending = false;
}

void StoreInstall::Abandon() {
    for (const auto& [name, target] : m_staged) {
        // A copy that cannot be removed is left behind; a later Hold that gains the name tries
        // again.
        std::error_code ignored;
        fs::remove(target + STAGED, ignored);
    }
    m_staged.clear();
    for (const std::string& name : m_held) {
        Holders().erase(name);
    }
    m_held.clear();
}

std::error_code StoreInstall::Place(const std::string& fileName, const std::string& verifiedPath,
                                    const std::string& targetPath) {
    const auto holder = Holders().find(fileName);
    const bool staging = holder != Holders().end();
    const std::string destination = staging ? targetPath + STAGED : targetPath;
    std::error_code error;
    // The rename replaces an existing destination in one step, but it cannot cross file systems,
    // so the verified file must lie on the same one as the store.
    fs::rename(verifiedPath, destination, error);
    if (error) {
        return error;
    }
    // Noted only after the rename succeeded, so a failed placement adds no entry for Commit to
    // look for.
    if (staging) {
        holder->second->m_staged[fileName] = targetPath;
    }
    // The bytes were hashed as they arrived and matched the listed MD5.
    const auto& files = AssetConfigHandle::RemoteFilesVersion();
    if (const auto found = files.find(fileName); found != files.end() && found->second) {
        const auto stat = VerifiedIndex::StatOf(destination);
        // A file whose size differs from the listed one is placed but not recorded. For a staged
        // copy the entry uses the final name with the staged file's size and time; the later
        // rename changes neither, so the entry still fits.
        if (stat && stat->size == found->second->size) {
            VerifiedIndex::OfStore()->Record(fileName, *stat, found->second->md5);
        }
    }
    return {};
}

std::optional<std::string> StoreInstall::StagedPath(const std::string& fileName) {
    const auto holder = Holders().find(fileName);
    // Nothing is returned both for a name nobody holds and, further down, for a held name whose
    // download has not been placed yet.
    if (holder == Holders().end()) {
        return std::nullopt;
    }
    const auto& staged = holder->second->m_staged;
    const auto found = staged.find(fileName);
    if (found == staged.end()) {
        return std::nullopt;
    }
    return found->second + STAGED;
}

bool StoreInstall::Recover() {
    if (!s_pending || s_recovering) {
        return true;  // nothing left, or the recovery's own version record
    }
    s_recovering = true;
    // Clears the flag on each way out of the function, including the early returns.
    struct Done {
        ~Done() { s_recovering = false; }
    } done;
    const std::string path = JournalPath();
    try {
        if (!IsFile(path)) {
            // Later calls return at the first check until Commit or ResetRecovery sets the flag
            // again.
            s_pending = false;
            return true;
        }
        Journal journal;
        try {
            journal = ReadJournal(path);
        } catch (const engine::FormatError&) {
            Log::Error("StoreInstall removes the unreadable install journal {0}", path);
            Remove(path);
            s_pending = false;
            return true;
        }
        if (CanComplete(journal)) {
            Complete(journal);
            Log::Warning(
                "StoreInstall completed the install of {0} {1} that a stopped process left",
                journal.gameName, journal.version);
        } else {
            RollBack(journal);
            Log::Warning(
                "StoreInstall rolled back the install of {0} {1} that a stopped process "
                "left: a file of it is gone",
                journal.gameName, journal.version);
        }
        s_pending = false;
        return true;
    } catch (const std::exception& e) {
        Log::Error("StoreInstall cannot finish the install in {0}: {1}", path, e.what());
        // s_pending is still true, so the next call tries the same journal again.
        return false;
    }
}

void StoreInstall::ResetRecovery() {
    s_pending = true;
    s_recovering = false;
}
