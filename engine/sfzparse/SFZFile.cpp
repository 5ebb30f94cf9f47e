#include "SFZFile.h"

#include <TVK/Paths.h>

namespace tessiv::Vexa {

SFZFile::SFZFile(std::string filePath) : path(std::move(filePath))
{
    if (!path.empty())
        sampleFolder = getParentFolder(path) + "/";
}

} // namespace tessiv::Vexa
