// The UI animation player: clips forward and reversed on unscaled time, finished callbacks in
// order (cleared and added while playing and while running), the nothing-to-drive cases, alpha
// through a canvas group, and clips stored in templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/ui_animation_player.h"
#include "engine/ui/ui_types.h"

namespace {

using engine::Engine;
using engine::UIAnimationPlayer;
using engine::Vector3;
using Direction = UIAnimationPlayer::Direction;

// "Open" moves up 100 over 1 s and fades in over the first half; "Flat" has only a key at 0.
const char* CLIPS = R"([
  {"name": "Open",
   "position": [{"time": 0, "value": {"x": 0, "y": -100, "z": 0}},
                {"time": 1, "value": {"x": 0, "y": 0, "z": 0}}],
   "alpha": [{"time": 0, "value": 0}, {"time": 0.5, "value": 1}]},
  {"name": "Close",
   "scale": [{"time": 0, "value": {"x": 1, "y": 1, "z": 1}, "ease": "InQuad"},
             {"time": 0.5, "value": {"x": 0, "y": 0, "z": 1}}]},
  {"name": "Flat", "rotation": [{"time": 0, "value": {"x": 0, "y": 0, "z": 90}}]}
])";

class UIAnimationPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        engine::RegisterUiTypes();
        object = engine::SceneObject::Create("Window", nullptr, engine::TransformKind::Rect);
        player = object->AddComponent<UIAnimationPlayer>();
        player->SetClips({CLIPS});
    }
    void TearDown() override { Engine::Reset(); }

    float Y() const { return object->GetTransform()->localPosition.y; }
    std::function<void()> Note(std::string text) {
        return [this, text] { calls.push_back(text); };
    }

    engine::SceneObject* object = nullptr;
    UIAnimationPlayer* player = nullptr;
    std::vector<std::string> calls;
};

TEST_F(UIAnimationPlayerTest, PlaysForwardOnUnscaledTimeThenRunsCallbacksInOrder) {
    engine::Time::SetTimeScale(0.0);
    player->AddOnFinished(Note("hook"));
    player->AddOnFinished(Note("callback"));
    player->Play("Open", Direction::Forward);
    EXPECT_FLOAT_EQ(Y(), -100.0f);  // the first pose at once
    auto* group = object->GetComponent<engine::CanvasGroup>();
    ASSERT_NE(group, nullptr);  // alpha keys bring a canvas group
    EXPECT_EQ(group->GetAlpha(), 0.0f);
    Engine::Frame(0.25);
    EXPECT_FLOAT_EQ(Y(), -75.0f);
    EXPECT_FLOAT_EQ(group->GetAlpha(), 0.5f);
    EXPECT_TRUE(player->IsPlaying());
    Engine::Frame(0.5);
    EXPECT_FLOAT_EQ(group->GetAlpha(), 1.0f);
    EXPECT_TRUE(calls.empty());
    Engine::Frame(0.5);  // past the end: the end pose, then the callbacks once
    EXPECT_FLOAT_EQ(Y(), 0.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"hook", "callback"}));
    EXPECT_FALSE(player->IsPlaying());
    Engine::Frame(0.5);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(UIAnimationPlayerTest, PlaysReversedFromTheEndBackToTheStart) {
    player->AddOnFinished(Note("done"));
    player->clipName = "Close";
    player->direction = Direction::Reverse;
    player->Play();
    EXPECT_EQ(object->GetTransform()->localScale, Vector3(0.0f, 0.0f, 1.0f));
    Engine::Frame(0.25);  // half way back along InQuad from the first key: 1 - 0.5^2
    EXPECT_FLOAT_EQ(object->GetTransform()->localScale.x, 0.75f);
    EXPECT_TRUE(calls.empty());
    Engine::Frame(0.25);
    EXPECT_EQ(object->GetTransform()->localScale, Vector3(1.0f));
    EXPECT_EQ(calls, std::vector<std::string>{"done"});
}

TEST_F(UIAnimationPlayerTest, NothingToDriveRunsTheCallbacksAtOnce) {
    struct Case {
        const char* clip;
        bool active;
    };
    const Case cases[] = {{"Missing", true}, {"Flat", true}, {"Open", false}};
    player->AddOnFinished(Note("a"));
    player->AddOnFinished(Note("b"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        calls.clear();
        object->SetActive(c.active);
        player->Play(c.clip, Direction::Forward);
        EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
        EXPECT_FALSE(player->IsPlaying());
    }
    // The inactive object still took the clip's end pose.
    EXPECT_FLOAT_EQ(Y(), 0.0f);
    object->SetActive(true);
    player->Play("Flat", Direction::Reverse);
    EXPECT_FLOAT_EQ(object->GetTransform()->GetLocalEulerAngles().z, 90.0f);
}

TEST_F(UIAnimationPlayerTest, CallbacksClearedAndAddedWhilePlaying) {
    player->AddOnFinished(Note("old"));
    player->Play("Close", Direction::Forward);
    Engine::Frame(0.1);
    player->ClearOnFinished();
    player->AddOnFinished(Note("hook"));
    Engine::Frame(0.1);
    player->AddOnFinished(Note("callback"));
    EXPECT_EQ(player->GetOnFinishedCount(), 2);
    Engine::Frame(0.5);
    EXPECT_EQ(calls, (std::vector<std::string>{"hook", "callback"}));
}

TEST_F(UIAnimationPlayerTest, ACallbackThatClearsOrAddsChangesOnlyLaterRuns) {
    player->AddOnFinished([this] {
        calls.push_back("first");
        player->ClearOnFinished();
        player->AddOnFinished(Note("added"));
    });
    player->AddOnFinished(Note("skipped"));
    player->Play("Missing", Direction::Forward);
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    calls.clear();
    player->Play("Missing", Direction::Forward);
    EXPECT_EQ(calls, std::vector<std::string>{"added"});
}

TEST_F(UIAnimationPlayerTest, ADisabledPlayerHoldsAndPlayEnablesIt) {
    player->Play("Open", Direction::Forward);
    player->SetEnabled(false);
    Engine::Frame(0.5);
    EXPECT_FLOAT_EQ(Y(), -100.0f);
    player->Play("Open", Direction::Forward);
    EXPECT_TRUE(player->GetEnabled());
    Engine::Frame(0.5);
    EXPECT_FLOAT_EQ(Y(), -50.0f);
}

TEST_F(UIAnimationPlayerTest, MalformedClipsAreRefusedAndTheOldOnesKept) {
    const char* bad[] = {
        "{}",
        R"([{"position": []}])",
        R"([{"name": "A"}, {"name": "A"}])",
        R"([{"name": "A", "spin": []}])",
        R"([{"name": "A", "alpha": [{"time": 1, "value": 0}, {"time": 0.5, "value": 1}]}])",
        R"([{"name": "A", "alpha": [{"time": -1, "value": 0}]}])",
        R"([{"name": "A", "alpha": [{"time": 0, "value": {"x": 1}}]}])",
        R"([{"name": "A", "scale": [{"time": 0, "value": {"x": 1, "y": 1}}]}])",
        R"([{"name": "A", "scale": [{"time": 0, "value": 1}]}])",
        R"([{"name": "A", "alpha": [{"time": 0, "value": 1, "ease": "Bounce"}]}])",
        R"([{"name": "A", "alpha": [{"value": 1}]}])",
        "[",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        EXPECT_THROW(player->SetClips({json}), engine::FormatError);
    }
    EXPECT_EQ(player->GetClipNames(), (std::vector<std::string>{"Open", "Close", "Flat"}));
    EXPECT_EQ(player->FindClip("Open")->Length(), 1.0f);
}

TEST_F(UIAnimationPlayerTest, ClipsComeFromTemplatesAndCopiesLeaveTheCallbacks) {
    const std::string text = std::string(R"({"name": "Box", "components": [
        {"type": "UIAnimationPlayer", "fields": {"clipName": "Open", "direction": 1,
         "clips": )") + CLIPS +
                             "}}]}";
    const engine::ObjectTemplate box("UI/Box.prefab", text);
    engine::SceneObject* made = box.Instantiate(nullptr, nullptr);
    auto* stored = made->GetComponent<UIAnimationPlayer>();
    EXPECT_EQ(stored->GetClipNames(), (std::vector<std::string>{"Open", "Close", "Flat"}));
    EXPECT_EQ(stored->clipName, "Open");
    EXPECT_EQ(stored->direction, Direction::Reverse);

    stored->AddOnFinished(Note("original"));
    auto* copy = Engine::Instantiate(*made)->GetComponent<UIAnimationPlayer>();
    EXPECT_EQ(copy->GetOnFinishedCount(), 0);
    EXPECT_EQ(copy->GetClips().text, stored->GetClips().text);

    const engine::ObjectTemplate broken("UI/Broken.prefab", R"({"name": "Box", "components": [
        {"type": "UIAnimationPlayer", "fields": {"clips": [{"name": 3}]}}]})");
    try {
        broken.Instantiate(nullptr, nullptr);
        FAIL() << "instantiated";
    } catch (const engine::Error& error) {
        EXPECT_NE(std::string(error.what()).find("$[0].name"), std::string::npos) << error.what();
    }
}

}  // namespace
