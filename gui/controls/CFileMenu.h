// The editor's file and preset menus, both menu wrappers.
//
// CFileMenu shows the shared file menu of instrument or effect slots; it holds one
// reference to that menu and attaches it beside itself so that it can open its popup.
// CPresetMenu shows the preset menu of one preset target: the preset data the editor
// needs to load and save presets of the target, the mask of command entries its menu
// offers, and the target's current preset from the editor's per-slot state ("-" when
// there is none). Its menu is a separate child of the same container.
#pragma once

#include "../editor/EditorListeners.h"
#include "COptionMenu1Wrapper.h"

#include <TVK/Strings.h>

#include <map>
#include <string>

class CFileMenu : public COptionMenu1Wrapper {
public:
    CFileMenu(const CRect& size, CControlListener* listener, std::int64_t tag, COptionMenu1* menu, bool arrowKeys,
              CBitmap* prevBitmap = nullptr, CBitmap* nextBitmap = nullptr, std::int32_t arrowLayout = 0,
              std::int32_t = 0, std::int32_t = 0);
    ~CFileMenu() override;

    bool removed(CView* parent) override;
    bool attached(CView* parent) override;
    bool isTypeOf(const char* className) const override;
    // A shared menu whose container went with another file menu comes along to this one's.
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
};

// The preset data of a preset control.
struct PresetControl {
    std::string type;
    // "?" and the type when the element names no target; also the key of the
    // menu's entry in the editor's preset state.
    std::string target;
    std::uint16_t paramLo = 0;
    std::uint16_t paramHi = 0xFFFF;
    std::int32_t paramBehaviour = 0;
    std::int32_t saveTargetAsType = 0;
};

class CPresetMenu : public COptionMenu1Wrapper, public tessiv::Vexa::SlotListener, public PresetControl {
public:
    // Entry-mask bits (the element's "entry_…" attributes).
    enum : std::int32_t {
        kEntryEmpty = 0x001,
        kEntryReload = 0x002,
        kEntryImport = 0x004,
        kEntrySaveAsDefault = 0x008,
        kEntryLoad = 0x010,
        kEntrySave = 0x020,
        kEntryWhitelisted = 0x040,
        kEntryInit = 0x080,
        kEntryExport = 0x100,
        kDefaultMask = 115,
    };

    // drawFrame 1 draws the display's frame; any other value leaves it out.
    CPresetMenu(const CRect& size, CControlListener* listener, std::int64_t tag, COptionMenu1* menu, bool arrowKeys,
                CCoord arrowSpacing, double arrowTolerance, const std::string& type, const std::string& target,
                std::int32_t entryMask, CBitmap* prevBitmap, CBitmap* nextBitmap, std::int32_t arrowLayout,
                bool sendToArrows, std::uint16_t paramLo, std::uint16_t paramHi, std::int32_t paramBehaviour,
                std::int32_t drawFrame, std::int32_t saveTargetAsType);
    ~CPresetMenu() override;

    void setVisible(bool visible) override;
    bool isTypeOf(const char* className) const override;
    std::int32_t getEntryMask() const { return entryMask; }

    // From the slot's shown preset names and preset paths, by target; null maps
    // (no state) show "-".
    void updateFromPresetState(const std::map<vktstring, vktstring>* names,
                               const std::map<vktstring, vktstring>* paths);
    // The same from the editor's slot record, which may be absent.
    virtual void updateFromPresetState(const EditorSlotState* state);
    void slotChanged(EditorSlotState* state) override { updateFromPresetState(state); }

private:
    std::int32_t entryMask;
};
