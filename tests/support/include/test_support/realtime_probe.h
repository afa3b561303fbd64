#pragma once
// Counts heap allocations and lock calls made by the current thread between probe_start() and
// probe_stop(), by interposing the C allocator and the pthread locking calls (TONVIK_REALTIME_PROBE 1).
// The sanitizers interpose those functions themselves: under them the probe counts only the global
// operator new and no locks (TONVIK_REALTIME_PROBE 0). Linking the probe replaces the allocator of the
// whole program, so it is a library target of its own (tonvik-test-probe).

#include <cstddef>

namespace tonvik_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TONVIK_REALTIME_PROBE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TONVIK_REALTIME_PROBE 0
#endif
#endif
#ifndef TONVIK_REALTIME_PROBE
#define TONVIK_REALTIME_PROBE 1
#endif

struct ProbeCounts {
    std::size_t allocations = 0;
    std::size_t locks = 0;
};

void probe_start();
ProbeCounts probe_stop();

} // namespace tonvik_test
