/*
 * Builds the menu in two steps: a slot change empties it and marks it for rebuilding, and the next
 * valid keyboard block fills it. After that a block matters only when its keyswitch counter
 * differs from the stored one. The list position and the key value are kept apart by the mappings,
 * which have to exist before a value can select an entry.
 */
#include "CKSMenu.h"

#include "KeyboardBlock.h"

#include <cmath>
#include <cstring>

CKSMenu::CKSMenu(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background,
                 CBitmap* clickedBackground, std::int32_t style)
    : COptionMenu2(size, listener, tag, background, clickedBackground, style)
{
}

bool CKSMenu::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CKSMenu") == 0 || COptionMenu2::isTypeOf(className);
}

void CKSMenu::setValue(float v)
{
    // Written as a negation so that NaN, which fails the comparison, is turned away too. The
    // highest key's press value is 127 × 256 + 1 = 32513.
    if (!(v < 32768.0f))
        return;
    COptionMenu::setValueAndIndex(indexForValue(v));
}

void CKSMenu::setValueAndIndex(float v)
{
    COptionMenu::setValueAndIndex(v);
    setDirty(true);
}

// While a rebuild is pending or the menu reads "None", the stored index stands for no key.
float CKSMenu::getValue() const { return m_needsRebuild || m_none ? -1.0f : COptionMenu2::getValue(); }

void CKSMenu::tellValueListener()
{
    if (valueListener)
        valueListener->valueChanged(this);
}

void CKSMenu::onPopupChoice(COptionMenu* menu, std::int32_t index)
{
    if (index >= 0 && menu) {
        // The press first (index + 256 maps to key × 256 + 1); the base then records
        // the choice, sends the release and closes the popup.
        menu->setValueAndIndex(static_cast<float>(index + 256));
        if (getListener())
            getListener()->valueChanged(menu);
    }
    COptionMenu::onPopupChoice(menu, index);
}

CMouseResult CKSMenu::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    // Reported as handled, so the press ends here.
    if (m_none)
        return kMouseEventHandled;
    return COptionMenu2::onMouseDown(where, buttons);
}

void CKSMenu::takeFocus()
{
    if (m_none)
        return;
    // The popup never check-marks the current entry.
    setCheckCurrentEntry(false);
    COptionMenu::takeFocus();
}

void CKSMenu::keysChanged(const void* keyState)
{
    const KeyboardBlock r(keyState);
    // An invalid block leaves the rebuild flag set, so a later call can still fill the menu.
    if (!r.valid())
        return;
    if (m_needsRebuild) {
        for (int k = 0; k < 128; ++k)
            m_keyTypes[std::size_t(k)] = r.keyType(k);
        m_needsRebuild = false;
        int active = -1;
        std::int32_t n = 0;
        for (int k = 0; k < 128; ++k) {
            const std::uint8_t type = m_keyTypes[std::size_t(k)];
            // Only types 2 and 3 get an entry; type 3 also marks the key to select, the highest
            // one if there are several.
            if (type != 2 && type != 3)
                continue;
            addValueMapping(n + 256, float(k * 256 + 1));
            addValueMapping(n, float(k * 256));
            addEntry(r.keyName(k), -1, 0);
            ++n;
            if (type == 3)
                active = k;
        }
        // Nothing to choose: one disabled line says so, and no popup opens.
        m_none = n == 0;
        if (m_none) {
            addEntry("None", -1, CMenuItem::kDisabled);
            // Selects the "None" line, yet getValue() goes on reading -1 because of m_none.
            CKSMenu::setValueAndIndex(0.0f);
        }
        // Done after the loop, when the mappings of all entries are in place.
        if (active >= 0)
            setValue(float(active * 256));
        if (r.keyswitchCounter() != m_keyswitchCounter) {
            for (int k = 0; k < 128; ++k)
                m_keyTypes[std::size_t(k)] = r.keyType(k);
            m_keyswitchCounter = r.keyswitchCounter();
            setDirty(true);
        }
        // Comes after the flag is cleared, so the listener reads the new selection and not the -1
        // of a pending rebuild.
        tellValueListener();
        return;
    }
    if (r.keyswitchCounter() == m_keyswitchCounter)
        return;
    // The base getter gives the plain index, which the mapping turns into a key value.
    const float current = valueForIndex(CControl::getValue());
    const int v = static_cast<int>(std::trunc(current));
    for (int k = 0; k < 128; ++k)
        m_keyTypes[std::size_t(k)] = r.keyType(k);
    m_keyswitchCounter = r.keyswitchCounter();
    if (v < 0)
        return;
    // Press and release lead to the same key: 15361 and 15360 both give 60.
    const int selected = (v >> 8) & 0xFF;
    for (int k = 0; k < 128; ++k)
        if (m_keyTypes[std::size_t(k)] == 3 && k != selected)
            setValue(float(k * 256));
}

void CKSMenu::slotChanged(EditorSlotState*)
{
    m_keyTypes.fill(0);
    m_keyswitchCounter = 0;
    removeAllEntries();
    clearMappings();
    m_needsRebuild = true;
    m_none = false;
    setDirty(true);
    tellValueListener();
}
