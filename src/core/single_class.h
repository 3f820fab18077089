#pragma once
// SingleClass<T>: base of the plain-object singletons. T declares a private parameterless
// constructor and befriends SingleClass<T>; Instance creates the one object on first use,
// double-checked under the class lock, and keeps it for the whole process.

#include <atomic>
#include <mutex>
#include <type_traits>

#include "engine/errors.h"

template <class T>
class SingleClass {
public:
    static T* Instance() {
        T* current = instance.load(std::memory_order_acquire);
        if (current == nullptr) {
            std::lock_guard lock(syncRoot);
            current = instance.load(std::memory_order_relaxed);
            if (current == nullptr) {
                if constexpr (std::is_default_constructible_v<T>) {
                    // A public constructor would let callers make a second instance.
                    throw engine::InvalidOperationError("class must contain a private constructor");
                } else {
                    current = new T();
                    instance.store(current, std::memory_order_release);
                }
            }
        }
        return current;
    }

protected:
    SingleClass() = default;
    ~SingleClass() = default;

    static inline std::atomic<T*> instance{nullptr};
    static inline std::mutex syncRoot;
};
