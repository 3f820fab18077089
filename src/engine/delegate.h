#pragma once
// Delegate<Args...>: a callable with an identity, so that it can be removed again from the list
// it was added to (C#'s delegate equality). Identity rules:
// - a plain function pointer is its own identity;
// - Bind(object, &Class::Method) is identified by the object and the method;
// - any other callable (a lambda) gets a fresh identity, shared by the copies of the delegate;
// - WithKey lets a bridge give the identity of an outside function (a Lua function).

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

namespace engine {

struct DelegateKey {
    const void* target = nullptr;
    std::array<std::uintptr_t, 2> detail{};

    bool operator==(const DelegateKey&) const = default;
    static DelegateKey Fresh();
};

template <class... Args>
class Delegate {
public:
    using Function = std::function<void(Args...)>;
    using Pointer = void (*)(Args...);

    Delegate() = default;
    Delegate(std::nullptr_t) {}
    Delegate(Pointer fn) : m_fn(fn) {
        if (fn) {
            m_key.target = reinterpret_cast<const void*>(fn);
        }
    }
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Delegate> &&
             !std::is_convertible_v<F, Pointer> && std::is_invocable_v<F&, Args...>)
        Delegate(F&& fn)
        : m_fn(std::forward<F>(fn)), m_key(DelegateKey::Fresh()) {}

    template <class C>
    static Delegate Bind(C* object, void (C::*method)(Args...)) {
        Delegate d;
        d.m_fn = [object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); };
        d.m_key.target = object;
        static_assert(sizeof(method) <= sizeof(d.m_key.detail));
        std::memcpy(d.m_key.detail.data(), &method, sizeof(method));
        return d;
    }

    static Delegate WithKey(DelegateKey key, Function fn) {
        Delegate d;
        d.m_fn = std::move(fn);
        d.m_key = key;
        return d;
    }

    explicit operator bool() const { return static_cast<bool>(m_fn); }
    template <class... A>
    void operator()(A&&... args) const {
        m_fn(std::forward<A>(args)...);
    }
    const DelegateKey& Key() const { return m_key; }
    bool operator==(const Delegate& other) const { return m_key == other.m_key; }

private:
    Function m_fn;
    DelegateKey m_key;
};

inline DelegateKey DelegateKey::Fresh() {
    static const char tag = 0;
    static std::atomic<std::uintptr_t> counter{0};
    return DelegateKey{&tag, {counter.fetch_add(1, std::memory_order_relaxed) + 1, 0}};
}

}  // namespace engine
