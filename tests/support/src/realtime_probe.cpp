/*
 * Counts the heap allocations made by the calling thread between probe_start and probe_stop, and
 * in the probe build its lock and wait calls too. With TONVIK_REALTIME_PROBE set, malloc, calloc,
 * realloc, aligned_alloc and posix_memalign are replaced and forward to glibc's __libc_ entry
 * points, and the pthread lock, condition-wait and semaphore-wait functions are replaced and
 * forward to the definitions dlsym finds next. Otherwise only the global operator new and delete
 * forms are replaced, so C allocations and locks go uncounted. The flag and counters are
 * thread_local, so other threads never add to a result.
 */
#include "test_support/realtime_probe.h"

#if TONVIK_REALTIME_PROBE

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

// Per thread: probe_start on one thread leaves every other thread's calls uncounted.
thread_local bool counting = false;
thread_local tonvik_test::ProbeCounts counts;

void count_allocation() {
    if (counting) ++counts.allocations;
}
void count_lock() {
    if (counting) ++counts.locks;
}

// RTLD_NEXT finds the definition after this one in lookup order, so the replacements below reach
// the library's functions instead of calling themselves.
template <typename F> F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Resolved before main, so no lookup happens while counting.
struct Real {
    int (*mutex_lock)(pthread_mutex_t*) = next<decltype(mutex_lock)>("pthread_mutex_lock");
    int (*mutex_trylock)(pthread_mutex_t*) = next<decltype(mutex_trylock)>("pthread_mutex_trylock");
    int (*rwlock_rdlock)(pthread_rwlock_t*) = next<decltype(rwlock_rdlock)>("pthread_rwlock_rdlock");
    int (*rwlock_wrlock)(pthread_rwlock_t*) = next<decltype(rwlock_wrlock)>("pthread_rwlock_wrlock");
    int (*cond_wait)(pthread_cond_t*, pthread_mutex_t*) = next<decltype(cond_wait)>("pthread_cond_wait");
    int (*spin_lock)(pthread_spinlock_t*) = next<decltype(spin_lock)>("pthread_spin_lock");
    int (*sem_wait)(sem_t*) = next<decltype(sem_wait)>("sem_wait");
};
const Real& real() {
    static const Real r;
    return r;
}
// real() keeps its table in a function-local static so it is built on first use whatever the order
// of static initialisation; this reference makes that first use happen at startup.
const Real& resolved_before_main = real();

} // namespace

extern "C" {

// Each allocation entry point counts once and calls glibc's __libc_ function directly, so no dlsym
// lookup is needed for it.
void* malloc(std::size_t n) {
    count_allocation();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    count_allocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    count_allocation();
    return __libc_realloc(p, n);
}
// aligned_alloc uses __libc_memalign with the same alignment and size.
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    count_allocation();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    count_allocation();
    *out = __libc_memalign(alignment, n);
    // Success when memory came back, or when zero bytes were asked for; otherwise 12, and *out
    // holds the null result.
    return *out != nullptr || n == 0 ? 0 : 12; // ENOMEM
}

// Each lock entry point counts the call whether or not it then blocks; trylock counts even when it
// fails.
int pthread_mutex_lock(pthread_mutex_t* m) {
    count_lock();
    return real().mutex_lock(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    count_lock();
    return real().mutex_trylock(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    count_lock();
    return real().rwlock_rdlock(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    count_lock();
    return real().rwlock_wrlock(l);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    count_lock();
    return real().cond_wait(c, m);
}
int pthread_spin_lock(pthread_spinlock_t* l) {
    count_lock();
    return real().spin_lock(l);
}
int sem_wait(sem_t* s) {
    count_lock();
    return real().sem_wait(s);
}

} // extern "C"

namespace tonvik_test {

// The counts are reset before counting starts, so a probe never sees the previous probe's totals.
void probe_start() {
    counts = {};
    counting = true;
}

// Counting stops first, so copying the result adds nothing; the counts keep their values until the
// next probe_start.
ProbeCounts probe_stop() {
    counting = false;
    return counts;
}

} // namespace tonvik_test

#else

#include <cstdlib>
#include <new>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored                                                                               \
    "-Wmismatched-new-delete" // our operator delete frees our operator new's malloc
#endif

namespace {
thread_local bool counting = false;
thread_local tonvik_test::ProbeCounts counts;
} // namespace

// A zero-byte request gets one byte, so new still returns a distinct non-null pointer; a failed
// malloc throws std::bad_alloc.
void* operator new(std::size_t n) {
    if (counting) ++counts.allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// Array forms forward to the scalar forms, which do the counting, so each new[] counts once.
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (counting) ++counts.allocations;
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
// Every delete form frees with std::free, matching the std::malloc behind each operator new here.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace tonvik_test {

void probe_start() {
    counts = {};
    counting = true;
}

ProbeCounts probe_stop() {
    counting = false;
    return counts;
}

} // namespace tonvik_test

#endif
