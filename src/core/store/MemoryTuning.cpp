#include "core/store/MemoryTuning.h"

#include "core/store/SecureWipe.h"

#include <cstdlib>
#include <cstring> // also defines __GLIBC__ where the C library is glibc

#ifdef __GLIBC__
#include <malloc.h>
#endif

extern char **environ;

namespace MemoryTuning {

namespace {

constexpr int kLargestHeapBlock = 64 * 1024 * 1024;
constexpr int kFreedHeapKept = 128 * 1024 * 1024;
// What freed blocks are filled with. Blocks handed out are filled with its complement,
// zero here, until their owner writes them.
constexpr int kFreedFill = 0xFF;

// The per-thread cache of small blocks: one list for each of the allocator's 64 smallest
// size classes, at most 7 blocks each by default. On 64-bit systems the classes are 16
// bytes apart and asking for 24 + 16 * i bytes gives class i; on 32-bit ones asking in
// steps of 8 bytes reaches every class, whether they are 8 or 16 bytes apart. Taking more
// blocks of each size than the cache holds empties it.
constexpr bool kWide = sizeof(void *) == 8;
constexpr size_t kSmallestRequest = kWide ? 24 : 12;
constexpr size_t kRequestStep = kWide ? 16 : 8;
constexpr int kRequestSizes = kWide ? 64 : 128;
constexpr int kTakenPerSize = 16;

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

bool environmentSetsFill()
{
    if (std::getenv("MALLOC_PERTURB_"))
        return true;
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    return tunables && std::strstr(tunables, "glibc.malloc.perturb");
}

} // namespace

void Apply()
{
#ifdef __GLIBC__
    if (!environmentSetsFill())
        mallopt(M_PERTURB, kFreedFill);
    if (environmentTunesAllocator())
        return;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kFreedHeapKept);
#endif
}

void WipeFreedBlocks()
{
#ifdef __GLIBC__
    void *taken[kTakenPerSize];
    for (int step = 0; step < kRequestSizes; ++step) {
        const size_t request = kSmallestRequest + kRequestStep * size_t(step);
        int count = 0;
        for (; count < kTakenPerSize; ++count) {
            taken[count] = std::malloc(request);
            if (!taken[count])
                break;
            SecureWipe(taken[count], malloc_usable_size(taken[count]));
        }
        while (count > 0)
            std::free(taken[--count]);
    }
#endif
}

void ReleaseFreedHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace MemoryTuning
