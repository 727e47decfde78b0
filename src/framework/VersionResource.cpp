#include "framework/VersionResource.h"

#include "BuildVersion.h"

namespace {
constexpr uint32_t hiLo(uint32_t high, uint32_t low)
{
    return (high << 16) | (low & 0xFFFF);
}
} // namespace

// Kept in the program file even though nothing refers to it by address but this file.
__attribute__((used)) const EmbeddedVersionBlock g_programVersionBlock = {
    {'T', 'S', 'V', '-', 'V', 'E', 'R', 'S', 'I', 'O', 'N', '-', 'B', 'L', 'K', '\0'},
    {kFixedFileInfoSignature, 0x00010000,
     hiLo(TESSA_VERSION_MAJOR, TESSA_VERSION_MINOR), hiLo(TESSA_VERSION_PATCH, TESSA_VERSION_TWEAK),
     hiLo(TESSA_VERSION_MAJOR, TESSA_VERSION_MINOR), hiLo(TESSA_VERSION_PATCH, TESSA_VERSION_TWEAK),
     0x3F, 0, 0x40004 /* NT, 32-bit windows */, 1 /* application */, 0, 0, 0},
    0x04B00409 // US English, Unicode
};

const EmbeddedVersionBlock &ProgramVersionBlock()
{
    return g_programVersionBlock;
}
