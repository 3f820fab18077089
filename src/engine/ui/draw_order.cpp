/*
 * Builds the frame's draw list and caches it. CollectBatches first gathers the graphics of each
 * canvas that is its own batch. For each camera, and once more for the overlay, a Builder then
 * arranges batches, renderers and sorting groups as a tree of nodes, sorts each level by Node::Key
 * and appends the leaves to the list. DrawOrder::Get rebuilds only when a change count or an
 * object's layer differs from what the cache recorded.
 */
#include "engine/ui/draw_order.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "engine/lifecycle.h"
#include "engine/render/camera.h"
#include "engine/render/render_scene.h"
#include "engine/render/renderer.h"
#include "engine/render/sorting_group.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace engine {
namespace {

// A canvas batch: its canvas, the camera drawing it (null: overlay, or every camera that sees
// it for a world-space one) and its graphics in hierarchy order.
struct Batch {
    Canvas* canvas = nullptr;
    RenderMode mode = RenderMode::ScreenSpaceOverlay;
    Camera* camera = nullptr;
    std::vector<Graphic*> graphics;
};

// The renderers' side: a renderer or a group of them, placed among its siblings.
struct Node {
    const Batch* batch = nullptr;
    Renderer* renderer = nullptr;
    SortingGroup* group = nullptr;
    std::vector<int> children;  // of a group, indices into the node pool

    // Compared left to right: layer, order, kind, instance id. A batch at layer 0, order 5 gives
    // (0, 5, 0, id), which sorts before a renderer at the same place, (0, 5, 1, id), but after one
    // at order 4, (0, 4, 1, id). The kind only decides when layer and order are equal.
    std::tuple<int, int, int, std::uint64_t> Key() const {
        if (batch != nullptr) {
            const SortingPlace& place = batch->canvas->GetSortingPlace();
            return {place.LayerValue(), place.Order(), 0, batch->canvas->GetInstanceId()};
        }
        const SortingPlace& place =
            renderer != nullptr ? renderer->GetSortingPlace() : group->GetSortingPlace();
        // The cast gives both branches of the conditional the shared Object base as their type.
        const Object& self = renderer != nullptr ? static_cast<const Object&>(*renderer) : *group;
        return {place.LayerValue(), place.Order(), 1, self.GetInstanceId()};
    }
};

// The first enabled canvas on `object`, or null; `any` tells whether it has one at all.
Canvas* EnabledCanvasOn(const SceneObject& object, bool& any) {
    any = false;
    for (Canvas* canvas : object.GetComponents<Canvas>()) {
        any = true;
        if (canvas->GetEnabled()) {
            return canvas;
        }
    }
    return nullptr;
}

// Appends the object's own graphics before descending, which yields parents before children. The
// starting object's canvas is not tested, only those of its children; otherwise an overriding
// canvas would leave out its own graphics.
void CollectGraphics(const SceneObject& object, std::vector<Graphic*>& out) {
    for (const auto& component : object.GetAllComponents()) {
        auto* graphic = dynamic_cast<Graphic*>(component.get());
        if (graphic != nullptr && graphic->GetEnabled() && !graphic->IsDestroyed()) {
            out.push_back(graphic);
        }
    }
    for (const auto& child : object.GetChildren()) {
        if (!child->GetActiveSelf() || child->IsDestroyed()) {
            continue;
        }
        bool hasCanvas = false;
        const Canvas* canvas = EnabledCanvasOn(*child, hasCanvas);
        // A disabled nested canvas hides its subtree; an overriding one draws it itself.
        if (hasCanvas && (canvas == nullptr || canvas->GetOverrideSorting())) {
            continue;
        }
        CollectGraphics(*child, out);
    }
}

std::vector<Batch> CollectBatches() {
    std::vector<Batch> batches;
    for (Canvas* canvas : Canvas::Live()) {
        // A nested canvas that does not override sorting is skipped here because CollectGraphics
        // reaches its graphics from the canvas above.
        if (canvas->BatchCanvas() != canvas) {
            continue;
        }
        Batch batch;
        batch.canvas = canvas;
        const Canvas* root = canvas->GetRootCanvas();
        // The mode and camera come from the root canvas, while the sorting place used later is
        // that of the batch's own canvas.
        batch.mode = root->GetRenderMode();
        Camera* camera = root->GetWorldCamera();
        if (batch.mode == RenderMode::ScreenSpaceCamera) {
            if (camera != nullptr && camera->IsActiveAndEnabled()) {
                batch.camera = camera;
            } else {
                // Without a live camera the batch moves to the overlay pass. A batch left in
                // ScreenSpaceCamera mode therefore has a non-null camera, which Draws relies on.
                batch.mode = RenderMode::ScreenSpaceOverlay;
            }
        }
        CollectGraphics(*canvas->GetSceneObject(), batch.graphics);
        batches.push_back(std::move(batch));
    }
    return batches;
}

// The live groups above a renderer, outermost first.
std::vector<SortingGroup*> GroupChain(const Renderer& renderer) {
    std::vector<SortingGroup*> chain;
    // The search resumes at the parent of the group's object, because resuming at the object
    // itself would find the same group again.
    for (SortingGroup* group = SortingGroup::FindNearest(renderer.GetSceneObject());
         group != nullptr;
         group = SortingGroup::FindNearest(group->GetSceneObject()->GetParent())) {
        chain.push_back(group);
    }
    // Place builds the tree from the top down, so it needs the outermost group first.
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Appends the items of one camera per Add call. The group chains are found once and serve all the
// calls, whereas the node pool and the group map belong to a single call. Nodes refer to each
// other by index because the pool may move in memory as it grows. They also point into the batches
// passed to Add, so that vector must stay unchanged during the call.
class Builder {
public:
    explicit Builder(std::vector<DrawItem>& out) : m_out(out) {
        for (Renderer* renderer : Renderer::Live()) {
            m_chains.emplace(renderer, GroupChain(*renderer));
        }
    }

    // The items of one camera (null: the overlay batches).
    void Add(Camera* camera, const std::vector<Batch>& batches) {
        // Both are cleared together: the map holds indices into the pool, and old ones would point
        // at another camera's nodes.
        m_nodes.clear();
        m_groupNodes.clear();
        std::vector<int> top;
        for (const Batch& batch : batches) {
            if (Draws(batch, camera)) {
                top.push_back(NewNode());
                m_nodes[static_cast<std::size_t>(top.back())].batch = &batch;
            }
        }
        // The overlay pass has no camera to see world renderers, so it holds batches alone.
        if (camera != nullptr) {
            for (Renderer* renderer : Renderer::Live()) {
                if (camera->Sees(renderer->GetSceneObject()->GetLayer())) {
                    Place(renderer, top);
                }
            }
        }
        Emit(top, camera);
    }

private:
    static bool Draws(const Batch& batch, const Camera* camera) {
        switch (batch.mode) {
            case RenderMode::ScreenSpaceOverlay:
                return camera == nullptr;
            case RenderMode::ScreenSpaceCamera:
                // Comparing the cameras first also covers the overlay pass: null never equals the
                // batch's camera, so Sees is not called on null.
                return camera == batch.camera &&
                       camera->Sees(batch.canvas->GetSceneObject()->GetLayer());
            case RenderMode::WorldSpace:
                return camera != nullptr &&
                       camera->Sees(batch.canvas->GetSceneObject()->GetLayer());
        }
        return false;
    }

    int NewNode() {
        m_nodes.emplace_back();
        return static_cast<int>(m_nodes.size()) - 1;
    }

    // A negative parent stands for the top level. The returned reference may point into the node
    // pool and is invalid once NewNode grows it, so callers create the node first.
    std::vector<int>& Children(int parent, std::vector<int>& top) {
        return parent < 0 ? top : m_nodes[static_cast<std::size_t>(parent)].children;
    }

    // Puts the renderer under its groups (made on first use) in the tree whose top is `top`.
    void Place(Renderer* renderer, std::vector<int>& top) {
        // Follows the chain downwards, with `parent` as the node reached so far. If one renderer
        // lies under groups A and B, and the next under A alone, the first call makes nodes for A,
        // B and the renderer; the second reuses A, whose children are then B and the second
        // renderer.
        int parent = -1;
        for (SortingGroup* group : m_chains.at(renderer)) {
            // One lookup both finds and reserves the entry; -1 is a placeholder replaced at once
            // when the group is new.
            auto [at, added] = m_groupNodes.try_emplace(group, -1);
            if (added) {
                at->second = NewNode();
                m_nodes[static_cast<std::size_t>(at->second)].group = group;
                Children(parent, top).push_back(at->second);
            }
            parent = at->second;
        }
        const int node = NewNode();
        m_nodes[static_cast<std::size_t>(node)].renderer = renderer;
        Children(parent, top).push_back(node);
    }

    // Sorts its own copy of the level, then recurses into groups, so a group's contents stay
    // together. A group at order 2 holding a renderer of order 10 is drawn before an ungrouped
    // renderer of order 5 in the same layer, because 10 counts only inside the group.
    void Emit(std::vector<int> level, Camera* camera) {
        std::stable_sort(level.begin(), level.end(), [this](int a, int b) {
            return m_nodes[static_cast<std::size_t>(a)].Key() <
                   m_nodes[static_cast<std::size_t>(b)].Key();
        });
        for (const int index : level) {
            const Node& node = m_nodes[static_cast<std::size_t>(index)];
            if (node.batch != nullptr) {
                EmitBatch(*node.batch, camera);
            } else if (node.renderer != nullptr) {
                EmitRenderer(*node.renderer, camera);
            } else {
                Emit(node.children, camera);
            }
        }
    }

    void EmitBatch(const Batch& batch, Camera* camera) {
        const SortingPlace& place = batch.canvas->GetSortingPlace();
        // No sorting here: the collected hierarchy order is the draw order, and all the graphics
        // share the canvas's place.
        for (Graphic* graphic : batch.graphics) {
            DrawItem& item = m_out.emplace_back();
            item.kind = DrawItem::Kind::Graphic;
            item.component = graphic;
            item.camera = camera;
            item.canvas = batch.canvas;
            item.sortingLayerID = place.LayerID();
            item.sortingOrder = place.Order();
        }
    }

    void EmitRenderer(Renderer& renderer, Camera* camera) {
        const std::vector<SortingGroup*>& chain = m_chains.at(&renderer);
        DrawItem& item = m_out.emplace_back();
        item.kind = DrawItem::Kind::Renderer;
        item.component = &renderer;
        item.camera = camera;
        // The chain runs from the outermost group inwards, so its last entry is the nearest.
        item.sortingGroup = chain.empty() ? nullptr : chain.back();
        item.sortingLayerID = renderer.GetSortingLayerID();
        item.sortingOrder = renderer.GetSortingOrder();
        item.clipRect = renderer.GetClipRect();
    }

    std::vector<DrawItem>& m_out;
    std::map<const Renderer*, std::vector<SortingGroup*>> m_chains;
    std::vector<Node> m_nodes;
    std::map<const SortingGroup*, int> m_groupNodes;
};

struct Cache {
    std::vector<DrawItem> items;
    std::uint64_t version = 0;
    std::uint64_t hierarchy = 0;  // the scene tree's change count
    // The layers of the renderers' and the canvases' objects when it was computed, in the
    // order of their live lists.
    std::vector<int> layers;
    std::uint64_t computeCount = 0;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// Renderers first, then canvases: LayersUnchanged compares by position and must walk the lists in
// the same order.
void ReadLayers(std::vector<int>& out) {
    out.clear();
    for (const Renderer* renderer : Renderer::Live()) {
        out.push_back(renderer->GetSceneObject()->GetLayer());
    }
    for (const Canvas* canvas : Canvas::Live()) {
        out.push_back(canvas->GetSceneObject()->GetLayer());
    }
}

bool LayersUnchanged(const std::vector<int>& layers) {
    const auto& renderers = Renderer::Live();
    const auto& canvases = Canvas::Live();
    // Equal sizes keep the indexing below within bounds.
    if (layers.size() != renderers.size() + canvases.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const Renderer* renderer : renderers) {
        if (layers[i++] != renderer->GetSceneObject()->GetLayer()) {
            return false;
        }
    }
    for (const Canvas* canvas : canvases) {
        if (layers[i++] != canvas->GetSceneObject()->GetLayer()) {
            return false;
        }
    }
    return true;
}

}  // namespace

const std::vector<DrawItem>& DrawOrder::Get() {
    Cache& cache = TheCache();
    // The two counters are compared first, so the walk over all the layers runs only when both
    // match.
    if (cache.version == RenderScene::Version() &&
        cache.hierarchy == Lifecycle::HierarchyVersion() && LayersUnchanged(cache.layers)) {
        return cache.items;
    }
    cache.items.clear();
    const std::vector<Batch> batches = CollectBatches();
    Builder builder(cache.items);
    for (Camera* camera : Camera::AllCameras()) {
        builder.Add(camera, batches);
    }
    // Last, so that the overlay lands on top of what the cameras draw.
    builder.Add(nullptr, batches);
    cache.version = RenderScene::Version();
    cache.hierarchy = Lifecycle::HierarchyVersion();
    ReadLayers(cache.layers);
    ++cache.computeCount;
    return cache.items;
}

std::uint64_t DrawOrder::ComputeCount() {
    return TheCache().computeCount;
}

}  // namespace engine
