// One program: a graph of elements connected by links between pins, with its
// parameter descriptions and defaults, host-parameter numbering and GUI targets.
// Read from a bank's "Program" child (see Bank) or from a program file.
#pragma once

#include "BankBase.h"
#include "ElementInternal.h"

#include <TVK/ParameterInfo.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tessiv::Vexa {

struct ProgramLink {
    uint32_t source = 0;      // element id
    uint32_t destination = 0; // element id
    vktstring sourcePin;      // "m0", "a0", ... interpreted by the graph
    vktstring destinationPin;
};

class ProgramInternal : public BankBase {
public:
    // Reads every child of a program element into this program. False when a
    // define cannot be resolved (later children are then not read).
    bool scanChildren(const TiXmlNode* node) override;
    void addElement(const TiXmlNode* node);
    void addLink(const TiXmlNode* node);
    void addParam(const TiXmlNode* node);
    void addHostParams(const TiXmlNode* node);
    void addGUI(const TiXmlNode* node);

    // Reads a program file ("Program" or legacy "VexaProgram" root). True unless
    // reading threw; a file that yields no element leaves the program empty and
    // the caller judges by the elements.
    bool loadFile(const vktstring& path);

    // The element with the lowest key, or null.
    const ElementInternal* getFirstElement() const;
    // The file an element plays: relative to the bank folder when the program
    // came from a bank, else to the reference file's folder; "INTERNAL" for a
    // built-in element outside a bank; "ERROR" when it cannot be resolved.
    vktstring getElementPath(uint64_t elementId, const std::optional<vktstring>& referenceFile = std::nullopt) const;

    // Key: the element's signed "id" widened to 64 bits, so negative ids sort
    // after every other and element 0 stays first. The first element of an id wins.
    std::map<uint64_t, ElementInternal> elements;
    vktstring category;
    TextMap guiTargets; // target name -> GUI file
    int32_t modeOffset = -1;
    int32_t exportFlag = 1;
    int32_t olderThanBank = 0; // 1 when the entry's version is below its bank's
    int32_t programType = 1;   // 1 instrument, 2 effect
    std::map<uint16_t, float> paramDefaults;
    std::map<uint16_t, ParameterInfo> paramInfos;
    std::map<uint16_t, uint16_t> hostParams; // host parameter -> internal parameter
    std::vector<ProgramLink> links;          // file order, duplicates kept
    // The folder of the bank the program was read from, owned so that a copy
    // outlives the bank; absent for a program file or a lone file.
    std::optional<vktstring> bankFolder;
};

} // namespace tessiv::Vexa
