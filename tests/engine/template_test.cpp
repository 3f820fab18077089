// Object templates: nested trees with stored fields of every kind, references inside the tree
// and to assets, and malformed templates that fail naming the file and the JSON path while
// leaving no object behind.
#include "engine/template.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/asset_loader.h"
#include "engine/assets.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/rect_transform.h"
#include "support/asset_content.h"
#include "support/test_folders.h"

namespace {

namespace fs = std::filesystem;
using engine::Engine;
using engine::ObjectTemplate;
using engine::SceneObject;

int g_awake = 0;

// A behaviour with a stored field of every kind a template can set.
class Gauge : public engine::Behaviour {
public:
    bool flag = false;
    int count = 0;
    float ratio = 0;
    std::string label;
    engine::Vector2 size{0.0f};
    engine::Vector2Int cell{0};
    engine::Color tint;
    engine::Rect area;
    engine::Quaternion turn{1.0f, 0.0f, 0.0f, 0.0f};
    std::int8_t small = 0;  // a kind without a JSON form of its own: its setter checks the range
    engine::ObjectRef<SceneObject> target;
    engine::ObjectRef<engine::RectTransform> rect;
    engine::ObjectRef<Gauge> peer;
    engine::ObjectRef<engine::Sprite> icon;
    engine::ObjectRef<engine::Asset> any;
    bool targetSetOnAwake = false;

protected:
    void Awake() override {
        ++g_awake;
        targetSetOnAwake = target != nullptr;
    }
};

// A component that needs a rect: its object gets a RectTransform from the start.
class RectUser : public engine::Component {};

class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        g_awake = 0;
        engine::RegisterType<Gauge>("TplGauge")
            .Base<engine::Behaviour>()
            .Field("flag", &Gauge::flag)
            .Field("count", &Gauge::count)
            .Field("ratio", &Gauge::ratio)
            .Field("label", &Gauge::label)
            .Field("size", &Gauge::size)
            .Field("cell", &Gauge::cell)
            .Field("tint", &Gauge::tint)
            .Field("area", &Gauge::area)
            .Field("turn", &Gauge::turn)
            .Field("small", &Gauge::small)
            .Field("target", &Gauge::target)
            .Field("rect", &Gauge::rect)
            .Field("peer", &Gauge::peer)
            .Field("icon", &Gauge::icon)
            .Field("any", &Gauge::any);
        engine::RegisterType<RectUser>("TplRectUser")
            .Base<engine::Component>()
            .Requires<engine::RectTransform>();
    }
    void TearDown() override { Engine::Reset(); }

    static Gauge& GaugeOf(const SceneObject& object) {
        auto* gauge = object.GetComponent<Gauge>();
        EXPECT_NE(gauge, nullptr) << object.GetName();
        return *gauge;
    }
};

SceneObject& Child(const SceneObject& object, const std::string& path) {
    engine::Transform* found = object.GetTransform()->Find(path);
    EXPECT_NE(found, nullptr) << path;
    return *found->GetSceneObject();
}

// A window: a rect root with a panel (inactive) holding a title, and a plain leaf.
constexpr const char* WINDOW = R"({
  "name": "Window", "layer": 5,
  "components": [
    {"type": "RectTransform", "fields": {"sizeDelta": {"x": 400, "y": 300}}},
    {"type": "TplGauge", "fields": {
      "flag": true, "count": -7, "ratio": 0.25, "label": "root",
      "size": {"x": 1.5, "y": 2}, "cell": {"x": 3, "y": -4},
      "tint": {"r": 1, "g": 0.5, "b": 0}, "area": {"x": 1, "y": 2, "width": 30, "height": 40},
      "turn": {"eulerAngles": {"x": 0, "y": 0, "z": 90}}, "small": -100,
      "target": {"ref": "Panel/Title"},
      "rect": {"ref": "Panel/Title", "component": "RectTransform"},
      "peer": {"ref": "Panel"}}}
  ],
  "children": [
    {"name": "Panel", "active": false,
     "components": [
       {"type": "RectTransform", "fields": {
         "anchorMin": {"x": 0, "y": 0}, "anchorMax": {"x": 1, "y": 1},
         "sizeDelta": {"x": -20, "y": -20}}},
       {"type": "TplGauge", "fields": {"peer": {"ref": "."}, "turn": {"x": 0, "y": 0, "z": 2, "w": 0}}}
     ],
     "children": [
       {"name": "Title", "components": [
         {"type": "RectTransform", "fields": {"anchoredPosition": {"x": 0, "y": 100},
                                              "sizeDelta": {"x": 200, "y": 40}}}]}
     ]},
    {"name": "Leaf", "components": [
      {"type": "Transform", "fields": {"localPosition": {"x": 1, "y": 2, "z": 3},
                                       "localScale": {"x": 2, "y": 2, "z": 2}}},
      {"type": "TplRectUser"}]}
  ]
})";

TEST_F(TemplateTest, BuildsNestedChildrenWithTheirFields) {
    const ObjectTemplate window("UI/Window.prefab", WINDOW);
    SceneObject* parent = SceneObject::Create("Canvas");
    SceneObject* root = window.Instantiate(parent, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "Window(Clone)");
    EXPECT_EQ(root->GetParent(), parent);
    EXPECT_EQ(root->GetLayer(), 5);
    ASSERT_EQ(root->GetChildren().size(), 2u);
    SceneObject& panel = Child(*root, "Panel");
    SceneObject& title = Child(*root, "Panel/Title");
    SceneObject& leaf = Child(*root, "Leaf");
    EXPECT_FALSE(panel.GetActiveSelf());
    EXPECT_EQ(panel.GetLayer(), 0);

    const Gauge& gauge = GaugeOf(*root);
    EXPECT_TRUE(gauge.flag);
    EXPECT_EQ(gauge.count, -7);
    EXPECT_FLOAT_EQ(gauge.ratio, 0.25f);
    EXPECT_EQ(gauge.label, "root");
    EXPECT_EQ(gauge.size, engine::Vector2(1.5f, 2.0f));
    EXPECT_EQ(gauge.cell, engine::Vector2Int(3, -4));
    EXPECT_EQ(gauge.tint, (engine::Color{1.0f, 0.5f, 0.0f, 1.0f}));  // opaque unless told
    EXPECT_EQ(gauge.area, (engine::Rect{1, 2, 30, 40}));
    const engine::Quaternion quarter = engine::EulerToQuaternion({0, 0, 90});
    EXPECT_NEAR(glm::dot(gauge.turn, quarter), 1.0f, 1e-6f);
    EXPECT_EQ(gauge.small, -100);
    // A quaternion given by its components is normalised.
    EXPECT_EQ(GaugeOf(panel).turn, engine::Quaternion(0, 0, 0, 1));

    // Rects lay out against their parents' final rects.
    const auto* panelRect = panel.GetTransform()->AsRectTransform();
    ASSERT_NE(panelRect, nullptr);
    EXPECT_EQ(panelRect->GetRect().size(), engine::Vector2(380, 280));
    const auto* titleRect = title.GetTransform()->AsRectTransform();
    ASSERT_NE(titleRect, nullptr);
    EXPECT_EQ(titleRect->GetAnchoredPosition(), engine::Vector2(0, 100));
    EXPECT_EQ(titleRect->GetSizeDelta(), engine::Vector2(200, 40));
    // A listed plain Transform sets the object's own; a component requiring a rect makes it one.
    EXPECT_EQ(leaf.GetTransform()->localPosition, engine::Vector3(1, 2, 3));
    EXPECT_EQ(leaf.GetTransform()->localScale, engine::Vector3(2));
    EXPECT_NE(leaf.GetTransform()->AsRectTransform(), nullptr);
    EXPECT_EQ(leaf.GetComponents<engine::Transform>().size(), 1u);
}

TEST_F(TemplateTest, ResolvesReferencesInsideEachInstanceBeforeAnythingWakes) {
    const ObjectTemplate window("UI/Window.prefab", WINDOW);
    SceneObject* first = window.Instantiate(nullptr, nullptr);
    SceneObject* second = window.Instantiate(nullptr, nullptr);
    for (SceneObject* root : {first, second}) {
        const Gauge& gauge = GaugeOf(*root);
        SceneObject& title = Child(*root, "Panel/Title");
        EXPECT_EQ(gauge.target, &title);
        EXPECT_EQ(gauge.rect, title.GetTransform()->AsRectTransform());
        // A component reference without "component" takes the field's own type.
        EXPECT_EQ(gauge.peer, &GaugeOf(Child(*root, "Panel")));
        EXPECT_EQ(GaugeOf(Child(*root, "Panel")).peer, &gauge);
        EXPECT_TRUE(gauge.targetSetOnAwake);
    }
    // The panels are inactive: only the roots' gauges woke.
    EXPECT_EQ(g_awake, 2);
    EXPECT_EQ(Engine::GetRootObjects().size(), 2u);
}

TEST_F(TemplateTest, LoadsAssetReferencesThroughTheLoader) {
    kiln::test::TestFolders folders("templates");
    const fs::path content = folders.Dir() / "content";
    kiln::test::WriteFile(content / "UI/Icon.png", kiln::test::SamplePng());
    kiln::test::WriteFile(content / "UI/Note.txt", "note");
    engine::AssetLoader loader;
    loader.SetPackageMode(false);
    loader.Initialize(nullptr, nullptr);
    const ObjectTemplate icon("UI/Icon.prefab", R"({"name": "Icon", "components": [
        {"type": "TplGauge", "fields": {"icon": {"asset": "UI/Icon.png"},
                                        "any": {"asset": "UI/Note.txt"}}}]})");

    icon.CheckAssets([](const std::string& path) { return path.starts_with("UI/"); });
    try {
        icon.CheckAssets([](const std::string& path) { return path != "UI/Note.txt"; });
        ADD_FAILURE() << "a missing asset passed";
    } catch (const engine::FormatError& e) {
        EXPECT_STREQ(e.what(),
                     "UI/Icon.prefab: $.components[0].fields.any: no asset \"UI/Note.txt\"");
    }

    const Gauge& gauge = GaugeOf(*icon.Instantiate(nullptr, &loader));
    EXPECT_EQ(gauge.icon.Get(), loader.Load("UI/Icon.png")->GetAsset());
    EXPECT_EQ(gauge.icon->Width(), 4);
    EXPECT_EQ(gauge.any.Get(), loader.Load("UI/Note.txt")->GetAsset());
    // Without a loader there is no way to them.
    EXPECT_THROW(icon.Instantiate(nullptr, nullptr), engine::InvalidOperationError);
}

// Every object of the loaded scenes.
std::size_t CountObjects() {
    std::size_t count = 0;
    const std::function<void(const SceneObject&)> visit = [&](const SceneObject& object) {
        ++count;
        for (const auto& child : object.GetChildren()) {
            visit(*child);
        }
    };
    for (const SceneObject* root : Engine::GetRootObjects()) {
        visit(*root);
    }
    return count;
}

struct Malformed {
    const char* name;
    std::string json;
    std::string message;  // the whole error text after "UI/Box.prefab: "
};

void PrintTo(const Malformed& bad, std::ostream* out) {
    *out << bad.name;
}

// A template with a panel of two children; `field` is a field of the gauge on the second.
std::string WithField(const std::string& field) {
    return R"({"name": "Box", "children": [{"name": "Panel", "children": [
        {"name": "Title", "components": [{"type": "RectTransform"}]},
        {"name": "Body", "components": [{"type": "TplGauge", "fields": {)" +
           field + "}}]}]}]}";
}
const std::string BODY = "$.children[0].children[1].components[0].fields.";

// A chain of `levels` objects below the root, and the JSON path of its last one.
std::string Chain(int levels) {
    std::string json = R"({"name": "n")";
    for (int i = 0; i < levels; ++i) {
        json += R"(, "children": [{"name": "n")";
    }
    for (int i = 0; i < levels; ++i) {
        json += "}]";
    }
    return json + "}";
}
std::string ChainPath(int levels) {
    std::string path = "$";
    for (int i = 0; i < levels; ++i) {
        path += ".children[0]";
    }
    return path;
}

TEST_F(TemplateTest, TakesTreesUpToTheDepthLimit) {
    SceneObject* object =
        ObjectTemplate("UI/Deep.prefab", Chain(128)).Instantiate(nullptr, nullptr);
    int depth = 0;
    for (; !object->GetChildren().empty(); ++depth) {
        object = object->GetChildren().front().get();
    }
    EXPECT_EQ(depth, 128);
}

class MalformedTemplateTest : public TemplateTest,
                              public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedTemplateTest, FailsNamingFileAndJsonPathAndLeavesNothing) {
    kiln::test::TestFolders folders("templates");
    engine::AssetLoader loader;
    loader.SetPackageMode(false);
    loader.Initialize(nullptr, nullptr);
    SceneObject* parent = SceneObject::Create("Canvas");
    SceneObject::Create("Other", parent);
    const std::size_t roots = Engine::GetRootObjects().size();
    const std::size_t objects = CountObjects();
    try {
        ObjectTemplate("UI/Box.prefab", GetParam().json).Instantiate(parent, &loader);
        ADD_FAILURE() << "no error";
    } catch (const engine::FormatError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.substr(0, text.find(' ') + 1), "UI/Box.prefab: ");
        EXPECT_EQ(text.substr(text.find(' ') + 1, GetParam().message.size()), GetParam().message);
    }
    EXPECT_EQ(Engine::GetRootObjects().size(), roots);
    EXPECT_EQ(CountObjects(), objects);
    EXPECT_EQ(parent->GetChildren().size(), 1u);
    EXPECT_EQ(g_awake, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTemplateTest,
    ::testing::Values(
        Malformed{"NotJson", "{", "$: not JSON"},
        Malformed{"NotAnObject", "[]", "$: an object expected"},
        Malformed{"NoName", "{}", "$.name: a text expected"},
        Malformed{"UnknownMember", R"({"name": "a", "colour": 1})", "$: unknown member \"colour\""},
        Malformed{"ActiveNotBoolean", R"({"name": "a", "active": 1})",
                  "$.active: true or false expected"},
        Malformed{"LayerOutOfRange", R"({"name": "a", "layer": 32})",
                  "$.layer: a layer number from 0 to 31 expected"},
        Malformed{"ChildrenNotArray", R"({"name": "a", "children": {}})",
                  "$.children: an array expected"},
        Malformed{"TooDeep", Chain(129), ChainPath(129) + ": objects nested deeper than 128"},
        Malformed{"ChildNotObject", R"({"name": "a", "children": [{"name": "b"}, 3]})",
                  "$.children[1]: an object expected"},
        Malformed{"UnknownType",
                  R"({"name": "a", "children": [{"name": "b", "components": [{"type": "Nope"}]}]})",
                  "$.children[0].components[0].type: unknown component type \"Nope\""},
        Malformed{"NotAComponentType", R"({"name": "a", "components": [{"type": "SceneObject"}]})",
                  "$.components[0].type: unknown component type \"SceneObject\""},
        Malformed{"AbstractType", R"({"name": "a", "components": [{"type": "Behaviour"}]})",
                  "$.components[0].type: Behaviour is abstract"},
        Malformed{
            "TwoTransforms",
            R"({"name": "a", "components": [{"type": "Transform"}, {"type": "RectTransform"}]})",
            "$.components[1].type: a scene object has one transform"},
        Malformed{"UnknownField",
                  R"({"name": "a", "children": [{"name": "b"}, {"name": "c", "components": [
                       {"type": "RectTransform", "fields": {"size": {"x": 1, "y": 2}}}]}]})",
                  "$.children[1].components[0].fields.size: RectTransform has no stored field "
                  "\"size\""},
        Malformed{"WrongKind",
                  R"({"name": "a", "children": [{"name": "b"}, {"name": "c", "components": [
                       {"type": "RectTransform", "fields": {"sizeDelta": 3}}]}]})",
                  "$.children[1].components[0].fields.sizeDelta: Vector2 expected"},
        Malformed{"VectorWithExtraMember", WithField(R"("size": {"x": 1, "y": 2, "z": 3})"),
                  BODY + "size: Vector2 expected"},
        Malformed{"VectorMissingMember", WithField(R"("size": {"x": 1})"),
                  BODY + "size: Vector2 expected"},
        Malformed{"IntOutOfRange", WithField(R"("count": 3000000000)"),
                  BODY + "count: int expected"},
        Malformed{"IntNotWhole", WithField(R"("count": 1.5)"), BODY + "count: int expected"},
        Malformed{"FloatOutOfRange", WithField(R"("ratio": 1e300)"),
                  BODY + "ratio: float expected"},
        Malformed{"TextForBoolean", WithField(R"("flag": "yes")"), BODY + "flag: bool expected"},
        Malformed{"NullForText", WithField(R"("label": null)"), BODY + "label: string expected"},
        Malformed{"ZeroQuaternion", WithField(R"("turn": {"x": 0, "y": 0, "z": 0, "w": 0})"),
                  BODY + "turn: Quaternion expected"},
        Malformed{"ReferenceNotObject", WithField(R"("target": "Panel")"),
                  BODY + "target: SceneObject reference expected"},
        Malformed{"MissingPath", WithField(R"("target": {"ref": "Panel/Nope"})"),
                  BODY + "target.ref: no object \"Panel/Nope\" in the template"},
        Malformed{"PathFromTheObjectNotTheRoot", WithField(R"("target": {"ref": "Title"})"),
                  BODY + "target.ref: no object \"Title\" in the template"},
        Malformed{"ComponentNotOnTarget", WithField(R"("rect": {"ref": "Panel"})"),
                  BODY + "rect: the object \"Panel\" has no RectTransform"},
        Malformed{"ComponentOfAnotherType",
                  WithField(R"("peer": {"ref": "Panel/Title", "component": "RectTransform"})"),
                  BODY + "peer.component: TplGauge expected, got RectTransform"},
        Malformed{"AssetOfAnotherKind", WithField(R"("icon": {"asset": "UI/Note.txt"})"),
                  BODY + "icon: Sprite expected, \"UI/Note.txt\" is a TextAsset"},
        Malformed{"AssetAndRef", WithField(R"("any": {"asset": "UI/a.txt", "ref": ""})"),
                  BODY + "any: unknown member \"ref\""},
        // Found only when instantiating: the asset does not load, a setter refuses the value.
        Malformed{"MissingAsset", WithField(R"("icon": {"asset": "UI/None.png"})"),
                  BODY + "icon: the asset \"UI/None.png\" does not load"},
        Malformed{"SetterRefuses", WithField(R"("small": 300)"),
                  BODY + "small: 300 does not fit"}));

}  // namespace
