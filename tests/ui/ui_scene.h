#pragma once
// The fixture of the UI root tests: a fresh engine, screen and test log, the UI root's types
// registered, and scenes built from object templates.

#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/screen.h"
#include "engine/template.h"
#include "support/test_log.h"
#include "ui/ui_root_types.h"

namespace kiln::test {

class UiSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUiRootTypes();
        engine::Engine::Reset();
        engine::Screen::Reset();
        TestLog().Clear();
    }
    void TearDown() override {
        engine::Engine::Reset();
        engine::Screen::Reset();
    }

    // A new tree from the template `json`, as a root of the scene; named as the template says.
    static engine::SceneObject* Build(const std::string& json) {
        engine::SceneObject* root =
            engine::ObjectTemplate("Test/Scene.prefab", json).Instantiate(nullptr, nullptr);
        const std::string clone = "(Clone)";
        std::string name = root->GetName();
        root->SetName(name.substr(0, name.size() - clone.size()));
        return root;
    }
};

}  // namespace kiln::test
