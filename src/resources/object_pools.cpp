/*
 * Registers types and objects and finds objects again by id. RegisterType adds a type to all three
 * maps together, RegisterObject then draws ids from the type's TypeIds, and Find goes back from id
 * to type number to object.
 */
#include "resources/object_pools.h"

#include <string>

#include "engine/errors.h"
#include "engine/type_registry.h"

namespace Optimize {

void ObjectPools::RegisterType(const engine::TypeInfo& t) {
    if (idh.contains(&t)) {
        return;
    }
    // The count of types is the next free number, because types are removed only all at once, in
    // Reset.
    const int number = static_cast<int>(idt.size());
    const std::optional<TypeIds> ids = TypeIds::ForType(number);
    if (!ids) {
        throw engine::InvalidOperationError("ObjectPools cannot register type " + t.name +
                                            ": it holds at most " + std::to_string(MAX_TYPES) +
                                            " types");
    }
    idt.emplace(number, &t);
    idh.emplace(&t, *ids);
    pools[&t];
}

int ObjectPools::RegisterObject(const engine::TypeInfo& t, engine::Object* O) {
    const auto ids = idh.find(&t);
    if (ids == idh.end()) {
        throw engine::KeyNotFoundError("ObjectPools: type " + t.name +
                                       " is not registered; call RegisterType first");
    }
    // Returns before Take, so a missing object spends no id.
    if (O == nullptr || O->IsDestroyed()) {
        return -1;
    }
    const std::optional<int> id = ids->second.Take();
    if (!id) {
        throw engine::InvalidOperationError("ObjectPools cannot register another object of type " +
                                            t.name + ": its " + std::to_string(MAX_OBJECTS) +
                                            " ids are spent");
    }
    pools[&t].emplace(*id, O);
    return *id;
}

engine::Object* ObjectPools::Find(int id) const {
    // The -1 of a failed registration also ends in null: -1 / 16777216 truncates to 0, and the map
    // of type 0 has no negative key.
    const auto type = idt.find(TypeNumberOf(id));
    if (type == idt.end()) {
        return nullptr;
    }
    const auto& objects = pools.at(type->second);
    const auto object = objects.find(id);
    return object != objects.end() ? object->second.Get() : nullptr;
}

void ObjectPools::Clear() {
    // Only the inner maps are emptied; Find's pools.at relies on an entry for each registered
    // type.
    for (auto& [type, objects] : pools) {
        objects.clear();
    }
}

void ObjectPools::Reset() {
    // Numbering restarts at 0 after this, so ids kept from before may name new objects.
    pools.clear();
    idh.clear();
    idt.clear();
}

}  // namespace Optimize
