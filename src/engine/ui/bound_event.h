#pragma once
// BoundEvent<Args...>: a UI control's event (a button's click, a slider's value change). It has
// two listener lists, called in this order by Invoke:
//   - stored listeners (PersistentCalls), read from templates: each calls a method by name on
//     its target, with its own argument or, without one, the event's value;
//   - runtime listeners (C++ callbacks, Lua functions), added and removed by identity.
// A copy (a copied control) keeps the stored listeners and none of the runtime ones. A listener
// may add or remove listeners while the event runs; the change applies from the next Invoke.
// Main thread.

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/delegate.h"
#include "engine/persistent_call.h"

namespace engine {

template <class... Args>
class BoundEvent {
public:
    using Listener = Delegate<Args...>;

    BoundEvent() = default;
    BoundEvent(const BoundEvent& other) : m_calls(other.m_calls) {}
    BoundEvent& operator=(const BoundEvent& other) {
        m_calls = other.m_calls;
        m_listeners.clear();
        return *this;
    }

    const PersistentCalls& GetPersistentCalls() const { return m_calls; }
    void SetPersistentCalls(PersistentCalls calls) { m_calls = std::move(calls); }
    int GetPersistentEventCount() const { return static_cast<int>(m_calls.size()); }

    void AddListener(Listener listener) {
        if (listener) {
            m_listeners.push_back(std::move(listener));
        }
    }
    // Removes the last listener added with the same identity.
    void RemoveListener(const Listener& listener) {
        const auto found = std::find(m_listeners.rbegin(), m_listeners.rend(), listener);
        if (found != m_listeners.rend()) {
            m_listeners.erase(std::next(found).base());
        }
    }
    // The runtime listeners only; stored ones stay.
    void RemoveAllListeners() { m_listeners.clear(); }
    int ListenerCount() const { return static_cast<int>(m_listeners.size()); }

    void Invoke(Args... args) const {
        const PersistentCalls calls = m_calls;
        const std::vector<Listener> listeners = m_listeners;
        for (const PersistentCall& call : calls) {
            call.Invoke(EventValue(args...));
        }
        for (const Listener& listener : listeners) {
            listener(args...);
        }
    }

private:
    static Value EventValue() { return {}; }
    template <class A>
    static Value EventValue(const A& value) {
        return Value(value);
    }

    PersistentCalls m_calls;
    std::vector<Listener> m_listeners;
};

}  // namespace engine
