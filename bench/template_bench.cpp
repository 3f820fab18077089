// Instantiating a 200-object template against building the same tree by hand in C++.
//
// The tree: a root and 199 descendants, ten children to a parent (object i hangs under object
// (i - 1) / 10), each with a RectTransform (anchors, size and position set) and a behaviour with
// a text, a number and a colour.
//
// - BM_Instantiate200ObjectTemplate_vs_ByHand: each iteration builds the tree by hand
//   (SceneObject::Create, AddComponent, the fields set directly) and then instantiates the
//   template (parsed once, beforehand); each tree is destroyed outside the timed part. The counter
//   "ratio" is the template's time divided by the hand-built one's (goal: at most 2); "hand_us"
//   and "template_us" are the mean times per tree.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/rect_transform.h"
#include "engine/template.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine::SceneObject;
using engine::Vector2;

constexpr int OBJECTS = 200;

class Label : public engine::Behaviour {
public:
    std::string text;
    float size = 0;
    engine::Color color;
};

std::size_t ParentOf(std::size_t i) {
    return (i - 1) / 10;
}

// The template of the tree; `i` is the object's index.
std::string NodeJson(std::size_t i, const std::vector<std::vector<std::size_t>>& children) {
    const std::string n = std::to_string(i);
    std::string json = R"({"name": "Node)" + n + R"(", "components": [
      {"type": "RectTransform", "fields": {"anchorMin": {"x": 0, "y": 0},
        "anchorMax": {"x": 1, "y": 1}, "sizeDelta": {"x": -10, "y": -10},
        "anchoredPosition": {"x": )" +
                       n + R"(, "y": 2}}},
      {"type": "BenchLabel", "fields": {"text": "Label )" +
                       n + R"(", "size": 12,
        "color": {"r": 1, "g": 0.5, "b": 0.25}}}])";
    if (!children[i].empty()) {
        json += R"(, "children": [)";
        for (std::size_t c = 0; c < children[i].size(); ++c) {
            json += (c > 0 ? ", " : "") + NodeJson(children[i][c], children);
        }
        json += "]";
    }
    return json + "}";
}

SceneObject* BuildByHand() {
    std::vector<SceneObject*> objects(OBJECTS);
    for (std::size_t i = 0; i < OBJECTS; ++i) {
        const std::string n = std::to_string(i);
        SceneObject* object = SceneObject::Create(
            "Node" + n, i > 0 ? objects[ParentOf(i)] : nullptr, engine::TransformKind::Rect);
        auto* rect = object->GetTransform()->AsRectTransform();
        rect->SetAnchorMin(Vector2(0, 0));
        rect->SetAnchorMax(Vector2(1, 1));
        rect->SetSizeDelta(Vector2(-10, -10));
        rect->SetAnchoredPosition(Vector2(static_cast<float>(i), 2));
        auto* label = object->AddComponent<Label>();
        label->text = "Label " + n;
        label->size = 12;
        label->color = {1.0f, 0.5f, 0.25f, 1.0f};
        objects[i] = object;
    }
    return objects[0];
}

void BM_Instantiate200ObjectTemplate_vs_ByHand(benchmark::State& state) {
    engine::Engine::Reset();
    engine::RegisterType<Label>("BenchLabel")
        .Base<engine::Behaviour>()
        .Field("text", &Label::text)
        .Field("size", &Label::size)
        .Field("color", &Label::color);
    std::vector<std::vector<std::size_t>> children(OBJECTS);
    for (std::size_t i = 1; i < OBJECTS; ++i) {
        children[ParentOf(i)].push_back(i);
    }
    const engine::ObjectTemplate tree("bench/Tree.prefab", NodeJson(0, children));

    // Both sides build the same tree: the same last object, with the same values.
    const auto last = [](SceneObject* root) {
        const auto* labels = root->GetComponentsInChildren<Label>().back();
        return labels->text + " " +
               std::to_string(labels->GetTransform()->AsRectTransform()->GetAnchoredPosition().x);
    };
    SceneObject* byHand = BuildByHand();
    SceneObject* instance = tree.Instantiate(nullptr, nullptr);
    if (last(byHand) != last(instance) ||
        byHand->GetComponentsInChildren<Label>().size() != OBJECTS ||
        instance->GetComponentsInChildren<Label>().size() != OBJECTS) {
        state.SkipWithError("the template does not build the hand-built tree");
        return;
    }
    engine::Engine::DestroyImmediate(byHand);
    engine::Engine::DestroyImmediate(instance);

    double hand = 0;
    double ours = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        SceneObject* byHand = BuildByHand();
        const auto t1 = Clock::now();
        SceneObject* instance = tree.Instantiate(nullptr, nullptr);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(byHand);
        benchmark::DoNotOptimize(instance);
        engine::Engine::DestroyImmediate(byHand);
        engine::Engine::DestroyImmediate(instance);
        hand += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["hand_us"] = hand / n * 1e6;
    state.counters["template_us"] = ours / n * 1e6;
    state.counters["ratio"] = ours / hand;
    engine::Engine::Reset();
}
BENCHMARK(BM_Instantiate200ObjectTemplate_vs_ByHand)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
