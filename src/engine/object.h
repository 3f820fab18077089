#pragma once
// Object: base of every engine object (scene objects and components). Objects are owned by the
// engine (shared ownership inside the engine only); everyone else holds an ObjectRef, a weak
// handle that reads as null once the object is destroyed, so nothing ever dangles.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "engine/errors.h"

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
public:
    Object(const Object& other);
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    std::uint64_t GetInstanceId() const { return m_instanceId; }
    // True once the object has been destroyed; handles then read as null.
    bool IsDestroyed() const { return m_destroyed; }

protected:
    explicit Object(std::string name = {});

private:
    friend class Lifecycle;

    std::string m_name;
    std::uint64_t m_instanceId;
    bool m_destroyed = false;
    bool m_destroyPending = false;
};

// A weak handle to an engine object of type T.
template <class T>
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    ObjectRef(T* object) {
        if (object != nullptr) {
            m_object = std::static_pointer_cast<T>(
                std::const_pointer_cast<Object>(object->shared_from_this()));
        }
    }
    ObjectRef(const std::shared_ptr<T>& object) : m_object(object) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ObjectRef(const ObjectRef<U>& other)
        : ObjectRef(other.Get()) {}

    // The object, or null when it is absent or destroyed.
    T* Get() const {
        T* object = m_object.lock().get();
        return object != nullptr && !object->IsDestroyed() ? object : nullptr;
    }
    // Member access through a destroyed handle raises ObjectDestroyedError.
    T* operator->() const {
        T* object = Get();
        if (object == nullptr) {
            throw ObjectDestroyedError("object destroyed");
        }
        return object;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    bool operator==(const ObjectRef& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }

private:
    std::weak_ptr<T> m_object;
};

}  // namespace engine
