#pragma once
// The fixture of the UI framework's tests: a fresh engine, screen, sorting layers and test log,
// the UI components registered, scenes instantiated from template texts, and reads of what a
// frame draws.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render/sorting_layer.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/template.h"
#include "engine/ui/draw_order.h"
#include "support/test_log.h"
#include "ui/render_order_types.h"
#include "ui/ui_root_types.h"

namespace kiln::test {

class UiSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterRenderOrderTypes();
        RegisterUiRootTypes();
        engine::Engine::Reset();
        engine::Screen::Reset();
        engine::SortingLayer::Reset();
        TestLog().Clear();
    }
    void TearDown() override {
        engine::Engine::Reset();
        engine::Screen::Reset();
    }

    // An instance of the template `json`, a tree without asset references.
    static engine::SceneObject* Spawn(const std::string& json) {
        return engine::ObjectTemplate("Test/Scene.prefab", json).Instantiate(nullptr, nullptr);
    }
    // An instance named as the template says (without the instance's "(Clone)").
    static engine::SceneObject* Build(const std::string& json) {
        engine::SceneObject* root = Spawn(json);
        const std::string clone = "(Clone)";
        const std::string& name = root->GetName();
        root->SetName(name.substr(0, name.size() - clone.size()));
        return root;
    }
    // The object at `path` below `root` ("" is the root); raises when there is none.
    static engine::SceneObject* At(engine::SceneObject* root, const std::string& path) {
        if (path.empty()) {
            return root;
        }
        const engine::Transform* found = root->GetTransform()->Find(path);
        if (found == nullptr) {
            throw std::out_of_range("no object at " + path);
        }
        return found->GetSceneObject();
    }
    template <class T>
    static T* Get(engine::SceneObject* root, const std::string& path) {
        T* component = At(root, path)->GetComponent<T>();
        EXPECT_NE(component, nullptr) << path;
        return component;
    }
    // The names of the drawn objects, in order.
    static std::vector<std::string> Drawn() {
        std::vector<std::string> names;
        for (const engine::DrawItem& item : engine::DrawOrder::Get()) {
            names.push_back(item.component->GetSceneObject()->GetName());
        }
        return names;
    }
};

}  // namespace kiln::test
