// ObjectPools: ids by type number and serial number, weakly held objects, and the limits of the
// id layout.
#include "resources/object_pools.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/transform.h"
#include "engine/type_registry.h"

namespace {

using engine::SceneObject;
using engine::Transform;
using engine::TypeInfo;
using engine::TypeOf;
using Optimize::ObjectPools;
using Optimize::TypeIds;

// Type numbers follow the order of RegisterType calls after a Reset, so each test registers the
// types it needs itself. Where both are registered, A comes first and gets number 0, and B gets 1.
class ObjectPoolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        pools.Reset();
    }
    void TearDown() override {
        pools.Reset();
        engine::Engine::Reset();
    }

    ObjectPools& pools = *ObjectPools::Instance();
    const TypeInfo& A = TypeOf<SceneObject>();
    const TypeInfo& B = TypeOf<Transform>();
};

TEST_F(ObjectPoolsTest, IdsCarryTheTypeNumberAndResolveOnlyAsTheirType) {
    pools.RegisterType(A);
    pools.RegisterType(B);
    SceneObject* first = SceneObject::Create("first");
    SceneObject* second = SceneObject::Create("second");
    EXPECT_EQ(pools.RegisterObject(A, first), 0);
    EXPECT_EQ(pools.RegisterObject(A, second), 1);
    // An id is the type number times MAX_OBJECTS plus a serial that each type counts from 0. The
    // first Transform is therefore 1 * 16777216 + 0.
    EXPECT_EQ(pools.RegisterObject(B, first->GetTransform()), ObjectPools::MAX_OBJECTS);

    EXPECT_EQ(pools.GetObject<SceneObject>(0), first);
    EXPECT_EQ(pools.GetObject<SceneObject>(1), second);
    EXPECT_EQ(pools.GetObject<Transform>(ObjectPools::MAX_OBJECTS), first->GetTransform());
    // The id alone decides which object is found, and the requested type is checked against it
    // afterwards; a mismatch gives null instead of a wrong cast.
    EXPECT_EQ(pools.GetObject<SceneObject>(ObjectPools::MAX_OBJECTS), nullptr);
    EXPECT_EQ(pools.GetObject<Transform>(0), nullptr);
    EXPECT_EQ(pools.GetObject<engine::Object>(0), first) << "a base type resolves too";
}

TEST_F(ObjectPoolsTest, RegisteringATypeAgainKeepsItsNumberAndNextId) {
    pools.RegisterType(A);
    EXPECT_EQ(pools.RegisterObject(A, SceneObject::Create("a0")), 0);
    pools.RegisterType(A);
    pools.RegisterType(B);
    pools.RegisterType(B);
    EXPECT_EQ(pools.RegisterObject(A, SceneObject::Create("a1")), 1);
    // Had the repeated calls used up numbers, B would start at a higher multiple. The object here
    // is a SceneObject registered under Transform: the number comes from the type passed in, not
    // from the object's own.
    EXPECT_EQ(pools.RegisterObject(B, SceneObject::Create("b0")), ObjectPools::MAX_OBJECTS);
}

TEST_F(ObjectPoolsTest, NullAndDestroyedObjectsGetNoIdAndConsumeNone) {
    pools.RegisterType(A);
    SceneObject* destroyed = SceneObject::Create("destroyed");
    // Held the way a script's handle holds it, so the destroyed object can still be passed.
    const std::shared_ptr<engine::Object> held = destroyed->shared_from_this();
    // The object counts as destroyed at once, but held keeps its memory, so the pointer can still
    // be passed below.
    engine::Engine::DestroyImmediate(destroyed);
    SceneObject* pending = SceneObject::Create("pending");
    engine::Engine::Destroy(pending);  // still alive until the frame ends
    EXPECT_EQ(pools.RegisterObject(A, nullptr), -1);
    EXPECT_EQ(pools.RegisterObject(A, destroyed), -1);
    // Serial 0 shows that the two refused calls took none. An object merely queued for destruction
    // is still accepted.
    EXPECT_EQ(pools.RegisterObject(A, pending), 0);
    EXPECT_EQ(pools.RegisterObject(A, SceneObject::Create("next")), 1);
}

TEST_F(ObjectPoolsTest, AnUnregisteredTypeIsNotFound) {
    pools.RegisterType(A);
    // Caught by hand because the message is checked as well: it has to name the type that was not
    // registered.
    try {
        pools.RegisterObject(B, SceneObject::Create("o"));
        FAIL() << "expected KeyNotFoundError";
    } catch (const engine::KeyNotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find("Transform is not registered"), std::string::npos)
            << e.what();
    }
    // The type is looked up before the object is, so null throws here, whereas under a registered
    // type it returns -1.
    EXPECT_THROW(pools.RegisterObject(B, nullptr), engine::KeyNotFoundError);
}

TEST_F(ObjectPoolsTest, ClearForgetsObjectsButNotTypesOrIds) {
    pools.RegisterType(A);
    pools.RegisterType(B);
    SceneObject* o = SceneObject::Create("o");
    ASSERT_EQ(pools.RegisterObject(A, o), 0);
    ASSERT_EQ(pools.RegisterObject(A, o), 1) << "one object may be registered twice";
    ASSERT_EQ(pools.RegisterObject(B, o->GetTransform()), ObjectPools::MAX_OBJECTS);
    pools.Clear();
    EXPECT_EQ(pools.GetObject<SceneObject>(0), nullptr);
    EXPECT_EQ(pools.GetObject<SceneObject>(1), nullptr);
    EXPECT_EQ(pools.GetObject<Transform>(ObjectPools::MAX_OBJECTS), nullptr);
    // Serials go on after Clear, at 2 for A and 1 for B. Starting again at 0 would let an id kept
    // from before name a different object.
    EXPECT_EQ(pools.RegisterObject(A, o), 2);
    EXPECT_EQ(pools.RegisterObject(B, o->GetTransform()), ObjectPools::MAX_OBJECTS + 1);
    EXPECT_EQ(pools.GetObject<SceneObject>(2), o);
}

TEST_F(ObjectPoolsTest, ADestroyedObjectResolvesToNothing) {
    pools.RegisterType(A);
    SceneObject* o = SceneObject::Create("o");
    const int id = pools.RegisterObject(A, o);
    engine::Engine::Destroy(o);
    EXPECT_EQ(pools.GetObject<SceneObject>(id), o) << "alive until the end of the frame";
    engine::Engine::Frame();
    EXPECT_EQ(pools.GetObject<SceneObject>(id), nullptr);
    // The slot of the dead object is not given out again, for the same reason: an old id must stay
    // null.
    EXPECT_EQ(pools.RegisterObject(A, SceneObject::Create("next")), id + 1) << "ids never reused";
}

TEST_F(ObjectPoolsTest, IdsThatNameNothingResolveToNull) {
    pools.RegisterType(A);
    pools.RegisterType(B);
    pools.RegisterObject(A, SceneObject::Create("o"));
    // Only serial 0 of A is in use. Dividing -1 by 16777216 truncates to 0, so the quotient alone
    // would pass for type 0 and the sign has to be looked at too. INT_MAX is 127 * 16777216 +
    // 16777215, the top of the layout.
    const struct {
        int id;
        const char* what;
    } cases[] = {
        {1, "not yet handed out"},
        {-1, "negative, in type 0's quotient"},
        {2 * ObjectPools::MAX_OBJECTS, "first id of an unregistered type number"},
        {INT_MAX, "the last id of type 127"},
        {INT_MIN, "the most negative id"},
    };
    for (const auto& c : cases) {
        // Asked for as the base type, so that a null cannot come from a type mismatch.
        EXPECT_EQ(pools.GetObject<engine::Object>(c.id), nullptr) << c.what;
    }
}

TEST_F(ObjectPoolsTest, A129thTypeIsRefusedInsteadOfTakingNegativeIds) {
    // A deque leaves its elements in place when it grows at the end, so references given to
    // RegisterType stay valid; a vector would move them.
    std::deque<TypeInfo> types;
    for (int i = 0; i < Optimize::MAX_TYPES; ++i) {
        // All entries share one typeid and differ by name, and still get a number each.
        types.emplace_back("Type" + std::to_string(i), typeid(SceneObject));
        pools.RegisterType(types.back());
    }
    // The last type starts at 2130706432. One more would start at 2147483648, which an int cannot
    // hold.
    EXPECT_EQ(pools.RegisterObject(types.back(), SceneObject::Create("last")),
              127 * ObjectPools::MAX_OBJECTS);
    types.emplace_back("Type128", typeid(SceneObject));
    try {
        pools.RegisterType(types.back());
        FAIL() << "expected InvalidOperationError";
    } catch (const engine::InvalidOperationError& e) {
        EXPECT_NE(std::string(e.what()).find("Type128"), std::string::npos) << e.what();
    }
    EXPECT_THROW(pools.RegisterObject(types.back(), SceneObject::Create("o")),
                 engine::KeyNotFoundError)
        << "the refused type stays unregistered";
    // Being full stops new types only. A known one is found first and keeps its number, here 0.
    pools.RegisterType(types.front());  // a known type is still accepted
    EXPECT_EQ(pools.RegisterObject(types.front(), SceneObject::Create("first")), 0);
}

TEST(ObjectPoolIdsTest, TypeNumbersTheLayoutHolds) {
    // Five type numbers around the edges of the range 0 to 127; no value means that ForType must
    // refuse.
    const struct {
        int typeNumber;
        std::optional<int> firstId;
    } cases[] = {
        {-1, std::nullopt}, {0, 0}, {1, 16777216}, {127, 2130706432}, {128, std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<TypeIds> ids = TypeIds::ForType(c.typeNumber);
        ASSERT_EQ(ids.has_value(), c.firstId.has_value()) << c.typeNumber;
        // For a refused number the comparison above has said all there is, and there are no ids to
        // take from.
        if (ids) {
            EXPECT_EQ(ids->TypeNumber(), c.typeNumber);
            EXPECT_EQ(ids->Take(), c.firstId) << c.typeNumber;
        }
    }
}

TEST(ObjectPoolIdsTest, A2Pow24thIdIsRefusedInsteadOfTakingTheNextTypes) {
    // The lowest and the highest type run out differently: one id too many would be 16777216 for
    // type 0, the first id of type 1, and would overflow int for type 127.
    for (const int typeNumber : {0, 127}) {
        TypeIds ids = *TypeIds::ForType(typeNumber);
        std::optional<int> last;
        // Works on the counter itself, so that 16777216 ids can be used up without creating an
        // object for each.
        for (int i = 0; i < Optimize::MAX_OBJECTS; ++i) {
            last = ids.Take();
        }
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(*last, typeNumber * Optimize::MAX_OBJECTS + (Optimize::MAX_OBJECTS - 1));
        EXPECT_EQ(Optimize::TypeNumberOf(*last), typeNumber);
        EXPECT_EQ(ids.Take(), std::nullopt) << typeNumber;
        // Asked twice, because a counter that kept advancing after the refusal could start handing
        // out ids again.
        EXPECT_EQ(ids.Take(), std::nullopt) << "stays spent";
    }
}

}  // namespace
