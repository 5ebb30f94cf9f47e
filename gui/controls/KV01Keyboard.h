// KV01Keyboard: the editor's piano keyboard. It lights the keys its slot reports held
// (a note too short to be seen flashes once), marks silent keys and keyswitches, and
// plays notes by the mouse: a press sends 32768 + key × 256 + velocity, a release
// 32768 + key × 256, each as one edit. Keys are drawn from four bitmaps or, where one
// is missing, as rectangles in per-state looks.
#pragma once

#include "CControl.h"
#include "../editor/EditorListeners.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class CBitmap;

struct KV01KeyLook {
    std::uint8_t drawMode = 0; // CDrawContext::drawRect style: 0 stroked, 1 filled, 2 both
    CColor frameColor{255, 255, 255, 0};
    double frameWidth = 0.0;
    CColor fillColor{255, 255, 255, 0};
};

struct KV01KeyboardLook {
    CBitmap* whiteKeyOff = nullptr;
    CBitmap* whiteKeyOn = nullptr;
    CBitmap* blackKeyOff = nullptr;
    CBitmap* blackKeyOn = nullptr;
    CColor inactiveColor{127, 127, 127, 255};
    CColor ksActiveColor{0, 0, 255, 255};
    CColor ksInactiveColor{255, 0, 0, 255};
    std::uint8_t startKey = 0;
    std::uint8_t endKey = 127;
    std::array<double, 6> blackOffsets{};
    CRect whiteKeyRect;
    CRect blackKeyRect;
    // White pressed, white released, black pressed, black released.
    std::array<KV01KeyLook, 4> looks;
};

class KV01Keyboard : public CControl, public tessiv::Vexa::KeysListener, public tessiv::Vexa::SlotListener {
public:
    // The bitmaps are the editor's to keep alive.
    KV01Keyboard(const CRect& size, const KV01KeyboardLook& look, CControlListener* listener, std::int64_t tag);

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;

    // The slot's keyboard-state block (KeyboardBlock.h).
    void keysChanged(const void* keyState) override;
    void slotChanged(EditorSlotState* state) override;

    void setRetriggerOnDrag(bool on) { m_retriggerOnDrag = on; }
    bool getRetriggerOnDrag() const { return m_retriggerOnDrag; }

    // For tests and the tree: a key's left edge in view coordinates and its colour.
    double keyX(int key) const { return m_keys[std::size_t(key & 127)].x; }
    bool keyIsBlack(int key) const { return m_keys[std::size_t(key & 127)].isBlack; }
    const KV01KeyboardLook& look() const { return m_look; }

private:
    struct Key {
        double x = 0.0;
        bool isBlack = false;
    };

    void layout();
    void computeSizes(double factor);
    // 255 when nothing is hit; velocity 1..127 of the hit.
    int hitTest(const CPoint& where, int& velocity) const;
    void press(int key, int velocity);
    void release(int key);
    void send(float value);
    CRect keyRect(int key) const;
    void queue(const CRect& r) { m_dirtyRects.push_back(r); }
    void drawKey(CDrawContext* context, int key, bool pressed);

    KV01KeyboardLook m_look;
    std::array<std::int32_t, 128> m_noteStates{};
    std::array<std::uint8_t, 128> m_keyTypes{};
    std::int32_t m_noteCounter = 0;
    std::int32_t m_keyswitchCounter = 0;
    std::array<std::int32_t, 128> m_pendingChanges{};
    bool m_needsFullCopy = true;
    std::array<std::uint8_t, 256> m_clickVelocity{};
    std::array<Key, 128> m_keys{};
    std::map<double, int> m_blackKeysByX, m_whiteKeysByX;
    std::array<Key, 128> m_unscaledKeys{};
    std::map<double, int> m_unscaledBlackKeysByX, m_unscaledWhiteKeysByX;
    std::vector<CRect> m_dirtyRects;
    std::uint8_t m_currentKey = 255;
    bool m_retriggerOnDrag = true;
    double m_blackKeyWidth = 0.0, m_whiteKeyWidth = 0.0, m_blackKeyHeight = 0.0, m_whiteKeyHeight = 0.0;
    std::int32_t m_lastLook = -1;
};
