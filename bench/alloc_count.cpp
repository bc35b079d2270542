// SPDX-License-Identifier: MIT
#include "alloc_count.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FX_BENCH_NO_MALLOC_HOOK 1
#endif

namespace {
std::atomic<uint64_t> allocations {0};
}

namespace fxbench {

uint64_t HeapAllocations()
{
    return allocations.load(std::memory_order_relaxed);
}

bool CountsHeapAllocations()
{
#ifdef FX_BENCH_NO_MALLOC_HOOK
    return false;
#else
    return true;
#endif
}

void ReportAllocations(benchmark::State &state, uint64_t before)
{
    if (!CountsHeapAllocations() || state.iterations() == 0)
        return;
    state.counters["heap_allocs"] = benchmark::Counter(
        static_cast<double>(HeapAllocations() - before) / state.iterations());
}

}  // namespace fxbench

#ifndef FX_BENCH_NO_MALLOC_HOOK
// The program's own definitions take the place of the C library's for every
// shared object, QtCore included.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);

void *malloc(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}  // extern "C"
#endif
