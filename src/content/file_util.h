#pragma once
// FileUtil: file and folder operations of the persistent store and the reading of packaged
// content. Operations that log instead of raising say so; every other file-system failure
// (permissions, a missing source in a copy or move) raises engine::Error naming the path.
// Text is written as UTF-8 without a byte-order mark, lines end with "\n". Main thread.
//
// A file name from a file list is outside input: resolve it with TryGetStoreFilePath before
// using it as a path, and use nothing that it refuses.

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/callback.h"
#include "engine/task.h"

class FileUtil {
public:
    // The text writer CreateFile hands out.
    class StreamWriter {
    public:
        explicit StreamWriter(const std::string& path);
        void Write(const std::string& text);
        void WriteLine(const std::string& text);
        void Flush();
        // Flushes and closes; later writes raise InvalidOperationError.
        void Close();

    private:
        std::ofstream m_out;
        std::string m_path;
    };

    // Whether `fileName` (a name from a file list) is a file inside the persistent store: not
    // empty, relative, without "..", backslashes or NUL characters, and, following any links,
    // resolving to a path below the store folder. When it is, `path` is the store folder + "/"
    // + fileName; otherwise `path` is left unchanged.
    static bool TryGetStoreFilePath(const std::string& fileName, std::string& path);
    // Whether `fileName` may be written by a download: a file TryGetStoreFilePath accepts that
    // lies in a sub-folder of the store (packages are laid out as "<gameName>/<path>"), so that
    // it can never be one of the store's own files (StoreFiles). When it may, `path` is set as by
    // TryGetStoreFilePath; otherwise `path` is left unchanged and `reason` says why.
    static bool TryGetDownloadPath(const std::string& fileName, std::string& path,
                                   std::string& reason);

    // Copies a packaged file out. On Android (Global::KILN_ANDROID) the file is read through the
    // HTTP request facility (a plain path as its file:// address) and, when that succeeded, its
    // bytes replace `destPath`; nothing happens on error. Elsewhere `destPath` is deleted if
    // present and the file copied.
    static engine::Task ShearOutFile(std::string sourcePath, std::string destPath);
    // Calls `action` with the whole text of the packaged file: on Android when reading it
    // through the HTTP request facility succeeded, elsewhere when the file exists.
    static engine::Task ReadOutFile(std::string path, Callback<std::string> action);

    static void CopyFolder(const std::string& srcPath, const std::string& destPath);
    static void CopyFile(const std::string& srcPath, const std::string& destPath);
    static void CreateFolderForFile(const std::string& pathName);
    // Deletes the folder with its content if it exists (whatever isForce says), then creates it.
    static std::string CreateFolder(const std::string& floderPath, bool isForce);
    // Creates it if missing; if it exists, logs "CreateFolder failed: folder is exists" and
    // returns nothing.
    static std::optional<std::string> CreateFolder(const std::string& pathName);
    static void DeleteFolder(const std::string& floderPath);
    // A writer on a new file; null (and an error log) when the file exists.
    static std::shared_ptr<StreamWriter> CreateFile(const std::string& pathName);
    static void CoverFile(const std::string& pathName, const std::string& content);
    static void WriteFileFromEnd(const std::string& pathName, const std::string& content);
    static void WriteFileLineFromEnd(const std::string& pathName, const std::string& content);
    static void WriteFileCover(const std::string& pathName,
                               const std::vector<std::string>& contents);
    static void WriteFileCover(const std::string& pathName, const std::string& content);
    static std::optional<std::string> ReadFile(const std::string& pathName,
                                               const std::string& filenme, bool isNullToCreate);
    static std::optional<std::string> ReadFile(const std::string& pathName, bool isNullToCreate);
    static std::optional<std::vector<std::uint8_t>> ReadFileWithByte(const std::string& pathName);
    // Whole kilobytes per file (length / 1024, truncated), summed over all files recursively.
    static int GetAllFileSize(const std::string& folderName);
    static int GetFileSize(const std::string& path, const std::string& fileName);
    static bool DeleteFile(const std::string& pathName);
    // Files under rootPath, recursively, whose names match the wildcard pattern ('*', '?'),
    // sorted; nothing when rootPath is missing.
    static std::optional<std::vector<std::string>> GetFilePaths(const std::string& rootPath,
                                                                const std::string& searchPattern);
    // The file name without folder and extension.
    static std::string GetFileName(const std::string& path);
    static void RenameFile(const std::string& source, const std::string& destination,
                           bool bDeleteIfExit);
    // Deletes every "*.apk" file directly in the persistent store.
    static void DeleteAPK();

    // Replaces the file through a temporary one beside it ("<path>.tmp") and a rename, so that a
    // failed write or a stopped process leaves the old file. engine::Error naming the path when
    // the write or the rename fails (the temporary file is removed).
    static void ReplaceFile(const std::string& path, const std::string& content);
};
