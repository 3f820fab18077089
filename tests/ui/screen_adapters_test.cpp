// CanvasAdapter's screen log and what SafeArea remembers, on objects from templates.
#include <gtest/gtest.h>

#include "engine/rect_transform.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "support/test_log.h"
#include "ui/canvas_adapter.h"
#include "ui/safe_area.h"
#include "ui_scene.h"

namespace {

using engine::Screen;
using kiln::test::TestLog;

// The components act or look things up while Build creates them, with no frame run by these tests.
// Whatever a component reads from the screen must therefore be set before its template is built,
// and the log is read straight afterwards.
class ScreenAdaptersTest : public kiln::test::UiSceneTest {};

TEST_F(ScreenAdaptersTest, CanvasAdapterLogsTheScreenAndSafeAreaSizes) {
    // The screen is set first because the adapter logs as it is created. The safe area is given as
    // x, y, width and height, and the message takes the last two: 2172 and 1062.
    Screen::SetResolution(2436, 1125, true);
    Screen::SetSafeArea({132.0f, 63.0f, 2172.0f, 1062.0f});
    auto* adapter =
        Build(
            R"({"name": "Adapter", "components": [{"type": "CanvasAdapter", "fields": {"dif": 7}}]})")
            ->GetComponent<CanvasAdapter>();
    EXPECT_FLOAT_EQ(adapter->dif, 7.0f);
    const auto entries = TestLog().Entries();
    // The size is asserted, not just expected, since entries[0] below would be out of range on an
    // empty log.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, engine::LogLevel::Warning);
    EXPECT_EQ(entries[0].text,
              "[CanvasAdapter]: [width,height] --> Screen=[2436,1125] safeArea=[2172,1062]");
}

TEST_F(ScreenAdaptersTest, SafeAreaRemembersItsRectAndTheEnclosingCanvas) {
    engine::SceneObject* root = Build(R"({
      "name": "Window",
      "components": [{"type": "Canvas"}],
      "children": [{"name": "Frame", "children": [{"name": "Content", "components": [
        {"type": "SafeArea", "fields": {"Sim": 0, "isPortrait": false}}]}]}]
    })");
    engine::SceneObject* content = root->GetTransform()->Find("Frame/Content")->GetSceneObject();
    auto* area = content->GetComponent<SafeArea>();
    EXPECT_EQ(area->Sim, SafeArea::SimDevice::None);
    EXPECT_FALSE(area->isPortrait);
    EXPECT_EQ(area->GetRectTransform(), content->GetTransform()->AsRectTransform());
    EXPECT_NE(area->GetRectTransform(), nullptr) << "a safe area has a rect";
    // The canvas sits two levels up, with Frame in between having none, so the search must go on
    // past the direct parent.
    EXPECT_EQ(area->GetCanvas(), root->GetComponent<engine::Canvas>());

    auto* alone = Build(R"({"name": "Alone", "components": [{"type": "SafeArea"}]})")
                      ->GetComponent<SafeArea>();
    // With no fields in the template these are the defaults. They differ from the values set
    // above, which shows that those were really read.
    EXPECT_EQ(alone->Sim, SafeArea::SimDevice::iPhoneX);
    EXPECT_TRUE(alone->isPortrait);
    EXPECT_EQ(alone->GetCanvas(), nullptr);
    // The count covers both safe areas, as the log is not cleared in between.
    EXPECT_EQ(TestLog().Entries().size(), 0u) << "it changes and reports nothing";
}

}  // namespace
