#pragma once
// Sorting layers: named bands of the draw order, drawn in the order they were added. Each has
// a stable id (what renderers store) and a value (its place in the order). "Default" has id 0
// and is always there. Main thread.

#include <string>
#include <vector>

namespace engine {

class SortingLayer {
public:
    static constexpr int DEFAULT_ID = 0;

    // Adds a layer drawn above every existing one and returns its id; a name already there
    // returns that layer's id. An empty name raises ArgumentError.
    static int Add(const std::string& name);
    // The id of the layer named `name`, or -1.
    static int NameToID(const std::string& name);
    // The name of layer `id`, or "" for an unknown id.
    static std::string IDToName(int id);
    // The place of layer `id` in the order (0 for "Default"),
    // or -1 for an unknown id.
    static int GetLayerValueFromID(int id);
    static bool IsValid(int id) { return GetLayerValueFromID(id) >= 0; }
    // The id of layer `name`; an unknown name raises ArgumentError naming it.
    static int CheckedID(const std::string& name);
    // An unknown id raises ArgumentError.
    static void CheckID(int id);
    // The layer names in drawing order.
    static std::vector<std::string> Names();
    // Only "Default" again (tests).
    static void Reset();
};

}  // namespace engine
