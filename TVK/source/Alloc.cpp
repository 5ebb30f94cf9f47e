/*
 * Allocates and frees zero-filled float arrays of one or two dimensions, answering a zero size or
 * a lack of memory with an error line and null.
 */
#include <TVK/Alloc.h>

#include <TVK/Log.h>

#include <limits>
#include <new>

namespace tessiv {

float* alloc_1d(size_t count)
{
    if (count == 0) {
        logError("alloc_1d: zero length");
        return nullptr;
    }
    float* array = new (std::nothrow) float[count]();
    if (array == nullptr)
        logError("alloc_1d: out of memory for ", count);
    return array;
}

void free_1d(float* array) { delete[] array; }

float** alloc_2d(size_t rows, size_t columns)
{
    if (rows == 0 || columns == 0) {
        logError("alloc_2d: zero dimension ", rows, "x", columns);
        return nullptr;
    }
    // Divides so that the test cannot overflow itself; rows is known to be non-zero here.
    if (columns > std::numeric_limits<size_t>::max() / sizeof(float) / rows) {
        logError("alloc_2d: too large ", rows, "x", columns);
        return nullptr;
    }
    float** pointers = new (std::nothrow) float*[rows];
    float* block = pointers ? new (std::nothrow) float[rows * columns]() : nullptr;
    if (block == nullptr) {
        delete[] pointers;
        logError("alloc_2d: out of memory for ", rows, "x", columns);
        return nullptr;
    }
    // With 4 columns, row 2 starts at float 8. Row 0 is the block's own address, which free_2d
    // passes to delete, so callers must leave that pointer in place.
    for (size_t i = 0; i < rows; ++i)
        pointers[i] = block + i * columns;
    return pointers;
}

void free_2d(float** array)
{
    if (array == nullptr)
        return;
    delete[] array[0];
    delete[] array;
}

} // namespace tessiv
