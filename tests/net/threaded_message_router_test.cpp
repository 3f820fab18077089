// The router between socket threads and the main thread: receive threads add messages and take
// packets while the main thread routes and queues.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/time.h"
#include "net/message_router.h"

namespace {

using namespace XNet;

constexpr int kProducers = 4;
constexpr int kPerProducer = 5000;

TEST(ThreadedMessageRouterTest, MessagesFromReceiveThreadsAreAllRoutedInArrivalOrder) {
    engine::Time::Reset();
    MessageRouter router;
    std::vector<std::vector<std::uint64_t>> received(kProducers);
    for (int p = 0; p < kProducers; ++p) {
        router.AddMessageCallBack(static_cast<std::uint32_t>(p), [&received,
                                                                  p](const engine::Value& value) {
            received[static_cast<std::size_t>(p)].push_back(value.AsObject<NetMessage>()->head.seq);
        });
    }
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&router, &running, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                auto msg = std::make_shared<NetMessage>();
                msg->head.msgid = static_cast<std::uint16_t>(p);
                msg->head.seq = static_cast<std::uint64_t>(i);
                router.AddMessage(std::move(msg));
            }
            --running;
        });
    }
    int frames = 0;
    while (running > 0) {
        engine::Time::BeginFrame(1.0 / 60);
        router.Route();
        ++frames;
    }
    for (auto& t : producers) {
        t.join();
    }
    router.Route();
    for (int p = 0; p < kProducers; ++p) {
        const auto& seqs = received[static_cast<std::size_t>(p)];
        ASSERT_EQ(seqs.size(), static_cast<std::size_t>(kPerProducer)) << p;
        for (int i = 0; i < kPerProducer; ++i) {
            ASSERT_EQ(seqs[static_cast<std::size_t>(i)], static_cast<std::uint64_t>(i)) << p;
        }
    }
    EXPECT_GT(frames, 0);
}

TEST(ThreadedMessageRouterTest, EveryQueuedPacketIsTakenExactlyOnce) {
    MessageRouter router;
    constexpr int kPackets = 20000;
    std::vector<std::shared_ptr<NetPacket>> packets;
    for (int i = 0; i < kPackets; ++i) {
        packets.push_back(std::make_shared<NetPacket>(NewByteArray(1)));
    }
    std::atomic<int> taken{0};
    std::vector<std::vector<NetPacket*>> got(2);
    std::vector<std::thread> senders;
    for (int s = 0; s < 2; ++s) {
        senders.emplace_back([&, s] {
            while (taken < kPackets) {
                if (auto packet = router.GetPacket()) {
                    got[static_cast<std::size_t>(s)].push_back(packet.get());
                    ++taken;
                }
            }
        });
    }
    // The main thread queues while a receive thread adds messages, each under its own lock.
    std::thread receiver([&router] {
        for (int i = 0; i < 2000; ++i) {
            router.AddMessage(std::make_shared<NetMessage>());
        }
    });
    for (const auto& packet : packets) {
        router.AddPacket(packet);
        if (packet == packets[kPackets / 2]) {
            router.Route();
        }
    }
    for (auto& t : senders) {
        t.join();
    }
    receiver.join();
    router.Route();
    std::set<NetPacket*> unique;
    for (const auto& list : got) {
        unique.insert(list.begin(), list.end());
    }
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kPackets));
    EXPECT_EQ(router.GetPacket(), nullptr);
}

}  // namespace
