// A selector over the numbered slots of a sample pool. The value is the selected
// slot; the slots are named from a custom-data block (slot number -> "filename"),
// which a rename icon writes back; a save icon sends a chosen slot to another tag.
#pragma once

#include "CControl.h"
#include "CustomData.h"
#include "KV01ModulationTargetControl.h"
#include "../editor/EditorListeners.h"

#include <cstdint>
#include <string>
#include <vector>

class CFontDesc;
class COptionMenu2;
class CTextEdit;

struct OptionMenuPoolItem {
    // 0 a range of pool slots, 1 one added entry.
    std::int32_t type = 0;
    std::int32_t valueStart = 0;
    std::int32_t valueEnd = 0;
    std::string name;
    std::string nameEmpty;
    std::string valueDisplayFormat = "%d";
    std::int32_t valueDisplayOffset = 0;
    bool valueDisplayAlways = false;
    bool renameEmpty = false;
};

struct OptionMenuPoolEntry {
    std::int32_t value = 0;
    std::string label;
    std::int32_t valueDisplayOffset = 0;
    std::string valueDisplayFormat = "%d";
    bool valueDisplayAlways = false;
    std::string name;
    std::string nameEmpty;
    std::string drawnLabel;
    std::string drawnName;
    bool renameEmpty = false;
};

struct OptionMenuPoolSettings {
    CRect size;
    CColor backgroundColor{255, 255, 255, 0}, backgroundColorHL{255, 255, 255, 0};
    CColor frameColor{255, 255, 255, 0}, frameColorHL{255, 255, 255, 0};
    double frameWidth = 0.0;
    // Rectangles are relative to the control's top-left corner, unscaled.
    CRect textRect;
    // Null fonts: the toolkit's default font.
    CFontDesc* font = nullptr;
    CColor textColor{255, 255, 255, 0}, textColorHL{255, 255, 255, 0};
    CRect modTextRect;
    CFontDesc* modFont = nullptr;
    CColor modTextColor{255, 255, 255, 0}, modTextColorHL{255, 255, 255, 0};
    std::vector<OptionMenuPoolItem> items;
    std::int32_t vmin = 0, vmax = 1, vdefault = 0;
    CFontDesc* textEditFont = nullptr;
    CColor textEditBackColor{255, 255, 255, 0}, textEditFontColor{255, 255, 255, 0};
    CRect textEditIcon;
    // 0 none drawn, 1 pen stroke, 2 text button.
    std::int32_t textEditIconType = 0;
    float textEditIconRoundedRatio = 0.0f;
    CColor textEditIconBackColor{255, 255, 255, 0}, textEditIconFillColor{255, 255, 255, 0};
    std::string textEditIconText;
    CFontDesc* textEditIconFont = nullptr;
    CColor textEditIconTextColor{255, 255, 255, 0};
    bool drawnNameProcessing = false;
    std::int32_t drawnNameProcessingType = -1;
    bool useCommands = false;
    CRect saveIcon;
    // Only 2 draws anything.
    std::int32_t saveIconType = 0;
    float saveIconRoundedRatio = 0.0f;
    CColor saveIconBackColor{255, 255, 255, 0}, saveIconFillColor{255, 255, 255, 0};
    std::string saveIconText;
    CFontDesc* saveIconFont = nullptr;
    CColor saveIconTextColor{255, 255, 255, 0};
    std::int64_t saveIconParam = 0;
};

// Carries the save menu's choice to the listener under the save tag.
class TempCControl : public CControl {
public:
    TempCControl(const CRect& size, CControlListener* listener, std::int64_t tag) : CControl(size, listener, tag) {}
    void draw(CDrawContext*) override {}
    bool isTypeOf(const char* className) const override;
};

class KV01OptionMenuPool : public CControl,
                           public KV01ModulationTargetControl,
                           public tessiv::Vexa::CustomDataClient,
                           public tessiv::Vexa::SlotListener {
public:
    // Block type of the nested-map text.
    static constexpr std::int32_t kPoolDataType = 0x7E87;

    KV01OptionMenuPool(const OptionMenuPoolSettings& settings, CControlListener* listener, std::int64_t tag);
    ~KV01OptionMenuPool() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;

    // Kinds 1 (a load) and 2 (a client's change) of a nested-map block rename the slots.
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t argument) override;
    void slotChanged(EditorSlotState*) override {}
    // Binds the control to a key for the editor's custom-data dispatch.
    void setCustomDataKey(const std::string& key) { m_customDataKey = key; }

    // The typed name for the current slot, as the rename field hands it over.
    void rename(const std::string& text);

    const std::vector<OptionMenuPoolEntry>& getEntries() const { return entries; }
    const OptionMenuPoolSettings& getSettings() const { return settings; }
    // The entry of the current value, or null.
    const OptionMenuPoolEntry* currentEntry() const;
    COptionMenu2* getSelectMenu() const { return selectMenu; }
    COptionMenu2* getSaveMenu() const { return saveMenu; }
    CTextEdit* getRenameField() const { return renameField; }
    // The shown label and the slot labels, for the tree dump.
    std::string describe() const;

private:
    static std::string numberText(const std::string& format, std::int32_t n, bool pad);
    void resetEntry(OptionMenuPoolEntry& entry) const;
    OptionMenuPoolEntry* entryFor(float v);
    const std::string& shownLabel(const OptionMenuPoolEntry& entry) const;
    COptionMenu2* openPopup(const CPoint& where, std::int64_t tag);
    // detach: also out of the tree (not while the tree may be going).
    void releaseMenu(COptionMenu2*& menu, bool detach = true);
    void releaseRenameField(bool detach = true);
    void closeMenu(COptionMenu2* menu);
    void sendValue();

    OptionMenuPoolSettings settings;
    std::vector<OptionMenuPoolEntry> entries;
    CRect scaledTextRect, scaledModTextRect, scaledEditIconRect, scaledSaveIconRect;
    double scaledFrameWidth = 0.0;
    COptionMenu2* selectMenu = nullptr;
    COptionMenu2* saveMenu = nullptr;
    CTextEdit* renameField = nullptr;
    tessiv::Vexa::CustomData* poolData = nullptr;
    bool closingMenu = false;
};
