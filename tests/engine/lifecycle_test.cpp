// Behaviour hooks: their order over a behaviour's life, enabling and hierarchy activity, late
// additions and hooks that throw.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/time.h"
#include "support/test_log.h"

namespace {

using engine::Engine;
using engine::SceneObject;
using Events = std::vector<std::string>;

// The list is a function-local static, built on first use and shared by all probes and Take(),
// because the hooks run inside the engine and have no access to the test's own variables.
Events& Recorded() {
    static Events events;
    return events;
}

// Records "<tag>:<hook>" for every hook it receives.
class Probe : public engine::Behaviour {
public:
    // The tag tells probes apart in the shared list: a probe tagged "2" records "2:Update". Tests
    // with a single probe leave it at "p".
    explicit Probe(std::string tag = "p") : m_tag(std::move(tag)) {}

protected:
    void Awake() override { Record("Awake"); }
    void OnEnable() override { Record("OnEnable"); }
    void Start() override { Record("Start"); }
    void FixedUpdate() override { Record("FixedUpdate"); }
    void Update() override { Record("Update"); }
    void LateUpdate() override { Record("LateUpdate"); }
    void OnDisable() override { Record("OnDisable"); }
    void OnDestroy() override { Record("OnDestroy"); }
    // Protected rather than private, so that Thrower can record a hook before it throws from it.
    void Record(const std::string& hook) { Recorded().push_back(m_tag + ":" + hook); }

private:
    std::string m_tag;
};

// Events recorded since the last call.
Events Take() {
    // Moves the list out and leaves an empty one behind, so two calls in a row cover separate
    // stretches of the run. A call whose result is ignored drops the events of the setup.
    return std::exchange(Recorded(), {});
}

// A fresh engine whose frames run no fixed steps unless a test asks for them.
void Fresh() {
    // The reset comes first, so that whatever hooks record or log while it tears down the objects
    // of a previous case is cleared by the two calls at the end.
    Engine::Reset();
    // The frames of 0.01 used in most tests add up to far less than one step of 1000, so
    // FixedUpdate stays out of their expected lists.
    engine::Time::SetFixedDeltaTime(1000);
    Recorded().clear();
    kiln::test::TestLog().Clear();
}

// Starts each test with default settings and an empty scene, event list and test log. Tests that
// loop over cases call Fresh() again for each case, since SetUp runs once per test.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Configure(engine::EngineSettings{});
        Fresh();
    }
    void TearDown() override { Engine::Reset(); }
};

TEST_F(LifecycleTest, HooksRunInLifecycleOrder) {
    // Replaces the long step set by Fresh(). Both 0.125 and 0.25 are exact in binary, so a frame
    // holds exactly two steps and rounding cannot drop one.
    engine::Time::SetFixedDeltaTime(0.125);
    SceneObject* object = SceneObject::Create("object");
    object->AddComponent<Probe>();
    // Both hooks have run by the time AddComponent returns, before any frame.
    EXPECT_EQ(Take(), (Events{"p:Awake", "p:OnEnable"}));

    // Start comes in the first frame, before the first Update; the first frame's fixed steps
    // run before it, so FixedUpdate begins with the second frame (two steps of 0.125 each).
    Engine::Frame(0.25);
    EXPECT_EQ(Take(), (Events{"p:Start", "p:Update", "p:LateUpdate"}));
    Engine::Frame(0.25);
    EXPECT_EQ(Take(), (Events{"p:FixedUpdate", "p:FixedUpdate", "p:Update", "p:LateUpdate"}));

    // Destroy only requests the destruction. The frame that follows still gives the probe its full
    // round of updates, and the teardown hooks come at the end of that frame.
    Engine::Destroy(object);
    Engine::Frame(0.25);
    EXPECT_EQ(Take(), (Events{"p:FixedUpdate", "p:FixedUpdate", "p:Update", "p:LateUpdate",
                              "p:OnDisable", "p:OnDestroy"}));
    Engine::Frame(0.25);
    EXPECT_EQ(Take(), Events{});
}

// The order follows the AddComponent calls, not the hierarchy: the child's probe "1" goes before
// the parent's "2", and "3" comes last although it shares an object with "1". One hook runs for
// all three before the next hook begins.
TEST_F(LifecycleTest, BehavioursUpdateInTheOrderTheyAwoke) {
    SceneObject* a = SceneObject::Create("a");
    SceneObject* b = SceneObject::Create("b", a);
    b->AddComponent<Probe>("1");
    a->AddComponent<Probe>("2");
    b->AddComponent<Probe>("3");
    // Drops the Awake and OnEnable events, which come while the components are added.
    Take();
    Engine::Frame(0.01);  // no fixed step
    EXPECT_EQ(Take(), (Events{"1:Start", "2:Start", "3:Start", "1:Update", "2:Update", "3:Update",
                              "1:LateUpdate", "2:LateUpdate", "3:LateUpdate"}));
}

// Destroyed behaviours leave gaps that a frame closes; those that move up are still retired
// from their new place, so no frame reaches a destroyed one.
TEST_F(LifecycleTest, BehavioursDestroyedAcrossFramesNeverUpdateAgain) {
    std::vector<SceneObject*> objects;
    for (const char* tag : {"1", "2", "3", "4"}) {
        objects.push_back(SceneObject::Create(tag));
        objects.back()->AddComponent<Probe>(tag);
    }
    // Gets Start over with, so that the later lists hold nothing but updates and teardown.
    Engine::Frame(0.01);
    // Removing the first and third of four leaves gaps both before and between the survivors, so
    // both of them have to move.
    Engine::DestroyImmediate(objects[0]);
    Engine::DestroyImmediate(objects[2]);
    Take();
    Engine::Frame(0.01);  // closes the gaps: 2 and 4 move up
    EXPECT_EQ(Take(), (Events{"2:Update", "4:Update", "2:LateUpdate", "4:LateUpdate"}));
    // Probe 4 began in the fourth place and is now in the second. Retiring it by its old place
    // would miss it, and the last frame would still show "4:Update".
    Engine::DestroyImmediate(objects[3]);
    EXPECT_EQ(Take(), (Events{"4:OnDisable", "4:OnDestroy"}));
    Engine::Frame(0.01);
    EXPECT_EQ(Take(), (Events{"2:Update", "2:LateUpdate"}));
}

// A started probe on `child` (under `parent`) goes through `act`; then one frame runs.
struct ToggleCase {
    const char* name;
    // Receives the objects by reference after their first frame. Each lambda in the table names
    // the parameters it uses and leaves the others unnamed.
    std::function<void(SceneObject& parent, SceneObject& child, Probe& probe)> act;
    Events events;  // during act and the frame that follows
};

// Every case starts from the same state, an enabled and started probe on an active child of an
// active parent, and lists the hooks caused by the change and by one frame after it. A list
// without Update means that the probe ended up inactive or disabled.
TEST_F(LifecycleTest, EnablingAndHierarchyActivity) {
    const std::vector<ToggleCase> cases = {
        {"disable behaviour", [](auto&, auto&, Probe& p) { p.SetEnabled(false); }, {"p:OnDisable"}},
        {"enable an enabled behaviour",
         [](auto&, auto&, Probe& p) { p.SetEnabled(true); },
         {"p:Update", "p:LateUpdate"}},
        {"disable and enable again",
         [](auto&, auto&, Probe& p) {
             // Each call runs its hook at once, so the pair shows up as OnDisable and OnEnable
             // instead of cancelling out. Start is missing because the probe had it in the setup
             // frame.
             p.SetEnabled(false);
             p.SetEnabled(true);
         },
         {"p:OnDisable", "p:OnEnable", "p:Update", "p:LateUpdate"}},
        {"deactivate own object",
         [](auto&, SceneObject& c, auto&) { c.SetActive(false); },
         {"p:OnDisable"}},
        {"deactivate parent",
         [](SceneObject& p, auto&, auto&) { p.SetActive(false); },
         {"p:OnDisable"}},
        {"reactivate parent",
         [](SceneObject& p, auto&, auto&) {
             // The parent's change reaches the probe although the child's own flag stays true
             // throughout.
             p.SetActive(false);
             p.SetActive(true);
         },
         {"p:OnDisable", "p:OnEnable", "p:Update", "p:LateUpdate"}},
        {"parent toggled while own object is inactive",
         [](SceneObject& p, SceneObject& c, auto&) {
             // The first call makes the child inactive and causes the one OnDisable. The parent's
             // changes after that make no difference to the child, which its own flag holds
             // inactive, so no more hooks follow.
             c.SetActive(false);
             p.SetActive(false);
             p.SetActive(true);
         },
         {"p:OnDisable"}},
        {"disabled while inactive, then reactivated",
         [](auto&, SceneObject& c, Probe& probe) {
             // OnDisable comes from the deactivation. Disabling the probe afterwards adds no
             // second one, and reactivating the object brings no OnEnable because the probe is now
             // disabled.
             c.SetActive(false);
             probe.SetEnabled(false);
             c.SetActive(true);
         },
         {"p:OnDisable"}},
        {"moved under an inactive root",
         [](auto&, SceneObject& c, auto&) {
             // The new parent is already inactive when the child moves, so the move alone has to
             // switch the probe off.
             SceneObject* off = SceneObject::Create("off");
             off->SetActive(false);
             c.SetParent(off);
         },
         {"p:OnDisable"}},
        {"moved from an inactive parent to the scene root",
         [](SceneObject& p, SceneObject& c, auto&) {
             // The child's own flag was never cleared, so leaving the inactive parent makes it
             // active again and OnEnable runs during the move.
             p.SetActive(false);
             c.SetParent(nullptr);
         },
         {"p:OnDisable", "p:OnEnable", "p:Update", "p:LateUpdate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        SceneObject* parent = SceneObject::Create("parent");
        SceneObject* child = SceneObject::Create("child", parent);
        Probe* probe = child->AddComponent<Probe>();
        // This frame runs Start, and the Take() after it drops the setup events, so no case has to
        // list them.
        Engine::Frame(0.01);
        Take();
        c.act(*parent, *child, *probe);
        Engine::Frame(0.01);
        EXPECT_EQ(Take(), c.events);
        // Whatever the case did, the probe's combined state must match its own flag joined with
        // the activity of its object in the hierarchy.
        EXPECT_EQ(probe->IsActiveAndEnabled(),
                  probe->GetEnabled() && child->GetActiveInHierarchy());
    }
}

TEST_F(LifecycleTest, InactiveObjectsWakeTheirBehavioursWhenActivated) {
    SceneObject* parent = SceneObject::Create("parent");
    // The parent is inactive before the child exists, so the child is never active in the
    // hierarchy until the parent is switched on.
    parent->SetActive(false);
    SceneObject* child = SceneObject::Create("child", parent);
    // The two flags differ here: the child's own flag starts out true, while its activity in the
    // hierarchy also depends on the parent.
    EXPECT_TRUE(child->GetActiveSelf());
    EXPECT_FALSE(child->GetActiveInHierarchy());
    Probe* probe = child->AddComponent<Probe>();
    // Disabling a probe that has not woken records nothing. The flag is kept, though, and holds
    // back OnEnable when the parent is activated.
    probe->SetEnabled(false);
    Engine::RunFrames(3);
    EXPECT_EQ(Take(), Events{});

    // Awake comes with activity, even for a disabled behaviour; OnEnable waits for enabling.
    parent->SetActive(true);
    EXPECT_EQ(Take(), Events{"p:Awake"});
    Engine::Frame();
    EXPECT_EQ(Take(), Events{});
    // OnEnable runs inside this call, while Start waits for the next frame and comes before that
    // frame's Update.
    probe->SetEnabled(true);
    EXPECT_EQ(Take(), Events{"p:OnEnable"});
    Engine::Frame(0.01);
    EXPECT_EQ(Take(), (Events{"p:Start", "p:Update", "p:LateUpdate"}));

    // Awake and Start happen once in a behaviour's life.
    parent->SetActive(false);
    parent->SetActive(true);
    Engine::Frame(0.01);
    EXPECT_EQ(Take(), (Events{"p:OnDisable", "p:OnEnable", "p:Update", "p:LateUpdate"}));
}

// The object is inactive before the probe is added, so Awake never runs, and a behaviour that
// never woke gets neither OnDisable nor OnDestroy.
TEST_F(LifecycleTest, DestroyingAnUnwokenBehaviourCallsNoHooks) {
    SceneObject* object = SceneObject::Create("object");
    object->SetActive(false);
    object->AddComponent<Probe>();
    Engine::DestroyImmediate(object);
    EXPECT_EQ(Take(), Events{});
}

// Start is put off, not lost. Two frames pass without it while the probe is disabled, and it comes
// in the first frame after enabling, between the second OnEnable and the first Update.
TEST_F(LifecycleTest, BehaviourDisabledBeforeStartStartsWhenEnabled) {
    SceneObject* object = SceneObject::Create("object");
    Probe* probe = object->AddComponent<Probe>();
    probe->SetEnabled(false);
    Engine::RunFrames(2);
    EXPECT_EQ(Take(), (Events{"p:Awake", "p:OnEnable", "p:OnDisable"}));
    probe->SetEnabled(true);
    Engine::Frame(0.01);
    EXPECT_EQ(Take(), (Events{"p:OnEnable", "p:Start", "p:Update", "p:LateUpdate"}));
}

// Adds a probe to its own scene object during its first Update.
class Spawner : public engine::Behaviour {
protected:
    void Update() override {
        // Limits the spawner to one probe. Without the flag the second frame would add another,
        // and its Awake and OnEnable would turn up in the second list.
        if (!m_spawned) {
            m_spawned = true;
            GetSceneObject()->AddComponent<Probe>("new");
        }
    }

private:
    bool m_spawned = false;
};

// The new probe wakes inside the spawner's Update but joins the frame loop one frame later: even
// the LateUpdate of the frame that added it passes it by. The spawner records nothing, so both
// lists show the new probe alone.
TEST_F(LifecycleTest, BehaviourAddedDuringUpdateStartsNextFrame) {
    SceneObject::Create("spawner")->AddComponent<Spawner>();
    Engine::Frame(0.01);
    EXPECT_EQ(Take(), (Events{"new:Awake", "new:OnEnable"}));
    Engine::Frame(0.01);
    EXPECT_EQ(Take(), (Events{"new:Start", "new:Update", "new:LateUpdate"}));
}

// Throws from one chosen hook; the others record like a probe.
class Thrower : public Probe {
public:
    // The hook name must match one of the strings passed to Hook() below, otherwise nothing is
    // thrown.
    explicit Thrower(std::string hook) : Probe("t"), m_hook(std::move(hook)) {}

protected:
    void Awake() override { Hook("Awake"); }
    void OnEnable() override { Hook("OnEnable"); }
    void Start() override { Hook("Start"); }
    void FixedUpdate() override { Hook("FixedUpdate"); }
    void Update() override { Hook("Update"); }
    void LateUpdate() override { Hook("LateUpdate"); }
    void OnDisable() override { Hook("OnDisable"); }
    void OnDestroy() override { Hook("OnDestroy"); }

private:
    void Hook(const std::string& name) {
        // Recorded before the throw, so the failing hook appears in the event list like the others
        // and one expected list serves all eight cases.
        Record(name);
        if (name == m_hook) {
            throw std::runtime_error("boom in " + name);
        }
    }
    std::string m_hook;
};

TEST_F(LifecycleTest, ExceptionFromAnyHookIsLoggedAndTheEngineGoesOn) {
    for (const char* hook : {"Awake", "OnEnable", "Start", "FixedUpdate", "Update", "LateUpdate",
                             "OnDisable", "OnDestroy"}) {
        SCOPED_TRACE(hook);
        Fresh();
        // With the step equal to the frame time, the second frame runs one fixed step and the
        // first runs none for the new behaviours, so a FixedUpdate that throws does so once.
        engine::Time::SetFixedDeltaTime(0.25);

        // The thrower is added before the bystander and so runs first in each phase. The
        // bystander's events then show that the rest of the phase still ran after the throw.
        SceneObject* thrower = SceneObject::Create("thrower");
        thrower->AddComponent<Thrower>(hook);
        SceneObject::Create("bystander")->AddComponent<Probe>("b");
        Engine::Frame(0.25);
        Engine::Frame(0.25);
        // Triggers the last two hooks at once. The bystander stays alive, which is why the
        // expected list has no teardown events with tag "b".
        Engine::DestroyImmediate(thrower);

        // The throwing behaviour still received every later hook, as did its neighbour.
        const Events expected = {"t:Awake",      "t:OnEnable",   "b:Awake",       "b:OnEnable",
                                 "t:Start",      "b:Start",      "t:Update",      "b:Update",
                                 "t:LateUpdate", "b:LateUpdate", "t:FixedUpdate", "b:FixedUpdate",
                                 "t:Update",     "b:Update",     "t:LateUpdate",  "b:LateUpdate",
                                 "t:OnDisable",  "t:OnDestroy"};
        EXPECT_EQ(Take(), expected);

        const auto entries = kiln::test::TestLog().Entries();
        // Stops here on an empty log, because the loop below would check nothing and pass.
        ASSERT_GE(entries.size(), 1u);
        // An entry holds the exception's text, then a second line naming the behaviour's class and
        // its scene object, for example "boom in Start" followed by "in Thrower on "thrower"".
        const std::string line = std::string("boom in ") + hook + "\n  in Thrower on \"thrower\"";
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.level, engine::LogLevel::Exception);
            EXPECT_EQ(entry.text, line);
        }
        // Update and LateUpdate run in both frames and so throw twice. The other hooks run once in
        // this test, FixedUpdate because the first frame has no step for it.
        const std::size_t perFrame =
            std::string(hook) == "Update" || std::string(hook) == "LateUpdate" ? 2u : 1u;
        EXPECT_EQ(entries.size(), perFrame);
    }
}

// Destroys its own scene object at once from one chosen hook, optionally throwing after.
class SelfDestroyer : public engine::Behaviour {
public:
    // The hook has to be one of the names passed to Maybe(). FixedUpdate is not among them, so
    // that name would do nothing.
    SelfDestroyer(std::string hook, bool thenThrow) : m_hook(std::move(hook)), m_throw(thenThrow) {}

protected:
    void Awake() override { Maybe("Awake"); }
    void OnEnable() override { Maybe("OnEnable"); }
    void Start() override { Maybe("Start"); }
    void Update() override { Maybe("Update"); }
    void LateUpdate() override { Maybe("LateUpdate"); }
    void OnDisable() override { Maybe("OnDisable"); }
    void OnDestroy() override { Maybe("OnDestroy"); }

private:
    void Maybe(const char* hook) {
        if (m_hook == hook) {
            // Read before the destruction, because m_throw belongs to the object that the next
            // call may free.
            const bool thenThrow = m_throw;
            // From OnDisable or OnDestroy this call comes while a destruction is already under
            // way, so the engine is entered a second time for the same object.
            Engine::DestroyImmediate(GetSceneObject());
            // `this` may be gone now: only locals from here on.
            if (thenThrow) {
                throw std::runtime_error("after self destruction");
            }
        }
    }
    std::string m_hook;
    bool m_throw;
};

// Nothing may touch a behaviour that a hook has just freed (ASan watches this test).
TEST_F(LifecycleTest, HookDestroyingItsOwnObjectAtOnce) {
    for (const char* hook : {"Awake", "OnEnable", "Start", "Update", "LateUpdate"}) {
        for (bool thenThrow : {false, true}) {
            SCOPED_TRACE(std::string(hook) + (thenThrow ? " then throw" : ""));
            Fresh();
            SceneObject* object = SceneObject::Create("doomed");
            // The raw pointer must not be used once the object is gone. The handle can still be
            // asked and then reads null.
            engine::ObjectRef<SceneObject> ref(object);
            SceneObject::Create("other")->AddComponent<Probe>("o");
            Take();
            // For Awake and OnEnable the object dies inside this call, so the returned pointer is
            // not kept.
            object->AddComponent<SelfDestroyer>(hook, thenThrow);
            // The other probe must get Start and two full rounds of updates, whichever hook
            // destroyed its neighbour.
            Engine::RunFrames(2);
            EXPECT_EQ(ref, nullptr);
            EXPECT_EQ(Take(),
                      (Events{"o:Start", "o:Update", "o:LateUpdate", "o:Update", "o:LateUpdate"}));
            // Checks both directions: an exception from a behaviour that is already gone is still
            // logged, and without a throw no such text appears.
            EXPECT_EQ(kiln::test::TestLog().Contains("after self destruction"), thenThrow);
        }
    }
}

// The hook asks for the destruction of an object whose teardown is already running. Each of the
// four cases must finish with the whole tree gone and the child's teardown hooks run once, not
// twice.
TEST_F(LifecycleTest, DestroyingItsOwnObjectFromTheTeardownHooks) {
    for (const char* hook : {"OnDisable", "OnDestroy"}) {
        for (bool componentAlone : {false, true}) {
            SCOPED_TRACE(std::string(hook) + (componentAlone ? ", component destroyed" : ""));
            Fresh();
            SceneObject* object = SceneObject::Create("doomed");
            SceneObject* child = SceneObject::Create("child", object);
            // Watches the child, which no case destroys directly: it has to go along with its
            // parent.
            engine::ObjectRef<SceneObject> ref(child);
            auto* doomed = object->AddComponent<SelfDestroyer>(hook, false);
            child->AddComponent<Probe>("c");
            Engine::Frame(0.01);
            Take();
            if (componentAlone) {
                // Destroys just the component, so the object and its child go only because the
                // hook asks for it. In the other branch the hook repeats a request that is already
                // being carried out.
                Engine::DestroyImmediate(doomed);
            } else {
                Engine::DestroyImmediate(object);
            }
            EXPECT_EQ(ref, nullptr);
            EXPECT_EQ(Take(), (Events{"c:OnDisable", "c:OnDestroy"}));
            EXPECT_TRUE(Engine::GetRootObjects().empty());
        }
    }
}

}  // namespace
