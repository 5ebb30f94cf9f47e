/*
 * Runs each input through the program loader as a file, then builds every element's path and
 * copies the program, whatever the load returned.
 */
#include "FuzzInput.h"

#include <ProgramInternal.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::writeInput(data, size, ".castineg");
    tessiv::Vexa::ProgramInternal program;
    program.loadFile(path);
    for (const auto& element : program.elements)
        (void)program.getElementPath(element.first, path);
    tessiv::Vexa::ProgramInternal copy(program);
    return 0;
}
