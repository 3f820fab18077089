/*
 * Holds the layer and order that renderers and groups sort by, raising the scene's change count
 * only on a real change.
 */
#include "engine/render/sorting_place.h"

#include "engine/render/render_scene.h"
#include "engine/render/sorting_layer.h"

namespace engine {

void SortingPlace::SetLayerID(int id) {
    // Checked first, so an unknown id throws and leaves the old layer in place.
    SortingLayer::CheckID(id);
    if (id != m_layerID) {
        m_layerID = id;
        RenderScene::MarkChanged();
    }
}

std::string SortingPlace::LayerName() const {
    return SortingLayer::IDToName(m_layerID);
}

void SortingPlace::SetLayerName(const std::string& name) {
    SetLayerID(SortingLayer::CheckedID(name));
}

void SortingPlace::SetOrder(int order) {
    if (order != m_order) {
        m_order = order;
        RenderScene::MarkChanged();
    }
}

int SortingPlace::LayerValue() const {
    // Looked up on each call, giving -1 if the layer is gone after a Reset.
    return SortingLayer::GetLayerValueFromID(m_layerID);
}

}  // namespace engine
