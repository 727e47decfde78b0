#pragma once
#include <cstdint>

// The fixed file information of a program file, as a version block carries it.
struct FixedFileInfo
{
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};

// The version block embedded in the program file: a 16-byte tag, the fixed file
// information and the translation table's first entry. Outside Windows there is no
// version resource, so the program carries this record and reads it back from its file.
struct EmbeddedVersionBlock
{
    char tag[16];
    FixedFileInfo fixed;
    uint32_t translation;
};

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// The running program's own block; calling it keeps the block in the program file.
const EmbeddedVersionBlock &ProgramVersionBlock();
