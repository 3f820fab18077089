#pragma once
// LayerMask: the names of the 32 scene-object layers. The engine names layers 0 "Default",
// 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water" and 5 "UI"; the program names the others.
// Main thread.

#include <string>

namespace engine {

class LayerMask {
public:
    static constexpr int LAYER_COUNT = 32;

    // The layer with that name, or -1.
    static int NameToLayer(const std::string& layerName);
    // The name of a layer, "" when it has none or is out of range.
    static std::string LayerToName(int layer);
    // Names a layer (an empty name removes it); out of range is ignored.
    static void SetLayerName(int layer, std::string layerName);
};

}  // namespace engine
