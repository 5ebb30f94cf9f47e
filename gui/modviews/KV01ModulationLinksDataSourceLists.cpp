/*
 * Builds four selection trees: sources, layers, curve functions and maths modes. A constructor
 * makes the root, hands out codes in row order and stores what belongs to an entry in maps that
 * share its code as key. The codes therefore depend on the order of the rows, while the code name
 * stays with its entry. The getters look these maps up by code, and renameSources is the one
 * method here that changes entries after construction.
 */
#include "KV01ModulationLinksDataSourceLists.h"

#include <TVK/ParameterInfo.h>
#include <TVK/Strings.h>

#include <vector>

namespace {

struct FixedSource {
    const char* label;
    const char* codeName;
    const char* category;
    // The editing code tests these bits for overlap with a destination's flags: no common bit
    // means the source cannot drive that destination.
    std::uint16_t modFlags;
    std::uint16_t exFlags;
};

// Extra flags: 2 every source; 8 the continuous ones; 1 MPE; 16 step editors and
// envelopes; 32 expression.
constexpr FixedSource kFixedSources[] = {
    {"Pitch Bend", "PB", "MIDI", 1, 10},
    {"Pitch Bend Up", "PB_POS", "MIDI", 1, 10},
    {"Pitch Bend Dn", "PB_NEG", "MIDI", 1, 10},
    {"Chan Aft", "CP", "MIDI", 1, 10},
    {"Poly Aft", "POLYAFT", "MIDI", 1, 2},
    {"Program Change", "PC", "MIDI", 1, 2},
    {"KeyTrack (Poly)", "POLYKT", "MIDI", 1, 2},
    {"KeyTrack (Mono)", "MONOKT", "MIDI", 1, 2},
    {"Raw Key (Poly)", "POLYKEY", "MIDI", 1, 2},
    {"Raw Key (Mono)", "MONOKEY", "MIDI", 1, 2},
    {"Velocity (Poly)", "POLYVEL", "MIDI", 1, 10},
    {"Velocity (Mono)", "MONOVEL", "MIDI", 1, 10},
    {"Altern (Poly)", "POLYALT", "MIDI", 1, 2},
    {"Altern (Mono)", "MONOALT", "MIDI", 1, 2},
    {"Dim 1 (Bend)", "MPE_PB", "MPE", 1, 11},
    {"Dim 2 (Pressure)", "MPE_CP", "MPE", 1, 11},
    {"Dim 3 (CC74)", "MPE_CC74", "MPE", 1, 11},
    {"Exp(Vib)", "EXP_VIBRATO", "EXP", 1, 42},
    {"Exp(Expr)", "EXP_EXPRESSION", "EXP", 1, 42},
    {"Exp(Bright)", "EXP_BRIGHTNESS", "EXP", 1, 42},
    {"Exp(Presure)", "EXP_PRESSURE", "EXP", 1, 42},
    {"Exp(Extra)", "EXP_EXTRA", "EXP", 1, 42},
    {"Random (Poly)", "POLYRAND", "Random", 1024, 10},
    {"Random (Mono)", "MONORAND", "Random", 1024, 10},
};

// A row without a display name gets no entry in ownDisplayNames, so getDisplayName answers false
// for it and a caller's text stays as it was.
struct FuncRow {
    const char* label;
    const char* codeName;
    const char* displayName; // null: none
    const char* category;
};

constexpr FuncRow kFuncRows[] = {
    {"Linear", "LINEAR", nullptr, ""},
    {"Squared", "SQUARED", nullptr, ""},
    {"Cube", "CUBE", nullptr, ""},
    {"Square Root", "SQRT", "SQRT", ""},
    {"Switch", "SWITCH", nullptr, ""},
    {"Linear", "LINEAR_INV", "Linear (Inv)", "Inverse"},
    {"Squared", "SQUARED_INV", "Squared (Inv)", "Inverse"},
    {"Cube", "CUBE_INV", "Cube (Inv)", "Inverse"},
    {"Square Root", "SQRT_INV", "SQRT (Inv)", "Inverse"},
    {"Switch", "SWITCH_INV", "Switch (Inv)", "Inverse"},
};

} // namespace

KV01ModulationLinksDataSourceSources::KV01ModulationLinksDataSourceSources(const std::string& name,
                                                                           bool withEnvelopes)
    : KV01ModulationLinksDataSource(name)
{
    tessiv::TreeNode* top = makeRoot(0);
    addNode(top, 1, "None");
    labels[1] = "None";
    // With every flag set, None shares a bit with whatever nonzero mask a destination brings. It
    // gets no entry in exFlags.
    modFlags[1] = allModulationFlags();
    std::uint32_t counter = 2;

    // Labels count from 1 and code names from 0: n = 1 gives "Step 1" with "STEP0", n = 15 gives
    // "Step 15" with "STEP14". The envelopes below do the same.
    for (int n = 1; n <= 15; ++n)
        addRow(counter, "Step " + std::to_string(n), "STEP" + std::to_string(n - 1), "Step Editors", 0xC0, 18);
    // Leaving the envelopes out moves the codes of all later sources down, so a code from a list
    // with envelopes names something else in a list without them.
    if (withEnvelopes)
        for (int n = 1; n <= 3; ++n)
            addRow(counter, "EG " + std::to_string(n), "EG" + std::to_string(n - 1), "EGs", 256, 18);
    for (int n = 0; n < 128; ++n) {
        // Integer division puts 32 controllers in a group: n = 70 gives 70 / 32 * 32 = 64 and so
        // the range "64-95".
        const int first = n / 32 * 32;
        const std::string range = std::to_string(first) + "-" + std::to_string(first + 31);
        addRow(counter, "CC " + std::to_string(n), "CC" + std::to_string(n), "MIDI;CC " + range, 1, 10);
    }
    for (const FixedSource& row : kFixedSources)
        addRow(counter, row.label, row.codeName, row.category, row.modFlags, row.exFlags);
}

void KV01ModulationLinksDataSourceSources::addRow(std::uint32_t& counter, const std::string& label,
                                                  const std::string& codeName, const std::string& category,
                                                  std::uint16_t flags, std::uint16_t extra)
{
    // categoryFor is handed the counter before the row draws its own code; swapping the two steps
    // could change the codes.
    tessiv::TreeNode* parent = categoryFor(category, counter);
    const std::uint32_t code = counter++;
    addNode(parent, code, label);
    labels[code] = label;
    codeNames[code] = codeName;
    modFlags[code] = flags;
    exFlags[code] = extra;
}

// Walks this list's own code names, so names given for unknown sources have no effect, and an
// empty name keeps the old one.
void KV01ModulationLinksDataSourceSources::renameSources(const std::map<std::string, std::string>& byCodeName)
{
    for (const auto& [code, codeName] : codeNames) {
        const auto name = byCodeName.find(codeName);
        const auto node = nodes.find(code);
        if (name == byCodeName.end() || name->second.empty() || node == nodes.end())
            continue;
        labels[code] = name->second;
        node->second->setName(name->second);
    }
}

bool KV01ModulationLinksDataSourceSources::getModFlags(std::uint32_t code, std::uint16_t& out) const
{
    return lookUp(modFlags, code, out);
}

bool KV01ModulationLinksDataSourceSources::getExFlags(std::uint32_t code, std::uint16_t& out) const
{
    return lookUp(exFlags, code, out);
}

KV01ModulationLinksDataSourceLayers::KV01ModulationLinksDataSourceLayers(const std::string& name,
                                                                         const std::string& layersText)
    : KV01ModulationLinksDataSource(name)
{
    // Layer codes start at 0, the root code of the other lists, so this root needs a code of its
    // own.
    tessiv::TreeNode* top = makeRoot(kLayersRootCode);
    std::vector<std::string> parts;
    splitString(layersText, ";", parts);
    if (parts.size() % 2 != 0)
        return;
    // "A;First;B;Second" gives code 0 with label "A" and node name "First", then code 1 with "B"
    // and "Second".
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const auto code = static_cast<std::uint32_t>(i / 2);
        addNode(top, code, parts[i + 1]);
        labels[code] = parts[i];
        codeNames[code] = parts[i];
        ownDisplayNames[code] = parts[i + 1];
    }
}

// On false, out is left untouched; applyMenuChoice relies on this to keep the menu title as the
// cell text.
bool KV01ModulationLinksDataSourceLayers::getDisplayName(std::uint32_t code, std::string& out) const
{
    const auto it = ownDisplayNames.find(code);
    if (it == ownDisplayNames.end())
        return false;
    out = it->second;
    return true;
}

KV01ModulationLinksDataSourceFuncs::KV01ModulationLinksDataSourceFuncs(const std::string& name)
    : KV01ModulationLinksDataSource(name)
{
    makeRoot(0);
    // Codes start at 1 because the root holds 0.
    std::uint32_t counter = 1;
    for (const FuncRow& row : kFuncRows) {
        tessiv::TreeNode* parent = categoryFor(row.category, counter);
        const std::uint32_t code = counter++;
        addNode(parent, code, row.label);
        labels[code] = row.label;
        codeNames[code] = row.codeName;
        if (row.displayName)
            ownDisplayNames[code] = row.displayName;
    }
}

bool KV01ModulationLinksDataSourceFuncs::getDisplayName(std::uint32_t code, std::string& out) const
{
    const auto it = ownDisplayNames.find(code);
    if (it == ownDisplayNames.end())
        return false;
    out = it->second;
    return true;
}

KV01ModulationLinksDataSourceMaths::KV01ModulationLinksDataSourceMaths(const std::string& name)
    : KV01ModulationLinksDataSource(name)
{
    tessiv::TreeNode* top = makeRoot(0);
    std::vector<std::uint8_t> bits;
    listModulationModes(bits);
    std::uint32_t code = 1;
    // The code is the position in the list of modes and the bit is the flag the links work with;
    // getModeFlags translates from one to the other.
    for (const std::uint8_t bit : bits) {
        std::string label;
        modulationModeToText(bit, label);
        std::string upper;
        toUpperCase(label, upper);
        addNode(top, code, label);
        labels[code] = label;
        codeNames[code] = upper;
        modes[code] = bit;
        ++code;
    }
}

bool KV01ModulationLinksDataSourceMaths::getModeFlags(std::uint32_t code, std::uint8_t& out) const
{
    return lookUp(modes, code, out);
}
