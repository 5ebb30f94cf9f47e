// Zero-filled float arrays for processing buffers. Both answer null, with an E
// line, for a zero dimension or a failed allocation; callers treat that as failure.
#pragma once

#include <cstddef>

namespace tessiv {

float* alloc_1d(size_t count);
void free_1d(float* array);

// rows pointers into one contiguous block, row i starting at element i * columns.
float** alloc_2d(size_t rows, size_t columns);
void free_2d(float** array);

} // namespace tessiv
