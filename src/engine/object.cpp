#include "engine/object.h"

#include <atomic>

namespace engine {

namespace {
std::uint64_t NextInstanceId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

Object::Object(std::string name) : m_name(std::move(name)), m_instanceId(NextInstanceId()) {}

// A copy is a new object: same name, its own id, not destroyed.
Object::Object(const Object& other)
    : std::enable_shared_from_this<Object>(),
      m_name(other.m_name),
      m_instanceId(NextInstanceId()) {}

}  // namespace engine
