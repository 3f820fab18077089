// The clipping pass, RendererClip.Clip, over 500 sprite renderers in 10 clip units (two of them
// under a nested rectangle), against the plain writes of the same rectangle into the same 500
// property blocks (read the block, set the vector, write it back; each renderer the rectangle
// the pass gives it).
//
// - BM_Clip500Renderers_vs_PlainWrites: each iteration runs the plain writes and then one pass;
//   the counter "ratio" is the pass's time divided by the plain writes', "clip_us" and
//   "plain_us" the mean times per pass. The pass also walks its units and nested rectangles and
//   reaches each renderer through a weak handle. "recomputed" counts the draw orders computed
//   again after all passes: a pass that writes what the blocks hold changes nothing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/engine.h"
#include "engine/rect_transform.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "engine/ui/draw_order.h"
#include "ui/render_clip_rect.h"
#include "ui/render_clip_unit.h"
#include "ui/render_order_types.h"
#include "ui/renderer_clip.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine::SceneObject;
using engine::TransformKind;

constexpr int UNITS = 10;
constexpr int RENDERERS_PER_UNIT = 50;

SceneObject* Rect(const char* name, SceneObject* parent, float size) {
    SceneObject* object = SceneObject::Create(name, parent, TransformKind::Rect);
    static_cast<engine::RectTransform*>(object->GetTransform())->SetSizeDelta({size, size});
    return object;
}

void BM_Clip500Renderers_vs_PlainWrites(benchmark::State& state) {
    RegisterRenderOrderTypes();
    engine::Engine::Reset();
    SceneObject::Create("Camera")->AddComponent<engine::Camera>();
    SceneObject* root = Rect("Clip", nullptr, 10);
    auto* clip = root->AddComponent<RendererClip>();
    clip->SetMask(static_cast<engine::RectTransform*>(root->GetTransform()));
    SceneObject* nested = Rect("Nested", root, 6);
    nested->AddComponent<RenderClipRect>();
    std::vector<engine::Renderer*> renderers;
    for (int u = 0; u < UNITS; ++u) {
        SceneObject* unit = Rect("Unit", u < 2 ? nested : root, 4);
        unit->AddComponent<RenderClipUnit>();
        SceneObject* part = SceneObject::Create("Part", unit);
        for (int r = 0; r < RENDERERS_PER_UNIT; ++r) {
            renderers.push_back(
                SceneObject::Create("Sprite", part)->AddComponent<engine::SpriteRenderer>());
        }
    }
    engine::Engine::Frame();  // the units register and the first pass writes every block
    engine::DrawOrder::Get();
    const auto computed = engine::DrawOrder::ComputeCount();

    // The plain side writes each renderer the rectangle the pass gave it.
    engine::MaterialPropertyBlock block;
    const int clipRectId = engine::PropertyToID("_RendererClipRect");
    std::vector<engine::Vector4> rects;
    for (const engine::Renderer* renderer : renderers) {
        rects.push_back(renderer->GetPropertyBlock().GetVector(clipRectId));
    }
    const auto plainWrites = [&] {
        for (std::size_t i = 0; i < renderers.size(); ++i) {
            renderers[i]->GetPropertyBlock(block);
            block.SetVector(clipRectId, rects[i]);
            renderers[i]->SetPropertyBlock(block);
        }
    };
    double ours = 0;
    double plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plainWrites();
        const auto t1 = Clock::now();
        clip->Clip();
        const auto t2 = Clock::now();
        plain += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    engine::DrawOrder::Get();
    const double n = static_cast<double>(state.iterations());
    state.counters["clip_us"] = ours / n * 1e6;
    state.counters["plain_us"] = plain / n * 1e6;
    state.counters["ratio"] = ours / plain;
    state.counters["recomputed"] =
        static_cast<double>(engine::DrawOrder::ComputeCount() - computed);
    engine::Engine::Reset();
}
BENCHMARK(BM_Clip500Renderers_vs_PlainWrites)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
