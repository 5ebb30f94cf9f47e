// CKSMenu: an option menu of the keyswitches of the program in its slot, built from the
// slot's keyboard-state block (KeyboardBlock.h). Entry n maps to key × 256 (release)
// and entry n + 256 to key × 256 + 1 (press): choosing an entry plays the key as a
// press and a release through the listener. Keyswitches the engine makes by itself
// move the selection without telling anybody. A program without keyswitches, and a
// slot whose record has not come yet, read -1: visibility rules can follow the menu,
// and its value listener hears each rebuild.
#pragma once

#include "../editor/EditorListeners.h"
#include "COptionMenu2.h"

#include <array>
#include <cstdint>

class CKSMenu : public COptionMenu2, public tessiv::Vexa::KeysListener, public tessiv::Vexa::SlotListener {
public:
    CKSMenu(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background = nullptr,
            CBitmap* clickedBackground = nullptr, std::int32_t style = 0);

    void takeFocus() override;
    // A program without keyswitches: the menu reads "None" and opens nothing.
    using COptionMenu2::onMouseDown;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    // Selects the nearest key value; 32768 and above (and NaN) are not key values.
    void setValue(float value) override;
    void setValueAndIndex(float value) override;
    float getValue() const override;
    void onPopupChoice(COptionMenu* menu, std::int32_t index) override;

    void keysChanged(const void* keyState) override;
    void slotChanged(EditorSlotState* state) override;

private:
    void tellValueListener();

    std::array<std::uint8_t, 128> m_keyTypes{};
    std::int32_t m_keyswitchCounter = 0;
    bool m_needsRebuild = true;
    bool m_none = false;
};
