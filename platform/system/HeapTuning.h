#pragma once

// Sets the C library's heap up for a desk process, which reads a whole gym at start-up:
// some 300 MB of rows in hundreds of thousands of small blocks, built on decoding threads
// and dropped again at a sign-out, next to page texts of a few hundred kilobytes made and
// dropped on every request. Call it first in main(), before any thread starts. It does
// nothing where the C library has no such settings.
namespace HeapTuning {

void forLargeLoads();

// Hands the pages the heap holds free back to the system: after a reload of the gym, the
// tables it replaced (tens of megabytes the settings above keep for a load that comes once
// in ten minutes). It walks the heap's free blocks under the heap's lock, so it runs off
// the window's thread, once the work that lets go of those tables is done. Nothing where
// the C library cannot.
void returnFreePages();

} // namespace HeapTuning
