#pragma once
// Counts heap allocations made through the global allocation functions, which this test binary
// replaces (counting_new.cpp). Only tests that measure allocations live here.

namespace kiln::test {

// Heap allocations made by `f`.
template <class F>
long AllocationsOf(F&& f);

void StartCountingAllocations();
long StopCountingAllocations();  // the allocations since the start

template <class F>
long AllocationsOf(F&& f) {
    StartCountingAllocations();
    f();
    return StopCountingAllocations();
}

}  // namespace kiln::test
