// Transforms: world placement through rotated and scaled parents, re-parenting both ways,
// sibling order, look-up by path, the hierarchy hooks and Euler angles; all against
// hand-computed values.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/caught_errors.h"
#include "engine/engine.h"
#include "engine/math.h"
#include "engine/rect_transform.h"
#include "support/math_expect.h"
#include "support/test_log.h"

namespace {

using engine::Engine;
using engine::Quaternion;
using engine::SceneObject;
using engine::Space;
using engine::Transform;
using engine::Vector3;

constexpr float EPS = 1e-4f;

// Two quaternions that turn alike (q and -q are the same rotation).
void ExpectSameRotation(Quaternion actual, Quaternion expected) {
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, EPS);
}

Quaternion AboutZ(float degrees) {
    return engine::EulerToQuaternion({0, 0, degrees});
}
Quaternion AboutY(float degrees) {
    return engine::EulerToQuaternion({0, degrees, 0});
}

class TransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Engine::Configure(engine::EngineSettings{});
        kiln::test::TestLog().Clear();
        engine::CaughtErrors::Take();
    }
    void TearDown() override {
        Engine::Reset();
        engine::CaughtErrors::Take();
    }

    static Transform* Make(const std::string& name, Transform* parent = nullptr) {
        return SceneObject::Create(name, parent != nullptr ? parent->GetSceneObject() : nullptr)
            ->GetTransform();
    }
};

TEST_F(TransformTest, NestedParentsWithRotationAndScale) {
    // a: at (1,0,0), turned 90 degrees about Z, scaled 2; b: one unit along a's x, stretched 3 in
    // y; c: one unit along b's y.
    Transform* a = Make("a");
    a->localPosition = {1, 0, 0};
    a->localRotation = AboutZ(90);
    a->localScale = Vector3(2);
    Transform* b = Make("b", a);
    b->localPosition = {1, 0, 0};
    b->localScale = {1, 3, 1};
    Transform* c = Make("c", b);
    c->localPosition = {0, 1, 0};

    EXPECT_VEC3_NEAR(b->GetPosition(), Vector3(1, 2, 0));
    EXPECT_VEC3_NEAR(c->GetPosition(), Vector3(-5, 2, 0));
    EXPECT_VEC3_NEAR(Vector3(c->GetLocalToWorldMatrix()[3]), Vector3(-5, 2, 0));
    ExpectSameRotation(c->GetRotation(), AboutZ(90));
    EXPECT_VEC3_NEAR(c->GetEulerAngles(), Vector3(0, 0, 90));
    EXPECT_VEC3_NEAR(c->GetLossyScale(), Vector3(2, 6, 2));

    EXPECT_VEC3_NEAR(c->TransformPoint({1, 0, 0}), Vector3(-5, 4, 0));
    EXPECT_VEC3_NEAR(c->InverseTransformPoint({-5, 4, 0}), Vector3(1, 0, 0));
    EXPECT_VEC3_NEAR(a->InverseTransformPoint({1, 2, 0}), Vector3(1, 0, 0));
    EXPECT_VEC3_NEAR(c->TransformDirection({1, 0, 0}), Vector3(0, 1, 0));
    EXPECT_VEC3_NEAR(c->InverseTransformDirection({0, 1, 0}), Vector3(1, 0, 0));
    EXPECT_VEC3_NEAR(c->TransformVector({0, 1, 0}), Vector3(-6, 0, 0));
    EXPECT_VEC3_NEAR(c->InverseTransformVector({-6, 0, 0}), Vector3(0, 1, 0));
    const glm::vec4 back = c->GetWorldToLocalMatrix() * glm::vec4(-5, 4, 0, 1);
    EXPECT_VEC3_NEAR(Vector3(back), Vector3(1, 0, 0));

    // World values set convert to local ones.
    c->SetPosition({1, 2, 0});
    EXPECT_VEC3_NEAR(c->localPosition, Vector3(0, 0, 0));
    c->SetRotation(Quaternion(1, 0, 0, 0));
    ExpectSameRotation(c->localRotation, AboutZ(-90));
    c->SetEulerAngles({0, 0, 180});
    EXPECT_VEC3_NEAR(c->GetLocalEulerAngles(), Vector3(0, 0, 90));
    EXPECT_EQ(c->GetRoot(), a);
    EXPECT_EQ(a->GetRoot(), a);
}

TEST_F(TransformTest, AZeroScaleMapsBackToZeroNotNaN) {
    Transform* flat = Make("flat");
    flat->localScale = {0, 1, 1};
    Transform* child = Make("child", flat);
    child->SetPosition({3, 4, 5});
    EXPECT_VEC3_NEAR(child->localPosition, Vector3(0, 4, 5));
    EXPECT_VEC3_NEAR(flat->InverseTransformVector({1, 1, 1}), Vector3(0, 1, 1));
}

TEST_F(TransformTest, SetParentKeepsTheWorldPlacementOrTheLocalOne) {
    // The parent sits at (10,0,0), turned 90 degrees about Y, scaled 2.
    Transform* parent = Make("parent");
    parent->localPosition = {10, 0, 0};
    parent->localRotation = AboutY(90);
    parent->localScale = Vector3(2);
    Transform* kept = Make("kept");
    kept->localPosition = {10, 0, -4};
    Transform* local = Make("local");
    local->localPosition = {10, 0, -4};

    kept->SetParent(parent);  // worldPositionStays defaults to true
    EXPECT_VEC3_NEAR(kept->localPosition, Vector3(2, 0, 0));
    ExpectSameRotation(kept->localRotation, AboutY(-90));
    EXPECT_VEC3_NEAR(kept->GetLocalEulerAngles(), Vector3(0, 270, 0));
    EXPECT_VEC3_NEAR(kept->localScale, Vector3(0.5f));
    EXPECT_VEC3_NEAR(kept->GetPosition(), Vector3(10, 0, -4));
    ExpectSameRotation(kept->GetRotation(), Quaternion(1, 0, 0, 0));
    EXPECT_VEC3_NEAR(kept->GetLossyScale(), Vector3(1));

    local->SetParent(parent, false);
    EXPECT_VEC3_NEAR(local->localPosition, Vector3(10, 0, -4));
    EXPECT_VEC3_NEAR(local->localScale, Vector3(1));
    EXPECT_VEC3_NEAR(local->GetPosition(), Vector3(2, 0, -20));
    ExpectSameRotation(local->GetRotation(), AboutY(90));

    // Back to the root keeping the world placement: the local values become the world ones.
    local->SetParent(nullptr, true);
    EXPECT_EQ(local->GetParent(), nullptr);
    EXPECT_VEC3_NEAR(local->localPosition, Vector3(2, 0, -20));
    EXPECT_VEC3_NEAR(local->localScale, Vector3(2));
    ExpectSameRotation(local->localRotation, AboutY(90));
}

TEST_F(TransformTest, WorldPositionStaysUnderANonUniformParentKeepsTheLossyScale) {
    // A child turned 90 degrees about Z under a parent stretched 2 along x is stretched 2 along
    // its own y.
    Transform* parent = Make("parent");
    parent->localScale = {2, 1, 1};
    Transform* child = Make("child", parent);
    child->localPosition = {1, 1, 0};
    child->localRotation = AboutZ(90);
    EXPECT_VEC3_NEAR(child->GetLossyScale(), Vector3(1, 2, 1));

    child->SetParent(nullptr);
    EXPECT_VEC3_NEAR(child->localPosition, Vector3(2, 1, 0));
    EXPECT_VEC3_NEAR(child->localScale, Vector3(1, 2, 1));
    ExpectSameRotation(child->localRotation, AboutZ(90));

    // And into a parent turned the other way round.
    Transform* turned = Make("turned");
    turned->localRotation = AboutZ(-90);
    turned->localScale = {1, 4, 1};
    child->SetParent(turned);
    EXPECT_VEC3_NEAR(child->GetPosition(), Vector3(2, 1, 0));
    EXPECT_VEC3_NEAR(child->GetLossyScale(), Vector3(1, 2, 1));
    ExpectSameRotation(child->localRotation, AboutZ(180));
    EXPECT_VEC3_NEAR(child->localScale, Vector3(1, 0.5f, 1));
}

TEST_F(TransformTest, SetParentRejectsCyclesAndDestroyedParents) {
    Transform* a = Make("a");
    Transform* b = Make("b", a);
    EXPECT_THROW(a->SetParent(b), engine::ArgumentError);
    EXPECT_THROW(a->SetParent(a, false), engine::ArgumentError);
    Transform* gone = Make("gone");
    // A host value still holds the destroyed object (as a script's handle would).
    const std::shared_ptr<engine::Object> held = gone->GetSceneObject()->shared_from_this();
    Engine::DestroyImmediate(gone->GetSceneObject());
    EXPECT_THROW(b->SetParent(gone), engine::ArgumentError);
    EXPECT_EQ(b->GetParent(), a);
}

// Sibling moves, one after another, on the children "a b c d".
struct SiblingCase {
    const char* who;
    enum { First, Last, Index } op;
    int index;
    const char* order;  // the children's order afterwards
    int whoIndex;       // GetSiblingIndex of the one moved
};

std::string ChildOrder(const Transform& parent) {
    std::string order;
    for (int i = 0; i < parent.GetChildCount(); ++i) {
        order += parent.GetChild(i)->GetSceneObject()->GetName();
    }
    return order;
}

TEST_F(TransformTest, SiblingIndexMoves) {
    Transform* parent = Make("parent");
    for (const char* name : {"a", "b", "c", "d"}) {
        Make(name, parent);
    }
    const SiblingCase cases[] = {
        {"d", SiblingCase::First, 0, "dabc", 0},  {"d", SiblingCase::Last, 0, "abcd", 3},
        {"a", SiblingCase::Index, 2, "bcad", 2},  {"a", SiblingCase::Index, 0, "abcd", 0},
        {"b", SiblingCase::Index, 99, "acdb", 3}, {"b", SiblingCase::Index, -5, "bacd", 0},
        {"c", SiblingCase::Index, 2, "bacd", 2},  {"c", SiblingCase::Index, 1, "bcad", 1},
    };
    for (const SiblingCase& c : cases) {
        Transform* moved = parent->Find(c.who);
        switch (c.op) {
            case SiblingCase::First:
                moved->SetAsFirstSibling();
                break;
            case SiblingCase::Last:
                moved->SetAsLastSibling();
                break;
            case SiblingCase::Index:
                moved->SetSiblingIndex(c.index);
                break;
        }
        EXPECT_EQ(ChildOrder(*parent), c.order) << c.who << " to " << c.index;
        EXPECT_EQ(moved->GetSiblingIndex(), c.whoIndex) << c.who;
    }
    // Roots are siblings too, in the scene's root list.
    Transform* other = Make("other");
    EXPECT_EQ(other->GetSiblingIndex(), 1);
    other->SetAsFirstSibling();
    EXPECT_EQ(Engine::GetRootObjects(),
              (std::vector<SceneObject*>{other->GetSceneObject(), parent->GetSceneObject()}));
}

TEST_F(TransformTest, FindByNameOrSlashPath) {
    // root
    //   A        - B - C
    //   A (2nd)  - D
    //   hidden (inactive)
    Transform* root = Make("root");
    Transform* a = Make("A", root);
    Transform* b = Make("B", a);
    Transform* c = Make("C", b);
    Transform* secondA = Make("A", root);
    Transform* d = Make("D", secondA);
    Transform* hidden = Make("hidden", root);
    hidden->GetSceneObject()->SetActive(false);

    struct {
        const Transform* from;
        const char* path;
        const Transform* expected;
    } cases[] = {
        {root, "A", a},         {root, "A/B/C", c},
        {root, "A/D", d},  // the 2nd A completes it
        {a, "B/C", c},          {root, "hidden", hidden},
        {root, "B", nullptr},  // not a child
        {root, "A/X", nullptr}, {root, "", nullptr},
        {root, "A/", nullptr},  {root, "/A", nullptr},
        {c, "C", nullptr},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.from->Find(test.path), test.expected) << '"' << test.path << '"';
    }
}

// Counts the hierarchy hooks it receives.
class HookCounter : public engine::Copyable<HookCounter, engine::Component> {
public:
    int parentChanged = 0;
    int childrenChanged = 0;
    std::vector<std::string>* order = nullptr;
    bool fail = false;

protected:
    void OnTransformParentChanged() override {
        ++parentChanged;
        Note("parent");
    }
    void OnTransformChildrenChanged() override {
        ++childrenChanged;
        Note("children");
    }

private:
    void Note(const char* hook) {
        if (order != nullptr) {
            order->push_back(GetSceneObject()->GetName() + ":" + hook);
        }
        if (fail) {
            throw std::runtime_error("hook failed");
        }
    }
};

TEST_F(TransformTest, HierarchyHooksFireOnTheMovedSubtreeAndBothParents) {
    SceneObject* oldParent = SceneObject::Create("old");
    SceneObject* newParent = SceneObject::Create("new");
    SceneObject* moved = SceneObject::Create("moved", oldParent);
    SceneObject* grandchild = SceneObject::Create("grandchild", moved);
    SceneObject* stay = SceneObject::Create("stay", oldParent);
    std::vector<std::string> order;
    auto* oldHooks = oldParent->AddComponent<HookCounter>();
    auto* newHooks = newParent->AddComponent<HookCounter>();
    auto* movedHooks = moved->AddComponent<HookCounter>();
    auto* movedSecond = moved->AddComponent<HookCounter>();  // every component hears it
    auto* grandHooks = grandchild->AddComponent<HookCounter>();
    auto* stayHooks = stay->AddComponent<HookCounter>();
    for (HookCounter* h : {oldHooks, newHooks, movedHooks, grandHooks}) {
        h->order = &order;
    }

    moved->GetTransform()->SetParent(newParent->GetTransform());
    EXPECT_EQ(order, (std::vector<std::string>{"moved:parent", "grandchild:parent", "old:children",
                                               "new:children"}));
    EXPECT_EQ(movedSecond->parentChanged, 1);
    EXPECT_EQ(stayHooks->parentChanged + stayHooks->childrenChanged, 0);
    EXPECT_EQ(movedHooks->childrenChanged, 0);

    // Same parent again: nothing changes, nothing fires.
    moved->GetTransform()->SetParent(newParent->GetTransform(), false);
    moved->SetParent(newParent);
    EXPECT_EQ(order.size(), 4u);

    // A new child, a sibling move, the same index again, a destroyed child: each tells the parent.
    SceneObject* added = SceneObject::Create("added", newParent);
    EXPECT_EQ(newHooks->childrenChanged, 2);
    added->GetTransform()->SetAsFirstSibling();
    EXPECT_EQ(newHooks->childrenChanged, 3);
    added->GetTransform()->SetSiblingIndex(0);
    EXPECT_EQ(newHooks->childrenChanged, 3);
    Engine::DestroyImmediate(added);
    EXPECT_EQ(newHooks->childrenChanged, 4);
    EXPECT_EQ(movedHooks->parentChanged, 1);

    // To the root through the scene object's own SetParent: the old parent hears it once.
    moved->SetParent(nullptr);
    EXPECT_EQ(newHooks->childrenChanged, 5);
    EXPECT_EQ(grandHooks->parentChanged, 2);
    EXPECT_EQ(oldHooks->childrenChanged, 1);
}

TEST_F(TransformTest, InstantiateTellsTheParentOnceAndTheCopyNothing) {
    SceneObject* parent = SceneObject::Create("parent");
    auto* parentHooks = parent->AddComponent<HookCounter>();
    SceneObject* original = SceneObject::Create("original");
    SceneObject::Create("child", original);
    original->AddComponent<HookCounter>();

    SceneObject* copy = Engine::Instantiate(*original, parent);
    EXPECT_EQ(parentHooks->childrenChanged, 1);
    EXPECT_EQ(copy->GetTransform()->GetChildCount(), 1);
    auto* copyHooks = copy->GetComponent<HookCounter>();
    ASSERT_NE(copyHooks, nullptr);
    EXPECT_EQ(copyHooks->childrenChanged + copyHooks->parentChanged, 0);
}

TEST_F(TransformTest, AFailingHookIsLoggedAndTheOthersStillRun) {
    SceneObject* parent = SceneObject::Create("parent");
    SceneObject* child = SceneObject::Create("child");
    auto* failing = child->AddComponent<HookCounter>();
    failing->fail = true;
    auto* after = child->AddComponent<HookCounter>();
    auto* parentHooks = parent->AddComponent<HookCounter>();

    child->SetParent(parent);
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(after->parentChanged, 1);
    EXPECT_EQ(parentHooks->childrenChanged, 1);
    EXPECT_TRUE(kiln::test::TestLog().Contains("hook failed"));
    EXPECT_EQ(engine::CaughtErrors::Take().count, 1u);
}

TEST_F(TransformTest, TranslateRotateAndLookAt) {
    Transform* t = Make("t");
    t->localRotation = AboutY(90);
    t->Translate({0, 0, 1});  // along its own forward, which points to world +x
    EXPECT_VEC3_NEAR(t->localPosition, Vector3(1, 0, 0));
    t->Translate({0, 0, 1}, Space::World);
    EXPECT_VEC3_NEAR(t->localPosition, Vector3(1, 0, 1));

    // Turning about the own Y axis or the world's differs once the transform is tipped over.
    Transform* self = Make("self");
    self->SetLocalEulerAngles({90, 0, 0});
    Transform* world = Make("world");
    world->SetLocalEulerAngles({90, 0, 0});
    self->Rotate({0, 90, 0});
    world->Rotate({0, 90, 0}, Space::World);
    EXPECT_VEC3_NEAR(self->TransformDirection({0, 0, 1}), Vector3(1, 0, 0));
    EXPECT_VEC3_NEAR(world->TransformDirection({0, 0, 1}), Vector3(0, -1, 0));
    EXPECT_VEC3_NEAR(world->TransformDirection({0, 1, 0}), Vector3(1, 0, 0));

    Transform* eye = Make("eye");
    eye->localPosition = {1, 1, 1};
    eye->LookAt({4, 1, 1});
    EXPECT_VEC3_NEAR(eye->GetEulerAngles(), Vector3(0, 90, 0));
    eye->LookAt({1, 1, -5});
    EXPECT_VEC3_NEAR(eye->GetEulerAngles(), Vector3(0, 180, 0));
    eye->LookAt({1, 6, 1});  // straight up, along the up hint: forward still goes there
    EXPECT_VEC3_NEAR(eye->TransformDirection({0, 0, 1}), Vector3(0, 1, 0));
    const Quaternion before = eye->localRotation;
    eye->LookAt({1, 1, 1});  // at itself: no direction, no turn
    EXPECT_EQ(eye->localRotation, before);
    // A parent's turn is allowed for: the world forward is what points at the target.
    Transform* parent = Make("parent");
    parent->localRotation = AboutZ(90);
    Transform* child = Make("child", parent);
    child->LookAt({0, 0, -3}, {0, 1, 0});
    EXPECT_VEC3_NEAR(child->TransformDirection({0, 0, 1}), Vector3(0, 0, -1));
    EXPECT_VEC3_NEAR(child->TransformDirection({0, 1, 0}), Vector3(0, 1, 0));
}

TEST_F(TransformTest, EulerAnglesTurnZThenXThenY) {
    struct {
        Vector3 euler;
        Vector3 in;
        Vector3 out;
    } cases[] = {
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
        {{90, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {0, 0, 1}, {1, 0, 0}},
        {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},  // Z first, then X
        {{0, 90, 90}, {1, 0, 0}, {0, 1, 0}},  // Z first, then Y
        {{90, 90, 0}, {0, 1, 0}, {1, 0, 0}},  // X first, then Y
    };
    for (const auto& c : cases) {
        EXPECT_VEC3_NEAR(engine::EulerToQuaternion(c.euler) * c.in, c.out);
    }
}

TEST_F(TransformTest, EulerAnglesReadBackInZeroTo360) {
    struct {
        Vector3 euler;
        Vector3 read;
    } cases[] = {
        {{30, 40, 50}, {30, 40, 50}},   {{-30, -40, -50}, {330, 320, 310}},
        {{0, 450, 0}, {0, 90, 0}},      {{10, 200, 300}, {10, 200, 300}},
        {{90, 30, 0}, {90, 30, 0}},      // at the pole the turn goes to Y
        {{-90, 0, 40}, {270, 40, 0}},    // ... and Z reads 0
        {{0, 0, -0.00001f}, {0, 0, 0}},  // never 360
    };
    for (const auto& c : cases) {
        const Vector3 read = engine::QuaternionToEuler(engine::EulerToQuaternion(c.euler));
        EXPECT_VEC3_NEAR(read, c.read);
        ExpectSameRotation(engine::EulerToQuaternion(read), engine::EulerToQuaternion(c.euler));
    }
}

TEST_F(TransformTest, ARectTransformReplacesThePlainOne) {
    SceneObject* object = SceneObject::Create("object");
    engine::ObjectRef<Transform> plain(object->GetTransform());
    object->GetTransform()->localPosition = {1, 2, 3};
    object->GetTransform()->localScale = Vector3(2);
    SceneObject* child = SceneObject::Create("child", object);

    auto* rect = object->AddComponent<engine::RectTransform>();
    EXPECT_EQ(object->GetTransform(), rect);
    EXPECT_EQ(plain, nullptr);
    EXPECT_EQ(object->GetAllComponents().front().get(), rect);
    EXPECT_EQ(object->GetAllComponents().size(), 1u);
    EXPECT_VEC3_NEAR(rect->localPosition, Vector3(1, 2, 3));
    EXPECT_VEC3_NEAR(rect->localScale, Vector3(2));
    EXPECT_EQ(rect->GetChild(0), child->GetTransform());
    EXPECT_EQ(child->GetTransform()->GetParent(), rect);
    EXPECT_THROW(object->AddComponent<engine::RectTransform>(), engine::InvalidOperationError);
    EXPECT_THROW(object->AddComponent<Transform>(), engine::InvalidOperationError);
}

}  // namespace
