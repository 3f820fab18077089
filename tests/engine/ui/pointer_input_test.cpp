// Pointer input: a pop-up canvas above a button takes its click, nothing reaches the UI with the
// event system off, enter/exit and drag sequences, bubbling to a parent handler, a click needing
// down and up on the same handler, and the controls driven by pointer and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/rect_transform.h"
#include "engine/scene_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_input.h"
#include "engine/ui/ui_types.h"

namespace {

using engine::PointerAction;
using engine::PointerEventData;
using engine::SceneObject;
using engine::UiInput;
using engine::Vector2;
using Log = std::vector<std::string>;

// Records every pointer event it receives as "<event> <object>".
class Recorder : public engine::Copyable<Recorder, engine::Behaviour>,
                 public engine::IPointerEnterHandler,
                 public engine::IPointerExitHandler,
                 public engine::IPointerDownHandler,
                 public engine::IPointerUpHandler,
                 public engine::IPointerClickHandler,
                 public engine::IBeginDragHandler,
                 public engine::IDragHandler,
                 public engine::IEndDragHandler {
public:
    // Not owned. It has to be set before the first event arrives, because Note uses it without a
    // null check; the fixture's Record does this.
    Log* log = nullptr;

    void OnPointerEnter(PointerEventData&) override { Note("enter"); }
    void OnPointerExit(PointerEventData&) override { Note("exit"); }
    void OnPointerDown(PointerEventData&) override { Note("down"); }
    void OnPointerUp(PointerEventData&) override { Note("up"); }
    void OnPointerClick(PointerEventData&) override { Note("click"); }
    void OnBeginDrag(PointerEventData&) override { Note("begin"); }
    // The x position is cut to a whole number, so a drag at 70 reads "drag 70 Handle". This lets a
    // test check which position each drag event carried.
    void OnDrag(PointerEventData& data) override {
        Note("drag " + std::to_string(static_cast<int>(data.position.x)));
    }
    void OnEndDrag(PointerEventData&) override { Note("end"); }

private:
    // Recorders made by one fixture append to the same log, so a test can compare the order of
    // events between objects as well as on one object.
    void Note(const std::string& event) {
        log->push_back(event + " " + GetSceneObject()->GetName());
    }
};

class PointerInputTest : public ::testing::Test {
protected:
    // The event system is created last, after both resets, so that each test begins with a fresh
    // one and no leftover pointer state.
    void SetUp() override {
        engine::RegisterUiTypes();
        engine::Engine::Reset();
        UiInput::Reset();
        m_events = SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    }
    // UiInput is driven through static calls, so a press left open by one test could otherwise
    // carry over into whatever runs next.
    void TearDown() override { UiInput::Reset(); }

    // An overlay canvas covering an 800 x 600 screen, with a raycaster.
    static SceneObject* MakeCanvas(const std::string& name, int order) {
        SceneObject* object = SceneObject::Create(name, nullptr, engine::TransformKind::Rect);
        auto* rect = static_cast<engine::RectTransform*>(object->GetTransform());
        // The size matches the screen and the position is its middle, (400, 300), so the canvas
        // spans 0 to 800 by 0 to 600 and canvas positions equal screen positions.
        rect->SetSizeDelta({800, 600});
        rect->SetAnchoredPosition({400, 300});
        object->AddComponent<engine::Canvas>()->SetSortingOrder(order);
        object->AddComponent<engine::GraphicRaycaster>();
        return object;
    }
    // A raycast-target graphic covering [x, x + w] x [y, y + h] on the screen.
    static SceneObject* MakeGraphic(const std::string& name, SceneObject* parent, float x, float y,
                                    float w, float h) {
        SceneObject* object = SceneObject::Create(name, parent, engine::TransformKind::Rect);
        auto* rect = static_cast<engine::RectTransform*>(object->GetTransform());
        // With both anchors and the pivot at the lower-left, the size delta is the actual size,
        // and the anchored position is the offset between the parent's lower-left corner and this
        // one's.
        rect->SetAnchorMin({0, 0});
        rect->SetAnchorMax({0, 0});
        rect->SetPivot({0, 0});
        rect->SetSizeDelta({w, h});
        // Screen placement: the canvas's lower-left is the screen's; nested rects add up.
        const auto* parentRect = dynamic_cast<engine::RectTransform*>(parent->GetTransform());
        // Callers pass screen positions, so the parent's own corner is subtracted. Under a parent
        // whose corner is at (100, 100), a graphic wanted at (150, 120) is anchored at (50, 20).
        // The parent must have a RectTransform, as objects from MakeCanvas and MakeGraphic do.
        const Vector2 origin = parent->GetComponent<engine::Canvas>() != nullptr
                                   ? Vector2(0, 0)
                                   : Vector2(parentRect->GetWorldCorners()[0]);
        rect->SetAnchoredPosition(Vector2(x, y) - origin);
        object->AddComponent<engine::Graphic>();
        return object;
    }
    // Sets the log at once, so the recorder is ready before a test sends any input.
    Recorder* Record(SceneObject* object) {
        auto* recorder = object->AddComponent<Recorder>();
        recorder->log = &m_log;
        return recorder;
    }
    // No Move comes first, so the Down itself must also update what is hovered.
    static void Click(float x, float y) {
        UiInput::Pointer({x, y}, PointerAction::Down);
        UiInput::Pointer({x, y}, PointerAction::Up);
    }

    // Kept so that tests can switch the event system off and on or change its drag threshold.
    engine::EventSystem* m_events = nullptr;
    Log m_log;
};

TEST_F(PointerInputTest, AClickOnAButtonUnderAPopUpReachesThePopUp) {
    SceneObject* window = MakeCanvas("Window", 0);
    // The button spans x 100 to 300 and y 100 to 200: (150, 150) hits it and (350, 150) misses.
    auto* button =
        MakeGraphic("Button", window, 100, 100, 200, 100)->AddComponent<engine::Button>();
    int clicks = 0;
    // The listener holds a reference to a local, so no click may be sent once the test body has
    // ended. The other listeners below work the same way.
    button->onClick.AddListener([&] { ++clicks; });
    SceneObject* popup = MakeCanvas("Popup", 10);
    // The mask fills the screen, so the pop-up takes the pointer wherever it lands.
    SceneObject* mask = MakeGraphic("Mask", popup, 0, 0, 800, 600);
    Record(mask);

    Click(150, 150);
    EXPECT_EQ(clicks, 0);
    // The enter comes before the down although no move was sent.
    EXPECT_EQ(m_log, (Log{"enter Mask", "down Mask", "up Mask", "click Mask"}));

    // Below the pop-up's order the button is on top again.
    popup->GetComponent<engine::Canvas>()->SetSortingOrder(-1);
    Click(150, 150);
    EXPECT_EQ(clicks, 1);
    // A graphic that is no raycast target lets the pointer through; so does a canvas without
    // a live raycaster.
    popup->GetComponent<engine::Canvas>()->SetSortingOrder(10);
    mask->GetComponent<engine::Graphic>()->raycastTarget = false;
    Click(150, 150);
    EXPECT_EQ(clicks, 2);
    // Being a target again, with the pop-up still on top, the mask would block the click; the
    // disabled raycaster is then the only reason it reaches the button.
    mask->GetComponent<engine::Graphic>()->raycastTarget = true;
    popup->GetComponent<engine::GraphicRaycaster>()->SetEnabled(false);
    Click(150, 150);
    EXPECT_EQ(clicks, 3);
    // Outside the button nothing is clicked.
    Click(350, 150);
    EXPECT_EQ(clicks, 3);
}

TEST_F(PointerInputTest, WithTheEventSystemOffNothingIsClicked) {
    SceneObject* window = MakeCanvas("Window", 0);
    SceneObject* target = MakeGraphic("Target", window, 0, 0, 100, 100);
    // The recorder sits on the same object as the button, so the empty log below shows that no
    // enter or down got through either, not just no click.
    Record(target);
    auto* button = target->AddComponent<engine::Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });

    m_events->SetEnabled(false);
    // The return value matters too: with the system off, Pointer reports false.
    EXPECT_FALSE(UiInput::Pointer({50, 50}, PointerAction::Down));
    EXPECT_FALSE(UiInput::Pointer({50, 50}, PointerAction::Up));
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(m_log.empty());

    // A press begun while on is forgotten when the system goes off: its up clicks nothing.
    m_events->SetEnabled(true);
    // The last Up lands on the same button as this Down. If the press were still remembered after
    // the system went off, that Up would complete a click.
    UiInput::Pointer({50, 50}, PointerAction::Down);
    m_events->SetEnabled(false);
    UiInput::Pointer({50, 50}, PointerAction::Up);
    m_events->SetEnabled(true);
    UiInput::Pointer({50, 50}, PointerAction::Up);
    EXPECT_EQ(clicks, 0);

    // A complete press works again, so the interrupted one left nothing stuck.
    Click(50, 50);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PointerInputTest, EnterAndExitFollowTheHoveredBranch) {
    SceneObject* window = MakeCanvas("Window", 0);
    // A covers x 0 to 100 and B covers 200 to 300, both inside the panel's 0 to 400 square. That
    // leaves (150, 300) on the panel alone and (700, 500) outside everything.
    SceneObject* panel = MakeGraphic("Panel", window, 0, 0, 400, 400);
    SceneObject* a = MakeGraphic("A", panel, 0, 0, 100, 100);
    SceneObject* b = MakeGraphic("B", panel, 200, 0, 100, 100);
    for (SceneObject* o : {panel, a, b}) {
        Record(o);
    }
    UiInput::Pointer({50, 50}, PointerAction::Move);
    UiInput::Pointer({60, 50}, PointerAction::Move);  // still on A: nothing
    UiInput::Pointer({250, 50}, PointerAction::Move);
    UiInput::Pointer({150, 300}, PointerAction::Move);
    UiInput::Pointer({700, 500}, PointerAction::Move);
    // Entering goes from the child up to its parent. Moving from A to B leaves the panel without
    // events, because it is an ancestor of both; it exits only once the pointer leaves the whole
    // branch.
    EXPECT_EQ(m_log, (Log{"enter A", "enter Panel", "exit A", "enter B", "exit B", "exit Panel"}));
}

TEST_F(PointerInputTest, DragBeginsPastTheThresholdAndEndsOnRelease) {
    SceneObject* window = MakeCanvas("Window", 0);
    SceneObject* handle = MakeGraphic("Handle", window, 0, 0, 100, 100);
    Record(handle);
    // With a threshold of 10, the move to 55 is 5 from the press and logs nothing, while the move
    // to 70 is 20 from it and logs both a begin and a first drag.
    m_events->pixelDragThreshold = 10;
    UiInput::Pointer({50, 50}, PointerAction::Down);
    UiInput::Pointer({55, 50}, PointerAction::Move);   // under the threshold
    UiInput::Pointer({70, 50}, PointerAction::Move);   // begins, and drags
    UiInput::Pointer({300, 50}, PointerAction::Move);  // off the object: the drag goes on
    UiInput::Pointer({300, 50}, PointerAction::Up);
    // The exit at x 300 does not stop the drag, and that move's drag event follows it. On release
    // the up precedes the end, and there is no click, the pointer being off the handle.
    EXPECT_EQ(m_log, (Log{"enter Handle", "down Handle", "begin Handle", "drag 70 Handle",
                          "exit Handle", "drag 300 Handle", "up Handle", "end Handle"}));
}

TEST_F(PointerInputTest, EventsBubbleToTheNearestHandlerAndAClickNeedsTheSameOne) {
    SceneObject* window = MakeCanvas("Window", 0);
    SceneObject* row = MakeGraphic("Row", window, 0, 0, 400, 100);
    // The button is on the row while the icon is a separate child graphic on top of it, so a hit
    // on the icon has to travel up to find a handler.
    auto* button = row->AddComponent<engine::Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    MakeGraphic("Icon", row, 0, 0, 50, 50);  // no handler of its own
    SceneObject* other = MakeGraphic("Other", window, 500, 0, 100, 100);
    other->AddComponent<engine::Button>();

    Click(25, 25);  // on the icon: bubbles to the row's button
    EXPECT_EQ(clicks, 1);
    // The press belongs to the row's button and the release to the other one. The next pair tries
    // the reverse, so neither half alone is enough for a click.
    UiInput::Pointer({25, 25}, PointerAction::Down);
    UiInput::Pointer({550, 50}, PointerAction::Up);  // released on another button
    EXPECT_EQ(clicks, 1);
    UiInput::Pointer({550, 50}, PointerAction::Down);
    UiInput::Pointer({25, 25}, PointerAction::Up);  // pressed elsewhere
    EXPECT_EQ(clicks, 1);
    button->SetInteractable(false);
    Click(25, 25);
    EXPECT_EQ(clicks, 1);
    // Interactable again, so that the inactive row is the only thing stopping the next click.
    button->SetInteractable(true);
    row->SetActive(false);
    Click(25, 25);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PointerInputTest, ToggleAndSliderFollowThePointer) {
    SceneObject* window = MakeCanvas("Window", 0);
    auto* toggle = MakeGraphic("Toggle", window, 0, 0, 50, 50)->AddComponent<engine::Toggle>();
    std::vector<bool> states;
    toggle->onValueChanged.AddListener([&](bool on) { states.push_back(on); });
    Click(25, 25);
    Click(25, 25);
    // The first click reports false, so the toggle starts out on; each click flips it and reports
    // the new state.
    EXPECT_EQ(states, (std::vector<bool>{false, true}));

    // The slider spans x 100 to 300, so the value follows from (x - 100) / 200 times the maximum
    // of 10.
    auto* slider = MakeGraphic("Slider", window, 100, 100, 200, 20)->AddComponent<engine::Slider>();
    slider->SetMaxValue(10);
    slider->SetWholeNumbers(true);
    std::vector<float> values;
    slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
    UiInput::Pointer({150, 110}, PointerAction::Down);  // a quarter along
    UiInput::Pointer({260, 110}, PointerAction::Move);  // 0.8: a drag
    UiInput::Pointer({900, 110}, PointerAction::Move);  // past the end: clamped
    UiInput::Pointer({900, 110}, PointerAction::Up);
    // x 150 gives 0.25, or 2.5, which rounds to 3; x 260 gives 0.8, or 8; x 900 is clamped to the
    // end, 10. The release at the same place reports nothing more.
    EXPECT_EQ(values, (std::vector<float>{3, 8, 10}));
    // NaN is refused with an exception, unlike a pointer past the end, which is clamped.
    EXPECT_THROW(slider->SetValue(std::numeric_limits<float>::quiet_NaN()), engine::ArgumentError);
}

TEST_F(PointerInputTest, InputFieldTakesKeysWhileSelected) {
    SceneObject* window = MakeCanvas("Window", 0);
    auto* field = MakeGraphic("Field", window, 0, 0, 200, 40)->AddComponent<engine::InputField>();
    // The limit counts characters, not bytes: the two-byte \xc3\xa9 used below takes up one of the
    // four.
    field->SetCharacterLimit(4);
    Log events;
    // The three listeners share one log, so the test also fixes the order in which they fire.
    field->onValueChanged.AddListener([&](std::string t) { events.push_back("change " + t); });
    field->onEndEdit.AddListener([&](std::string t) { events.push_back("end " + t); });
    field->onSubmit.AddListener([&](std::string t) { events.push_back("submit " + t); });

    UiInput::Text("no");  // not selected: ignored
    Click(10, 10);
    EXPECT_TRUE(field->IsFocused());
    // \xff cannot occur in valid UTF-8, while \xc3\xa9 is one valid two-byte character. Two
    // characters remain, reported in a single change.
    UiInput::Text("a\x01\xff\xc3\xa9");  // a control character and a stray byte are dropped
    // Two of the four characters are already used, so "bc" is added and "def" is lost.
    UiInput::Text("bcdef");              // cut at four characters
    UiInput::Key(engine::KeyCode::Backspace);
    // Return ends the edit first and then submits, both with the final text, and takes the focus
    // away, so the "x" typed next changes nothing.
    UiInput::Key(engine::KeyCode::Return);
    EXPECT_FALSE(field->IsFocused());
    UiInput::Text("x");
    // The literals are split after \xa9 because a hex escape takes in every hex digit that
    // follows; a directly attached "b" or "c" would become part of it.
    EXPECT_EQ(events, (Log{"change a\xc3\xa9",
                           "change a\xc3\xa9"
                           "bc",
                           "change a\xc3\xa9"
                           "b",
                           "end a\xc3\xa9"
                           "b",
                           "submit a\xc3\xa9"
                           "b"}));

    // A press elsewhere ends the edit without a submit.
    events.clear();
    // Selecting the field again keeps its text and raises no event, so only the end of the edit is
    // logged.
    Click(10, 10);
    // Nothing lies at (500, 500); a press on empty space still takes the focus from the field.
    Click(500, 500);
    EXPECT_EQ(events, (Log{"end a\xc3\xa9"
                           "b"}));
    EXPECT_THROW(field->SetCharacterLimit(-1), engine::ArgumentError);
}

}  // namespace
