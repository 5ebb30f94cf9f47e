// Whole state files: the engine's chunk bytes, nothing of our own around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessiv {

// A chunk larger than this is not a state file of ours.
inline constexpr uint64_t kMaxStateFileSize = 64ull << 20;

// Regular files only, at most kMaxStateFileSize, every read checked. False with
// the reason in `error` as a clause of its own ("it is a folder, not a regular
// file", "No such file or directory"); `bytes` may then be empty.
bool readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Writes a temporary file in the same folder, syncs it and renames it over the
// path (writeFile), so a failed save leaves the old file as it was. False with the
// cause in `error`, which the caller logs.
bool writeStateFile(const std::string& path, const void* data, uint32_t size, std::string& error);

} // namespace tessiv
