// The type registry without Lua: the engine's own types by name and by C++ type, stored fields
// read and written as Values (what templates do), object-reference fields, components made by
// type, and the registrations it refuses.
#include "engine/type_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/math.h"

namespace {

using engine::Engine;
using engine::FindType;
using engine::SceneObject;
using engine::TypeOf;
using engine::Value;

// A component with one field of each kind templates set.
class Gauge : public engine::Component {
public:
    // Enumerators count from zero, so Off is 0 and On is 1. The travel test relies on this when it
    // writes the integer 1 and expects Mode::On.
    enum class Mode : std::uint8_t { Off, On };

    // The zeros here and in level are also the values the refusal test looks for after its failed
    // writes, so a changed default has to be changed there too.
    int count = 0;
    std::uint8_t level = 0;
    float ratio = 0.0f;
    std::string label;
    Mode mode = Mode::Off;
    engine::Color tint;
    engine::ObjectRef<engine::Transform> target;
    // A plain pointer does not follow the lifetime of what it names, unlike target. The reference
    // test therefore sets it back to null before it destroys the object it pointed to.
    SceneObject* owner = nullptr;
};

// Components that require each other in a circle.
class Left : public engine::Component {};
// Its only registration is the one that closes the circle with Left and throws, so it must end up
// with no required components.
class Right : public engine::Component {};
// Has no registration anywhere in these tests, which gives the lookup by C++ type something it
// must answer with null.
class Unlisted : public engine::Component {};

// Gauge is registered before each test, under the same name. That works because repeating a
// registration for the same C++ type and name is accepted, as the last test checks.
class TypeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        // The names are the keys SetField and GetField take, and the member pointers supply the
        // C++ types that decide which Values fit. The conflict test counts these eight fields, so
        // adding one here changes the number expected there.
        engine::RegisterType<Gauge>("RegistryGauge")
            .Base<engine::Component>()
            .Field("count", &Gauge::count)
            .Field("level", &Gauge::level)
            .Field("ratio", &Gauge::ratio)
            .Field("label", &Gauge::label)
            .Field("mode", &Gauge::mode)
            .Field("tint", &Gauge::tint)
            .Field("target", &Gauge::target)
            .Field("owner", &Gauge::owner);
    }
    void TearDown() override { Engine::Reset(); }
};

// Compares addresses, not contents: the lookup by name, the lookup by C++ type and TypeOf must
// lead to the same TypeInfo object, since the other tests use them interchangeably.
TEST_F(TypeRegistryTest, EngineTypesAreFoundByNameAndByType) {
    // The base column holds the direct base only, and null marks the root of the chain. A type can
    // be a component and still not be constructible, as the Component and Behaviour rows show.
    struct Case {
        const char* name;
        const engine::TypeInfo* type;
        const engine::TypeInfo* base;
        bool component;
        bool constructible;
    };
    // Kept in a variable because the table needs it three times: as the subject of its own row and
    // as the base of Transform and Behaviour.
    const engine::TypeInfo& component = TypeOf<engine::Component>();
    for (const Case& c : {
             Case{"Object", &TypeOf<engine::Object>(), nullptr, false, false},
             Case{"SceneObject", &TypeOf<SceneObject>(), &TypeOf<engine::Object>(), false, false},
             Case{"Component", &component, &TypeOf<engine::Object>(), true, false},
             Case{"Transform", &TypeOf<engine::Transform>(), &component, true, true},
             Case{"Behaviour", &TypeOf<engine::Behaviour>(), &component, true, false},
         }) {
        // Adds the row's name to a failure message; without it a failed check in the loop would
        // not tell which type it was about.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindType(c.name), c.type);
        EXPECT_EQ(FindType(*c.type->type), c.type);
        EXPECT_EQ(c.type->name, c.name);
        EXPECT_EQ(c.type->base, c.base);
        EXPECT_EQ(c.type->isComponent, c.component);
        // A null construct function is how a type says it cannot be made from its TypeInfo. Of
        // these five only Transform has one.
        EXPECT_EQ(c.type->construct != nullptr, c.constructible);
    }
    // IsA follows the bases upwards, here from Transform through Component to Object. Behaviour
    // shares the base Component but is not on that path, so the second check is false.
    EXPECT_TRUE(TypeOf<engine::Transform>().IsA(TypeOf<engine::Object>()));
    EXPECT_FALSE(TypeOf<engine::Transform>().IsA(TypeOf<engine::Behaviour>()));
}

// Names match exactly: a lower-case first letter, a trailing space or a namespace prefix is enough
// to miss. A miss gives null and does not throw, so callers have to test the result.
TEST_F(TypeRegistryTest, UnknownNamesFindNothing) {
    for (const char* name : {"", "Nope", "transform", "Transform ", "engine::Transform"}) {
        EXPECT_EQ(FindType(name), nullptr) << "'" << name << "'";
    }
    EXPECT_EQ(FindType(typeid(Unlisted)), nullptr);  // never registered
}

TEST_F(TypeRegistryTest, FieldsTravelAsValues) {
    SceneObject* object = SceneObject::Create("gauge");
    Gauge& gauge = *object->AddComponent<Gauge>();
    const engine::TypeInfo& type = *FindType("RegistryGauge");
    struct Case {
        const char* field;
        Value value;
    };
    // The values are picked for their limits. 200 fits an unsigned byte but not a signed one, and
    // 0.25 is exact in a float, so it compares equal after going from double to float and back.
    for (const Case& c :
         {Case{"count", Value(-7)}, Case{"level", Value(200)}, Case{"ratio", Value(0.25)},
          Case{"label", Value("gold")}, Case{"mode", Value(1)}}) {
        SCOPED_TRACE(c.field);
        type.SetField(&gauge, c.field, c.value);
        EXPECT_EQ(type.GetField(&gauge, c.field), c.value);
        // An assertion that ends the test, because the next line dereferences the same result.
        ASSERT_NE(type.FindField(c.field), nullptr);
        // A null reference marks a field that holds a plain value. For object references it points
        // to the TypeInfo of the type referred to, as the test on target shows.
        EXPECT_EQ(type.FindField(c.field)->reference, nullptr);
    }
    // Reads the members directly, because a round trip through SetField and GetField alone would
    // not prove that the C++ object itself was written.
    EXPECT_EQ(gauge.count, -7);
    EXPECT_EQ(gauge.level, 200);
    EXPECT_EQ(gauge.mode, Gauge::Mode::On);

    // Math values travel boxed, as copies.
    const engine::Color gold{1.0f, 0.5f, 0.0f, 1.0f};
    type.SetField(&gauge, "tint", Value::Box(gold));
    EXPECT_EQ(gauge.tint, gold);
    const Value read = type.GetField(&gauge, "tint");
    // Changes the field after it was read. The boxed colour must still have r at 1, which shows
    // that GetField handed out a copy and not a view of the member.
    gauge.tint.r = 0.0f;
    EXPECT_EQ(*read.AsObject<engine::Color>(), gold);
    EXPECT_EQ(type.FindField("tint")->kind, "Color");
    EXPECT_EQ(type.FindField("label")->kind, "string");
    EXPECT_EQ(type.FindField("count")->kind, "int");
}

TEST_F(TypeRegistryTest, InheritedFieldsAreReachedThroughTheBaseChain) {
    SceneObject* object = SceneObject::Create("box");
    engine::Transform& transform = *object->GetTransform();
    const engine::TypeInfo& type = *FindType("Transform");
    // The field belongs to Transform itself, while the name written next is found one or more
    // steps up the base chain through the same TypeInfo.
    type.SetField(&transform, "localPosition", Value::Box(engine::Vector3{1.0f, 2.0f, 3.0f}));
    type.SetField(&transform, "name", "renamed");  // declared by Object
    EXPECT_EQ(transform.localPosition, (engine::Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(transform.GetName(), "renamed");
    EXPECT_EQ(*type.GetField(&transform, "localPosition").AsObject<engine::Vector3>(),
              (engine::Vector3{1.0f, 2.0f, 3.0f}));
    // The owner is the type that declared the field, not the one it was looked up through: found
    // by way of Transform, it still says Object.
    EXPECT_EQ(type.FindField("name")->owner, &TypeOf<engine::Object>());

    const engine::TypeInfo& sceneObject = *FindType("SceneObject");
    // Written by field name and then read through the ordinary getter, so the check covers the
    // object's real state. The layer below is read back through the registry instead.
    sceneObject.SetField(object, "activeSelf", false);
    EXPECT_FALSE(object->GetActiveSelf());
    sceneObject.SetField(object, "layer", 5);
    EXPECT_EQ(sceneObject.GetField(object, "layer"), Value(5));
}

TEST_F(TypeRegistryTest, ValuesOfAnotherKindAreRefusedNamingTheField) {
    SceneObject* object = SceneObject::Create("gauge");
    Gauge& gauge = *object->AddComponent<Gauge>();
    const engine::TypeInfo& type = TypeOf<Gauge>();
    // The message is only a part that the error text must contain, so wording around it may change
    // without breaking the test.
    struct Case {
        const char* field;
        Value value;
        const char* message;
    };
    for (const Case& c : {
             // The shift is done in 64 bits because the 1 is an int64_t. The result,
             // 1099511627776, is far above the int limit of 2147483647 and must be refused, not
             // cut down to fit.
             Case{"count", Value(std::int64_t{1} << 40), "RegistryGauge.count: "},
             Case{"level", Value(-1), "-1 does not fit"},
             Case{"level", Value(256), "256 does not fit"},
             Case{"count", Value("3"), "RegistryGauge.count"},
             Case{"ratio", Value(true), "RegistryGauge.ratio"},
             Case{"tint", Value::Box(engine::Vector3{}), "Color expected"},
             Case{"target", Value(3), "Transform expected"},
         }) {
        SCOPED_TRACE(c.field);
        try {
            // Has to throw. If it returns, the line below records a failure and the loop goes on
            // with the next row; an exception of another type is not caught and fails the test.
            type.SetField(&gauge, c.field, c.value);
            ADD_FAILURE() << "no error";
        } catch (const engine::ArgumentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Both fields were the target of refused writes and must still hold their initial zero: a
    // refused value leaves the member alone.
    EXPECT_EQ(gauge.count, 0);
    EXPECT_EQ(gauge.level, 0);
    // An unknown field name is a different error from an unsuitable value, so a caller can tell
    // the two apart by type. Reading and writing agree on it.
    EXPECT_THROW(type.SetField(&gauge, "missing", 1), engine::KeyNotFoundError);
    EXPECT_THROW(type.GetField(&gauge, "missing"), engine::KeyNotFoundError);
}

TEST_F(TypeRegistryTest, ObjectReferencesTravelAsTheObjectsSharedPointer) {
    SceneObject* object = SceneObject::Create("gauge");
    SceneObject* other = SceneObject::Create("other");
    Gauge& gauge = *object->AddComponent<Gauge>();
    const engine::TypeInfo& type = TypeOf<Gauge>();
    // The ObjectRef wrapper is looked through: the reference names Transform, the type inside it.
    EXPECT_EQ(type.FindField("target")->reference, &TypeOf<engine::Transform>());
    EXPECT_TRUE(type.GetField(&gauge, "target").IsNull());

    // A reference read from one object is written into another as it is.
    const Value transform =
        Value(std::static_pointer_cast<engine::Object>(other->GetTransform()->shared_from_this()));
    // The Value carries a shared pointer to the base Object, so its static type says nothing about
    // Transform. The registry has to check the object itself, which is why this same Value is
    // accepted here and refused for owner further down.
    type.SetField(&gauge, "target", transform);
    type.SetField(&gauge, "owner",
                  Value(std::static_pointer_cast<engine::Object>(other->shared_from_this())));
    EXPECT_EQ(gauge.target.Get(), other->GetTransform());
    EXPECT_EQ(gauge.owner, other);
    // ObjectOf takes the object back out of a Value, which allows comparing by identity with the
    // transform that was put in.
    EXPECT_EQ(engine::ObjectOf(type.GetField(&gauge, "target")), other->GetTransform());

    // An object of another type is refused; null clears the reference.
    EXPECT_THROW(type.SetField(&gauge, "owner", transform), engine::ArgumentError);
    type.SetField(&gauge, "owner", nullptr);
    EXPECT_EQ(gauge.owner, nullptr);

    // A destroyed target reads as null.
    Engine::DestroyImmediate(other);
    // Only the other object is gone. The gauge sits on the first one, so this reads a live
    // component whose reference has lost its target.
    EXPECT_TRUE(type.GetField(&gauge, "target").IsNull());
}

TEST_F(TypeRegistryTest, ComponentsAreMadeByNameWithoutLua) {
    SceneObject* object = SceneObject::Create("made");
    const engine::TypeInfo* type = FindType("RegistryGauge");
    ASSERT_NE(type, nullptr);
    // Uses the TypeInfo instead of a template argument and so returns a plain Component pointer;
    // the concrete type is known only through the registry.
    engine::Component* made = object->AddComponent(*type);
    // SetField needs the address of the concrete object, so ofObject converts the base pointer
    // first.
    type->SetField(type->ofObject(made), "label", "from a template");
    // A component made by name is an ordinary one: the lookup by C++ type finds the very same
    // instance.
    EXPECT_EQ(object->GetComponent<Gauge>(), made);
    EXPECT_EQ(object->GetComponent<Gauge>()->label, "from a template");
}

TEST_F(TypeRegistryTest, ConflictingRegistrationsAreRefused) {
    // Registering again under the same name replaces fields rather than adding twins.
    engine::RegisterType<Gauge>("RegistryGauge").Field("count", &Gauge::count);
    // The count field was registered a second time and the other seven were not mentioned. Eight
    // means that count was replaced and the rest were kept.
    EXPECT_EQ(TypeOf<Gauge>().Fields().size(), 8u);

    // Name and C++ type are tied one to one. This line tries a second name for a type, the next a
    // second type for a name, and the two lookups after them show that neither attempt left a
    // trace.
    EXPECT_THROW(engine::RegisterType<Gauge>("OtherGauge"), engine::InvalidOperationError);
    EXPECT_THROW(engine::RegisterType<Left>("RegistryGauge"), engine::InvalidOperationError);
    EXPECT_EQ(FindType("RegistryGauge"), &TypeOf<Gauge>());
    EXPECT_EQ(FindType("OtherGauge"), nullptr);

    // Left may require Right before Right has been registered. The circle is noticed only when the
    // requirement that closes it arrives.
    engine::RegisterType<Left>("RegistryLeft").Requires<Right>();
    EXPECT_THROW(engine::RegisterType<Right>("RegistryRight").Requires<Left>(),
                 engine::InvalidOperationError);
    // A type requiring itself is the shortest circle and is refused in the same way.
    EXPECT_THROW(engine::RegisterType<Left>("RegistryLeft").Requires<Left>(),
                 engine::InvalidOperationError);
    // The requirement that was refused must not stay behind, or making a component could still run
    // into the circle.
    EXPECT_TRUE(TypeOf<Right>().RequiredComponents().empty());
}

}  // namespace
