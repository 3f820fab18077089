#pragma once
// MulticastCallback: the listener value of one event type. It is null or holds functions of one
// Callback type in the order they were added. The function list is immutable and shared: adding
// and removing build a new list, so a delivery that holds a snapshot walks a stable list even when
// a listener adds or removes listeners, and a delivery allocates nothing.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/callback.h"
#include "engine/errors.h"

class MulticastCallback {
public:
    template <class... A>
    using Functions = std::vector<Callback<A...>>;

    MulticastCallback() = default;

    bool IsNull() const { return m_functions == nullptr; }
    // The Callback type of the functions; only meaningful when not null.
    const CallbackType& Type() const { return m_type; }
    // The text form: the Callback type's name, empty for null.
    std::string TypeName() const { return IsNull() ? std::string() : m_type.name(); }

    // This value with `fn` appended. Raises ArgumentError when it holds another Callback type.
    template <class... A>
    MulticastCallback Combine(Callback<A...> fn) const {
        auto type = CallbackType::Of<A...>();
        if (!IsNull() && m_type != type) {
            throw engine::ArgumentError("Cannot combine " + type.name() + " with " + TypeName());
        }
        auto functions = std::make_shared<Functions<A...>>();
        if (auto current = Snapshot<A...>()) {
            functions->reserve(current->size() + 1);
            *functions = *current;
        }
        functions->push_back(std::move(fn));
        return MulticastCallback(type, std::move(functions));
    }

    // This value without the last-added function equal to `fn`: null when none is left, the value
    // itself when `fn` is not in it.
    template <class... A>
    MulticastCallback Remove(const Callback<A...>& fn) const {
        auto current = Snapshot<A...>();
        if (!current) {
            return *this;
        }
        auto last = std::find(current->rbegin(), current->rend(), fn);
        if (last == current->rend()) {
            return *this;
        }
        if (current->size() == 1) {
            return MulticastCallback();
        }
        auto functions = std::make_shared<Functions<A...>>();
        functions->reserve(current->size() - 1);
        functions->insert(functions->end(), current->begin(), std::prev(last.base()));
        functions->insert(functions->end(), last.base(), current->end());
        return MulticastCallback(m_type, std::move(functions));
    }

    // The functions when this value holds Callback<A...>, else null, without sharing them: the
    // list lives as long as this value holds it (or a copy of this value does).
    template <class... A>
    const Functions<A...>* Peek() const {
        if (IsNull() || m_type != CallbackType::Of<A...>()) {
            return nullptr;
        }
        return static_cast<const Functions<A...>*>(m_functions.get());
    }

    // The functions when this value holds Callback<A...>, else null. The snapshot stays intact
    // whatever happens to this value afterwards.
    template <class... A>
    std::shared_ptr<const Functions<A...>> Snapshot() const {
        if (IsNull() || m_type != CallbackType::Of<A...>()) {
            return nullptr;
        }
        return std::static_pointer_cast<const Functions<A...>>(m_functions);
    }

private:
    MulticastCallback(CallbackType type, std::shared_ptr<const void> functions)
        : m_type(type), m_functions(std::move(functions)) {}

    CallbackType m_type;
    std::shared_ptr<const void> m_functions;
};
