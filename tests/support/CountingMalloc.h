// Counts heap allocations made on one thread: malloc and its kin are
// replaced for the whole test program (glibc lets a program supply them) and
// forward to glibc's own; counting is on only on a thread that sets
// t_countAllocations, so Qt's, libpulse's and operator new's allocations
// there are all seen. Include this header in exactly one file of a test
// program. Under a sanitizer (which owns malloc) nothing is replaced and
// VANTOR_COUNT_ALLOCATIONS is 0: tests skip their counting then.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTOR_COUNT_ALLOCATIONS 0
#else
#define VANTOR_COUNT_ALLOCATIONS 1
#endif

namespace {
__thread bool t_countAllocations __attribute__((tls_model("initial-exec"))) = false;
std::atomic<long> g_allocations{0};
}  // namespace

#if VANTOR_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
    if (t_countAllocations) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    if (t_countAllocations) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    if (t_countAllocations) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif
