#pragma once
// VmCore: the part of a Lua VM that references into it share. A reference dropped on another
// thread, or after the VM closed, must not touch the state: it queues its registry slot, and
// the VM's per-frame maintenance releases the queue on the main thread.

#include <lua.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lua {

class VmCore {
public:
    explicit VmCore(lua_State* L) : m_state(L), m_mainThread(std::this_thread::get_id()) {}

    lua_State* State() const { return m_state; }
    bool IsMainThread() const { return std::this_thread::get_id() == m_mainThread; }

    // Releases a registry reference now when safe, else queues it.
    void Release(int ref);
    // Releases the queued references (main thread).
    void ReleaseQueued();
    // Called by the VM when it closes: later releases do nothing.
    void MarkClosed();
    bool IsClosed() const { return m_closed.load(std::memory_order_acquire); }

    // The core of the VM that `L` (or any of its threads) belongs to.
    static VmCore& Of(lua_State* L) { return *SharedOf(L); }
    static const std::shared_ptr<VmCore>& SharedOf(lua_State* L) {
        return **static_cast<std::shared_ptr<VmCore>**>(lua_getextraspace(L));
    }

private:
    lua_State* m_state;
    std::thread::id m_mainThread;
    std::mutex m_mutex;
    std::vector<int> m_queued;
    std::atomic<bool> m_closed{false};
};

}  // namespace lua
