/*
 * Sets glibc's top pad to 4 MiB, the slack kept when heaps grow or shrink.
 */
#include "Core/HeapTuning.h"

#include <malloc.h>

namespace vorel {

namespace {

constexpr int heapTopKeptBytes = 4 * 1024 * 1024;

} // namespace

void tuneHeapForBulkTransfers() noexcept
{
    mallopt(M_TOP_PAD, heapTopKeptBytes);
}

} // namespace vorel
