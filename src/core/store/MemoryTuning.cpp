/*
 * Raises two glibc malloc thresholds so that large freed blocks can be reused, unless the
 * environment already tunes the allocator.
 */
#include "core/store/MemoryTuning.h"

#include <cstring> // also defines __GLIBC__ where the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

extern char **environ;

namespace MemoryTuning {

namespace {

constexpr int kLargestHeapBlock = 64 * 1024 * 1024;
constexpr int kFreedHeapKept = 128 * 1024 * 1024;

bool environmentTunesAllocator()
{
    for (char **variable = environ; variable && *variable; ++variable) {
        const char *entry = *variable;
        if (std::strncmp(entry, "GLIBC_TUNABLES=", 15) == 0)
            return true;
        if (std::strncmp(entry, "MALLOC_", 7) == 0) {
            const char *equals = std::strchr(entry, '=');
            // Only names ending in an underscore count: MALLOC_TRIM_THRESHOLD_=1 matches,
            // MALLOC_ARENA_MAX=1 does not, and the length test keeps the prefix's own underscore
            // in MALLOC_=1 from matching.
            if (equals && equals > entry + 7 && equals[-1] == '_')
                return true;
        }
    }
    return false;
}

} // namespace

void Apply()
{
#ifdef __GLIBC__
    if (environmentTunesAllocator())
        return;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kFreedHeapKept);
#endif
}

} // namespace MemoryTuning
