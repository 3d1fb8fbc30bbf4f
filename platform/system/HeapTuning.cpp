#include "HeapTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace HeapTuning {

void forLargeLoads()
{
#if defined(__GLIBC__)
    // glibc's defaults grow a thread's heap a few pages at a time: every step is a change of
    // the process's mappings, which holds up the page faults of all its other threads, and
    // a gym load makes tens of thousands of those faults. Room for 64 MB at a time lets the
    // decoding thread fill its heap without stopping the others (RSS grows only with what is
    // touched). Page texts stay on the heap instead of being fresh mappings, zero-filled page
    // by page and unmapped again, and memory freed by a reload is kept for the next one.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // By default every thread that allocates gets a heap of its own, up to eight per core.
    // The pages are decoded on a pool of threads, so the gym's rows were spread over as many
    // heaps, each with its own partly used blocks and its own free space kept for later: 6 MB
    // more for a mid-size gym. Two heaps hold them as tightly as one; the decoding
    // threads spend their time parsing, not allocating, so the load does not slow down.
    mallopt(M_ARENA_MAX, 2);
    // Small blocks are by default freed into lists that are merged with their neighbours
    // only when the heap next needs a large block, all at once and under the heap's lock.
    // Dropping a gym's rows (a sign-out, a reload) leaves hundreds of thousands of them in
    // the heap the decoding threads share; the next large block asked for there merged them
    // for up to two seconds, and every thread that freed into that heap meanwhile, the
    // window's own included, waited. Without those lists a block is merged as it is freed;
    // each thread's own cache of small blocks still serves most allocations, and opening
    // screens costs the same.
    mallopt(M_MXFAST, 0);
#endif
}

void returnFreePages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace HeapTuning
