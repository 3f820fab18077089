#pragma once
// ObjectPools: lets scripts register engine objects once and refer to them afterwards by an
// integer id (object_pool_ids.h lays the ids out). Despite its name it recycles nothing: it
// only maps ids to objects. Objects are held weakly, so a destroyed one resolves to nothing.
// Ids are never reused, not even after Clear. Main thread only.

#include <map>

#include "core/single_class.h"
#include "engine/object.h"
#include "resources/object_pool_ids.h"

namespace engine {
struct TypeInfo;
}

namespace Optimize {

class ObjectPools : public SingleClass<ObjectPools> {
public:
    static constexpr int MAX_OBJECTS = Optimize::MAX_OBJECTS;

    // A new type takes the next type number; registering a type again does nothing. A 129th
    // type raises InvalidOperationError.
    void RegisterType(const engine::TypeInfo& t);
    // The next id of `t`, with `O` stored under it; -1 (no id used) when `O` is null or
    // destroyed. An unregistered `t` raises KeyNotFoundError, a type whose 2^24 ids are spent
    // InvalidOperationError.
    int RegisterObject(const engine::TypeInfo& t, engine::Object* O);
    // The live object stored under `id` for the type the id belongs to, when it is a T; else
    // null.
    template <class T>
    T* GetObject(int id) const {
        return dynamic_cast<T*>(Find(id));
    }
    // Empties every type's objects; registered types and their next ids stay.
    void Clear();
    // Forgets every type too: a fresh registry (tests).
    void Reset();

private:
    friend class SingleClass<ObjectPools>;
    ObjectPools() = default;

    engine::Object* Find(int id) const;

    std::map<const engine::TypeInfo*, std::map<int, engine::ObjectRef<engine::Object>>> pools;
    std::map<const engine::TypeInfo*, TypeIds> idh;
    std::map<int, const engine::TypeInfo*> idt;
};

}  // namespace Optimize
