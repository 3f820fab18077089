#include "lua/vm_core.h"

namespace lua {

void VmCore::Release(int ref) {
    if (ref == LUA_NOREF || ref == LUA_REFNIL) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        return;
    }
    if (IsMainThread()) {
        luaL_unref(m_state, LUA_REGISTRYINDEX, ref);
    } else {
        m_queued.push_back(ref);
    }
}

void VmCore::ReleaseQueued() {
    std::vector<int> queued;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_queued.empty()) {
            return;
        }
        queued.swap(m_queued);
    }
    for (int ref : queued) {
        luaL_unref(m_state, LUA_REGISTRYINDEX, ref);
    }
}

void VmCore::MarkClosed() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_queued.clear();
}

}  // namespace lua
