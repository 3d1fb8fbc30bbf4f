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
#endif
}

} // namespace HeapTuning
