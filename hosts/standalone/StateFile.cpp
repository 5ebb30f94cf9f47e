#include "StateFile.h"

#include <TVK/Files.h>

namespace tessiv {

bool readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    const bool read = readRegularFile(path, bytes, kMaxStateFileSize, "state file", &error);
    // The reader's reasons start at the verb ("is a folder, not a regular file"); the
    // messages that show this one put it after "<path>: ", where it needs its subject.
    if (!read && error.compare(0, 3, "is ") == 0)
        error.insert(0, "it ");
    return read;
}

bool writeStateFile(const std::string& path, const void* data, uint32_t size, std::string& error)
{
    return writeFile(path, data, size, &error);
}

} // namespace tessiv
