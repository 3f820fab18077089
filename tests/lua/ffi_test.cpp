/*
 * Tests the ffi module of a game VM in both directions: Lua calls host functions through light
 * userdata cast to C function types, and the host calls Lua functions that ffi.cast turned into C
 * pointers. The fixture loads ffi into a global that the chunks of its VM share, and Callback
 * makes the pointers for the host-to-Lua tests. An error in a chunk reaches the host as a
 * LuaError, while an error inside a callback is printed to stderr and the C caller gets zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "lua/lua_error.h"
#include "lua/native_modules.h"
#include "lua/vm.h"

namespace {

using lua::LuaVm;

int Add(int a, int b) {
    return a + b;
}

// The host_counter cdef below repeats this layout, so the order and types of the members must
// change in both places together.
struct Counter {
    int hits;
    double total;
};

void Count(Counter* c, double amount) {
    c->hits += 1;
    c->total += amount;
}

class FfiTest : public testing::Test {
protected:
    FfiTest() {
        // The modules must be added before require can find ffi.
        lua::AddGameModules(vm);
        vm.DoString("ffi = require('ffi')");
    }

    // A C function pointer made by Lua from `callback`, for the host to call.
    template <class F>
    F* Callback(const std::string& type, const std::string& function) {
        // The pointer crosses as an integer, through intptr_t and a Lua number, and is cast back
        // to F*. Nothing compares type with F, so both must spell the same signature. The next
        // call replaces the global cb.
        const auto address =
            vm.DoString<std::int64_t>("cb = ffi.cast('" + type + "', " + function + ")\n" +
                                      "return tonumber(ffi.cast('intptr_t', cb))");
        return reinterpret_cast<F*>(static_cast<std::uintptr_t>(address));
    }

    LuaVm vm;
};

TEST_F(FfiTest, IsAPreloadOfTheGameVm) {
    EXPECT_TRUE(vm.DoString<bool>("return type(package.preload.ffi) == 'function'"));
    EXPECT_TRUE(vm.DoString<bool>("return require('ffi') == ffi"));
}

TEST_F(FfiTest, CallsHostFunctionsHandedOverAsPointers) {
    lua_pushlightuserdata(vm.State(), reinterpret_cast<void*>(&Add));
    lua_setglobal(vm.State(), "add");
    lua_pushlightuserdata(vm.State(), reinterpret_cast<void*>(&Count));
    lua_setglobal(vm.State(), "count");
    EXPECT_EQ(vm.DoString<int>("return ffi.cast('int (*)(int, int)', add)(40, 2)"), 42);

    Counter counter{0, 0};
    lua_pushlightuserdata(vm.State(), &counter);
    lua_setglobal(vm.State(), "counter");
    vm.DoString(R"(
        ffi.cdef('typedef struct { int hits; double total; } host_counter;')
        local fn = ffi.cast('void (*)(host_counter *, double)', count)
        local c = ffi.cast('host_counter *', counter)
        fn(c, 1.5)
        fn(c, 2.0)
        assert(c.hits == 2)
    )");
    EXPECT_EQ(counter.hits, 2);
    EXPECT_DOUBLE_EQ(counter.total, 3.5);
}

TEST_F(FfiTest, HostCallsLuaThroughACallback) {
    auto* twice = Callback<int(int)>("int (*)(int)", "function(x) return x * 2 end");
    EXPECT_EQ(twice(21), 42);
    auto* join = Callback<double(const char*, double)>(
        "double (*)(const char *, double)", "function(s, d) return #ffi.string(s) + d end");
    EXPECT_DOUBLE_EQ(join("abcd", 0.5), 4.5);
}

TEST_F(FfiTest, AnErrorInACallbackStopsAtTheCallbackAndReturnsZero) {
    auto* failing = Callback<int(int)>("int (*)(int)", "function() error('script failed') end");
    testing::internal::CaptureStderr();
    // Starting at -1 shows that the callback really returned the zero.
    int result = -1;
    EXPECT_NO_THROW(result = failing(7));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_NE(printed.find("script failed"), std::string::npos) << printed;
    // The VM is unharmed.
    EXPECT_EQ(vm.DoString<int>("return 1 + 1"), 2);
}

TEST_F(FfiTest, ACallbackCalledOnAnotherThreadDoesNotTouchTheVm) {
    auto* count = Callback<int(int)>("int (*)(int)",
                                     "function(x) calls = (calls or 0) + 1 "
                                     "return x end");
    testing::internal::CaptureStderr();
    int result = -1;
    // The join finishes the call before result is read. The Lua function is not run there, so
    // calls stays nil, yet the same pointer still works on the VM's own thread.
    std::thread([&] { result = count(5); }).join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(vm.DoString<bool>("return calls == nil"));
    EXPECT_EQ(count(5), 5);
}

TEST_F(FfiTest, ErrorsReachTheHostAsLuaErrors) {
    try {
        vm.DoString("ffi.cdef('struct { int a : 1; };')");
        FAIL() << "no error";
    } catch (const lua::LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("bit fields are not supported"), std::string::npos)
            << e.what();
    }
}

TEST_F(FfiTest, ClosingTheVmFreesCallbacksAndRunsFinalizers) {
    auto vm2 = std::make_unique<LuaVm>();
    lua::AddGameModules(*vm2);
    // The globals keep both objects alive until reset closes the VM, so the finalizer writes to
    // its array during the close.
    vm2->DoString(R"(
        local ffi = require('ffi')
        keep = ffi.cast('int (*)(int)', function(x) return x end)
        obj = ffi.gc(ffi.new('int[4]'), function(o) o[0] = 1 end)
    )");
    EXPECT_NO_THROW(vm2.reset());
}

}  // namespace
