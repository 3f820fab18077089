// Images, texts, scrollbars and canvas groups: the clamping and range rules of their stored
// values, text runs with and without rich text, and group alphas down a hierarchy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/scrollbar.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_types.h"

namespace {

using engine::CanvasGroup;
using engine::Image;
using engine::SceneObject;
using engine::Scrollbar;
using engine::Text;
using Method = Image::FillMethod;

// NaN is false in every ordering comparison, so a clamp built from plain < and > could let it
// through; the tests below require it to be stored as 0.
constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        engine::RegisterUiTypes();
    }

    // A null parent gives a root object. Every object gets a Rect transform, whatever components a
    // test then adds.
    static SceneObject* Make(const char* name, SceneObject* parent = nullptr) {
        return SceneObject::Create(name, parent, engine::TransformKind::Rect);
    }
};

TEST_F(GraphicsTest, FillAmountAndScrollbarValuesClampToTheUnitRange) {
    struct Case {
        float given, kept;
    };
    // The expected numbers are exactly representable as floats, so EXPECT_EQ needs no tolerance.
    // Infinity is treated like any value that is too large, while NaN falls to the low end.
    const Case cases[] = {{0.25f, 0.25f},
                          {-0.5f, 0.0f},
                          {1.5f, 1.0f},
                          {NAN_VALUE, 0.0f},
                          {std::numeric_limits<float>::infinity(), 1.0f}};
    // Both components are reused for all cases, so each setter has to replace the previous value.
    // The bar keeps its default step count, and 0.25 coming back unchanged shows that this default
    // does not snap.
    Image* image = Make("Image")->AddComponent<Image>();
    Scrollbar* bar = Make("Bar")->AddComponent<Scrollbar>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        image->SetFillAmount(c.given);
        bar->SetValue(c.given);
        bar->SetSize(c.given);
        EXPECT_EQ(image->GetFillAmount(), c.kept);
        EXPECT_EQ(bar->GetValue(), c.kept);
        EXPECT_EQ(bar->GetSize(), c.kept);
    }
}

TEST_F(GraphicsTest, FillOriginsFollowTheFillMethod) {
    struct Case {
        Method method;
        int origin;
        bool valid;
    };
    // The range of origins depends on the method: Horizontal takes 1 but not 2, whereas the radial
    // methods listed here take 3, and Radial180 refuses 4.
    const Case cases[] = {
        {Method::Horizontal, 1, true}, {Method::Horizontal, 2, false},
        {Method::Vertical, 0, true},   {Method::Vertical, -1, false},
        {Method::Radial90, 3, true},   {Method::Radial180, 4, false},
        {Method::Radial360, 3, true},
    };
    Image* image = Make("Image")->AddComponent<Image>();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.method) << " " << c.origin);
        // The method goes first because SetFillOrigin checks its argument against the method
        // currently set.
        image->SetFillMethod(c.method);
        if (c.valid) {
            image->SetFillOrigin(c.origin);
            EXPECT_EQ(image->GetFillOrigin(), c.origin);
        } else {
            EXPECT_THROW(image->SetFillOrigin(c.origin), engine::ArgumentError);
        }
    }
    // A method with fewer origins resets an origin it does not have; one it has stays.
    image->SetFillMethod(Method::Radial360);
    // Origin 3 exists for Radial360 but not for Horizontal. The switch on the next line resets it
    // to 0 and does not clamp it to 1, the highest origin Horizontal accepts.
    image->SetFillOrigin(3);
    image->SetFillMethod(Method::Horizontal);
    EXPECT_EQ(image->GetFillOrigin(), 0);
    // Origin 1 is valid under both methods, so this switch must leave it alone.
    image->SetFillOrigin(1);
    image->SetFillMethod(Method::Radial90);
    EXPECT_EQ(image->GetFillOrigin(), 1);
    // A cast can put a number with no enumerator into an enum class, so the setters have to check
    // the value at run time.
    EXPECT_THROW(image->SetFillMethod(static_cast<Method>(7)), engine::ArgumentError);
    EXPECT_THROW(image->SetType(static_cast<Image::Type>(-1)), engine::ArgumentError);
}

TEST_F(GraphicsTest, ScrollbarStepsSnapTheValue) {
    Scrollbar* bar = Make("Bar")->AddComponent<Scrollbar>();
    // 0.4 is stored while the bar is still continuous. Setting the step count then snaps the value
    // already held: 0.4 lies 0.1 from the stop at 0.5 and 0.4 from the stop at 0.
    bar->SetValue(0.4f);
    bar->SetNumberOfSteps(3);  // stops at 0, 0.5 and 1
    EXPECT_EQ(bar->GetValue(), 0.5f);
    // With steps set, SetValue snaps as well: 0.2 is nearer to 0 than to 0.5.
    bar->SetValue(0.2f);
    EXPECT_EQ(bar->GetValue(), 0.0f);
    bar->SetNumberOfSteps(1);  // fewer than two stops: continuous
    bar->SetValue(0.2f);
    EXPECT_EQ(bar->GetValue(), 0.2f);
    // A negative count is an error and is not read as "continuous" the way 1 is.
    EXPECT_THROW(bar->SetNumberOfSteps(-1), engine::ArgumentError);
}

TEST_F(GraphicsTest, TextRunsStartFromTheTextsOwnStyle) {
    Text* text = Make("Label")->AddComponent<Text>();
    // The text, colour and font style are plain fields, and GetRuns works from what they hold when
    // it is called. The font size has a setter because it is validated, as the last check shows.
    text->text = "a<b>b</b>";
    text->color = {1.0f, 0.0f, 0.0f, 1.0f};
    text->fontStyle = Text::FontStyle::Italic;
    text->SetFontSize(20);
    auto runs = text->GetRuns();
    // This must be an ASSERT: the lines below index into the vector, which would be undefined if
    // it were shorter.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "a");
    EXPECT_TRUE(runs[0].style.italic);
    EXPECT_FALSE(runs[0].style.bold);
    EXPECT_EQ(runs[0].style.size, 20);
    EXPECT_EQ(runs[0].style.color, text->color);
    // The tag adds bold to the text's own italic and does not replace it.
    EXPECT_TRUE(runs[1].style.bold && runs[1].style.italic);

    text->supportRichText = false;
    runs = text->GetRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "a<b>b</b>");
    text->text.clear();
    // Empty text yields no runs at all, not one run with an empty string.
    EXPECT_TRUE(text->GetRuns().empty());
    EXPECT_THROW(text->SetFontSize(0), engine::ArgumentError);
}

TEST_F(GraphicsTest, GroupAlphasMultiplyDownToTheFirstIgnoringGroup) {
    SceneObject* root = Make("Root");
    SceneObject* middle = Make("Middle", root);
    SceneObject* leaf = Make("Leaf", middle);
    // Without any group the result is 1, the neutral factor of the product.
    EXPECT_EQ(CanvasGroup::GroupAlphaOf(leaf), 1.0f);

    root->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
    CanvasGroup* group = middle->AddComponent<CanvasGroup>();
    group->SetAlpha(0.5f);
    // The leaf collects both groups above it, 0.5 * 0.5 = 0.25. The root sees only its own, since
    // groups further down do not affect it.
    EXPECT_EQ(CanvasGroup::GroupAlphaOf(leaf), 0.25f);
    EXPECT_EQ(CanvasGroup::GroupAlphaOf(root), 0.5f);

    // Ignoring cuts off the groups above this one, but its own alpha still counts: the leaf gets
    // 0.5, not 0.25 and not 1.
    group->ignoreParentGroups = true;
    EXPECT_EQ(CanvasGroup::GroupAlphaOf(leaf), 0.5f);
    // The 0.5 now comes from the root: the middle factor drops out and no longer shields the leaf
    // from the groups above.
    group->SetEnabled(false);  // a disabled group counts for nothing, its ignoring too
    EXPECT_EQ(CanvasGroup::GroupAlphaOf(leaf), 0.5f);
    group->SetEnabled(true);
    group->SetAlpha(2.0f);
    EXPECT_EQ(group->GetAlpha(), 1.0f);
    // NaN is stored as 0, so the product for the leaf becomes 0 and not NaN.
    group->SetAlpha(NAN_VALUE);
    EXPECT_EQ(CanvasGroup::GroupAlphaOf(leaf), 0.0f);
}

TEST_F(GraphicsTest, StoredFieldsComeFromTemplates) {
    // Enums are stored as their numbers, for instance type 3 for Filled and alignment 4 for
    // MiddleCenter. Some values are out of range on purpose, to show that loading applies the same
    // clamping and snapping as the setters.
    const engine::ObjectTemplate panel("UI/Panel.prefab", R"({"name": "Panel",
      "components": [{"type": "CanvasGroup", "fields": {"alpha": 0.5, "ignoreParentGroups": true}}],
      "children": [
        {"name": "Bar", "components": [{"type": "Image", "fields": {
          "type": 3, "fillMethod": 0, "fillOrigin": 1, "fillAmount": 2.0,
          "color": {"r": 1, "g": 0, "b": 0, "a": 0.5}}}]},
        {"name": "Label", "components": [{"type": "Text", "fields": {
          "text": "<i>hi</i>", "font": "DejaVu Sans", "fontSize": 30, "alignment": 4,
          "lineSpacing": 1.5, "horizontalOverflow": 1}}]},
        {"name": "Scroll", "components": [{"type": "Scrollbar", "fields": {
          "numberOfSteps": 5, "value": 0.3, "size": -1}}]}
      ]})");
    SceneObject* made = panel.Instantiate(nullptr, nullptr);
    auto* group = made->GetComponent<CanvasGroup>();
    EXPECT_EQ(group->GetAlpha(), 0.5f);
    EXPECT_TRUE(group->ignoreParentGroups);

    auto* image = made->GetTransform()->Find("Bar")->GetComponent<Image>();
    EXPECT_EQ(image->GetType(), Image::Type::Filled);
    EXPECT_EQ(image->GetFillMethod(), Method::Horizontal);
    EXPECT_EQ(image->GetFillOrigin(), 1);
    // The stored 2.0 was clamped to 1.
    EXPECT_EQ(image->GetFillAmount(), 1.0f);
    EXPECT_EQ(image->color.a, 0.5f);

    auto* text = made->GetTransform()->Find("Label")->GetComponent<Text>();
    EXPECT_EQ(text->font, "DejaVu Sans");
    EXPECT_EQ(text->GetFontSize(), 30);
    EXPECT_EQ(text->alignment, Text::Anchor::MiddleCenter);
    EXPECT_EQ(text->horizontalOverflow, Text::HorizontalOverflow::Overflow);
    EXPECT_EQ(text->lineSpacing, 1.5f);
    ASSERT_EQ(text->GetRuns().size(), 1u);
    EXPECT_TRUE(text->GetRuns()[0].style.italic);

    auto* bar = made->GetTransform()->Find("Scroll")->GetComponent<Scrollbar>();
    // Five steps put the stops at 0, 0.25, 0.5, 0.75 and 1, so the stored 0.3 snaps to 0.25. The
    // size of -1 is clamped to 0.
    EXPECT_EQ(bar->GetValue(), 0.25f);
    EXPECT_EQ(bar->GetSize(), 0.0f);

    // A fill origin the method does not have is refused when instantiating.
    const engine::ObjectTemplate bad("UI/Bad.prefab", R"({"name": "Bad", "components": [
        {"type": "Image", "fields": {"fillMethod": 1, "fillOrigin": 3}}]})");
    // The template is constructed outside the check, so building it must succeed; only Instantiate
    // may throw.
    EXPECT_THROW(bad.Instantiate(nullptr, nullptr), engine::Error);
}

}  // namespace
