#pragma once
// RetiredVms: Lua VMs that their owner has let go of while a call was still running in them.
// Closing such a VM would free the stack under the running code (a script that calls
// LuaManager.Instance:Reset() from a timer, a listener or the chunk that `kiln lua` runs), so
// the VM is closed for the host at once (its references read as closed: host lists stop calling
// into it and its adapters drop) and its memory is freed once no call runs in it any more.
// Main thread only.

#include <memory>
#include <vector>

namespace lua {
class LuaVm;
}

// Whether a call into `vm` is under way: the host called a Lua function that has not returned.
bool IsRunning(const lua::LuaVm& vm);

class RetiredVms {
public:
    RetiredVms() = default;
    RetiredVms(const RetiredVms&) = delete;
    RetiredVms& operator=(const RetiredVms&) = delete;
    // Frees them all, running or not: the owner is going away (in practice the process ends,
    // and no call returns into them).
    ~RetiredVms();

    // Closes `vm` for the host and frees it now, or, while a call runs in it, once CloseIdle
    // finds it idle.
    void Retire(std::unique_ptr<lua::LuaVm> vm);
    // Frees the retired VMs in which no call runs.
    void CloseIdle();
    // How many wait to be freed.
    std::size_t Count() const { return m_waiting.size(); }

private:
    std::vector<std::unique_ptr<lua::LuaVm>> m_waiting;
};
