// Packed data ids and the table of their "DID_" names.
//
// A DID names one piece of engine data that a control shows or edits. Layout from
// the most significant end: category (16 bits), slot (16 bits, 0xFFFF = the slot the
// editor currently shows), index (16 bits), sub-index (16 bits). The engine reads
// the numbers; the GUI description and the product description use the names.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TiXmlElement;

using DID = uint64_t;

constexpr uint16_t kActiveSlot = 0xFFFF;

constexpr DID makeDID(uint16_t category, uint16_t slot, uint16_t index, uint16_t subIndex = 0)
{
    return (DID(category) << 48) | (DID(slot) << 32) | (DID(index) << 16) | DID(subIndex);
}
constexpr uint16_t didCategory(DID id) { return uint16_t(id >> 48); }
constexpr uint16_t didSlot(DID id) { return uint16_t(id >> 32); }
constexpr uint16_t didIndex(DID id) { return uint16_t(id >> 16); }
constexpr uint16_t didSubIndex(DID id) { return uint16_t(id); }

class DIDTable {
public:
    // Fills the name map; the default slot starts as the active slot.
    DIDTable();

    // Exact, case-sensitive match; an unknown name gives category 0, active slot,
    // index 0.
    DID lookupDataId(const std::string& name) const;

    // The data id of a control element from its "param" (else "destination"),
    // "slot" and "eslot" attributes. indexOffset is added to numeric targets;
    // targetText, when given, replaces the element's own "param"/"destination".
    DID parseParamBinding(const TiXmlElement& element, int32_t indexOffset, const char* targetText = nullptr) const;

    uint16_t getDefaultSlot() const { return m_defaultSlot; }
    void setDefaultSlot(uint16_t slot) { m_defaultSlot = slot; }
    uint16_t getSpareValue() const { return m_spareValue; }
    void setSpareValue(uint16_t value) { m_spareValue = value; }

    const std::map<std::string, DID>& names() const { return m_names; }

private:
    void buildDataIdMap();

    std::map<std::string, DID> m_names;
    uint16_t m_defaultSlot = kActiveSlot;
    uint16_t m_spareValue = 0;
};

// The same parser as DIDTable::parseParamBinding, in the form the product
// description reader calls it.
inline DID parseParamBinding(const DIDTable& table, const TiXmlElement& element, int32_t indexOffset,
                             const char* targetText = nullptr)
{
    return table.parseParamBinding(element, indexOffset, targetText);
}
