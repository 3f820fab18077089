/*
 * Does the file work of the persistent store and reads packaged content out of the application.
 * Small local helpers wrap std::filesystem and the streams, and turn an error code into
 * engine::Error through one shared function; the public operations check what lies at a path and
 * then combine these helpers. Names from file lists pass through two gates, the download gate
 * building on the store gate, before they become paths. The two reading tasks branch on the
 * platform: Android goes through an HTTP request, the rest straight to the file system. The only
 * state kept between calls is the cached real path of the store.
 */
#include "content/file_util.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "content/env.h"
#include "content/store_files.h"
#include "core/global.h"
#include "engine/application.h"
#include "engine/errors.h"
#include "engine/http_request.h"
#include "engine/log.h"

namespace fs = std::filesystem;

namespace {

// Builds the one message form the helpers share, such as "CopyFile failed: /a/b.txt: <system
// text>". Being noreturn, it lets callers go on after the check as if the step had succeeded.
[[noreturn]] void Fail(const std::string& what, const fs::path& path,
                       const std::error_code& error) {
    throw engine::Error(what + " failed: " + path.string() + ": " + error.message());
}

// Links are followed, and the error overload does not throw: a path whose state cannot be read
// counts as absent. The two tests below behave the same way.
bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Creates missing parents too. A folder that is already there is no error, so callers need no test
// of their own.
void MakeFolders(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) {
        Fail("CreateFolder", path, error);
    }
}

void RemoveAll(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        Fail("DeleteFolder", path, error);
    }
}

// A path that does not exist is no error for fs::remove. An empty folder is removed like a file,
// while a folder with content fails and raises.
void RemoveFile(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    if (error) {
        Fail("DeleteFile", path, error);
    }
}

void CopyOver(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        Fail("CopyFile", from, error);
    }
}

// `mode` decides between replacing (trunc) and adding at the end (app); either creates a missing
// file, but not a missing folder. Binary mode keeps "\n" as one byte on each platform.
void Write(const std::string& pathName, const std::string& content, std::ios::openmode mode) {
    std::ofstream out(pathName, std::ios::binary | mode);
    if (!out) {
        Fail("WriteFile", pathName, std::error_code(errno, std::generic_category()));
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushes before the last check, because a full disk may show only when the buffer is written
    // out, and the destructor of the stream would swallow that failure.
    out.flush();
    if (!out) {
        Fail("WriteFile", pathName, std::error_code(errno, std::generic_category()));
    }
}

// One reader for texts and byte arrays: the container is built straight from the stream buffer, so
// white space, NUL characters and line ends arrive unchanged.
template <class Container>
Container ReadAll(const std::string& pathName) {
    std::ifstream in(pathName, std::ios::binary);
    if (!in) {
        Fail("ReadFile", pathName, std::error_code(errno, std::generic_category()));
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Container content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        Fail("ReadFile", pathName, std::error_code(errno, std::generic_category()));
    }
    return content;
}

std::int64_t Length(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) {
        Fail("GetFileSize", path, error);
    }
    return static_cast<std::int64_t>(size);
}

// Wildcard match of a whole file name: '*' any run of characters, '?' one character.
bool Matches(const std::string& name, const std::string& pattern) {
    // Greedy match with a single point of return. For "a.b.apk" against "*.apk" the star first
    // takes nothing, then "a"; ".": matches but "b" is not "a", so the star grows to "a.b", after
    // which ".apk" fits to the end.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starAt = std::string::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star starts out matching nothing. Its place and the current character are
            // remembered, so that a later mismatch can come back here.
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string::npos) {
            // Lets the last star swallow one more character and retries the pattern behind it.
            // Earlier stars need no second look, since the last one can absorb whatever they would
            // have.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the name match the empty run, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// Whether `inner` lies strictly below `outer` (both canonical).
bool IsBelow(const fs::path& inner, const fs::path& outer) {
    // Compares whole components, not characters: "/d/store2/x" relative to "/d/store" is
    // "../store2/x" and is refused, though the text begins alike. "/d/store/g/x" gives "g/x" and
    // passes; equal paths give ".".
    const fs::path relative = inner.lexically_relative(outer);
    if (relative.empty() || relative == ".") {
        return false;
    }
    return *relative.begin() != "..";
}

// Where `path` really leads: its longest existing prefix with links resolved (realpath), the
// rest appended as it is. Empty when the prefix cannot be resolved.
std::string RealPath(const std::string& path) {
    std::string existing = path;
    std::string rest;
    for (;;) {
        // With a null buffer realpath allocates the result itself, so it has to be released with
        // free once it is copied.
        if (char* resolved = realpath(existing.c_str(), nullptr)) {
            std::string real(resolved);
            std::free(resolved);
            return real + rest;
        }
        // Only a missing part is a reason to shorten the path. Other failures, such as denied
        // access or a loop of links, end the search with an empty result.
        if (errno != ENOENT && errno != ENOTDIR) {
            return {};
        }
        const auto slash = existing.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            return {};
        }
        // Moves the last component from the path to the rest. With only "/s" existing, "/s/a/b"
        // becomes "/s/a" and "/b", then "/s" and "/a/b", and the result is the real path of "/s"
        // followed by "/a/b".
        rest = existing.substr(slash) + rest;
        existing.resize(slash);
    }
}

// Whether a component of `name` below `folder` is a symbolic link (components that do not exist
// yet are none).
bool PassesThroughLink(const std::string& folder, const std::string& name) {
    std::string path = folder;
    std::size_t start = 0;
    while (start < name.size()) {
        const auto slash = name.find('/', start);
        const auto end = slash == std::string::npos ? name.size() : slash;
        // Grows the path by one component per round: for "g/a.bin" first <folder>/g is examined,
        // then <folder>/g/a.bin. The folder itself is not examined, so a store that is reached
        // through a link does not count.
        path += '/';
        path.append(name, start, end - start);
        struct stat info;
        // lstat describes the link itself; stat would follow it and S_ISLNK would not hold.
        if (lstat(path.c_str(), &info) != 0) {
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The real path of the store folder, resolved again only when the folder setting changes.
const std::string& StoreRealPath(const std::string& store) {
    static std::string cachedFor;
    static std::string cached;
    // An empty result is not kept as an answer: while the store cannot be resolved, each call
    // tries again.
    if (cachedFor != store || cached.empty()) {
        cached = RealPath(store);
        cachedFor = store;
    }
    return cached;
}

}  // namespace

// Opening empties an existing file; CreateFile therefore tests for one before it constructs a
// writer.
FileUtil::StreamWriter::StreamWriter(const std::string& path)
    : m_out(path, std::ios::binary | std::ios::trunc), m_path(path) {
    if (!m_out) {
        Fail("CreateFile", path, std::error_code(errno, std::generic_category()));
    }
}

// Text goes into the stream buffer, so a disk failure may surface in a later call than the one
// that passed the text.
void FileUtil::StreamWriter::Write(const std::string& text) {
    if (!m_out.is_open()) {
        throw engine::InvalidOperationError("Cannot write to a closed TextWriter.");
    }
    m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!m_out) {
        Fail("Write", m_path, std::error_code(errno, std::generic_category()));
    }
}

void FileUtil::StreamWriter::WriteLine(const std::string& text) {
    Write(text + "\n");
}

void FileUtil::StreamWriter::Flush() {
    if (m_out.is_open()) {
        m_out.flush();
    }
}

// Closing twice is harmless: the second call finds the stream closed and does nothing.
void FileUtil::StreamWriter::Close() {
    if (m_out.is_open()) {
        m_out.close();
    }
}

bool FileUtil::TryGetStoreFilePath(const std::string& fileName, std::string& path) {
    // ".." is refused anywhere in the name, so even "a..b" is turned down. The set of forbidden
    // characters is built with its length of 2, since otherwise the text would end at the NUL and
    // only the backslash would be looked for.
    if (fileName.empty() || fileName.front() == '/' || fileName.find("..") != std::string::npos ||
        fileName.find_first_of(std::string("\\\0", 2)) != std::string::npos) {
        return false;
    }
    if (fs::path(fileName).lexically_normal() == ".") {
        return false;  // the store folder itself
    }
    const std::string& store = engine::Application::PersistentDataPath();
    std::string joined = store + "/" + fileName;
    // Links inside the store may point anywhere: when the name passes through one, compare
    // where it really leads.
    if (PassesThroughLink(store, fileName)) {
        // The store is resolved as well, because its configured path may itself run through a
        // link, and a resolved target would then not appear to lie below it.
        const std::string& storeReal = StoreRealPath(store);
        const std::string target = RealPath(joined);
        // RealPath appends missing components untouched, so the target is normalised before the
        // comparison by components. If either side is unresolved, the name is refused.
        if (storeReal.empty() || target.empty() ||
            !IsBelow(fs::path(target).lexically_normal(), fs::path(storeReal))) {
            return false;
        }
    }
    // Hands out the joined path, not the resolved one, and sets it only after the last check so
    // that a refusal leaves the caller's text alone.
    path = std::move(joined);
    return true;
}

bool FileUtil::TryGetDownloadPath(const std::string& fileName, std::string& path,
                                  std::string& reason) {
    std::string resolved;
    if (!TryGetStoreFilePath(fileName, resolved)) {
        reason = "it is not a file of the store";
        return false;
    }
    // Judges the normalised name, so that "./x" is treated as "x" and cannot pass for a file in a
    // folder named ".".
    const fs::path normal = fs::path(fileName).lexically_normal();
    if (StoreFiles::IsStoreFile(normal.generic_string())) {
        reason = "it is one of the store's own files";
        return false;
    }
    // "a.bin" has no parent folder and "game/" has no file name, so both are refused; "game/a.bin"
    // passes.
    if (!normal.has_parent_path() || !normal.has_filename()) {
        reason = "it is not in a package folder";
        return false;
    }
    path = std::move(resolved);
    return true;
}

// Both paths are taken by value: the task is suspended while the request runs, and references to
// the caller's texts could be gone when it resumes.
engine::Task FileUtil::ShearOutFile(std::string sourcePath, std::string destPath) {
    if (Global::KILN_ANDROID) {
        // On the device packaged content lies inside the application package: read it through
        // the HTTP request facility, and write nothing when that fails.
        engine::HttpRequest request = engine::HttpRequest::Get(Env::ContentRequestUrl(sourcePath));
        request.Send();
        co_await request;
        if (request.IsHttpError() || request.IsNetworkError()) {
            co_return;
        }
        const auto bytes = request.Bytes();
        Write(destPath, std::string(bytes.begin(), bytes.end()), std::ios::trunc);
        co_return;
    }
    if (IsFile(destPath)) {
        RemoveFile(destPath);
    }
    CopyOver(sourcePath, destPath);
}

// A failed request or a missing file ends the task without calling `action`, so a caller that
// waits for the call has to allow for its absence. An empty `action` is accepted.
engine::Task FileUtil::ReadOutFile(std::string path, Callback<std::string> action) {
    if (Global::KILN_ANDROID) {
        engine::HttpRequest request = engine::HttpRequest::Get(Env::ContentRequestUrl(path));
        request.Send();
        co_await request;
        if (!request.IsHttpError() && !request.IsNetworkError() && action) {
            action(request.Text());
        }
        co_return;
    }
    if (IsFile(path)) {
        std::string text = ReadAll<std::string>(path);
        if (action) {
            action(std::move(text));
        }
    }
}

// Copies the content of the source, not the folder itself: "/p/a" holding "b/x" copied to "/q"
// gives "/q/b/x". CopyFile handles the files of one level, and the recursion handles the levels
// below.
void FileUtil::CopyFolder(const std::string& srcPath, const std::string& destPath) {
    if (!IsFolder(srcPath)) {
        MakeFolders(srcPath);
    }
    if (!IsFolder(destPath)) {
        MakeFolders(destPath);
    }
    CopyFile(srcPath, destPath);
    // Sub-folders are collected before the recursion starts, so that no listing stays open while
    // deeper levels are copied.
    std::vector<fs::path> subFolders;
    std::error_code error;
    for (fs::directory_iterator it(srcPath, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory()) {
            subFolders.push_back(it->path());
        }
    }
    if (error) {
        Fail("CopyFolder", srcPath, error);
    }
    for (const fs::path& sub : subFolders) {
        CopyFolder(sub.string(), (fs::path(destPath) / sub.filename()).string());
    }
}

// Takes a file or a folder as source, while `destPath` is a folder that must exist. A file keeps
// its name there; of a folder only the files directly inside are copied.
void FileUtil::CopyFile(const std::string& srcPath, const std::string& destPath) {
    if (IsFile(srcPath)) {
        CopyOver(srcPath, fs::path(destPath) / fs::path(srcPath).filename());
        return;
    }
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(srcPath, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    if (error) {
        Fail("CopyFile", srcPath, error);
    }
    for (const fs::path& file : files) {
        const fs::path dest = fs::path(destPath) / file.filename();
        // Removing the old entry first makes the copy a new file; if the entry is a link, the link
        // is replaced and the file it leads to keeps its content.
        if (Exists(dest)) {
            RemoveFile(dest);
        }
        CopyOver(file, dest);
    }
}

void FileUtil::CreateFolderForFile(const std::string& pathName) {
    if (pathName.empty()) {
        return;
    }
    const fs::path parent = fs::path(pathName).parent_path();
    if (!parent.empty() && !IsFolder(parent)) {
        MakeFolders(parent);
    }
}

std::string FileUtil::CreateFolder(const std::string& floderPath, bool /*isForce*/) {
    // Tests for anything at the path, so a plain file of that name is removed as well.
    if (Exists(floderPath)) {
        RemoveAll(floderPath);
    }
    MakeFolders(floderPath);
    return floderPath;
}

std::optional<std::string> FileUtil::CreateFolder(const std::string& pathName) {
    // A plain file of that name also counts as existing and gives the empty result.
    if (Exists(pathName)) {
        engine::Log::Info("CreateFolder failed: folder is exists");
        return std::nullopt;
    }
    MakeFolders(pathName);
    return pathName;
}

void FileUtil::DeleteFolder(const std::string& floderPath) {
    if (IsFolder(floderPath)) {
        RemoveAll(floderPath);
    }
}

std::shared_ptr<FileUtil::StreamWriter> FileUtil::CreateFile(const std::string& pathName) {
    if (Exists(pathName)) {
        engine::Log::Error("CreateFile failed: File is exists");
        return nullptr;
    }
    return std::make_shared<StreamWriter>(pathName);
}

void FileUtil::CoverFile(const std::string& pathName, const std::string& content) {
    Write(pathName, content, std::ios::trunc);
}

void FileUtil::WriteFileFromEnd(const std::string& pathName, const std::string& content) {
    Write(pathName, content, std::ios::app);
}

void FileUtil::WriteFileLineFromEnd(const std::string& pathName, const std::string& content) {
    Write(pathName, content + "\n", std::ios::trunc);
}

// Every entry gets its own line end, the last one included; an empty list leaves an empty file.
void FileUtil::WriteFileCover(const std::string& pathName,
                              const std::vector<std::string>& contents) {
    std::string text;
    for (const std::string& line : contents) {
        text += line;
        text += '\n';
    }
    Write(pathName, text, std::ios::trunc);
}

void FileUtil::WriteFileCover(const std::string& pathName, const std::string& content) {
    Write(pathName, content + "\n", std::ios::trunc);
}

// The two parts are joined without a separator, so `pathName` has to end with "/": "/s/" and
// "a.txt" give "/s/a.txt".
std::optional<std::string> FileUtil::ReadFile(const std::string& pathName,
                                              const std::string& filenme, bool isNullToCreate) {
    return ReadFile(pathName + filenme, isNullToCreate);
}

std::optional<std::string> FileUtil::ReadFile(const std::string& pathName, bool isNullToCreate) {
    if (IsFile(pathName)) {
        return ReadAll<std::string>(pathName);
    }
    if (!isNullToCreate) {
        engine::Log::Error("ReadFile failed: File is not exists:{0}", pathName);
        return std::nullopt;
    }
    // The missing file is really created, and the caller gets an empty text, which differs from
    // the empty optional of a failed read. The folder must exist or the write raises.
    Write(pathName, "", std::ios::trunc);
    return std::string();
}

std::optional<std::vector<std::uint8_t>> FileUtil::ReadFileWithByte(const std::string& pathName) {
    if (!IsFile(pathName)) {
        engine::Log::Error("ReadFile failed: File is not exists:{0}", pathName);
        return std::nullopt;
    }
    return ReadAll<std::vector<std::uint8_t>>(pathName);
}

int FileUtil::GetAllFileSize(const std::string& folderName) {
    if (!IsFolder(folderName)) {
        return 0;
    }
    std::int64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folderName, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) {
            // Truncates per file: files of 1500 and 600 bytes count as 1 + 0 = 1, though together
            // they hold over 2 KB.
            total += Length(it->path()) / 1024;
        }
    }
    if (error) {
        Fail("GetAllFileSize", folderName, error);
    }
    return static_cast<int>(total);
}

int FileUtil::GetFileSize(const std::string& path, const std::string& fileName) {
    if (!IsFolder(path)) {
        return 0;
    }
    // A missing folder gives 0, but a missing file in an existing folder raises. `path` needs its
    // trailing "/", as nothing is put between the parts.
    return static_cast<int>(Length(path + fileName) / 1024);
}

bool FileUtil::DeleteFile(const std::string& pathName) {
    if (!IsFile(pathName)) {
        return false;
    }
    RemoveFile(pathName);
    return true;
}

// The pattern is held against the bare file name, not the path. A folder without matches gives an
// empty list, in contrast to the empty optional for a missing folder.
std::optional<std::vector<std::string>> FileUtil::GetFilePaths(const std::string& rootPath,
                                                               const std::string& searchPattern) {
    if (!IsFolder(rootPath)) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator it(rootPath, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file() && Matches(it->path().filename().string(), searchPattern)) {
            paths.push_back(it->path().string());
        }
    }
    if (error) {
        Fail("GetFilePaths", rootPath, error);
    }
    // Directory listings come in no defined order; sorting makes the result repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Only the last extension goes: "a/b.tar.gz" gives "b.tar", and a name such as ".cfg" gives an
// empty text.
std::string FileUtil::GetFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

// Without `bDeleteIfExit` an existing destination wins: the call returns silently and the source
// stays where it is.
void FileUtil::RenameFile(const std::string& source, const std::string& destination,
                          bool bDeleteIfExit) {
    if (Exists(destination)) {
        if (!bDeleteIfExit) {
            return;
        }
        RemoveFile(destination);
    }
    std::error_code error;
    fs::rename(source, destination, error);
    if (error) {
        Fail("RenameFile", source, error);
    }
}

void FileUtil::DeleteAPK() {
    const std::string& store = engine::Application::PersistentDataPath();
    // Matches are collected first and deleted afterwards, so the folder does not change while it
    // is being listed.
    std::vector<fs::path> apks;
    std::error_code error;
    for (fs::directory_iterator it(store, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file() && Matches(it->path().filename().string(), "*.apk")) {
            apks.push_back(it->path());
        }
    }
    for (const fs::path& apk : apks) {
        RemoveFile(apk);
    }
}

void FileUtil::ReplaceFile(const std::string& path, const std::string& content) {
    CreateFolderForFile(path);
    const std::string temporary = path + ".tmp";
    {
        // The inner block closes the stream before the rename below, so that the complete file is
        // what gets moved. A failed open needs no check of its own, because writing to such a
        // stream leaves it failed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw engine::Error("WriteFile failed: " + temporary);
        }
    }
    std::error_code error;
    // The temporary file lies in the same folder and so normally on the same file system, where a
    // rename swaps the file in one step: readers see the old content or the new, not a part.
    fs::rename(temporary, path, error);
    if (error) {
        throw engine::Error("WriteFile failed: " + path + ": " + error.message());
    }
}
