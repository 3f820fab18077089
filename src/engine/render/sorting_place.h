#pragma once
// A place in the draw order: a sorting layer (by id) and an order within it. Renderers, sorting
// groups and canvases keep one; a change raises the render scene's change count.

#include <string>

namespace engine {

class SortingPlace {
public:
    int LayerID() const { return m_layerID; }
    void SetLayerID(int id);  // an unknown id raises ArgumentError
    std::string LayerName() const;
    void SetLayerName(const std::string& name);  // an unknown name raises ArgumentError
    int Order() const { return m_order; }
    void SetOrder(int order);
    // The layer's place among the layers (see SortingLayer).
    int LayerValue() const;

private:
    int m_layerID = 0;
    int m_order = 0;
};

}  // namespace engine
