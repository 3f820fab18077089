#pragma once
// MessengerMethod<A...>: the delegate type void(string_view eventType, const A&... args) of the
// bus's deliveries, one pointer wide. A plain function named at compile time (Of<&F>) refers to
// a static target, so copying, destroying and calling it cost no more than a function pointer;
// this is what every queued delivery record holds. Any other callable (a lambda, a Lua
// function) is held in a shared, reference-counted target.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

template <class... A>
class MessengerMethod {
public:
    using Function = void (*)(std::string_view eventType, const A&... args);
    // What the Lua bridge builds from a Lua function before wrapping it in this type.
    using FunctionType = std::function<void(std::string_view eventType, const A&... args)>;

    MessengerMethod() noexcept = default;
    MessengerMethod(std::nullptr_t) noexcept {}

    template <Function F>
    static MessengerMethod Of() noexcept {
        return MessengerMethod(&StaticTarget<F>::target);
    }

    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, MessengerMethod> &&
             std::is_invocable_v<const std::decay_t<F>&, std::string_view, const A&...>)
        MessengerMethod(F&& fn)
        : m_target(new Held<std::decay_t<F>>(std::forward<F>(fn))) {}

    MessengerMethod(const MessengerMethod& other) noexcept : m_target(other.m_target) {
        if (m_target != nullptr && m_target->destroy != nullptr) {
            m_target->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    MessengerMethod(MessengerMethod&& other) noexcept
        : m_target(std::exchange(other.m_target, nullptr)) {}
    MessengerMethod& operator=(MessengerMethod other) noexcept {
        std::swap(m_target, other.m_target);
        return *this;
    }
    ~MessengerMethod() {
        if (m_target != nullptr && m_target->destroy != nullptr &&
            m_target->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            m_target->destroy(m_target);
        }
    }

    explicit operator bool() const noexcept { return m_target != nullptr; }

    // Calls the target; an empty method raises std::bad_function_call, as std::function does.
    void operator()(std::string_view eventType, const A&... args) const {
        if (m_target == nullptr) {
            throw std::bad_function_call();
        }
        m_target->invoke(m_target, eventType, args...);
    }

private:
    struct Target {
        void (*invoke)(const Target*, std::string_view, const A&...);
        void (*destroy)(Target*) noexcept;  // null: a static target, never counted
        std::atomic<std::size_t> refs{1};
    };

    template <Function F>
    struct StaticTarget {
        static void Invoke(const Target*, std::string_view eventType, const A&... args) {
            F(eventType, args...);
        }
        static inline Target target{&Invoke, nullptr};
    };

    template <class F>
    struct Held : Target {
        explicit Held(F f) : Target{&Invoke, &Destroy}, fn(std::move(f)) {}
        static void Invoke(const Target* target, std::string_view eventType, const A&... args) {
            static_cast<const Held*>(target)->fn(eventType, args...);
        }
        static void Destroy(Target* target) noexcept { delete static_cast<Held*>(target); }
        F fn;
    };

    explicit MessengerMethod(Target* target) noexcept : m_target(target) {}

    Target* m_target = nullptr;
};
