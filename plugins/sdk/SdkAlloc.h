// Zeroed C allocation for plug-in code that hands memory across the C boundary or
// wants a null result instead of an exception.
#pragma once

#include <cstddef>

// A zero-filled block of `size` bytes, or null when it cannot be had (size 0 gives
// a block that sdkFree accepts, or null).
void* sdkCalloc(std::size_t size);
// Releases a block from sdkCalloc; null is allowed.
void sdkFree(void* block);
// Resizes a block from sdkCalloc (null allocates); null on failure, the old block kept.
void* sdkRealloc(void* block, std::size_t size);
