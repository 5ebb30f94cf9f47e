// Whole files mapped read-only.
//
// Only regular files are mapped: a FIFO or a device would block or deliver junk.
// A file truncated by another process while mapped raises SIGBUS on access to the
// lost pages; readers of long-lived mappings must allow for that.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>

// The file's bytes, read-only, or null (size 0) for a missing, empty, special or
// too large (2^32 - 1 bytes and more) file. Release with unmapFile.
const void* mapFile(const vktstring& path, std::uint64_t& size);
// Releases a mapping made by mapFile; null and unknown addresses are ignored.
void unmapFile(const void* address);
