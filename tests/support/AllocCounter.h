// Counts heap allocations (used by the benchmarks and by the tests that
// measure allocations) made by the calling thread between Begin and End.
//
// malloc, calloc, realloc and the aligned allocators are replaced for the
// whole benchmark program and forward to glibc's own entry points; operator
// new goes through malloc, and so do Qt's containers, so every allocation of
// the measured code is seen. Only the thread that opened a counting window is
// counted, so a Qt helper thread cannot disturb a figure.
//
// Under AddressSanitizer the sanitizer owns malloc: counting is off and
// Counting() answers false.
#pragma once

#include <cstdint>

namespace alloccount {

// Whether allocations can be counted in this build.
bool Counting();

// Opens a counting window on this thread; End closes it and answers how many
// allocations it saw.
void Begin();
int64_t End();

// RAII form: counts while alive, adds what it saw to `total`.
class Window {
public:
    explicit Window(int64_t& total) : m_total(total) { Begin(); }
    ~Window() { m_total += End(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

private:
    int64_t& m_total;
};

}  // namespace alloccount
