// Bound events: stored listeners from a template call methods by name with each argument kind
// (or the event's own value), runtime listeners are added and removed by identity, and the
// template refuses listeners it cannot call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/scene_object.h"
#include "engine/template.h"
#include "engine/ui/button.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_types.h"

namespace {

using engine::SceneObject;
using Log = std::vector<std::string>;

// Global because the receivers are created by the template and called by method name, so a test
// has no other place to collect what they were given. It outlives a single test, hence the clear
// in SetUp.
Log g_log;

// Passes itself to its base template so that the base knows the concrete class. Each method logs
// its own word before the argument, so the log shows both which method ran and what reached it.
class Receiver : public engine::Copyable<Receiver, engine::Behaviour> {
public:
    void Ping() { g_log.push_back("ping"); }
    void TakeInt(int v) { g_log.push_back("int " + std::to_string(v)); }
    // std::to_string prints six decimals, which is why the argument 1.5 is expected as "float
    // 1.500000".
    void TakeFloat(float v) { g_log.push_back("float " + std::to_string(v)); }
    void TakeString(const std::string& v) { g_log.push_back("string " + v); }
    void TakeBool(bool v) { g_log.push_back(v ? "bool true" : "bool false"); }
    // Accepts null and logs it as "object null", so a lost reference would show up in the log and
    // not as a crash.
    void TakeObject(SceneObject* v) { g_log.push_back("object " + (v ? v->GetName() : "null")); }
};

class BoundEventTest : public ::testing::Test {
protected:
    // The types are registered before a template is parsed, since its text refers to Button,
    // Toggle and BoundEventReceiver by name. The engine reset that follows leaves these
    // registrations in place; the tests depend on that.
    void SetUp() override {
        engine::RegisterUiTypes();
        // A template can call only what is listed here, under the names given here. "Pong" is
        // missing on purpose for the refusal test.
        engine::RegisterType<Receiver>("BoundEventReceiver")
            .Base<engine::Behaviour>()
            .Method("Ping", &Receiver::Ping)
            .Method("TakeInt", &Receiver::TakeInt)
            .Method("TakeFloat", &Receiver::TakeFloat)
            .Method("TakeString", &Receiver::TakeString)
            .Method("TakeBool", &Receiver::TakeBool)
            .Method("TakeObject", &Receiver::TakeObject);
        engine::Engine::Reset();
        g_log.clear();
    }

    // A template with a button whose onClick holds `calls`, a toggle whose onValueChanged
    // holds `toggleCalls`, and a receiver object "Target".
    static std::string Template(const std::string& calls, const std::string& toggleCalls = "[]") {
        // Both arguments are pasted in as raw JSON without any quoting, so they must be complete
        // JSON values. This lets a test put something other than an array there, such as "{}".
        return R"({"name": "Window", "children": [
            {"name": "Target", "components": [{"type": "BoundEventReceiver"}]},
            {"name": "Ok", "components": [{"type": "Button", "fields": {"onClick": )" +
               calls + R"(}}]},
            {"name": "Check", "components": [{"type": "Toggle", "fields": {
                "isOn": false, "onValueChanged": )" +
               toggleCalls + "}}]}]}";
    }
    // The ObjectTemplate is a temporary that is gone when this returns, so the window must live on
    // without it.
    static SceneObject* Spawn(const std::string& text) {
        return engine::ObjectTemplate("ui/Window.prefab", text).Instantiate(nullptr, nullptr);
    }
    // The template is only constructed, never instantiated: bad listeners have to be reported
    // while the text is read, not when the event fires. The fault needs to be just a part of the
    // message.
    static void ExpectRefused(const std::string& calls, const std::string& fault) {
        try {
            engine::ObjectTemplate("ui/Window.prefab", Template(calls));
            ADD_FAILURE() << "accepted " << calls;
        } catch (const engine::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
        }
    }
};

TEST_F(BoundEventTest, StoredListenersCallMethodsByNameWithEachArgumentKind) {
    // Names the component explicitly. The last stored listener leaves the component out and gives
    // only the object, which covers the other way to write a target.
    const std::string target = R"({"ref": "Target", "component": "BoundEventReceiver"})";
    SceneObject* window = Spawn(Template(
        std::string("[") + R"({"target": )" + target + R"(, "method": "Ping"},)" +
            R"({"target": )" + target + R"(, "method": "TakeInt", "argument": 7},)" +
            R"({"target": )" + target + R"(, "method": "TakeFloat", "argument": 1.5},)" +
            R"({"target": )" + target + R"(, "method": "TakeString", "argument": "hi"},)" +
            R"({"target": )" + target + R"(, "method": "TakeBool", "argument": true},)" +
            R"({"target": )" + target + R"(, "method": "TakeObject", "argument": {"ref": "Ok"}},)" +
            // An object target: the first of its components with the method.
            R"({"target": {"ref": "Target"}, "method": "Ping"}])",
        // Without an argument the event's value is passed.
        R"([{"target": {"ref": "Target"}, "method": "TakeBool"}])"));
    auto* button =
        window->GetTransform()->Find("Ok")->GetSceneObject()->GetComponent<engine::Button>();
    // Counted apart from g_log, so that the log holds nothing but calls from stored listeners.
    int runtime = 0;
    button->onClick.AddListener([&] { ++runtime; });
    button->onClick.Invoke();
    // Stored listeners run in the order of the JSON array. The object argument arrives resolved,
    // so its name "Ok" is logged, and the final ping comes from the listener whose target is the
    // object.
    EXPECT_EQ(g_log, (Log{"ping", "int 7", "float 1.500000", "string hi", "bool true", "object Ok",
                          "ping"}));
    EXPECT_EQ(runtime, 1);  // after the stored ones
    // Seven stored listeners were in the template; the lambda added at run time is not counted.
    EXPECT_EQ(button->onClick.GetPersistentEventCount(), 7);

    g_log.clear();
    auto* toggle =
        window->GetTransform()->Find("Check")->GetSceneObject()->GetComponent<engine::Toggle>();
    // The template sets isOn to false, so this is a real change and fires the event. The stored
    // listener has no argument and receives the new value, true.
    toggle->SetIsOn(true);
    EXPECT_EQ(g_log, (Log{"bool true"}));

    // A destroyed target is skipped.
    g_log.clear();
    // The seven stored listeners on the button all aim at this object or its component. The
    // runtime listener does not write to g_log, so an empty log speaks for the stored ones alone.
    engine::Engine::DestroyImmediate(window->GetTransform()->Find("Target")->GetSceneObject());
    button->onClick.Invoke();
    EXPECT_TRUE(g_log.empty());
}

TEST_F(BoundEventTest, RuntimeListenersAreRemovedByIdentityAndStoredOnesStay) {
    SceneObject* window = Spawn(Template(R"([{"target": {"ref": "Target"}, "method": "Ping"}])"));
    auto* button =
        window->GetTransform()->Find("Ok")->GetSceneObject()->GetComponent<engine::Button>();
    Log calls;
    // Held in variables because removal goes by the identity of the Listener; a lambda passed
    // directly to AddListener leaves nothing to name it by later.
    const engine::BoundEvent<>::Listener a([&] { calls.push_back("a"); });
    const engine::BoundEvent<>::Listener b([&] { calls.push_back("b"); });
    button->onClick.AddListener(a);
    button->onClick.AddListener(b);
    // A listener removing another during the event: the removal counts from the next one.
    button->onClick.AddListener([&] { button->onClick.RemoveListener(a); });
    // The first call logs a and b, and only then does the third listener remove a. The second call
    // logs b alone, and the removal, repeated, finds nothing to do. That gives a, b, b.
    button->onClick.Invoke();
    button->onClick.Invoke();
    EXPECT_EQ(calls, (Log{"a", "b", "b"}));
    // Clears runtime listeners only. The third call therefore adds nothing to calls, which stays
    // at three, while the stored Ping runs a third time.
    button->onClick.RemoveAllListeners();
    button->onClick.Invoke();
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(g_log, (Log{"ping", "ping", "ping"}));
}

// Each case breaks one thing in an otherwise usable listener and expects the message to name it,
// so whoever edits a template can find the mistake.
TEST_F(BoundEventTest, TheTemplateRefusesListenersItCannotCall) {
    const std::string target = R"({"ref": "Target"})";
    ExpectRefused("{}", "an array of listeners expected");
    ExpectRefused(R"([{"method": "Ping"}])", "{\"ref\": path");
    ExpectRefused(R"([{"target": {"ref": "Nowhere"}, "method": "Ping"}])", "no object \"Nowhere\"");
    ExpectRefused(R"([{"target": )" + target + R"(, "method": "Pong"}])", "no method \"Pong\"");
    // A superfluous argument is an error too, not something to ignore. Only the reverse is
    // allowed: leaving it out to receive the event's value.
    ExpectRefused(R"([{"target": )" + target + R"(, "method": "Ping", "argument": 1}])",
                  "Ping takes no argument");
    ExpectRefused(R"([{"target": )" + target + R"(, "method": "TakeInt", "argument": "x"}])",
                  "int expected");
    ExpectRefused(R"([{"target": )" + target + R"(, "method": "TakeObject", "argument": 3}])",
                  "SceneObject reference expected");
    // The object "Ok" exists but carries a Button, so the path resolves and the component lookup
    // is what fails.
    ExpectRefused(
        R"([{"target": {"ref": "Ok", "component": "BoundEventReceiver"}, "method": "Ping"}])",
        "has no BoundEventReceiver");
    // Unknown members are refused, so a misspelt key cannot pass unnoticed.
    ExpectRefused(R"([{"target": )" + target + R"(, "method": "Ping", "extra": 1}])",
                  "unknown member \"extra\"");
}

}  // namespace
