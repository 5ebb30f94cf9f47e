/*
 * Forwards to the C heap; bytes sdkRealloc adds are not zeroed.
 */
#include "SdkAlloc.h"

#include <cstdlib>

void* sdkCalloc(std::size_t size) { return std::calloc(1, size); }

void sdkFree(void* block) { std::free(block); }

void* sdkRealloc(void* block, std::size_t size) { return std::realloc(block, size); }
