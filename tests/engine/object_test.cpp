// Object lifetimes: destruction (deferred and immediate), handles to destroyed objects, scenes,
// FindObjectOfType and Instantiate.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/time.h"
#include "engine/type_registry.h"
#include "support/test_log.h"

namespace {

using engine::Engine;
using engine::ObjectRef;
using engine::SceneObject;
using Events = std::vector<std::string>;

// Shared by the hooks of all markers and by Take(). SetUp clears it, so events do not pass from
// one test to the next.
Events& Recorded() {
    static Events events;
    return events;
}
// Hands over the events so far and starts an empty list. Called without using the result, it drops
// the events of the setup.
Events Take() {
    return std::exchange(Recorded(), {});
}

// A copyable behaviour carrying a value, recording its wake and teardown hooks.
class Marker : public engine::Copyable<Marker, engine::Behaviour> {
public:
    explicit Marker(std::string tag = "m", int value = 0) : tag(std::move(tag)), value(value) {}
    std::string tag;
    int value;
    // Counts instead of recording, so that frames do not fill the event list.
    int updates = 0;

protected:
    void Awake() override { Recorded().push_back(tag + ":Awake"); }
    void Update() override { ++updates; }
    void OnDisable() override { Recorded().push_back(tag + ":OnDisable"); }
    void OnDestroy() override { Recorded().push_back(tag + ":OnDestroy"); }
};

// Lets the tests check that a lookup by Marker also finds a class derived from it.
class Derived : public Marker {
public:
    Derived() : Marker("d") {}
};

// A component without a copy.
class Unique : public engine::Component {};

// Starts each test with an empty scene and default settings. The list is cleared after the reset,
// so events caused by the reset itself are dropped as well.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Engine::Configure(engine::EngineSettings{});
        Recorded().clear();
    }
    void TearDown() override { Engine::Reset(); }
};

// Destroys a given object during its Update.
class Killer : public engine::Behaviour {
public:
    // A plain pointer that the test sets before the first frame. It does not notice the victim's
    // end, so the victim has to be alive whenever Update runs.
    engine::Object* victim = nullptr;

protected:
    void Update() override { Engine::Destroy(victim); }
};

TEST_F(ObjectTest, DestroyTakesEffectAtTheEndOfTheFrame) {
    SceneObject* victim = SceneObject::Create("victim");
    auto* marker = victim->AddComponent<Marker>("v");
    // Handles are needed for the checks after the frame, when the raw pointers no longer point at
    // live objects.
    ObjectRef<SceneObject> objectRef(victim);
    ObjectRef<Marker> markerRef(marker);
    // The killer updates first; the victim still has its Update in this frame.
    auto* killer = SceneObject::Create("killer")->AddComponent<Killer>();
    killer->victim = victim;
    bool aliveAtLateFrame = false;
    // Runs late in the frame, after the killer's request and before the destruction is carried
    // out, so both handles must still be valid at that point.
    Engine::AddLateFrameHandler([&] { aliveAtLateFrame = objectRef && markerRef; });
    Take();

    Engine::Frame();
    EXPECT_TRUE(aliveAtLateFrame);
    EXPECT_EQ(objectRef, nullptr);
    EXPECT_EQ(markerRef, nullptr);
    EXPECT_EQ(Take(), (Events{"v:OnDisable", "v:OnDestroy"}));
    // The one root left is the killer.
    EXPECT_EQ(Engine::GetRootObjects().size(), 1u);
}

TEST_F(ObjectTest, DestroyImmediateTakesTheTreeAndItsComponentsAlong) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* child = SceneObject::Create("child", root);
    SceneObject* grandchild = SceneObject::Create("grandchild", child);
    root->AddComponent<Marker>("r");
    child->AddComponent<Marker>("c");
    grandchild->AddComponent<Marker>("g");
    // Handles of the common base type can watch scene objects and components in one list.
    std::vector<ObjectRef<engine::Object>> refs;
    for (SceneObject* object : {root, child, grandchild}) {
        refs.emplace_back(object);
        // Takes the Transform that each object has from the start as well as the added Marker,
        // which makes 3 * 2 components and 3 objects.
        for (const auto& component : object->GetAllComponents()) {
            refs.emplace_back(component.get());
        }
    }
    ASSERT_EQ(refs.size(), 9u);  // three objects, each with a Transform and a Marker
    Take();

    Engine::DestroyImmediate(root);
    for (const auto& ref : refs) {
        EXPECT_EQ(ref, nullptr);
    }
    // Every behaviour of the tree is disabled before any is destroyed.
    EXPECT_EQ(Take(), (Events{"r:OnDisable", "c:OnDisable", "g:OnDisable", "r:OnDestroy",
                              "c:OnDestroy", "g:OnDestroy"}));
    EXPECT_TRUE(Engine::GetRootObjects().empty());
}

TEST_F(ObjectTest, DestroyingAChildOrAComponentLeavesTheRest) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* child = SceneObject::Create("child", root);
    auto* keep = root->AddComponent<Marker>("keep");
    // Derived is a Marker too, so the object now has two components that match Marker, and
    // destroying this one must leave the lookup finding the other.
    auto* drop = root->AddComponent<Derived>();
    Take();

    Engine::DestroyImmediate(drop);
    EXPECT_EQ(root->GetComponent<Derived>(), nullptr);
    EXPECT_EQ(root->GetComponent<Marker>(), keep);
    EXPECT_EQ(root->GetAllComponents().size(), 2u);  // Transform and keep
    Engine::Destroy(child);
    // The request alone changes nothing: the child is still counted until the frame ends.
    EXPECT_EQ(root->GetTransform()->GetChildCount(), 1);
    Engine::Frame();
    EXPECT_EQ(root->GetTransform()->GetChildCount(), 0);
    EXPECT_EQ(Take(), (Events{"d:OnDisable", "d:OnDestroy"}));
    // The remaining marker had its normal update in the frame that removed the child.
    EXPECT_EQ(keep->updates, 1);
}

TEST_F(ObjectTest, DestroyedHandlesReadNullAndRefuseMemberAccess) {
    SceneObject* object = SceneObject::Create("object");
    ObjectRef<Marker> ref(object->AddComponent<Marker>());
    ObjectRef<engine::Component> base = ref;  // converted handles watch the same object
    ObjectRef<SceneObject> objectRef(object);
    EXPECT_EQ(ref->tag, "m");
    Engine::DestroyImmediate(object);

    EXPECT_FALSE(ref);
    // Get() returns null for a destroyed object, whereas the arrow and star operators throw.
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(ref, ObjectRef<Marker>());
    // The plus sign turns each lambda into a function pointer. Both then have the same type and
    // can share the list, one using the arrow and the other the star.
    for (auto access : {+[](const ObjectRef<Marker>& r) { (void)r->tag; },
                        +[](const ObjectRef<Marker>& r) { (void)(*r).value; }}) {
        try {
            access(ref);
            // Reached only if the access did not throw, which would otherwise go unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const engine::ObjectDestroyedError& e) {
            EXPECT_STREQ(e.what(), "object destroyed");
        }
    }
    EXPECT_THROW((void)objectRef->GetName(), engine::ObjectDestroyedError);
    // Destroying again, either way, does nothing.
    Engine::DestroyImmediate(objectRef.Get());
    Engine::Destroy(objectRef.Get());
    Engine::Frame();
}

// The component is requested first and its owner twice, so the marker is due for destruction both
// by itself and through its object. Its hooks must still run once.
TEST_F(ObjectTest, DestroyRequestedTwiceRunsTheHooksOnce) {
    SceneObject* object = SceneObject::Create("object");
    auto* marker = object->AddComponent<Marker>();
    Take();
    Engine::Destroy(marker);
    Engine::Destroy(object);
    Engine::Destroy(object);
    Engine::Frame();
    EXPECT_EQ(Take(), (Events{"m:OnDisable", "m:OnDestroy"}));
    EXPECT_TRUE(Engine::GetRootObjects().empty());
}

// An object and its Transform belong together for life: the Transform cannot be removed on its
// own, and a second one cannot be added.
TEST_F(ObjectTest, TransformCannotBeDestroyedAlone) {
    SceneObject* object = SceneObject::Create("object");
    EXPECT_THROW(Engine::DestroyImmediate(object->GetTransform()), engine::ArgumentError);
    EXPECT_NE(object->GetTransform(), nullptr);
    EXPECT_THROW(object->AddComponent<engine::Transform>(), engine::InvalidOperationError);
}

TEST_F(ObjectTest, DestroyedObjectsAcceptNoChildrenOrComponents) {
    SceneObject* object = SceneObject::Create("object");
    // The shared pointer keeps the memory alive after the destruction, so the calls below reach an
    // object that is marked destroyed, not freed memory.
    std::shared_ptr<engine::Object> held = object->shared_from_this();  // as a host value would
    Engine::DestroyImmediate(object);
    EXPECT_TRUE(object->IsDestroyed());
    // The destroyed object is an argument here, hence ArgumentError. In the next check it is the
    // object being called, hence ObjectDestroyedError.
    EXPECT_THROW(SceneObject::Create("child", object), engine::ArgumentError);
    EXPECT_THROW(object->AddComponent<Marker>(), engine::ObjectDestroyedError);
}

TEST_F(ObjectTest, LoadSceneDestroysAllButTheKeptRoots) {
    SceneObject* plain = SceneObject::Create("plain");
    plain->AddComponent<Marker>("plain");
    SceneObject* kept = SceneObject::Create("kept");
    SceneObject* keptChild = SceneObject::Create("keptChild", kept);
    keptChild->AddComponent<Marker>("keptChild");
    SceneObject* viaChild = SceneObject::Create("viaChild");
    Engine::KeepAcrossScenes(kept);
    // Marking a child keeps the whole tree, so the root "viaChild" survives although it was not
    // marked itself.
    Engine::KeepAcrossScenes(SceneObject::Create("leaf", viaChild));  // keeps its root
    SceneObject* adopted = SceneObject::Create("adopted");
    adopted->SetParent(kept);  // joins a kept tree
    SceneObject* leaving = SceneObject::Create("leaving", kept);
    leaving->SetParent(nullptr);  // a root that leaves a kept tree stays kept
    ObjectRef<SceneObject> plainRef(plain);
    Take();

    EXPECT_EQ(Engine::GetActiveSceneName(), "Main");
    Engine::LoadScene("Lobby");
    EXPECT_EQ(Engine::GetActiveSceneName(), "Lobby");
    EXPECT_EQ(plainRef, nullptr);
    // The kept marker has no events: its object passes to the new scene without being disabled or
    // woken again.
    EXPECT_EQ(Take(), (Events{"plain:OnDisable", "plain:OnDestroy"}));
    std::vector<std::string> names;
    for (SceneObject* root : Engine::GetRootObjects()) {
        names.push_back(root->GetName());
        EXPECT_TRUE(root->IsKeptAcrossScenes());
    }
    // "adopted" is missing because it is now a child. "leaving" is listed although it was never
    // marked directly.
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "viaChild", "leaving"}));
    // The two children are "keptChild" and "adopted".
    EXPECT_EQ(kept->GetTransform()->GetChildCount(), 2);
    EXPECT_TRUE(keptChild->IsKeptAcrossScenes());

    // Objects made after the change belong to the new scene and go with the next one.
    ObjectRef<SceneObject> lobbyRef(SceneObject::Create("lobby"));
    Engine::LoadScene("Game");
    EXPECT_EQ(lobbyRef, nullptr);
    // The kept roots survive the second change too, without being marked again.
    EXPECT_EQ(Engine::GetRootObjects().size(), 3u);
}

TEST_F(ObjectTest, FindObjectOfType) {
    EXPECT_EQ(Engine::FindObjectOfType<Marker>(), nullptr);
    SceneObject* root = SceneObject::Create("root");
    // Puts the component two levels below the root, so the search has to go down the tree.
    SceneObject* deep = SceneObject::Create("deep", SceneObject::Create("mid", root));
    auto* derived = deep->AddComponent<Derived>();
    EXPECT_EQ(Engine::FindObjectOfType<Marker>(), derived);  // derived types count
    EXPECT_EQ(Engine::FindObjectOfType<Derived>(), derived);
    EXPECT_EQ(Engine::FindObjectOfType<Unique>(), nullptr);

    SceneObject* kept = SceneObject::Create("kept");
    auto* keptUnique = kept->AddComponent<Unique>();
    Engine::KeepAcrossScenes(kept);
    // Objects kept across scenes are searched as well.
    EXPECT_EQ(Engine::FindObjectOfType<Unique>(), keptUnique);

    Engine::DestroyImmediate(derived);
    EXPECT_EQ(Engine::FindObjectOfType<Marker>(), nullptr);
    // Each object has a Transform, so several match. The one returned is that of the first root,
    // not of its descendants or of "kept".
    EXPECT_EQ(Engine::FindObjectOfType<engine::Transform>(), root->GetTransform());
}

TEST_F(ObjectTest, InstantiateMakesAnIndependentDeepCopy) {
    SceneObject* original = SceneObject::Create("Chest");
    original->SetLayer(5);
    original->GetTransform()->localPosition = {1, 2, 3};
    original->AddComponent<Marker>("chest", 7);
    SceneObject* lid = SceneObject::Create("Lid", original);
    lid->GetTransform()->localScale = {2, 2, 2};
    lid->AddComponent<Marker>("lid", 8);
    SceneObject* hidden = SceneObject::Create("Hidden", original);
    // Deactivated before its marker is added, so that marker never wakes, neither here nor in the
    // copy.
    hidden->SetActive(false);
    hidden->AddComponent<Marker>("hidden", 9);
    Take();

    SceneObject* copy = Engine::Instantiate(*original);
    EXPECT_EQ(copy->GetName(), "Chest(Clone)");
    // The copy is an object of its own with a new id, not a second name for the original.
    EXPECT_NE(copy->GetInstanceId(), original->GetInstanceId());
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(copy->GetLayer(), 5);
    EXPECT_EQ(copy->GetTransform()->localPosition, glm::vec3(1, 2, 3));
    ASSERT_EQ(copy->GetTransform()->GetChildCount(), 2);
    SceneObject* lidCopy = copy->GetTransform()->GetChild(0)->GetSceneObject();
    SceneObject* hiddenCopy = copy->GetTransform()->GetChild(1)->GetSceneObject();
    // Only the top object gets "(Clone)" added to its name; the children keep theirs.
    EXPECT_EQ(lidCopy->GetName(), "Lid");
    EXPECT_EQ(lidCopy->GetTransform()->localScale, glm::vec3(2));
    EXPECT_EQ(lidCopy->GetComponent<Marker>()->value, 8);
    EXPECT_FALSE(hiddenCopy->GetActiveSelf());
    EXPECT_EQ(hiddenCopy->GetComponent<Marker>()->value, 9);
    EXPECT_EQ(copy->GetComponent<Marker>()->value, 7);
    // A Transform and a Marker: the copied Transform must not come on top of a second one.
    EXPECT_EQ(copy->GetAllComponents().size(), 2u);
    EXPECT_NE(copy->GetComponent<Marker>(), original->GetComponent<Marker>());
    // The copied component has to belong to the new object, not still to the original.
    EXPECT_EQ(copy->GetComponent<Marker>()->GetSceneObject(), copy);
    // The copy's behaviours wake like new ones (the hidden one when it is activated).
    EXPECT_EQ(Take(), (Events{"chest:Awake", "lid:Awake"}));

    // Changes a component value, a child's name and a position in the copy, then checks the
    // original for each, since anything shared would show there.
    copy->GetComponent<Marker>()->value = 70;
    lidCopy->SetName("LidCopy");
    copy->GetTransform()->localPosition = {0, 0, 0};
    EXPECT_EQ(original->GetComponent<Marker>()->value, 7);
    EXPECT_EQ(lid->GetName(), "Lid");
    EXPECT_EQ(original->GetTransform()->localPosition, glm::vec3(1, 2, 3));

    ObjectRef<SceneObject> copyRef(copy);
    // The copy must live on without the original and take part in frames: its marker gets one
    // update from the single frame.
    Engine::DestroyImmediate(original);
    Engine::Frame();
    EXPECT_TRUE(copyRef);
    EXPECT_EQ(copy->GetComponent<Marker>()->updates, 1);
    EXPECT_EQ(Engine::GetRootObjects(), std::vector<SceneObject*>{copy});
}

// A part that points at other objects: one inside its tree, one outside it.
class Hinge : public engine::Copyable<Hinge, engine::Component> {
public:
    // In the test, lid and marker point into the copied tree, while anchor points to an object
    // outside it.
    ObjectRef<SceneObject> lid;
    ObjectRef<engine::Transform> anchor;
    ObjectRef<Marker> marker;
};

TEST_F(ObjectTest, InstantiatePointsReferencesIntoTheTreeAtTheCopies) {
    // Registers the three handle fields by name, together with the base class. The registered
    // names carry a test prefix and differ from the class names.
    engine::RegisterType<Hinge>("ObjectTestHinge")
        .Base<engine::Component>()
        .Field("lid", &Hinge::lid)
        .Field("anchor", &Hinge::anchor)
        .Field("marker", &Hinge::marker);
    engine::RegisterType<Marker>("ObjectTestMarker").Base<engine::Behaviour>();
    SceneObject* outside = SceneObject::Create("Table");
    SceneObject* chest = SceneObject::Create("Chest");
    SceneObject* lid = SceneObject::Create("Lid", chest);
    auto* hinge = chest->AddComponent<Hinge>();
    hinge->lid = lid;
    hinge->anchor = outside->GetTransform();
    // Points at a component of a child, so the copy has to find the matching component and not
    // just the matching object.
    hinge->marker = lid->AddComponent<Marker>("lid", 1);

    SceneObject* copy = Engine::Instantiate(*chest);
    SceneObject* lidCopy = copy->GetTransform()->GetChild(0)->GetSceneObject();
    const auto* copied = copy->GetComponent<Hinge>();
    EXPECT_EQ(copied->lid.Get(), lidCopy) << "inside the tree: the copy";
    EXPECT_EQ(copied->marker.Get(), lidCopy->GetComponent<Marker>());
    EXPECT_EQ(copied->anchor.Get(), outside->GetTransform()) << "outside the tree: unchanged";
    EXPECT_EQ(hinge->lid.Get(), lid) << "the original keeps its own";
}

TEST_F(ObjectTest, InstantiateUnderAParent) {
    SceneObject* parent = SceneObject::Create("parent");
    SceneObject* original = SceneObject::Create("item");
    SceneObject* copy = Engine::Instantiate(*original, parent);
    EXPECT_EQ(copy->GetParent(), parent);
    EXPECT_EQ(copy->GetTransform()->GetParent(), parent->GetTransform());
    // The two roots are the parent and the original. The copy is a child from the start and does
    // not appear among them.
    EXPECT_EQ(Engine::GetRootObjects().size(), 2u);
}

TEST_F(ObjectTest, InstantiateRefusesWhatCannotBeCopied) {
    SceneObject* original = SceneObject::Create("original");
    SceneObject::Create("child", original)->AddComponent<Marker>();
    // The part that cannot be copied sits on the deepest object, below two that can, so the
    // refusal has to cover the whole tree.
    SceneObject::Create("grandchild", original->GetTransform()->GetChild(0)->GetSceneObject())
        ->AddComponent<Unique>();
    Take();
    try {
        Engine::Instantiate(*original);
        // Without this the test would pass if the copy were made without an error.
        ADD_FAILURE() << "no error";
    } catch (const engine::InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "component Unique cannot be copied");
    }
    // No half-made copy is left behind, and no copied behaviour woke.
    EXPECT_EQ(Engine::GetRootObjects(), std::vector<SceneObject*>{original});
    EXPECT_EQ(Take(), Events{});

    // Keeps the destroyed original readable, so that the call below can be refused with an error.
    std::shared_ptr<engine::Object> held = original->shared_from_this();
    Engine::DestroyImmediate(original);
    EXPECT_THROW(Engine::Instantiate(*original), engine::ObjectDestroyedError);
}

// Moving an object under its own child or under itself would cut the tree off from the scene in a
// loop. Both are refused, and the existing link between the two stays as it was.
TEST_F(ObjectTest, ReparentingRejectsCycles) {
    SceneObject* a = SceneObject::Create("a");
    SceneObject* b = SceneObject::Create("b", a);
    EXPECT_THROW(a->SetParent(b), engine::ArgumentError);
    EXPECT_THROW(a->SetParent(a), engine::ArgumentError);
    EXPECT_EQ(b->GetParent(), a);
    // The hierarchy can also be changed through the Transform, with the same effect: b becomes a
    // second root.
    b->GetTransform()->SetParent(nullptr);
    EXPECT_EQ(Engine::GetRootObjects().size(), 2u);
    // With its only child gone, index 0 is out of range and gives an error, not a null pointer.
    EXPECT_THROW(a->GetTransform()->GetChild(0), engine::ArgumentError);
}

}  // namespace
