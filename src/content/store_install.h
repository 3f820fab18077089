#pragma once
// StoreInstall: installs the downloaded files of one package update as one step. While an install
// holds a file name, a verified download of that file (Place) is staged beside its target as
// "<target>.staged" instead of replacing it; Commit then moves every staged file in and records
// the package's version last, under a journal (StoreFiles::INSTALL_JOURNAL in the store root). A
// process stopped during Commit leaves the journal behind, and Recover, run before the installed
// versions or the stored files are looked at again, completes the install when every file of it
// is still there (staged, or moved in with the journal's MD5) and otherwise rolls it back (the
// replaced files, kept as "<target>.old" until the end, go back). Either way the store then
// holds the old package or the new one, never a mix.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class StoreInstall {
public:
    StoreInstall() = default;
    // Drops the hold on the names; staged files stay (Abandon removes them).
    ~StoreInstall();
    StoreInstall(const StoreInstall&) = delete;
    StoreInstall& operator=(const StoreInstall&) = delete;

    // Stages the verified downloads of these names of the current file list from now on. A name
    // another open install holds stays with that one. Stale staged copies of the names go.
    void Hold(const std::vector<std::string>& fileNames);
    // Moves the staged files in, then records `version` as the installed version of `gameName`
    // (AssetConfigHandle::SetLocalVersion). engine::Error when a step fails; the journal then
    // stays and the next Recover finishes the install.
    void Commit(const std::string& gameName, const std::string& version);
    // Removes the staged files and drops the names; the installed files stay as they were.
    void Abandon();

    // Places the verified download of `fileName` (the file at `verifiedPath`) whose target is
    // `targetPath`: staged when an open install holds the name, otherwise renamed over the
    // target. The verified-file index records it with the current file list's MD5. The error of
    // the rename, if any.
    static std::error_code Place(const std::string& fileName, const std::string& verifiedPath,
                                 const std::string& targetPath);
    // The staged copy of `fileName` while an open install has one.
    static std::optional<std::string> StagedPath(const std::string& fileName);
    // Completes or rolls back the install a stopped process left, if any. Cheap once nothing is
    // pending. False (logged) when a journal is left because a step failed.
    static bool Recover();
    // As at the start of an application run: the store is looked at for a journal again.
    static void ResetRecovery();

    // Called after each file operation of Commit and Recover (for tests: throwing from it
    // stops the install between two operations, as a killed process would).
    static inline std::function<void()> afterFileOperation;

private:
    std::unordered_set<std::string> m_held;
    // Name to staged path, for the held names whose download is staged.
    std::unordered_map<std::string, std::string> m_staged;
};
