#pragma once
#include <cstddef>

// Makes every heap block of at least `bytes` fail to allocate, as on a machine out of
// memory, until the guard ends. Small blocks still work, so the program can report the
// failure. Only where the C library lets a program replace malloc (glibc).
class FailingAllocations
{
public:
    explicit FailingAllocations(std::size_t bytes);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;

    static bool Supported();
};
