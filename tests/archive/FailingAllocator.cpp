#include "FailingAllocator.h"
#include "Sanitizers.h"

#include <atomic>

namespace {
std::atomic<std::size_t> s_failFrom{0}; // 0: every allocation works
[[maybe_unused]] bool shouldFail(std::size_t size) // unused where the sanitizer owns malloc
{
    const std::size_t from = s_failFrom.load(std::memory_order_relaxed);
    return from != 0 && size >= from;
}
} // namespace

// AddressSanitizer brings its own malloc and realloc; a third pair cannot sit between
// the two.
#if defined(__GLIBC__) && !defined(TESSA_TEST_WITH_ASAN)
// glibc's own allocator under its internal names; the program's malloc and realloc
// replace the library's for every caller, Qt included.
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_realloc(void *block, std::size_t size);

extern "C" void *malloc(std::size_t size)
{
    return shouldFail(size) ? nullptr : __libc_malloc(size);
}

extern "C" void *realloc(void *block, std::size_t size)
{
    return shouldFail(size) ? nullptr : __libc_realloc(block, size);
}

bool FailingAllocations::Supported()
{
    return true;
}
#else
bool FailingAllocations::Supported()
{
    return false; // glibc's allocator cannot be replaced here
}
#endif

FailingAllocations::FailingAllocations(std::size_t bytes)
{
    s_failFrom = bytes;
}

FailingAllocations::~FailingAllocations()
{
    s_failFrom = 0;
}
