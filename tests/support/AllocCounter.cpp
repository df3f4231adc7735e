/*
 * Replaces the C allocation entry points so that they forward to glibc's own functions, and counts
 * each call made on a thread while that thread has a counting window open. Begin zeroes the
 * thread's count and opens the window; End closes it and returns the count. Under a sanitizer
 * nothing is replaced and Counting answers false.
 */
#include "support/AllocCounter.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer supplies malloc itself, so the replacements below are left out.
#define VANTOR_COUNT_ALLOCATIONS 0
#else
#define VANTOR_COUNT_ALLOCATIONS 1
#endif

namespace {
// initial-exec: reading these never allocates (no lazy TLS set-up), so the
// replaced malloc below can touch them safely.
__thread bool t_on __attribute__((tls_model("initial-exec"))) = false;
__thread int64_t t_count __attribute__((tls_model("initial-exec"))) = 0;

// Only the calling thread's flag is read, so calls made on other threads go uncounted.
inline void Note() {
    if (t_on) ++t_count;
}
}  // namespace

#if VANTOR_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

// Only allocating calls reach Note; frees are not counted.
void* malloc(size_t n) {
    Note();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    Note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    Note();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    Note();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    Note();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    Note();
    void* p = __libc_memalign(alignment, n);
    // posix_memalign reports failure through its return value and leaves *out untouched.
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}  // extern "C"
#endif

namespace alloccount {

bool Counting() { return VANTOR_COUNT_ALLOCATIONS != 0; }

// The count is zeroed before the flag goes on, so a second Begin discards what the first saw.
void Begin() {
    t_count = 0;
    t_on = true;
}

// The flag goes off before the count is read, so nothing after this point adds to the figure.
int64_t End() {
    t_on = false;
    return t_count;
}

}  // namespace alloccount
