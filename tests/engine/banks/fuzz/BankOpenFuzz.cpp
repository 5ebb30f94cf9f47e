#include "FuzzInput.h"

#include <Bank.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::writeInput(data, size, ".xml");
    tessiv::Vexa::Bank bank;
    std::string error;
    if (bank.open(path, error)) {
        // Everything a reader hands on: element paths and the host program list.
        for (const auto& entry : bank.programs)
            for (const auto& element : entry.second.elements)
                (void)entry.second.getElementPath(element.first, path);
        (void)bank.getProgramListExport();
    }
    return 0;
}
