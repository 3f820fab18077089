/*
 * Stores shader properties by integer id. One process-wide table turns names into ids, and each
 * block keeps a flat list with at most one entry per id. Setters go through Slot, which hands back
 * a blank entry to fill; getters go through Find, which also demands the right kind.
 */
#include "engine/render/property_block.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace engine {
namespace {

// The two containers grow together: the name at index i has id i + 1, and entries are never
// removed, which keeps ids stable.
struct PropertyNames {
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;  // id - 1 → name
};

// Built on the first call, so PropertyToID also works while other files initialise their static
// constants, as renderer.cpp does.
PropertyNames& Names() {
    static PropertyNames names;
    return names;
}

}  // namespace

int PropertyToID(std::string_view name) {
    PropertyNames& table = Names();
    // With two names known, a new one gets id 3; a known name keeps its id and the new number is
    // dropped.
    const auto [at, added] =
        table.ids.try_emplace(std::string(name), static_cast<int>(table.names.size()) + 1);
    if (added) {
        table.names.emplace_back(name);
    }
    return at->second;
}

std::string PropertyName(int id) {
    const auto& names = Names().names;
    return id >= 1 && id <= static_cast<int>(names.size()) ? names[static_cast<std::size_t>(id - 1)]
                                                           : std::string();
}

// An existing entry is blanked but keeps its place, so no old value or texture lingers to upset
// operator==. That comparison also depends on the order of entries. The reference holds only until
// m_entries next grows or is cleared.
MaterialPropertyBlock::Entry& MaterialPropertyBlock::Slot(int id) {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [id](const Entry& e) { return e.id == id; });
    Entry fresh;
    fresh.id = id;
    if (found != m_entries.end()) {
        *found = fresh;
        return *found;
    }
    return m_entries.emplace_back(fresh);
}

const MaterialPropertyBlock::Entry* MaterialPropertyBlock::Find(int id, Kind kind) const {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [id](const Entry& e) { return e.id == id; });
    return found != m_entries.end() && found->kind == kind ? &*found : nullptr;
}

void MaterialPropertyBlock::SetFloat(int id, float value) {
    Entry& entry = Slot(id);
    entry.kind = Kind::Float;
    // y, z and w stay 0 from the blank entry, so equal floats compare equal.
    entry.value.x = value;
}

void MaterialPropertyBlock::SetVector(int id, Vector4 value) {
    Entry& entry = Slot(id);
    entry.kind = Kind::Vector;
    entry.value = value;
}

void MaterialPropertyBlock::SetColor(int id, Color value) {
    SetVector(id, {value.r, value.g, value.b, value.a});
}

void MaterialPropertyBlock::SetTexture(int id, Sprite* texture) {
    Entry& entry = Slot(id);
    entry.kind = Kind::Texture;
    entry.texture = texture;
}

float MaterialPropertyBlock::GetFloat(int id) const {
    const Entry* entry = Find(id, Kind::Float);
    return entry != nullptr ? entry->value.x : 0.0f;
}

Vector4 MaterialPropertyBlock::GetVector(int id) const {
    const Entry* entry = Find(id, Kind::Vector);
    return entry != nullptr ? entry->value : Vector4(0.0f);
}

Color MaterialPropertyBlock::GetColor(int id) const {
    const Vector4 v = GetVector(id);
    return {v.x, v.y, v.z, v.w};
}

Sprite* MaterialPropertyBlock::GetTexture(int id) const {
    const Entry* entry = Find(id, Kind::Texture);
    return entry != nullptr ? entry->texture.Get() : nullptr;
}

bool MaterialPropertyBlock::HasFloat(int id) const {
    return Find(id, Kind::Float) != nullptr;
}

bool MaterialPropertyBlock::HasVector(int id) const {
    return Find(id, Kind::Vector) != nullptr;
}

bool MaterialPropertyBlock::HasTexture(int id) const {
    return Find(id, Kind::Texture) != nullptr;
}

}  // namespace engine
