#include "StateFile.h"

#include <TVK/Files.h>

namespace tessiv {

bool readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    return readRegularFile(path, bytes, kMaxStateFileSize, "state file", &error);
}

bool writeStateFile(const std::string& path, const void* data, uint32_t size, std::string& error)
{
    return writeFile(path, data, size, &error);
}

} // namespace tessiv
