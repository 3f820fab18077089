#pragma once
// Per-renderer shader properties: floats, vectors, colours and textures by property id. A
// renderer keeps its own block; GetPropertyBlock copies it out and SetPropertyBlock copies a
// block in, so a write that reads the current block first keeps the other properties.
// Property ids come from PropertyToID and are stable for the process. Main thread.

#include <string>
#include <string_view>
#include <vector>

#include "engine/assets.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {

// The id of the shader property `name` (the same id for the same name, never 0 or negative).
int PropertyToID(std::string_view name);
// The name of property id `id`, or "" for an id PropertyToID never gave.
std::string PropertyName(int id);

class MaterialPropertyBlock {
public:
    // Setting a property replaces what the id held before, whatever its kind.
    void SetFloat(int id, float value);
    void SetVector(int id, Vector4 value);
    void SetColor(int id, Color value);
    void SetTexture(int id, Sprite* texture);

    // Absent properties (or ones of another kind) read as zero, and textures as null. Vectors
    // and colours read each other.
    float GetFloat(int id) const;
    Vector4 GetVector(int id) const;
    Color GetColor(int id) const;
    Sprite* GetTexture(int id) const;

    bool HasFloat(int id) const;
    bool HasVector(int id) const;  // a vector or a colour
    bool HasTexture(int id) const;
    bool IsEmpty() const { return m_entries.empty(); }
    void Clear() { m_entries.clear(); }

    bool operator==(const MaterialPropertyBlock&) const = default;

private:
    enum class Kind { Float, Vector, Texture };
    struct Entry {
        int id = 0;
        Kind kind = Kind::Float;
        Vector4 value{0.0f};
        ObjectRef<Sprite> texture;

        bool operator==(const Entry&) const = default;
    };

    Entry& Slot(int id);
    const Entry* Find(int id, Kind kind) const;

    std::vector<Entry> m_entries;  // in the order first set
};

}  // namespace engine
