#pragma once

// How the C library's allocator serves the program's large blocks. Called once at the
// start of main(), before the first allocation of note text.
namespace MemoryTuning {

// An open archive holds blocks of tens of MiB (the file's bytes, the editor's document).
// By default the allocator hands such blocks back to the system as they are freed and
// takes fresh pages at the next open, one page fault per 4 KiB page, which costs more
// than the rest of opening a large archive on a virtual machine. Here blocks below 64 MiB
// come from the heap, and up to 128 MiB of freed heap stay with the process for the next
// archive. Nothing is done where the allocator is not glibc's, or where the environment
// sets the allocator's own variables (MALLOC_*_, GLIBC_TUNABLES): those win.
void Apply();

} // namespace MemoryTuning
