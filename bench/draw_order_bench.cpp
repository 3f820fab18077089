// The draw order of 2,000 graphics under 20 canvases (goal: at most 200 µs in a frame where
// something changed; nothing computed in a frame where nothing did), and 500 world renderers
// under 10 sorting groups.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/sorting_group.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/draw_order.h"
#include "engine/ui/graphic.h"

namespace {

using engine::SceneObject;

constexpr int CANVASES = 20;
constexpr int GRAPHICS_PER_CANVAS = 100;

// 20 canvases, each with 10 panels of 9 graphics (and the panel's own): 2,000 graphics.
engine::Canvas* BuildScene() {
    engine::Engine::Reset();
    engine::Canvas* first = nullptr;
    for (int c = 0; c < CANVASES; ++c) {
        auto* canvasObject =
            SceneObject::Create("Canvas" + std::to_string(c), nullptr, engine::TransformKind::Rect);
        auto* canvas = canvasObject->AddComponent<engine::Canvas>();
        canvas->SetSortingOrder(c * 3);
        first = first != nullptr ? first : canvas;
        for (int p = 0; p < GRAPHICS_PER_CANVAS / 10; ++p) {
            auto* panel = SceneObject::Create("Panel", canvasObject, engine::TransformKind::Rect);
            panel->AddComponent<engine::Graphic>();
            for (int g = 0; g < 9; ++g) {
                SceneObject::Create("Item", panel, engine::TransformKind::Rect)
                    ->AddComponent<engine::Graphic>();
            }
        }
    }
    return first;
}

void BM_DrawOrderAfterAChange(benchmark::State& state) {
    engine::Canvas* canvas = BuildScene();
    int order = 0;
    for (auto _ : state) {
        canvas->SetSortingOrder(++order % 100);
        benchmark::DoNotOptimize(engine::DrawOrder::Get().data());
    }
    state.counters["items"] = static_cast<double>(engine::DrawOrder::Get().size());
}
BENCHMARK(BM_DrawOrderAfterAChange)->Unit(benchmark::kMicrosecond);

void BM_DrawOrderUnchanged(benchmark::State& state) {
    BuildScene();
    engine::DrawOrder::Get();
    const auto computed = engine::DrawOrder::ComputeCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::DrawOrder::Get().data());
    }
    state.counters["recomputed"] =
        static_cast<double>(engine::DrawOrder::ComputeCount() - computed);
}
BENCHMARK(BM_DrawOrderUnchanged)->Unit(benchmark::kMicrosecond);

void BM_DrawOrderOfGroupedRenderers(benchmark::State& state) {
    engine::Engine::Reset();
    SceneObject::Create("Camera")->AddComponent<engine::Camera>();
    for (int g = 0; g < 10; ++g) {
        auto* group = SceneObject::Create("Group")->AddComponent<engine::SortingGroup>();
        group->SetSortingOrder(g);
        for (int r = 0; r < 50; ++r) {
            SceneObject::Create("Sprite", group->GetSceneObject())
                ->AddComponent<engine::SpriteRenderer>()
                ->SetSortingOrder(50 - r);
        }
    }
    auto* moving = engine::SortingGroup::Live().front();
    int order = 0;
    for (auto _ : state) {
        moving->SetSortingOrder(++order % 20);
        benchmark::DoNotOptimize(engine::DrawOrder::Get().data());
    }
}
BENCHMARK(BM_DrawOrderOfGroupedRenderers)->Unit(benchmark::kMicrosecond);

}  // namespace
