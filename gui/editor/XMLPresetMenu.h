// One preset menu entry of a slot as the GUI state keeps it: the menu's target, the
// shown preset name and its path, with the slot it belongs to. The state save writes
// one "PresetMenu" element per entry; the restore reads them back.
#pragma once

#include "View.h"

#include <TVK/Strings.h>

#include <cstdint>

class TiXmlNode;

class XMLPresetMenu : public tessiv::Serializable {
public:
    // Slot kinds: the data-id categories of instrument and effect slot data.
    static constexpr uint16_t kInstrumentSlot = 2;
    static constexpr uint16_t kEffectSlot = 5;

    XMLPresetMenu() = default;
    XMLPresetMenu(const vktstring& target, const vktstring& text, const vktstring& path, uint16_t slot,
                  uint16_t slotKind)
        : target(target), text(text), path(path), slot(slot), slotKind(slotKind)
    {
    }
    ~XMLPresetMenu() override = default;

    // "target", "text" and "path"; nothing is taken unless "target" and "text" are both there.
    bool read(const TiXmlElement* element);
    // Appends one "PresetMenu" element; "islot" or "eslot" by the slot kind.
    bool write(TiXmlNode* parent) const;

    bool readState(const TiXmlElement* element) override { return read(element); }
    bool writeState(TiXmlElement* element, int32_t) override;

    vktstring target;
    vktstring text;
    vktstring path;
    uint16_t slot = 0;
    uint16_t slotKind = 0;
};
