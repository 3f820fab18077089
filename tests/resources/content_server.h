#pragma once
// A content server on loopback for download tests (cpp-httplib on its own threads): files kept in
// memory under /bundles/, each with faults to play a given number of times, and a fixture that
// points the store, the content address and the current file list at it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "content/asset_config_handle.h"
#include "content/asset_records.h"
#include "content/util.h"
#include "core/global.h"
#include "core/messenger.h"
#include "core/thread_manager.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/http_request.h"
#include "engine/preferences.h"
#include "resources/loader_queue.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/loopback_server.h"
#include "support/test_folders.h"
#include "support/test_log.h"

namespace kiln::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// None is the good answer. The two status faults replace the body with a short text, Corrupt keeps
// the length but changes the bytes, and CloseMidBody announces the full length and stops halfway.
enum class Fault { None, Status404, Status500, Corrupt, CloseMidBody };

// Used from two sides: the test thread changes files and faults while worker threads read them.
// m_mutex guards the three maps; the delay, the stop flag and the counters are atomics because
// they are touched outside that lock.
class ContentServer {
public:
    explicit ContentServer(int port = 0) { Listen(port); }
    ~ContentServer() { Stop(); }

    // Can be called again after Stop, for example with Port() to come back at the same address.
    // Files, queued faults and request counts survive, since they belong to this object and not to
    // the httplib server.
    void Listen(int port) {
        m_server = std::make_unique<httplib::Server>();
        // A worker stays with its connection while a body is sent, so the pool size caps how many
        // downloads can overlap. With 32 threads, MaxRunning shows the client's own limit as long
        // as that is below 32.
        m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        m_server->Get(R"(/bundles/(.*))", [this](const httplib::Request& req,
                                                 httplib::Response& res) { Serve(req, res); });
        m_port = kiln::test::StartLoopbackServer(*m_server, m_thread, port);
    }
    void Stop() {
        if (m_server) {
            // Set before stopping so that bodies waiting in a slice delay give up the wait and let
            // their threads finish. It is cleared afterwards, or a later Listen would serve
            // without delays.
            m_stopping = true;
            kiln::test::StopLoopbackServer(*m_server, m_thread);
            m_server.reset();
            m_stopping = false;
        }
    }
    int Port() const { return m_port; }
    // Ends in a slash, so a file name can be appended as it is; the route takes everything after
    // /bundles/ as the name, further slashes included.
    std::string BaseUrl() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/bundles/";
    }

    // Replaces a file of the same name. A body already being sent keeps the copy it started with.
    void Put(const std::string& name, std::string content) {
        std::lock_guard lock(m_mutex);
        m_files[name] = std::move(content);
    }
    // The next `times` answers for `name` play `fault`.
    void AddFault(const std::string& name, Fault fault, int times) {
        std::lock_guard lock(m_mutex);
        // Appends to the queue, so calls add up in order: two Status500 and then one Corrupt give
        // 500, 500, altered bytes, and good answers from there on. A Fault::None entry uses up a
        // turn with a good answer.
        for (int i = 0; i < times; ++i) {
            m_faults[name].push_back(fault);
        }
    }
    // Each slice of 16 KiB waits this long (a slow network).
    void SetSliceDelay(std::chrono::milliseconds delay) { m_sliceDelay = delay.count(); }
    int Requests(const std::string& name) {
        std::lock_guard lock(m_mutex);
        // Counts requests that ended in a 404 or played a fault as well. A name that was not asked
        // for yet reads as 0.
        return m_requests[name];
    }
    int Running() const { return m_running; }
    int MaxRunning() const { return m_maxRunning; }

private:
    void Serve(const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1].str();
        std::string content;
        Fault fault = Fault::None;
        {
            // The lock covers just the lookup and the copy. Holding it while sending would make
            // downloads wait for each other and block Put and AddFault.
            std::lock_guard lock(m_mutex);
            ++m_requests[name];
            const auto found = m_files.find(name);
            // Returns before the fault queue is touched, so faults added for a name that has no
            // file yet wait until it has one.
            if (found == m_files.end()) {
                res.status = 404;
                res.set_content("no such file", "text/plain");
                return;
            }
            content = found->second;
            auto& faults = m_faults[name];
            if (!faults.empty()) {
                fault = faults.front();
                faults.erase(faults.begin());
            }
        }
        switch (fault) {
            case Fault::Status404:
                res.status = 404;
                res.set_content("not here", "text/plain");
                return;
            case Fault::Status500:
                res.status = 500;
                res.set_content("broken", "text/plain");
                return;
            case Fault::Corrupt:
                // Flips bits in each byte and keeps the size, so a client notices only by
                // comparing content, such as the MD5 in the list.
                for (char& c : content) {
                    c = static_cast<char>(c ^ 0x5a);
                }
                break;
            default:
                break;
        }
        const std::size_t length = content.size();
        const bool closeMidBody = fault == Fault::CloseMidBody;
        res.set_content_provider(
            length, "application/octet-stream",
            [this, content = std::move(content), closeMidBody](std::size_t offset, std::size_t,
                                                               httplib::DataSink& sink) {
                constexpr std::size_t SLICE = 16 * 1024;
                // With 40000 bytes the half is 20000: the first call sends 16384, the second 3616,
                // and the third, at offset 20000, returns false. The response promised 40000, so
                // the client sees a short body.
                if (closeMidBody && offset >= content.size() / 2) {
                    return false;  // the connection closes with half the body sent
                }
                if (m_sliceDelay > 0) {
                    // Waits in steps of a millisecond to look at m_stopping in between; one long
                    // sleep would hold up Stop for the whole delay.
                    for (int i = 0; i < m_sliceDelay && !m_stopping; ++i) {
                        std::this_thread::sleep_for(1ms);
                    }
                }
                // The last slice is cut to what remains. The subtraction cannot wrap in the halved
                // case, because an offset at or past the half has returned above.
                const std::size_t slice =
                    std::min(SLICE, (closeMidBody ? content.size() / 2 : content.size()) - offset);
                return sink.write(content.data() + offset, slice);
            },
            [this](bool) { --m_running; });
        // Reached only when a body will be sent, so 404 and 500 answers are not counted. The
        // releaser given to httplib takes the count down once the response is finished with,
        // whether the body went through or broke off.
        const int running = ++m_running;
        // Raises the maximum without a lock. If another thread gets in first, the failed exchange
        // loads its value into seen: with running 5 and seen 3, a competing 6 ends the loop and 6
        // stays.
        int seen = m_maxRunning;
        while (running > seen && !m_maxRunning.compare_exchange_weak(seen, running)) {
        }
    }

    std::unique_ptr<httplib::Server> m_server;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::map<std::string, std::vector<Fault>> m_faults;
    std::map<std::string, int> m_requests;
    std::atomic<int> m_sliceDelay{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_running{0};
    std::atomic<int> m_maxRunning{0};
    int m_port = 0;
    std::thread m_thread;
};

// Bytes that differ per file name.
inline std::string Content(const std::string& name, std::size_t size) {
    // The seed comes from std::hash, so a name gives the same bytes throughout one run of the
    // program, but not necessarily in another build. A shorter size gives a prefix of a longer
    // one.
    std::string bytes(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string>{}(name));
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte of the state, since the low bits of such a generator repeat after
        // short cycles.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline int LogCount(const std::string& part) {
    int count = 0;
    for (const auto& entry : TestLog().Entries()) {
        // Counts entries, not occurrences: an entry containing the text twice adds 1.
        count += entry.text.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

// The store, the content address and the current file list, all pointed at a ContentServer.
class DownloadFixture : public ::testing::Test {
protected:
    // Writing to a socket whose other end has closed raises SIGPIPE, which by default ends the
    // process. Broken connections are part of these tests, so the write should fail with an error
    // instead.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override {
        engine::Preferences::Unload();
        engine::Engine::Reset();
        AssetConfigHandle::ResetAll();
        LoaderQueue::ResetAll();
        Messenger::Cleanup();
        Messenger::Update();  // events an earlier test queued go to nobody
        // Created before the address is stored, because the port is known only once the server
        // listens.
        server = std::make_unique<ContentServer>();
        engine::Preferences::SetString(Global::KILN_KEY_HOTSERVERURL, server->BaseUrl());
        // Last, so that LogCount does not see what the resets above may have logged.
        TestLog().Clear();
    }
    void TearDown() override {
        LoaderQueue::ResetAll();
        engine::Engine::Reset();
        server.reset();
        Messenger::Cleanup();
        AssetConfigHandle::ResetAll();
        engine::Preferences::Unload();
    }

    // Files of one package on the server, and the current file list naming them, read through
    // the handler as the runtime reads it.
    void Publish(const std::string& gameName, const std::map<std::string, std::string>& files) {
        // Names are put into the JSON unescaped, so they must not contain quotes or backslashes.
        // MD5 and size are taken from the true content, which is what makes a later Corrupt fault
        // detectable.
        std::string json = R"({"assetNodes": [{"gameName": ")" + gameName + R"(", "assetFiles": [)";
        bool first = true;
        for (const auto& [name, content] : files) {
            server->Put(name, content);
            json += std::string(first ? "" : ",") + R"({"fileName": ")" + name + R"(", "md5": ")" +
                    Util::MD5String(content) + R"(", "size": )" + std::to_string(content.size()) +
                    R"(, "pgkName": ")" + gameName + "\"}";
            first = false;
        }
        json += "]}]}";
        server->Put("assetList.txt", json);
        // The read goes on over several frames, so RunUntil has to drive it. A failed assertion
        // here leaves only Publish; the calling test carries on unless it checks for the failure.
        ThreadManager::Instance()->MainThread(AssetConfigHandle::ReadRemoteFileList(nullptr));
        ASSERT_TRUE(RunUntil([] { return AssetConfigHandle::RemoteFileRoot() != nullptr; }));
    }

    // Frames (with the bus delivered) until `done` holds; false after the deadline.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds deadline = 30s) {
        return FramesUntil(done, deadline, [] {
            // The frame comes first so that messages queued during it are delivered before done is
            // asked again.
            engine::Engine::Frame();
            Messenger::Update();
        });
    }

    std::shared_ptr<AssetFileInfo> Record(const std::string& name) {
        return AssetConfigHandle::GetAssetFileInfo(name);
    }
    std::vector<std::shared_ptr<AssetFileInfo>> Records(const std::vector<std::string>& names) {
        std::vector<std::shared_ptr<AssetFileInfo>> records;
        for (const auto& name : names) {
            // One entry per name in the given order, repeated names included, so records[i]
            // belongs to names[i].
            records.push_back(Record(name));
        }
        return records;
    }
    fs::path StoreFile(const std::string& name) const { return dir / "store" / name; }

    // Must stay above dir, which is initialised from it; members are built in the order they are
    // declared.
    kiln::test::TestFolders folders{"download"};
    fs::path dir = folders.Dir();
    std::unique_ptr<ContentServer> server;
};

}  // namespace kiln::test
