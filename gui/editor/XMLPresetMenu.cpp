/*
 * Converts one preset menu entry between its fields and a "PresetMenu" XML element. Reading takes
 * the texts and then folds the slot number into presetNameId; writing goes the other way and lets
 * that id's category choose the slot attribute. The state calls pass straight to the same two
 * methods.
 */
#include "XMLPresetMenu.h"

#include <tinyxml.h>

#include <cctype>
#include <string>

namespace {

const char* present(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value && *value ? value : nullptr;
}

// Leading space, an optional sign and decimal digits; anything after them is ignored.
// A minus wraps in 32 bits; the low 16 bits are kept. False without digits.
bool readSlot(const char* text, uint16_t& slot)
{
    while (*text && (std::isspace(static_cast<unsigned char>(*text)) || std::iscntrl(static_cast<unsigned char>(*text))))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    uint32_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        value = value * 10u + uint32_t(*text - '0');
    // "-1" becomes 4294967295 here and is kept as 65535 below; "65537" is kept as 1.
    if (negative)
        value = 0u - value;
    slot = uint16_t(value & 0xFFFFu);
    return true;
}

// Replaces category, slot and index but carries over the id's sub-index.
DID withParts(DID id, uint16_t category, uint16_t slot, uint16_t index)
{
    return makeDID(category, slot, index, didSubIndex(id));
}

} // namespace

bool XMLPresetMenu::read(const TiXmlElement* element)
{
    if (!element)
        return true;
    const char* targetText = present(element, "target");
    const char* shown = present(element, "text");
    if (!targetText || !shown)
        return true;
    target = targetText;
    text = shown;
    // A missing path leaves the earlier one in place, which matters when an object is read into
    // twice.
    if (const char* pathText = present(element, "path"))
        path = pathText;
    if (const char* effect = present(element, "eslot")) {
        // Set before parsing, so an "eslot" without digits still marks an effect entry, with slot
        // 0.
        presetNameId = withParts(presetNameId, 5, 0, 1);
        uint16_t slot = 0;
        if (readSlot(effect, slot))
            presetNameId = withParts(presetNameId, 5, slot, 1);
    } else if (const char* instrument = present(element, "islot")) {
        // Here text without digits leaves slot 0xFFFF; "3" gives category 2, slot 3, index 149.
        presetNameId = withParts(presetNameId, 2, 0xFFFF, 149);
        uint16_t slot = 0;
        if (readSlot(instrument, slot))
            presetNameId = withParts(presetNameId, 2, slot, 149);
    }
    return true;
}

bool XMLPresetMenu::write(TiXmlNode* parent, uint32_t) const
{
    TiXmlElement element("PresetMenu");
    const uint16_t category = didCategory(presetNameId);
    if (category == 2)
        element.SetAttribute("islot", std::to_string(unsigned(didSlot(presetNameId))));
    else if (category == 5)
        element.SetAttribute("eslot", std::to_string(unsigned(didSlot(presetNameId))));
    element.SetAttribute("target", target);
    element.SetAttribute("text", text);
    element.SetAttribute("path", path);
    // TinyXML inserts a copy, so the local element may go out of scope.
    if (parent)
        parent->InsertEndChild(element);
    return true;
}

bool XMLPresetMenu::writeState(TiXmlElement* element, int32_t options)
{
    return write(element, uint32_t(options));
}
