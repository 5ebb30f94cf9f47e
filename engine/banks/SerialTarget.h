// One target of a preset or of a slot's session element: parameter values and
// custom-data blocks for one thing a slot restores ("Root", "Aux", "Main", or a
// custom-data key of a processor), and its "Target" element.
#pragma once

#include "ControllerValueMap.h"
#include "CustomData.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;
class TiXmlNode;

namespace tessiv::Vexa {

class SerialTarget {
public:
    SerialTarget() = default;
    SerialTarget(std::string targetName, std::string targetType)
        : name(std::move(targetName)), type(std::move(targetType))
    {
    }
    virtual ~SerialTarget() = default;
    SerialTarget(const SerialTarget&) = default;
    SerialTarget& operator=(const SerialTarget&) = default;
    SerialTarget(SerialTarget&&) = default;
    SerialTarget& operator=(SerialTarget&&) = default;

    // Reads a "Target" element: "name"/"type" replace the members when present,
    // "Param" children (ids shifted by "param_delta"), "CustomData" and
    // "CustomDataLarge" children (each appended, failed ones too) and
    // "param_behaviour". False, reading nothing, when the element has neither
    // "name" nor "type".
    virtual bool deserialize(const TiXmlElement* element);
    // Appends a "Target" element to parent. Bit 0 of flags leaves out session-only
    // blocks. False, with an error line naming the target, when a block cannot be
    // written whole; the parent then holds an incomplete element.
    virtual bool serialize(TiXmlNode* parent, int flags) const;

    // The block at index with its address decoded from the target's name (the
    // block's own type unless the name carries one); false when there is none.
    bool getCustomData(size_t index, const CustomData*& block, CustomDataKey& address) const;
    // Appends a copy: a block of size <= 32,768 into a small block, a larger one
    // into a large block.
    void addCustomData(const CustomData* block);

    std::string name;
    std::string type;
    uint32_t paramBehaviour = 0; // 0: laid over the unit's current values; 1: all values
    ControllerValueMap values;
    // Whole blocks (header included), 32 KB or 512 KB each; the vector's size is the
    // allocation.
    std::vector<std::vector<uint8_t>> customData;
};

// For every child named childName, in document order: "id" (an integer, 0 when
// absent) plus idOffset, modulo 65,536, as the key; "value" through the one strict
// number reader (0 when absent). A later equal key replaces the value. A child whose
// id or value is no number is left out, and values past the float range are held to
// the largest float, each with a line.
void readParamElements(const TiXmlElement* element, std::map<uint16_t, float>& values, const char* childName,
                       int32_t idOffset);
// The same, the numbers as read, for a reader that holds them to ranges of its own.
void readParamElements(const TiXmlElement* element, std::map<uint16_t, double>& values, const char* childName,
                       int32_t idOffset);

// A "Param" value as written: whole numbers within the int32 range as integers,
// others in general notation with six significant digits ("0.333333", "4e+09").
std::string formatParamValue(float value);

} // namespace tessiv::Vexa
