#include "XMLPresetMenu.h"

#include <tinyxml.h>

bool XMLPresetMenu::read(const TiXmlElement* element)
{
    if (!element)
        return false;
    const char* targetText = element->Attribute("target");
    const char* shown = element->Attribute("text");
    if (!targetText || !shown)
        return false;
    target = targetText;
    text = shown;
    const char* pathText = element->Attribute("path");
    path = pathText ? pathText : "";
    return true;
}

bool XMLPresetMenu::write(TiXmlNode* parent) const
{
    TiXmlElement element("PresetMenu");
    if (slotKind == kInstrumentSlot)
        element.SetAttribute("islot", std::to_string(unsigned(slot)));
    else if (slotKind == kEffectSlot)
        element.SetAttribute("eslot", std::to_string(unsigned(slot)));
    element.SetAttribute("target", target);
    element.SetAttribute("text", text);
    element.SetAttribute("path", path);
    if (parent)
        parent->InsertEndChild(element);
    return true;
}

bool XMLPresetMenu::writeState(TiXmlElement* element, int32_t)
{
    return write(element);
}
