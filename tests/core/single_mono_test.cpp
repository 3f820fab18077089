#include "core/single_mono.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace {

class Keeper : public SingleMono<Keeper> {
public:
    Keeper* seenInAwake = nullptr;

protected:
    void Awake() override {
        SingleMono::Awake();
        // Asking for the instance while it is being created must neither deadlock nor create
        // a second one.
        seenInAwake = Instance();
    }
};

class SingleMonoTest : public ::testing::Test {
protected:
    void SetUp() override { engine::Engine::Reset(); }
    void TearDown() override { engine::Engine::Reset(); }
};

TEST_F(SingleMonoTest, CreatesAKeptSceneObjectNamedAfterTheType) {
    Keeper* keeper = Keeper::Instance();
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->seenInAwake, keeper);
    EXPECT_EQ(Keeper::Instance(), keeper);

    engine::SceneObject* object = keeper->GetSceneObject();
    EXPECT_EQ(object->GetName(), "Keeper");
    EXPECT_TRUE(object->IsKeptAcrossScenes());
    EXPECT_EQ(keeper->GetCachedSceneObject(), object);
    EXPECT_EQ(keeper->GetCachedTransform(), object->GetTransform());
    EXPECT_EQ(engine::Engine::GetRootObjects().size(), 1u);

    engine::Engine::LoadScene("Other");
    EXPECT_EQ(Keeper::Instance(), keeper);
    EXPECT_FALSE(keeper->IsDestroyed());
}

TEST_F(SingleMonoTest, FindsAnExistingComponentInsteadOfCreatingOne) {
    engine::SceneObject* holder = engine::SceneObject::Create("Holder");
    engine::SceneObject* child = engine::SceneObject::Create("Child", holder);
    Keeper* placed = child->AddComponent<Keeper>();

    EXPECT_EQ(Keeper::Instance(), placed);
    EXPECT_EQ(engine::Engine::GetRootObjects().size(), 1u);
    // Only a created instance is kept; a placed one belongs to its scene.
    EXPECT_FALSE(holder->IsKeptAcrossScenes());
}

TEST_F(SingleMonoTest, ADestroyedInstanceIsReplaced) {
    struct Case {
        const char* name;
        void (*destroy)(Keeper*);
    };
    const Case cases[] = {
        {"component, deferred",
         [](Keeper* k) {
             engine::Engine::Destroy(k);
             engine::Engine::Frame();
         }},
        {"scene object, immediate",
         [](Keeper* k) { engine::Engine::DestroyImmediate(k->GetSceneObject()); }},
        {"engine reset", [](Keeper*) { engine::Engine::Reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ObjectRef<Keeper> first = Keeper::Instance();
        const std::uint64_t firstId = first->GetInstanceId();
        c.destroy(first.Get());
        ASSERT_FALSE(first);

        Keeper* second = Keeper::Instance();
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second->GetInstanceId(), firstId);
        EXPECT_FALSE(second->IsDestroyed());
        EXPECT_EQ(second->GetSceneObject()->GetName(), "Keeper");
        engine::Engine::Reset();
    }
}

TEST_F(SingleMonoTest, AComponentThatNeverAwokeDoesNotLingerAsTheInstance) {
    // On an inactive object the component never awakes, so it gets no OnDestroy either.
    engine::SceneObject* hidden = engine::SceneObject::Create("Hidden");
    hidden->SetActive(false);
    Keeper* sleeping = hidden->AddComponent<Keeper>();
    ASSERT_EQ(Keeper::Instance(), sleeping);

    engine::Engine::DestroyImmediate(hidden);
    Keeper* fresh = Keeper::Instance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsDestroyed());
    EXPECT_EQ(fresh->GetSceneObject()->GetName(), "Keeper");
}

class ThreadedSingleMonoTest : public SingleMonoTest {};

TEST_F(ThreadedSingleMonoTest, FirstUseFromManyThreadsCreatesOneInstance) {
    constexpr int THREADS = 8;
    std::vector<Keeper*> seen(THREADS, nullptr);
    std::latch go(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            seen[i] = Keeper::Instance();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    ASSERT_NE(seen[0], nullptr);
    for (Keeper* k : seen) {
        EXPECT_EQ(k, seen[0]);
    }
    EXPECT_EQ(engine::Engine::GetRootObjects().size(), 1u);
}

}  // namespace
