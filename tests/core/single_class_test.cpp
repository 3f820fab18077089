#include "core/single_class.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/errors.h"

namespace {

std::atomic<int> constructed{0};

class Manager : public SingleClass<Manager> {
public:
    int value = 7;

private:
    friend class SingleClass<Manager>;
    Manager() { constructed.fetch_add(1); }
};

class PublicConstructor : public SingleClass<PublicConstructor> {
public:
    PublicConstructor() = default;
};

TEST(SingleClassTest, InstanceIsCreatedOnceAndKept) {
    Manager* first = Manager::Instance();
    first->value = 9;
    EXPECT_EQ(Manager::Instance(), first);
    EXPECT_EQ(Manager::Instance()->value, 9);
    EXPECT_EQ(constructed.load(), 1);
}

TEST(SingleClassTest, PublicConstructorIsRefused) {
    try {
        PublicConstructor::Instance();
        FAIL() << "expected InvalidOperationError";
    } catch (const engine::InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "class must contain a private constructor");
    }
}

class CountedOnThreads : public SingleClass<CountedOnThreads> {
public:
    static inline std::atomic<int> count{0};

private:
    friend class SingleClass<CountedOnThreads>;
    CountedOnThreads() {
        count.fetch_add(1);
        std::this_thread::yield();  // widen the window in which other threads test
    }
};

TEST(ThreadedSingleClassTest, FirstUseFromManyThreadsCreatesOneInstance) {
    std::atomic<bool> go{false};
    std::vector<CountedOnThreads*> seen(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            seen[i] = CountedOnThreads::Instance();
        });
    }
    go = true;
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(CountedOnThreads::count.load(), 1);
    for (CountedOnThreads* p : seen) {
        EXPECT_EQ(p, seen.front());
    }
}

}  // namespace
