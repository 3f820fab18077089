/*
 * Writes a stream of byte chunks to a file while hashing it, then checks size and digests against
 * the expected values. Chunks gather in a current block; full blocks queue under the mutex, and a
 * single drain task on the thread pool writes and hashes them in order. A small body that was
 * never submitted is instead written inside Finish on the caller's thread, and its outcome is
 * returned directly. Otherwise the outcome goes through the dispatcher obtained at opening, as
 * does the callback that lets a held-back producer resume.
 */
#include "resources/body_writer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "content/util.h"
#include "core/thread_manager.h"
#include "engine/log.h"
#include "engine/thread_pool.h"

using engine::Log;

namespace {

// Written blocks kept for the next ones, so a long body allocates a few blocks only.
constexpr std::size_t SPARE_BLOCKS = 8;

// The finished digest as lower-case hexadecimal digits, empty when it fails.
std::string HexDigest(EVP_MD_CTX* context) {
    // Sized for the largest digest, then cut to the real length: MD5 gives 16 bytes and 32 digits,
    // SHA-256 gives 32 bytes and 64 digits. Finalising ends the context, so it is done once per
    // digest.
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) {
        return "";
    }
    digest.resize(length);
    return Util::BytesToHexStr(digest);
}

}  // namespace

// Returns a writer even when the file cannot be opened; the failure is remembered, Append then
// ignores data, and Finish reports an invalid outcome.
std::shared_ptr<BodyWriter> BodyWriter::Open(const std::string& path, bool sha256) {
    auto dispatcher = ThreadManager::Instance()->Link();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return std::shared_ptr<BodyWriter>(new BodyWriter(fd, path, std::move(dispatcher), sha256));
}

BodyWriter::BodyWriter(int fd, std::string path, std::shared_ptr<DispatcherLink> dispatcher,
                       bool sha256)
    : m_fd(fd),
      m_path(std::move(path)),
      m_md5(EVP_MD_CTX_new()),
      m_sha256(sha256 ? EVP_MD_CTX_new() : nullptr),
      m_dispatcher(std::move(dispatcher)) {
    if (m_fd < 0 || m_md5 == nullptr || EVP_DigestInit_ex(m_md5, EVP_md5(), nullptr) != 1 ||
        (sha256 &&
         (m_sha256 == nullptr || EVP_DigestInit_ex(m_sha256, EVP_sha256(), nullptr) != 1))) {
        m_failed = true;
    }
}

BodyWriter::~BodyWriter() {
    CloseDescriptor();
    EVP_MD_CTX_free(m_md5);
    EVP_MD_CTX_free(m_sha256);
}

void BodyWriter::Append(std::span<const std::uint8_t> chunk) {
    if (Failed()) {
        return;
    }
    // No capacity means the last block was handed off, or none was begun; a spare block brings its
    // old allocation along.
    if (m_current.capacity() == 0) {
        std::lock_guard lock(m_mutex);
        if (!m_spare.empty()) {
            m_current = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    // Reserves a full block only when the first chunk already rules out the inline path, so tiny
    // bodies stay cheap.
    if (m_current.capacity() == 0 && m_current.size() + chunk.size() > INLINE_LIMIT) {
        m_current.reserve(BLOCK);
    }
    m_current.insert(m_current.end(), chunk.begin(), chunk.end());
    // Chunks are not split, so a block may exceed BLOCK by part of the last one.
    if (m_current.size() >= BLOCK) {
        Submit(std::exchange(m_current, {}));
    }
}

std::optional<BodyWriter::Outcome> BodyWriter::Finish(std::optional<Expected> expected,
                                                      Verdict verdict) {
    // No drain task has ever started here, so this thread may use the descriptor and digests
    // itself. The verdict callback is not called on this path.
    if (!m_submitted && m_current.size() <= INLINE_LIMIT) {
        WriteBlock(m_current);
        m_current = {};
        return Close(expected);
    }
    if (!m_current.empty()) {
        Submit(std::exchange(m_current, {}));
    }
    std::lock_guard lock(m_mutex);
    m_expected = std::move(expected);
    m_verdict = std::move(verdict);
    // The drain task closes the file once the queue is empty, so blocks still waiting are written
    // first.
    m_finishing = true;
    Wake();
    return std::nullopt;
}

// Returns true when the producer must pause; `resume` is then posted once the backlog falls to
// LOW_WATER. On false the callback is not kept.
bool BodyWriter::HoldBack(std::function<void()> resume) {
    std::lock_guard lock(m_mutex);
    if (m_pendingBytes <= HIGH_WATER || m_abandoned) {
        return false;
    }
    m_resume = std::move(resume);
    return true;
}

void BodyWriter::Abandon() {
    m_current = {};
    // Locals are destroyed in reverse order, so the lock, declared last, is released before these
    // callbacks.
    Verdict dropped;  // released outside the lock
    std::function<void()> resume;
    std::lock_guard lock(m_mutex);
    m_abandoned = true;
    m_finishing = false;
    dropped = std::move(m_verdict);
    resume = std::move(m_resume);
    m_pending.clear();
    m_pendingBytes = 0;
    // A running drain task may be using the descriptor; it then sees the flag and closes the file
    // itself.
    if (!m_draining) {
        CloseDescriptor();
    }
}

void BodyWriter::Submit(std::vector<std::uint8_t> block) {
    m_submitted = true;
    std::unique_lock lock(m_mutex);
    m_pendingBytes += block.size();
    m_pending.push_back(std::move(block));
    Wake();
}

void BodyWriter::Post(std::function<void()> work) const {
    m_dispatcher->Enqueue(std::move(work));
}

// Call with the mutex held. The flag allows one drain task at a time, which keeps blocks in order;
// the captured pointer keeps the writer alive until it ends.
void BodyWriter::Wake() {
    if (!m_draining) {
        m_draining = true;
        engine::ThreadPool::Shared().Post([self = shared_from_this()] { self->Drain(); });
    }
}

void BodyWriter::Drain() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_abandoned) {
            m_pending.clear();
            m_pendingBytes = 0;
            CloseDescriptor();
            m_draining = false;
            return;
        }
        if (m_pending.empty()) {
            if (!m_finishing) {
                m_draining = false;
                return;
            }
            m_finishing = false;
            const std::optional<Expected> expected = std::move(m_expected);
            Verdict verdict = std::move(m_verdict);
            // Closing and hashing run unlocked, while m_draining stays set so that Abandon leaves
            // the descriptor alone.
            lock.unlock();
            Outcome outcome = Close(expected);
            lock.lock();
            m_draining = false;
            // Abandon may have come in during the close; the verdict is then dropped.
            if (!m_abandoned) {
                lock.unlock();
                Post([verdict = std::move(verdict), outcome = std::move(outcome)] {
                    verdict(outcome);
                });
            }
            return;
        }
        std::vector<std::uint8_t> block = std::move(m_pending.front());
        m_pending.pop_front();
        lock.unlock();
        WriteBlock(block);
        lock.lock();
        // Subtracted after the write, so the backlog includes the block in progress. Blocks
        // skipped after a failure count too, so a paused producer still resumes.
        m_pendingBytes -= block.size();
        if (m_spare.size() < SPARE_BLOCKS) {
            // Clearing keeps the capacity, which is what makes the block worth storing.
            block.clear();
            m_spare.push_back(std::move(block));
        }
        if (m_resume && m_pendingBytes <= LOW_WATER) {
            Post(std::exchange(m_resume, nullptr));
        }
    }
}

void BodyWriter::WriteBlock(const std::vector<std::uint8_t>& block) {
    if (Failed()) {
        return;
    }
    // Continues after a partial write: if 60 of 100 bytes are taken, the next call offers the
    // other 40. An interrupted call is repeated.
    for (std::size_t done = 0; done < block.size();) {
        const ssize_t count = ::write(m_fd, block.data() + done, block.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // A short write cannot be verified; the attempt fails and is retried.
            Log::Error("Loader cannot write {0}", m_path);
            m_failed = true;
            return;
        }
        done += static_cast<std::size_t>(count);
    }
    // Reached only when the whole block was written, so digests and m_written cover the same
    // bytes.
    EVP_DigestUpdate(m_md5, block.data(), block.size());
    if (m_sha256 != nullptr) {
        EVP_DigestUpdate(m_sha256, block.data(), block.size());
    }
    m_written += static_cast<std::int64_t>(block.size());
}

BodyWriter::Outcome BodyWriter::Close(const std::optional<Expected>& expected) {
    // Comes before the failure check because an error from close also invalidates the body.
    CloseDescriptor();
    Outcome outcome{false, m_written, {}};
    if (Failed()) {
        return outcome;
    }
    outcome.md5 = HexDigest(m_md5);
    if (outcome.md5.empty()) {
        return outcome;
    }
    // Without expected values, a body written and hashed without error is valid.
    outcome.valid =
        !expected ||
        (m_written == expected->size && outcome.md5 == expected->md5 &&
         // A listed SHA-256 that was not computed fails the body rather
         // than passing it unchecked.
         (!expected->sha256 || (m_sha256 != nullptr && HexDigest(m_sha256) == *expected->sha256)));
    return outcome;
}

void BodyWriter::CloseDescriptor() {
    if (m_fd >= 0) {
        if (::close(m_fd) != 0) {
            m_failed = true;
        }
        // Makes a second call harmless, as when the destructor follows Close.
        m_fd = -1;
    }
}
