#pragma once
// The one row-parallel helper of the image algorithms. Rows are split into contiguous,
// equally sized bands, one per thread (a static partition), so a result never depends on the
// thread count as long as each band writes only its own rows and sums nothing across bands.

#include <functional>

namespace imaging {

// Threads used by ParallelRows; 0 (the default) means one per core.
void SetProcessingThreadCount(int count);
int ProcessingThreadCount();

// Calls body(first, last) for the half-open row bands [first, last) covering 0 … rows − 1 and
// returns when all have run. Bands of fewer than minRows rows are not split further, so small
// images stay on the calling thread. body must not throw.
void ParallelRows(int rows, const std::function<void(int first, int last)>& body, int minRows = 16);

}  // namespace imaging
