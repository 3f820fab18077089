#pragma once
// BodyWriter: the file side of one download attempt. The main thread opens the file and hands
// the body over as it arrives; a worker of the shared thread pool writes it and feeds the MD5
// digest, block by block in arrival order, so that neither the writing nor the hashing holds up
// a frame. Finish hands over what the file must be (size and MD5); the verdict (every byte
// written, and the expected size and digest) comes back to the main thread through the
// dispatcher queue. A small body (at most INLINE_LIMIT bytes, none of it handed to a worker yet)
// is written and checked at once instead: that costs the frame less than the hop to a worker
// would cost the download. Abandon ends the attempt early: nothing more is written and no verdict
// comes. The writer only writes through its descriptor and never touches a path, so the main
// thread can remove or reuse the file's name at any time.
//
// Threads: Open, Append, Finish, Abandon and Failed belong to the main thread. The writing runs
// on one worker at a time; the queue of blocks and the finish request are guarded by m_mutex,
// the failure flag is atomic. The worker touches nothing but this object, its descriptor and its
// digest; the verdict function runs on the main thread only (it is dropped unrun when the
// dispatcher is gone).
//
// Memory: when the disk falls behind the network, HoldBack tells the receiver to pause its
// transfer (more than HIGH_WATER bytes wait) and resumes it once the worker is down to
// LOW_WATER, so the blocks waiting stay bounded and the main thread never waits for the worker.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct evp_md_ctx_st EVP_MD_CTX;
class DispatcherLink;

class BodyWriter : public std::enable_shared_from_this<BodyWriter> {
public:
    // What the finished file must be.
    struct Expected {
        std::int64_t size = 0;
        std::string md5;
        // Also checked when set (a signed release); the writer must be opened to hash it.
        std::optional<std::string> sha256;
    };
    // What the finished file is: `valid` when every byte was written and, if a size and MD5 were
    // expected, the body has them; `size` and `md5` are what was received (the MD5 is empty when
    // a write failed).
    struct Outcome {
        bool valid = false;
        std::int64_t size = 0;
        std::string md5;
    };
    using Verdict = std::function<void(const Outcome& outcome)>;

    static constexpr std::size_t BLOCK = 256 * 1024;
    static constexpr std::size_t HIGH_WATER = 4u << 20;
    static constexpr std::size_t LOW_WATER = 1u << 20;
    static constexpr std::size_t INLINE_LIMIT = 64 * 1024;

    // Creates or truncates `path`; when it cannot be opened, Failed() is true from the start.
    // `sha256`: the body's SHA-256 is computed too, for an Expected that names one.
    static std::shared_ptr<BodyWriter> Open(const std::string& path, bool sha256 = false);
    ~BodyWriter();
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    // The file could not be opened or a write failed: the attempt cannot succeed.
    bool Failed() const { return m_failed.load(std::memory_order_relaxed); }
    // Copies the chunk; it is written later, after every chunk handed over before it.
    void Append(std::span<const std::uint8_t> chunk);
    // With more than HIGH_WATER bytes waiting: true, and `resume` runs on the main thread once
    // the backlog is down to LOW_WATER (the receiver pauses until then). Otherwise false.
    bool HoldBack(std::function<void()> resume);
    // The body is complete. The outcome is given once everything is written and the file closed.
    // A small body is settled at once and its outcome returned (`verdict` is not called);
    // otherwise this returns nothing and `verdict` runs later on the main thread. Called once.
    std::optional<Outcome> Finish(std::optional<Expected> expected, Verdict verdict);
    // Drops what is not written yet and closes the file; no verdict comes.
    void Abandon();

private:
    BodyWriter(int fd, std::string path, std::shared_ptr<DispatcherLink> dispatcher, bool sha256);
    // Queues a block for the worker.
    void Submit(std::vector<std::uint8_t> block);
    // Hands `work` to the main thread through the dispatcher queue (dropped when it is gone).
    void Post(std::function<void()> work) const;
    // Starts a worker when none is writing; m_mutex held.
    void Wake();
    // The worker: writes the queued blocks, then finishes or stops.
    void Drain();
    void WriteBlock(const std::vector<std::uint8_t>& block);
    // Closes the file and settles the verdict (worker, or main thread before any worker ran).
    Outcome Close(const std::optional<Expected>& expected);
    void CloseDescriptor();

    int m_fd = -1;
    const std::string m_path;  // for log texts only
    EVP_MD_CTX* m_md5 = nullptr;
    EVP_MD_CTX* m_sha256 = nullptr;  // null unless opened for it
    std::int64_t m_written = 0;
    std::atomic<bool> m_failed{false};
    std::vector<std::uint8_t> m_current;  // main thread: the block being filled
    bool m_submitted = false;             // main thread: a block went to a worker

    std::mutex m_mutex;
    std::deque<std::vector<std::uint8_t>> m_pending;
    std::vector<std::vector<std::uint8_t>> m_spare;  // written blocks, kept for reuse
    std::size_t m_pendingBytes = 0;
    bool m_draining = false;
    bool m_abandoned = false;
    bool m_finishing = false;
    std::optional<Expected> m_expected;
    Verdict m_verdict;
    std::function<void()> m_resume;
    const std::shared_ptr<DispatcherLink> m_dispatcher;  // set on the main thread at Open
};
