/*
 * Checks a static event bus whose listeners are kept in a table by event name and called with
 * typed arguments. Broadcast puts a record in a queue that Update later empties in order, while
 * ForceBroadcast calls the listeners at once. After the host listeners, a delivery can also go to
 * one script handler, with its arguments as engine values. The table, the queue, the script
 * handler and the Lua flag are shared static state, so the fixture resets them before each of its
 * tests. Listeners append texts to one vector, which is compared in order with the expected run.
 */
#include "core/messenger.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/global.h"
#include "core/messenger_text.h"
#include "support/test_log.h"

namespace {

// Every delivery the listeners and the script side saw, as text.
std::vector<std::string> seen;

class MessengerTest : public ::testing::Test {
protected:
    // Static state outlives a test, so entries, permanent marks, queued records and log lines left
    // by an earlier one must go first; a single leftover listener could add texts to seen.
    void SetUp() override {
        Messenger::eventTable.Clear();
        Messenger::permanentMessages.clear();
        Messenger::msgList.clear();
        Messenger::SetScriptBroadcast(nullptr);
        Global::IS_INITLUA = false;
        seen.clear();
        kiln::test::TestLog().Clear();
    }
    void TearDown() override {
        Global::IS_INITLUA = false;
        Messenger::SetScriptBroadcast(nullptr);
    }

    // The lambda holds its own copy of the text, so the callback may stay in the static table
    // after the test returns.
    static Callback<> Record(std::string text) {
        return Callback<>([text] { seen.push_back(text); });
    }
    static Callback<int> RecordInt(std::string text) {
        return Callback<int>([text](int i) { seen.push_back(text + std::to_string(i)); });
    }
};

// The bus compares and copies event types with its own word-wise routines: every length, with a
// difference at every position, and copies that read back equal.
TEST(MessengerTextTest, EqualAndCopyAtEveryLengthAndPosition) {
    // Lengths 0 to 40 include the empty text and lengths on both sides of whole words: with 8-byte
    // words, for example, 15, 16 and 17 are all tried.
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text.push_back(static_cast<char>('a' + i % 26));
        }
        std::string copy(length, '\0');
        messenger_text::Copy(copy.data(), text);
        EXPECT_EQ(copy, text) << length;
        EXPECT_TRUE(messenger_text::Equal(text, copy)) << length;
        // Only the length differs here, so comparing just the common part would wrongly report
        // equality.
        EXPECT_FALSE(messenger_text::Equal(text, text + "x")) << length;
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = text;
            other[at] = '#';
            EXPECT_FALSE(messenger_text::Equal(text, other)) << length << " at " << at;
        }
    }
}

TEST_F(MessengerTest, BroadcastQueuesUntilUpdateAndDeliversInOrder) {
    Messenger::AddListener<int>("A", RecordInt("A"));
    Messenger::AddListener("B", Record("B"));
    Messenger::Broadcast("A", 1);
    Messenger::Broadcast("B");
    Messenger::Broadcast("A", 2);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Messenger::msgList.size(), 3u);

    Messenger::Update();
    EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B", "A2"}));
    EXPECT_TRUE(Messenger::msgList.empty());

    // A second Update finds an empty queue; a record left in it would show up as a fourth text.
    Messenger::Update();
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MessengerTest, BroadcastFromAListenerIsDeliveredInTheSameUpdateAfterTheQueuedOnes) {
    Messenger::AddListener("First", Callback<>([] {
                               seen.push_back("First");
                               // Late joins the end of the queue while Update is working through
                               // it, so Second, already waiting, goes first and the same Update
                               // still reaches Late.
                               Messenger::Broadcast("Late");
                           }));
    Messenger::AddListener("Second", Record("Second"));
    Messenger::AddListener("Late", Record("Late"));
    Messenger::Broadcast("First");
    Messenger::Broadcast("Second");

    Messenger::Update();
    EXPECT_EQ(seen, (std::vector<std::string>{"First", "Second", "Late"}));
    EXPECT_TRUE(Messenger::msgList.empty());
}

TEST_F(MessengerTest, ForceBroadcastFromAListenerDeliversBeforeTheListenerReturns) {
    Messenger::AddListener("Outer", Callback<>([] {
                               seen.push_back("outer begins");
                               // 7 is delivered inside the outer call, on the same stack, so the
                               // bus must allow a delivery within a delivery.
                               Messenger::ForceBroadcast("Inner", 7);
                               seen.push_back("outer ends");
                           }));
    Messenger::AddListener<int>("Inner", RecordInt("inner "));
    Messenger::ForceBroadcast("Outer");
    EXPECT_EQ(seen, (std::vector<std::string>{"outer begins", "inner 7", "outer ends"}));
}

TEST_F(MessengerTest, TextArgumentsReachStringListeners) {
    Messenger::AddListener<std::string>(
        "T", Callback<std::string>([](std::string s) { seen.push_back(s); }));
    const char* pointer = "pointer";
    Messenger::Broadcast("T", "literal");
    Messenger::Broadcast("T", pointer);
    Messenger::Broadcast("T", std::string_view("view"));
    // Called last but recorded first, because it doesn't wait for Update like the three before it.
    Messenger::ForceBroadcast("T", std::string("string"));
    Messenger::Update();
    EXPECT_EQ(seen, (std::vector<std::string>{"string", "literal", "pointer", "view"}));
}

TEST_F(MessengerTest, ListenersOfOneEventRunInTheOrderAdded) {
    Messenger::AddListener<int, std::string, double>(
        "Three", Callback<int, std::string, double>([](int i, std::string s, double d) {
            seen.push_back("1:" + std::to_string(i) + s + std::to_string(d));
        }));
    Messenger::AddListener<int, std::string, double>(
        "Three",
        Callback<int, std::string, double>([](int, std::string, double) { seen.push_back("2"); }));
    Messenger::ForceBroadcast("Three", 4, "x", 0.5);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:4x0.500000", "2"}));
}

TEST_F(MessengerTest, AddingAnotherSignatureIsRefusedUntilTheEntryIsDropped) {
    // Kept in a variable because the removal below must pass a listener equal to the one added.
    Callback<> plain = Record("plain");
    Messenger::AddListener("E", plain);
    try {
        Messenger::AddListener<std::string>("E", Callback<std::string>([](std::string) {}));
        FAIL() << "expected ListenerException";
    } catch (const Messenger::ListenerException& e) {
        EXPECT_STREQ(e.what(),
                     "Attempting to add listener with inconsistent signature for event type E. "
                     "Current listeners have type Callback and listener being added has type "
                     "Callback<string>");
    }
    ASSERT_NE(Messenger::eventTable.Find("E"), nullptr);
    EXPECT_EQ(Messenger::eventTable.Find("E")->TypeName(), "Callback");

    // Taking out the last listener drops the whole entry, and with it the signature, so the name
    // can take string listeners next.
    Messenger::RemoveListener("E", plain);
    EXPECT_EQ(Messenger::eventTable.Find("E"), nullptr);
    Messenger::AddListener<std::string>(
        "E", Callback<std::string>([](std::string s) { seen.push_back(s); }));
    Messenger::ForceBroadcast("E", "now");
    EXPECT_EQ(seen, (std::vector<std::string>{"now"}));
}

TEST_F(MessengerTest, RemovalChecks) {
    Callback<int> listener = RecordInt("L");
    Messenger::AddListener<int>("E", listener);

    // Never added: the entry stays as it was.
    Messenger::RemoveListener<int>("E", RecordInt("other"));
    Messenger::ForceBroadcast("E", 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"L1"}));

    // No entry at all: ignored.
    EXPECT_NO_THROW(Messenger::RemoveListener<int>("Unknown", listener));
    EXPECT_EQ(Messenger::eventTable.Find("Unknown"), nullptr);

    try {
        // A wrong signature raises, while a listener of the right signature that was never added
        // is ignored.
        Messenger::RemoveListener<float>("E", Callback<float>([](float) {}));
        FAIL() << "expected ListenerException";
    } catch (const Messenger::ListenerException& e) {
        EXPECT_STREQ(e.what(),
                     "Attempting to remove listener with inconsistent signature for event type "
                     "E. Current listeners have type Callback<int> and listener being removed "
                     "has type Callback<float>");
    }

    // A null entry (left by a failed registration elsewhere) refuses removal.
    Messenger::OnListenerAdding("Null", CallbackType::Of<>());
    // The adding check alone creates an entry but puts no listener in it, which gives the null
    // entry needed here.
    try {
        Messenger::RemoveListener("Null", Record("x"));
        FAIL() << "expected ListenerException";
    } catch (const Messenger::ListenerException& e) {
        EXPECT_STREQ(e.what(),
                     "Attempting to remove listener with for event type \"Null\" but current "
                     "listener is null.");
    }
}

TEST_F(MessengerTest, RemoveTakesOutTheLastAddedEqualFunction) {
    Callback<> a = Record("a");
    Callback<> b = Record("b");
    for (const Callback<>& f : {a, b, a}) {
        Messenger::AddListener("E", f);
    }
    // The list is a, b, a. Removing the last match leaves a, b; removing the first would leave b,
    // a.
    Messenger::RemoveListener("E", a);
    Messenger::ForceBroadcast("E");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MessengerTest, ListenerChangesDuringADeliveryApplyToTheNextOne) {
    Callback<> late = Record("late");
    // Declared before it is assigned so the lambda can name it. The capture is by reference, so
    // RemoveListener gets the finished callback, and self must outlive the deliveries.
    Callback<> self;
    self = Callback<>([&] {
        seen.push_back("self");
        Messenger::RemoveListener("E", self);
        Messenger::AddListener("E", late);
    });
    Messenger::AddListener("E", self);
    Messenger::AddListener("E", Record("second"));
    // The first delivery runs self and second although the list is changed under it. The table
    // then holds second and late, which the next delivery runs.
    Messenger::ForceBroadcast("E");
    Messenger::ForceBroadcast("E");
    EXPECT_EQ(seen, (std::vector<std::string>{"self", "second", "second", "late"}));
}

TEST_F(MessengerTest, ScriptSideGetsEveryDeliveryAfterTheHostListenersOnceLuaRuns) {
    Messenger::SetScriptBroadcast([](std::string_view type, std::span<const engine::Value> args) {
        std::string text = "script " + std::string(type);
        for (const engine::Value& arg : args) {
            text += " " + arg.ToString();
        }
        seen.push_back(text);
    });
    Messenger::AddListener<int>("E", RecordInt("host "));
    Messenger::ForceBroadcast("E", 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"host 1"}));  // before the Lua main module runs

    // The flag takes effect at delivery, so the handler set earlier begins to receive events from
    // here on without being set again.
    Global::IS_INITLUA = true;
    Messenger::ForceBroadcast("E", 2);
    Messenger::ForceBroadcast("E", "other signature");  // no host listener, script side only
    // An event without an entry in the table still reaches the script side, with all three queued
    // arguments in order.
    Messenger::Broadcast("NoListener", 1, 2.5, "three");
    Messenger::Update();
    EXPECT_EQ(seen, (std::vector<std::string>{"host 1", "host 2", "script E 2",
                                              "script E other signature",
                                              "script NoListener 1 2.5 three"}));
}

TEST_F(MessengerTest, ARaisingListenerStopsTheWalkAndTheRestWaitsForTheNextUpdate) {
    Messenger::AddListener("Ok", Record("ok"));
    Messenger::AddListener("Bad", Callback<>([] {
                               seen.push_back("bad");
                               throw engine::InvalidOperationError("listener failed");
                           }));
    Messenger::Broadcast("Ok");
    Messenger::Broadcast("Bad");
    Messenger::Broadcast("Ok");
    // Update lets the exception through. The failing record is already off the queue, so of three
    // only the last Ok remains and the next Update doesn't call Bad again.
    EXPECT_THROW(Messenger::Update(), engine::InvalidOperationError);
    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "bad"}));
    EXPECT_EQ(Messenger::msgList.size(), 1u);

    Messenger::Update();
    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "bad", "ok"}));
}

TEST_F(MessengerTest, CleanupKeepsOnlyPermanentEntries) {
    Messenger::AddListener("A", Record("A"));
    Messenger::AddListener("B", Record("B"));
    Messenger::AddListener<int>("C", RecordInt("C"));
    Messenger::MarkAsPermanent("A");
    Messenger::Cleanup();
    EXPECT_EQ(Messenger::eventTable.Size(), 1u);
    Messenger::ForceBroadcast("A");
    Messenger::ForceBroadcast("B");
    EXPECT_EQ(seen, (std::vector<std::string>{"A"}));
}

TEST_F(MessengerTest, PrintEventTableLogsEveryEntry) {
    Messenger::AddListener("A", Record("A"));
    Messenger::AddListener<int, float>("B", Callback<int, float>([](int, float) {}));
    Messenger::PrintEventTable();
    std::vector<std::string> lines;
    for (const auto& entry : kiln::test::TestLog().Entries()) {
        lines.push_back(entry.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\t\t\t=== MESSENGER PrintEventTable ===", "\t\t\tA\t\tCallback",
                         "\t\t\tB\t\tCallback<int, float>", "\n"}));
}

TEST_F(MessengerTest, SignatureExceptionIsReturnedWithItsMessage) {
    // The exception is returned, not thrown, so the caller decides whether to raise it.
    Messenger::BroadcastException e = Messenger::CreateBroadcastSignatureException("E");
    EXPECT_STREQ(e.what(),
                 "Broadcasting message \"E\" but listeners have a different signature than the "
                 "broadcaster.");
}

TEST_F(MessengerTest, QueuedRecordsCarryTheirMethodAndArguments) {
    Messenger::Broadcast("E", 3, std::string("s"));
    // The cast succeeds only if the record was built for int and std::string; other deduced
    // argument types would give null.
    auto* record =
        dynamic_cast<Messenger::MethodHelper<int, std::string>*>(&Messenger::msgList.front());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->eventType, "E");
    EXPECT_EQ(record->argt, 3);
    EXPECT_EQ(record->argu, "s");
    EXPECT_TRUE(record->method);
    // The qualified name reaches the base class member hidden by the derived one; only the method
    // with the full signature is set.
    EXPECT_FALSE(record->MethodHelper<>::method);
}

// Deliveries look their entry up once per run of one event type; every change of the table must
// still be seen by the next delivery.
TEST_F(MessengerTest, DeliveriesSeeEveryChangeOfTheTable) {
    // A lookup that finds nothing must not be remembered as the answer for E, or the listener
    // added next would miss 2.
    Messenger::ForceBroadcast("E", 1);  // no entry yet
    Messenger::AddListener<int>("E", RecordInt("first "));
    Messenger::ForceBroadcast("E", 2);
    // Clear goes around RemoveListener, so 3 must find nothing even though E was just delivered.
    Messenger::eventTable.Clear();
    Messenger::ForceBroadcast("E", 3);
    Callback<int> again = RecordInt("again ");
    Messenger::AddListener<int>("E", again);
    Messenger::Broadcast("E", 4);
    Messenger::Broadcast("E", 5);
    Messenger::Update();
    Messenger::RemoveListener<int>("E", again);  // the entry is dropped
    Messenger::ForceBroadcast("E", 6);
    Messenger::AddListener<std::string>(
        "E", Callback<std::string>([](std::string t) { seen.push_back("text " + t); }));
    // The listener now takes a string, so the int 7 is passed over without an exception and only
    // "8" arrives.
    Messenger::ForceBroadcast("E", 7);
    Messenger::ForceBroadcast("E", "8");
    EXPECT_EQ(seen, (std::vector<std::string>{"first 2", "again 4", "again 5", "text 8"}));
}

// A listener that empties the table while a delivery walks its list: the walk finishes on the
// list it started with, the next delivery finds nothing.
TEST_F(MessengerTest, CleanupFromAListenerLeavesTheRunningDeliveryIntact) {
    Messenger::AddListener("E", Callback<>([] {
                               seen.push_back("cleaning");
                               // E isn't marked permanent, so this drops the entry whose listener
                               // is running. The second listener is still called, the second
                               // queued E finds no entry, and Other reaches the listener added
                               // here.
                               Messenger::Cleanup();
                               Messenger::AddListener("Other", Record("other"));
                           }));
    Messenger::AddListener("E", Record("second"));
    Messenger::Broadcast("E");
    Messenger::Broadcast("E");
    Messenger::Broadcast("Other");
    Messenger::Update();
    EXPECT_EQ(seen, (std::vector<std::string>{"cleaning", "second", "other"}));
}

// The queue keeps its order across its memory blocks, with texts of every length (one longer
// than a block), and after a raising listener.
TEST_F(MessengerTest, QueuedEventsKeepTheirOrderAndTextsAcrossManyBlocks) {
    const std::string huge(100 * 1024, 'h');
    std::vector<std::string> expected;
    Messenger::AddListener<int>(
        huge, Callback<int>([](int i) { seen.push_back("huge " + std::to_string(i)); }));
    for (int i = 0; i < 3000; ++i) {
        // Names run from E alone to 39 letters and E, 40 characters at most, so records differ in
        // size. The huge name is used instead at i = 0, 500 and so on up to 2500, six times in
        // all.
        const std::string type = std::string(static_cast<std::size_t>(i % 40), 'a') + "E";
        if (i % 500 == 0) {
            Messenger::Broadcast(huge, i);
            expected.push_back("huge " + std::to_string(i));
        } else {
            Messenger::Broadcast(type, i);
            expected.push_back(type + std::to_string(i));
        }
    }
    // Short names have no host listener, so this handler records them; the length test skips the
    // huge name, already recorded by its own listener. It can be set after the broadcasts, because
    // the queue is delivered only in Update.
    Messenger::SetScriptBroadcast([](std::string_view type, std::span<const engine::Value> args) {
        if (type.size() <= 40) {
            seen.push_back(std::string(type) + args[0].ToString());
        }
    });
    Global::IS_INITLUA = true;
    EXPECT_EQ(Messenger::msgList.size(), 3000u);
    Messenger::Update();
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(Messenger::msgList.empty());
}

TEST_F(MessengerTest, ChecksCalledWithAListenerTestItsSignature) {
    Messenger::AddListener<int>("E", RecordInt("E"));
    // An empty callback is enough here, as the check is about its signature and never calls it.
    EXPECT_THROW(Messenger::OnListenerAdding("E", Callback<>()), Messenger::ListenerException);
    EXPECT_THROW(Messenger::OnListenerRemoving("E", Callback<>()), Messenger::ListenerException);
    EXPECT_NO_THROW(Messenger::OnListenerAdding("E", Callback<int>()));
    EXPECT_NO_THROW(Messenger::OnListenerRemoving("E", Callback<int>()));
    // The passing checks added and removed nothing, so the one real listener runs once.
    Messenger::ForceBroadcast("E", 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"E1"}));
}

}  // namespace
