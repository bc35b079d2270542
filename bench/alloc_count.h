// SPDX-License-Identifier: MIT
// Counting the heap allocations a benchmark makes: malloc, calloc and realloc
// are wrapped around glibc's own, so that Qt's and the standard library's
// allocations are all seen (operator new goes through malloc).
#ifndef FX_BENCH_ALLOC_COUNT_H
#define FX_BENCH_ALLOC_COUNT_H

#include <benchmark/benchmark.h>

#include <cstdint>

namespace fxbench {

// Allocations made so far by the whole process.
uint64_t HeapAllocations();
// False in a sanitizer build, whose runtime owns malloc: nothing is counted.
bool CountsHeapAllocations();
// Reports the heap allocations per iteration of the loop that ran since
// `before` (HeapAllocations()) as the counter heap_allocs.
void ReportAllocations(benchmark::State &state, uint64_t before);

}  // namespace fxbench

#endif
