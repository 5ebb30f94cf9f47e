// productdump did: the data id of a target, as the GUI and product descriptions
// bind it.
//   did --count                  number of "DID_" names
//   did 'param=X slot=N eslot=M' [--offset N] [--default-slot N]
// The target is a list of attribute=value pairs separated by blanks (a value may be
// empty); the packed id is printed as 0x and 16 hexadecimal digits.
#include "Commands.h"

#include <DIDTable.h>
#include <TVK/Log.h>

#include <tinyxml.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

int runDid(int argc, char** argv)
{
    DIDTable table;
    const char* target = nullptr;
    int32_t offset = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) {
            std::printf("%zu\n", table.names().size());
            return 0;
        }
        if (std::strcmp(argv[i], "--offset") == 0 && i + 1 < argc) {
            offset = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--default-slot") == 0 && i + 1 < argc) {
            table.setDefaultSlot(static_cast<uint16_t>(std::strtoul(argv[++i], nullptr, 10)));
        } else if (!target) {
            target = argv[i];
        } else {
            logError("did: unexpected argument ", argv[i]);
            return 2;
        }
    }
    if (!target) {
        std::fprintf(stderr, "usage: productdump did --count | 'param=X slot=N eslot=M' [--offset N]\n");
        return 2;
    }

    TiXmlElement element("Control");
    std::istringstream words(target);
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0) {
            logError("did: not an attribute=value pair: ", word);
            return 2;
        }
        element.SetAttribute(word.substr(0, equals), word.substr(equals + 1));
    }
    std::printf("0x%016" PRIX64 "\n", table.parseParamBinding(element, offset));
    return 0;
}
