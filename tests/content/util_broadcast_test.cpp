/*
 * Checks how Util::Broadcast turns a list of values into a message of matching arity. Listeners
 * for none to three values sit on four event names, and each case goes to all four, so the text
 * left behind names the overload taken. Messages are queued and reach their listeners in
 * Messenger::Update.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/util.h"
#include "core/messenger.h"

namespace {

using engine::Value;

// Util::Broadcast picks the overload by the argument count; what arrives shows which.
TEST(UtilBroadcastTest, ChoosesTheOverloadByArgumentCount) {
    struct Case {
        std::vector<Value> args;
        std::string delivered;
    };
    // Four values fit none of the typed overloads, so that message goes out without arguments and
    // E0 hears it.
    const std::vector<Case> cases = {
        {{}, "none"},
        {{1}, "one 1"},
        {{1, "b"}, "two 1 b"},
        {{1, "b", 2.5}, "three 1 b 2.5"},
        {{1, "b", 2.5, true}, "none"},  // extra arguments are dropped
    };
    std::string delivered;
    // Both tables are static, so listeners and messages from other tests are dropped first.
    Messenger::eventTable.Clear();
    Messenger::msgList.clear();
    Messenger::AddListener("E0", Callback<>([&] { delivered = "none"; }));
    Messenger::AddListener<Value>(
        "E1", Callback<Value>([&](Value a) { delivered = "one " + a.ToString(); }));
    Messenger::AddListener<Value, Value>("E2", Callback<Value, Value>([&](Value a, Value b) {
                                             delivered = "two " + a.ToString() + " " + b.ToString();
                                         }));
    Messenger::AddListener<Value, Value, Value>(
        "E3", Callback<Value, Value, Value>([&](Value a, Value b, Value c) {
            delivered = "three " + a.ToString() + " " + b.ToString() + " " + c.ToString();
        }));

    for (const Case& c : cases) {
        delivered.clear();
        // Every arity listens on its own event name, all fed by the same broadcast.
        for (const char* name : {"E0", "E1", "E2", "E3"}) {
            Util::Broadcast(name, c.args);
        }
        // Still empty here: broadcasting by itself calls no listener.
        EXPECT_TRUE(delivered.empty());
        Messenger::Update();
        EXPECT_EQ(delivered, c.delivered) << c.args.size() << " arguments";
    }
}

}  // namespace
