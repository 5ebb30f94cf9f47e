// Region bodies from arbitrary bytes: the first byte picks the section header, the
// rest is the body. It is cleaned, run through the sample pre-pass (nothing is
// registered, so no file is opened) and applied to a copy of the default region;
// its velocity points then make a curve. The sanitizers catch what goes wrong.
#include "SFZCleaning.h"
#include "SFZRegionOpcodes.h"
#include "SourceManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace tessiv::Vexa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kHeaders[] = {"region", "group", "global", "master", "control", "curve", "effect", "midi"};
    std::vector<SFZSection> sections(1);
    sections[0].header = kHeaders[data[0] % 8];
    sections[0].body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    // The preprocessor has turned every control byte into a space by now.
    for (char& c : sections[0].body)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';

    SFZFile file("/fuzz/kit/instrument.sfz");
    file.control.octave_offset = data[0] >> 3 & 3;
    std::string log;
    cleanSectionOpcodes(file, sections, log);
    SourceFileSet set;
    collectSampleFiles(file, sections, set);
    SFZRegion region = SFZRegion::defaultRegion();
    parseRegionOpcodes(file, log, region, sections[0].opcodes);
    if (!region.ampVelcurvePoints.empty())
        assignAmpVelcurve(file, region, log);
    return 0;
}
