// Scene queries: components by type on an object, in its children (depth-first in sibling
// order, inactive objects only when asked) and in its parents, objects by name and path,
// adding and destroying by type, and the required-component rule.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/scene_object.h"
#include "engine/type_registry.h"
#include "support/test_log.h"

namespace {

using engine::Engine;
using engine::SceneObject;
using engine::TypeOf;
using Events = std::vector<std::string>;

Events& Recorded() {
    static Events events;
    return events;
}

// A behaviour with a label, recording its wake.
class Tag : public engine::Behaviour {
public:
    explicit Tag(std::string label = "new") : label(std::move(label)) {}
    std::string label;

protected:
    void Awake() override { Recorded().push_back(label); }
};
class Other : public engine::Component {};

// Frame <- Axle <- Wheel: each requires the one before it.
class Frame : public Tag {
public:
    Frame() : Tag("Frame") {}
};
class Axle : public Tag {
public:
    Axle() : Tag("Axle") {}
};
class Wheel : public Tag {
public:
    Wheel() : Tag("Wheel") {}
};

std::vector<std::string> Labels(const std::vector<Tag*>& tags) {
    std::vector<std::string> labels;
    for (const Tag* tag : tags) {
        labels.push_back(tag->label);
    }
    return labels;
}

// root (root)
//   a (a1, a2)
//     a.hidden   inactive (hidden)
//       a.deep   active itself, inactive in the hierarchy (deep)
//   b (b, Other)
//     b1 (b1)
class SceneQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Recorded().clear();
        engine::RegisterType<Frame>("QueryFrame").Base<engine::Behaviour>();
        engine::RegisterType<Axle>("QueryAxle").Base<engine::Behaviour>().Requires<Frame>();
        engine::RegisterType<Wheel>("QueryWheel").Base<engine::Behaviour>().Requires<Axle>();
        root = Make("root", nullptr, {"root"});
        a = Make("a", root, {"a1", "a2"});
        hidden = Make("a.hidden", a, {"hidden"});
        deep = Make("a.deep", hidden, {"deep"});
        hidden->SetActive(false);
        b = Make("b", root, {"b"});
        b->AddComponent<Other>();
        b1 = Make("b1", b, {"b1"});
    }
    void TearDown() override { Engine::Reset(); }

    static SceneObject* Make(const char* name, SceneObject* parent,
                             std::initializer_list<const char*> labels) {
        SceneObject* object = SceneObject::Create(name, parent);
        for (const char* label : labels) {
            object->AddComponent<Tag>(label);
        }
        return object;
    }

    SceneObject* root = nullptr;
    SceneObject* a = nullptr;
    SceneObject* hidden = nullptr;
    SceneObject* deep = nullptr;
    SceneObject* b = nullptr;
    SceneObject* b1 = nullptr;
};

TEST_F(SceneQueryTest, ChildrenAreSearchedDepthFirstInSiblingOrder) {
    EXPECT_EQ(Labels(root->GetComponentsInChildren<Tag>()),
              (std::vector<std::string>{"root", "a1", "a2", "b", "b1"}));
    EXPECT_EQ(Labels(root->GetComponentsInChildren<Tag>(true)),
              (std::vector<std::string>{"root", "a1", "a2", "hidden", "deep", "b", "b1"}));
    EXPECT_EQ(a->GetComponentInChildren<Tag>()->label, "a1");
    EXPECT_EQ(root->GetComponentInChildren<Other>(), b->GetComponent<Other>());
    // The TypeInfo form finds the same, derived types included.
    EXPECT_EQ(root->GetComponentsInChildren(TypeOf<engine::Behaviour>()).size(), 5u);
}

TEST_F(SceneQueryTest, InactiveObjectsAreSkippedUnlessAsked) {
    struct Case {
        const SceneObject* from;
        bool includeInactive;
        const char* first;  // null: none
        std::size_t count;
    };
    for (const Case& c : {Case{hidden, false, nullptr, 0}, Case{hidden, true, "hidden", 2},
                          Case{deep, false, nullptr, 0}, Case{deep, true, "deep", 1},
                          Case{a, false, "a1", 2}, Case{a, true, "a1", 4}}) {
        SCOPED_TRACE(c.from->GetName() + (c.includeInactive ? " with inactive" : ""));
        const Tag* first = c.from->GetComponentInChildren<Tag>(c.includeInactive);
        EXPECT_EQ(first ? first->label : "", c.first ? c.first : "");
        EXPECT_EQ(c.from->GetComponentsInChildren<Tag>(c.includeInactive).size(), c.count);
    }
}

TEST_F(SceneQueryTest, ParentsAreSearchedNearestFirst) {
    EXPECT_EQ(Labels(b1->GetComponentsInParent<Tag>()),
              (std::vector<std::string>{"b1", "b", "root"}));
    EXPECT_EQ(b1->GetComponentInParent<Other>(), b->GetComponent<Other>());
    // From inside the inactive branch, the inactive objects are passed over unless asked.
    EXPECT_EQ(deep->GetComponentInParent<Tag>()->label, "a1");
    EXPECT_EQ(deep->GetComponentInParent<Tag>(true)->label, "deep");
    EXPECT_EQ(Labels(deep->GetComponentsInParent<Tag>(true)),
              (std::vector<std::string>{"deep", "hidden", "a1", "a2", "root"}));
    EXPECT_EQ(root->GetComponentInParent<Other>(), nullptr);
}

TEST_F(SceneQueryTest, ComponentsAskTheirSceneObject) {
    const Tag* tag = b->GetComponent<Tag>();
    EXPECT_EQ(tag->GetComponent<Other>(), b->GetComponent<Other>());
    EXPECT_EQ(tag->GetComponent(TypeOf<engine::Transform>()), b->GetTransform());
    EXPECT_EQ(tag->GetComponentInChildren<Tag>(), tag);
    EXPECT_EQ(tag->GetComponentInParent<Tag>(), tag);
    EXPECT_EQ(Labels(a->GetComponent<Tag>()->GetComponents<Tag>()),
              (std::vector<std::string>{"a1", "a2"}));
}

TEST_F(SceneQueryTest, DestroyedComponentsAreLeftOut) {
    Engine::DestroyImmediate(a->GetComponent<Tag>());
    EXPECT_EQ(Labels(a->GetComponents<Tag>()), (std::vector<std::string>{"a2"}));
    Engine::DestroyImmediate(b);
    EXPECT_EQ(Labels(root->GetComponentsInChildren<Tag>()),
              (std::vector<std::string>{"root", "a2"}));
}

TEST_F(SceneQueryTest, TypesThatAreNotComponentsAreRefused) {
    const engine::TypeInfo& notComponent = TypeOf<SceneObject>();
    EXPECT_THROW(root->GetComponent(notComponent), engine::ArgumentError);
    EXPECT_THROW(root->GetComponents(notComponent), engine::ArgumentError);
    EXPECT_THROW(root->GetComponentInChildren(notComponent, true), engine::ArgumentError);
    EXPECT_THROW(root->GetComponentsInParent(notComponent), engine::ArgumentError);
    EXPECT_THROW(root->AddComponent(notComponent), engine::ArgumentError);
    EXPECT_THROW(root->AddComponent(TypeOf<std::string>()), engine::ArgumentError);
    // Abstract components cannot be made.
    EXPECT_THROW(root->AddComponent(TypeOf<engine::Behaviour>()), engine::ArgumentError);
    EXPECT_THROW(root->AddComponent(TypeOf<engine::Component>()), engine::ArgumentError);
    EXPECT_THROW(root->AddComponent(TypeOf<engine::Transform>()), engine::InvalidOperationError);
}

TEST_F(SceneQueryTest, ObjectsAreFoundByNameAndPath) {
    SceneObject* kept = SceneObject::Create("kept");
    SceneObject* keptChild = SceneObject::Create("b1", kept);
    Engine::KeepAcrossScenes(kept);
    struct Case {
        const char* name;
        const SceneObject* found;
    };
    for (const Case& c : {
             Case{"b1", b1},
             Case{"root", root},
             Case{"b/b1", b1},
             Case{"root/b/b1", b1},
             Case{"/root/b/b1", b1},
             Case{"/b/b1", nullptr},      // b is no root
             Case{"a/b1", nullptr},       // not a's child
             Case{"a.hidden", nullptr},   // inactive
             Case{"a.deep", nullptr},     // inactive in the hierarchy
             Case{"kept/b1", keptChild},  // kept roots are searched after the scene's
             Case{"/kept", kept},
             Case{"", nullptr},
             Case{"/", nullptr},
             Case{"nobody", nullptr},
         }) {
        EXPECT_EQ(SceneObject::Find(c.name), c.found) << "'" << c.name << "'";
    }
    Engine::DestroyImmediate(b1);
    EXPECT_EQ(SceneObject::Find("b1"), keptChild);
}

TEST_F(SceneQueryTest, AddingAComponentAddsWhatItRequiresOnce) {
    SceneObject* car = SceneObject::Create("car");
    Recorded().clear();
    Wheel* wheel = car->AddComponent<Wheel>();
    car->AddComponent<Wheel>();
    car->AddComponent(*engine::FindType("QueryAxle"));  // asked for: added though one exists
    EXPECT_EQ(Recorded(), (Events{"Frame", "Axle", "Wheel", "Wheel", "Axle"}));
    EXPECT_EQ(car->GetComponents<Frame>().size(), 1u);
    EXPECT_EQ(car->GetComponents<Axle>().size(), 2u);
    EXPECT_EQ(car->GetComponent<Wheel>(), wheel);

    // By name, as templates add them.
    SceneObject* cart = SceneObject::Create("cart");
    cart->AddComponent<Frame>();
    Recorded().clear();
    cart->AddComponent(*engine::FindType("QueryWheel"));
    EXPECT_EQ(Recorded(), (Events{"Axle", "Wheel"}));
}

TEST_F(SceneQueryTest, ARequiredComponentStaysWhileItsDependantLives) {
    SceneObject* car = SceneObject::Create("car");
    Wheel* wheel = car->AddComponent<Wheel>();
    Axle* axle = car->GetComponent<Axle>();
    Frame* frame = car->GetComponent<Frame>();
    EXPECT_THROW(Engine::DestroyImmediate(axle), engine::InvalidOperationError);
    EXPECT_THROW(Engine::Destroy(frame), engine::InvalidOperationError);
    EXPECT_THROW(car->DestroyComponent<Axle>(), engine::InvalidOperationError);
    EXPECT_THROW(car->DestroyComponent<engine::Transform>(), engine::ArgumentError);
    EXPECT_FALSE(axle->IsDestroyed());

    // Another component that fits the requirement lets one go.
    Axle* spare = car->AddComponent<Axle>();
    Engine::DestroyImmediate(axle);
    EXPECT_EQ(car->GetComponent<Axle>(), spare);

    // Once the dependant is gone, so may the rest be; destruction by type waits for the
    // frame's end.
    EXPECT_TRUE(car->DestroyComponent<Wheel>());
    EXPECT_EQ(car->GetComponent<Wheel>(), wheel);
    Engine::Frame();
    EXPECT_EQ(car->GetComponent<Wheel>(), nullptr);
    EXPECT_TRUE(car->DestroyComponent<Axle>());
    EXPECT_THROW(car->DestroyComponent<Frame>(), engine::InvalidOperationError);  // Axle waits
    Engine::Frame();
    EXPECT_TRUE(car->DestroyComponent<Frame>());
    EXPECT_FALSE(car->DestroyComponent<Other>());
    // The whole object goes with all its components at once.
    car->AddComponent<Wheel>();
    const engine::ObjectRef<SceneObject> handle(car);
    Engine::DestroyImmediate(car);
    EXPECT_FALSE(handle);
}

// A component queued for destruction and then required by one added after it stays, with an
// error; the other queued destructions of the frame still happen.
TEST_F(SceneQueryTest, AQueuedDestructionRefusedMeanwhileIsLoggedAndTheRestGoOn) {
    SceneObject* car = SceneObject::Create("car");
    SceneObject* wreck = SceneObject::Create("wreck");
    Frame* frame = car->AddComponent<Frame>();
    Engine::Destroy(frame);
    car->AddComponent<Axle>();  // needs the frame that waits for its destruction
    Engine::Destroy(wreck);
    const engine::ObjectRef<SceneObject> wreckHandle(wreck);
    kiln::test::TestLog().Clear();
    Engine::Frame();
    EXPECT_FALSE(frame->IsDestroyed());
    EXPECT_EQ(wreckHandle, nullptr) << "the rest of the queue went";
    ASSERT_FALSE(kiln::test::TestLog().Entries().empty());
    EXPECT_NE(kiln::test::TestLog().Entries().back().text.find("cannot destroy"),
              std::string::npos);
}

}  // namespace
