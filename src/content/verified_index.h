#pragma once
// VerifiedIndex: the MD5 of each stored file as it was when the file was last hashed or verified,
// with the file's size and modification time at that moment. A file whose size and time still
// match its entry has that MD5 without being read again, so checking an up-to-date store costs a
// stat per file. Kept in the store root as StoreFiles::VERIFIED_INDEX (JSON), rewritten through a
// temporary file and a rename by Save. The index only saves work: a missing, stale or unreadable
// index makes files be hashed again, never taken for valid.
//
// Threads: Md5Of and Record run on any thread (the presence check hashes on the thread pool);
// one lock guards the entries. OfStore, Unload and Save run on the main thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class VerifiedIndex {
public:
    // What a stat tells of a file.
    struct FileStat {
        std::int64_t size = 0;
        std::int64_t mtime = 0;  // nanoseconds since the epoch
        bool operator==(const FileStat&) const = default;
    };

    // The index of the current store folder, read on first use (and again when the folder
    // changes or after Unload).
    static std::shared_ptr<VerifiedIndex> OfStore();
    // Forgets the loaded index, as at the start of an application run.
    static void Unload();
    // The stat of a regular file; nullopt for anything else or a missing path.
    static std::optional<FileStat> StatOf(const std::string& path);

    // Reads the index file at `path`; a missing one is empty, an unreadable one is logged and
    // read as empty, and entries of the wrong shape are skipped.
    explicit VerifiedIndex(std::string path);

    // The MD5 of the stored file `name` (at `path`, whose stat is `stat`): the entry's when its
    // size and time equal `stat`, otherwise the file is hashed (Util::MD5File, whose errors
    // propagate) and the result recorded.
    std::string Md5Of(const std::string& name, const std::string& path, const FileStat& stat);
    // Records that the file `name`, with this stat, has this MD5.
    void Record(const std::string& name, const FileStat& stat, const std::string& md5);
    // The entry's MD5 when its stat equals `stat`; nullopt otherwise.
    std::optional<std::string> Find(const std::string& name, const FileStat& stat) const;
    // Writes the index when an entry changed since it was read or last saved; a failed write is
    // logged (the index is rebuilt by hashing on a later run).
    void Save();

    const std::string& Path() const { return m_path; }

private:
    struct Entry {
        FileStat stat;
        std::string md5;
    };

    const std::string m_path;
    mutable std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_entries;
    bool m_changed = false;
};
