// Section bodies from arbitrary bytes: the first byte picks the section header, the
// rest is the body. It is cleaned, run through the sample pre-pass (nothing is
// registered, so no file is opened) and handed to the parser of its kind: region
// kinds go to a copy of the default region, whose crossfades and velocity points
// then make curves; curve, control, effect and midi bodies to their section
// parsers. The sanitizers catch what goes wrong.
#include "SFZCleaning.h"
#include "SFZRegionOpcodes.h"
#include "SFZSections.h"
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
    const SFZSection& section = sections[0];
    switch (data[0] % 8) {
    case 4:
        parseControlSection(file, log, section, 0);
        break;
    case 5:
        parseCurveSection(file, log, section, 0);
        break;
    case 6:
    case 7:
        parseEffectSection(file, log, section, data[0] % 8 == 6 ? SFZEffectKind::Effect : SFZEffectKind::Midi, 0);
        break;
    default: {
        SFZRegion region = SFZRegion::defaultRegion();
        parseRegionOpcodes(file, log, region, section.opcodes);
        checkCrossfadeControllers(file, region, log);
        if (!region.ampVelcurvePoints.empty())
            assignAmpVelcurve(file, region, log);
    }
    }
    return 0;
}
