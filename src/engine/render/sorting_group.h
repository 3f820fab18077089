#pragma once
// SortingGroup: the renderers below it (down to a nested group) sort as one item at the
// group's sorting layer and order; inside, they sort among themselves by their own.

#include <string>

#include "engine/behaviour.h"
#include "engine/render/render_scene.h"
#include "engine/render/sorting_place.h"

namespace engine {

class SortingGroup : public Copyable<SortingGroup, Behaviour> {
public:
    int GetSortingLayerID() const { return m_sorting.LayerID(); }
    void SetSortingLayerID(int id) { m_sorting.SetLayerID(id); }
    std::string GetSortingLayerName() const { return m_sorting.LayerName(); }
    void SetSortingLayerName(const std::string& name) { m_sorting.SetLayerName(name); }
    int GetSortingOrder() const { return m_sorting.Order(); }
    void SetSortingOrder(int order) { m_sorting.SetOrder(order); }
    const SortingPlace& GetSortingPlace() const { return m_sorting; }

    // The nearest live group at or above `object`, or null.
    static SortingGroup* FindNearest(const SceneObject* object);
    static const std::vector<SortingGroup*>& Live() { return LiveList<SortingGroup>::Of().Items(); }

    ~SortingGroup() override { LiveList<SortingGroup>::Of().Remove(this); }

protected:
    void OnEnable() override { LiveList<SortingGroup>::Of().Add(this); }
    void OnDisable() override { LiveList<SortingGroup>::Of().Remove(this); }
    void OnTransformParentChanged() override { RenderScene::MarkChanged(); }

private:
    SortingPlace m_sorting;
};

}  // namespace engine
