// The shared socket service: its pool of completion threads, and the end of the process.
#include "engine/socket_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using engine::SocketService;

TEST(ThreadedSocketServiceTest, EveryCallerSharesOnePoolThatRunsHandlersSideBySide) {
    asio::io_context* seen = nullptr;
    std::thread([&] { seen = &SocketService::Io(); }).join();
    EXPECT_EQ(seen, &SocketService::Io());

    // Each handler waits for all the others: they finish only if every pool thread takes one.
    constexpr int threads = SocketService::COMPLETION_THREADS;
    auto together = std::make_shared<std::latch>(threads);
    auto done = std::make_shared<std::latch>(threads);
    auto lock = std::make_shared<std::mutex>();
    auto ids = std::make_shared<std::set<std::thread::id>>();
    for (int i = 0; i < threads; ++i) {
        asio::post(SocketService::Io(), [=] {
            {
                std::lock_guard guard(*lock);
                ids->insert(std::this_thread::get_id());
            }
            together->arrive_and_wait();
            done->count_down();
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done->try_wait()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the handlers never met";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard guard(*lock);
    EXPECT_EQ(ids->size(), static_cast<std::size_t>(threads));
    EXPECT_EQ(ids->count(std::this_thread::get_id()), 0u);
}

TEST(SocketServiceDeathTest, ProcessEndsWhileAnOperationIsPending) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // An operation that would keep the pool busy for an hour, as an open connection's
            // receive does.
            auto* timer = new asio::steady_timer(SocketService::Io(), std::chrono::hours(1));
            timer->async_wait([](const asio::error_code&) { std::_Exit(3); });
            ::alarm(30);  // a hanging exit fails the test instead of stalling it
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
