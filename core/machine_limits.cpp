// File-size limit and stack room.
#include "machine_limits.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace norv::limits {

// The ignored disposition is process-wide and survives exec, so a program started from this
// process inherits it.
void write_past_file_size_limit_fails() { std::signal(SIGXFSZ, SIG_IGN); }

std::uintptr_t stack_floor() {
    // The first call measures its own thread's stack; later calls return that same address,
    // whichever thread makes them.
    static const std::uintptr_t floor = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
        void* low = nullptr;
        std::size_t size = 0;
        const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr;
        pthread_attr_destroy(&attr);
        if (!known) return std::uintptr_t{0};
        // An 8 MB stack gives 512 KB; a 256 KB stack gives 16 KB, raised to 256 KB, then cut to
        // 128 KB so that half stays usable.
        const std::size_t margin = std::min(std::max<std::size_t>(size / 16, 256 * 1024), size / 2);
        return reinterpret_cast<std::uintptr_t>(low) + margin;
    }();
    return floor;
}

bool stack_big_enough(const char* tool) {
    rlimit limit{};
    // Only the soft limit counts here, and exactly 64 KB passes.
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kSmallestStack)
        return true;
    std::printf("%s: the stack (ulimit -s) is %llu KB: %s needs at least %zu KB.\n", tool,
                static_cast<unsigned long long>(limit.rlim_cur / 1024), tool, kSmallestStack / 1024);
    std::fflush(stdout);
    return false;
}

}  // namespace norv::limits
