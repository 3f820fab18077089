// Once the bus has queued its largest burst, queueing and delivering allocate nothing.
#include <gtest/gtest.h>

#include <string>

#include "allocation_counter.h"
#include "core/messenger.h"

namespace {

long total = 0;

void OnInt(int value) {
    total += value;
}
void OnThree(int a, float b, bool c) {
    total += a + static_cast<long>(b) + (c ? 1 : 0);
}

TEST(MessengerAllocationTest, AWarmBroadcastAndUpdateAllocateNothing) {
    Messenger::eventTable.Clear();
    Messenger::msgList.clear();
    Messenger::AddListener<int>("SPIN_RESULT", &OnInt);
    Messenger::AddListener<int, float, bool>("network.lostHeartbeat.long.name", &OnThree);
    Messenger::AddListener("NoArguments", Callback<>([] { ++total; }));
    const auto frame = [] {
        for (int i = 0; i < 5000; ++i) {
            Messenger::Broadcast("SPIN_RESULT", i);
            Messenger::Broadcast("network.lostHeartbeat.long.name", i, 0.5f, true);
            Messenger::Broadcast("NoArguments");
            Messenger::Broadcast("NoListener", 1);
        }
        Messenger::ForceBroadcast("SPIN_RESULT", 1);
        Messenger::Update();
    };
    frame();  // warm: the queue's memory and the look-up's text exist
    total = 0;
    EXPECT_EQ(kiln::test::AllocationsOf(frame), 0);
    EXPECT_EQ(total, 2 * (4999L * 5000 / 2) + 5000 + 5000 + 1);
    EXPECT_TRUE(Messenger::msgList.empty());
    Messenger::eventTable.Clear();
}

}  // namespace
