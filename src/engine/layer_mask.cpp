#include "engine/layer_mask.h"

#include <array>

namespace engine {
namespace {

std::array<std::string, LayerMask::LAYER_COUNT>& Names() {
    static std::array<std::string, LayerMask::LAYER_COUNT> names = [] {
        std::array<std::string, LayerMask::LAYER_COUNT> initial;
        initial[0] = "Default";
        initial[1] = "TransparentFX";
        initial[2] = "Ignore Raycast";
        initial[4] = "Water";
        initial[5] = "UI";
        return initial;
    }();
    return names;
}

}  // namespace

int LayerMask::NameToLayer(const std::string& layerName) {
    if (layerName.empty()) {
        return -1;
    }
    for (int i = 0; i < LAYER_COUNT; ++i) {
        if (Names()[i] == layerName) {
            return i;
        }
    }
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    return layer >= 0 && layer < LAYER_COUNT ? Names()[layer] : std::string();
}

void LayerMask::SetLayerName(int layer, std::string layerName) {
    if (layer >= 0 && layer < LAYER_COUNT) {
        Names()[layer] = std::move(layerName);
    }
}

}  // namespace engine
