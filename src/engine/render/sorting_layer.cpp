/*
 * Keeps the process's sorting layers in one list whose order is the drawing order. Lookups scan
 * that list and report a miss by value, while the Check functions turn a miss into ArgumentError
 * for setters. Adding a layer or resetting raises the scene's change count.
 */
#include "engine/render/sorting_layer.h"

#include <algorithm>
#include <utility>

#include "engine/errors.h"
#include "engine/render/render_scene.h"

namespace engine {
namespace {

struct Layer {
    int id;
    std::string name;
};

// The default layer takes id 0, so new ids start at 1.
struct Layers {
    std::vector<Layer> ordered{{SortingLayer::DEFAULT_ID, "Default"}};
    int nextId = 1;
};

Layers& TheLayers() {
    static Layers layers;
    return layers;
}

}  // namespace

int SortingLayer::Add(const std::string& name) {
    if (name.empty()) {
        throw ArgumentError("a sorting layer needs a name");
    }
    // A known name returns early, leaving the order and the change count alone.
    if (const int id = NameToID(name); id >= 0) {
        return id;
    }
    Layers& layers = TheLayers();
    const int id = layers.nextId++;
    layers.ordered.push_back({id, name});
    RenderScene::MarkChanged();
    return id;
}

int SortingLayer::NameToID(const std::string& name) {
    for (const Layer& layer : TheLayers().ordered) {
        if (layer.name == name) {
            return layer.id;
        }
    }
    return -1;
}

std::string SortingLayer::IDToName(int id) {
    for (const Layer& layer : TheLayers().ordered) {
        if (layer.id == id) {
            return layer.name;
        }
    }
    return {};
}

int SortingLayer::GetLayerValueFromID(int id) {
    const auto& ordered = TheLayers().ordered;
    const auto found =
        std::find_if(ordered.begin(), ordered.end(), [id](const Layer& l) { return l.id == id; });
    // The value is the index: after adding two layers, the second has value 2.
    return found != ordered.end() ? static_cast<int>(found - ordered.begin()) : -1;
}

int SortingLayer::CheckedID(const std::string& name) {
    const int id = NameToID(name);
    if (id < 0) {
        throw ArgumentError("no sorting layer is named '" + name + "'");
    }
    return id;
}

void SortingLayer::CheckID(int id) {
    if (!IsValid(id)) {
        throw ArgumentError("no sorting layer has id " + std::to_string(id));
    }
}

std::vector<std::string> SortingLayer::Names() {
    std::vector<std::string> names;
    for (const Layer& layer : TheLayers().ordered) {
        names.push_back(layer.name);
    }
    return names;
}

void SortingLayer::Reset() {
    // Ids start from 1 again, so an id kept from before may now name another layer or none.
    TheLayers() = Layers{};
    RenderScene::MarkChanged();
}

}  // namespace engine
