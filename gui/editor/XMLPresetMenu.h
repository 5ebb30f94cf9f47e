// One preset menu entry of a slot as the GUI state keeps it: the menu's target, the
// shown preset name and its path, with the slot's preset-name data id. The state save
// writes one "PresetMenu" element per entry; the restore reads them back.
#pragma once

#include "DIDTable.h"
#include "View.h"

#include <TVK/Strings.h>

#include <cstdint>

class TiXmlNode;

class XMLPresetMenu : public tessiv::Serializable {
public:
    XMLPresetMenu() = default;
    XMLPresetMenu(const vktstring& target, const vktstring& text, const vktstring& path, DID presetNameId)
        : target(target), text(text), path(path), presetNameId(presetNameId)
    {
    }
    ~XMLPresetMenu() override = default;

    // Takes "target", "text" and "path" only when "target" and "text" are both there and
    // not empty; "eslot" (else "islot") names the slot. Always true.
    bool read(const TiXmlElement* element);
    // Appends one "PresetMenu" element; "islot" for category 2, "eslot" for 5.
    bool write(TiXmlNode* parent, uint32_t options = 0) const;

    bool readState(const TiXmlElement* element) override { return read(element); }
    bool writeState(TiXmlElement* element, int32_t options) override;

    vktstring target;
    vktstring text;
    vktstring path;
    // DID_PRESETNAME (2, 149) of an instrument slot or DID_EPRESETNAME (5, 1) of an effect slot.
    DID presetNameId = 0;
};
