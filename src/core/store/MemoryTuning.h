#pragma once

// How the C library's allocator serves the program's blocks. Apply is called once at the
// start of main(), before the first allocation of note text.
namespace MemoryTuning {

// An open archive holds blocks of tens of MiB (the file's bytes, the editor's document).
// By default the allocator hands such blocks back to the system as they are freed and
// takes fresh pages at the next open, one page fault per 4 KiB page, which costs more
// than the rest of opening a large archive on a virtual machine. Here blocks below 64 MiB
// come from the heap, and up to 128 MiB of freed heap stay with the process for the next
// archive. Nothing of that is done where the allocator is not glibc's, or where the
// environment sets the allocator's own variables (MALLOC_*_, GLIBC_TUNABLES): those win.
//
// Freed heap that stays with the process must not keep the text it held: the allocator
// fills every block it takes back with a fixed byte (unless the environment sets that fill
// itself). Its per-thread cache of small blocks is the exception; see WipeFreedBlocks.
void Apply();

// The allocator keeps the last few small blocks freed by a thread (up to 1 KiB each, a
// handful per size) aside for that thread's next allocations, without the fill. This
// takes every such block of the calling thread, zeroes it and gives it back, so that no
// short line of a closed archive's text survives in them. Cheap (about a thousand small
// allocations); called after the program lets go of an archive's text.
void WipeFreedBlocks();

// Hands the pages of freed heap blocks back to the system (their contents were filled
// as they were freed), for a step that has just let go of much memory and is about to
// need as much again. Nothing where the allocator is not glibc's.
void ReleaseFreedHeap();

} // namespace MemoryTuning
