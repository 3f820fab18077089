#include "script/retired_vms.h"

#include "lua/vm.h"
#include "lua/vm_core.h"

bool IsRunning(const lua::LuaVm& vm) {
    // A call from the host, and everything it calls (coroutines included), runs on the main
    // state's call stack; level 0 exists only while some function is running.
    lua_Debug frame;
    return lua_getstack(vm.State(), 0, &frame) != 0;
}

RetiredVms::~RetiredVms() = default;

void RetiredVms::Retire(std::unique_ptr<lua::LuaVm> vm) {
    if (!vm) {
        return;
    }
    if (!IsRunning(*vm)) {
        return;  // freed here
    }
    lua::VmCore::Of(vm->State()).MarkClosed();
    m_waiting.push_back(std::move(vm));
}

void RetiredVms::CloseIdle() {
    // Freeing a VM runs its finalizers, which may retire or free others: take the idle ones out
    // first.
    std::vector<std::unique_ptr<lua::LuaVm>> idle;
    for (auto& vm : m_waiting) {
        if (!IsRunning(*vm)) {
            idle.push_back(std::move(vm));
        }
    }
    std::erase(m_waiting, nullptr);
    idle.clear();
}
