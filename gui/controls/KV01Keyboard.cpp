/*
 * Shows a piano keyboard, turns mouse presses into coded note values for the listener and mirrors
 * the note state that keysChanged reads from a shared block. The layout fixes each key's x once,
 * and hit testing, redraw and drawing all work from those positions. State changes only queue
 * rectangles and set the dirty flag; invalid hands the queue on, and drawRect then paints. Key 255
 * stands for no key throughout. After a slot change the next valid block is taken over whole
 * instead of being compared with the old state.
 */
#include "KV01Keyboard.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "KeyboardBlock.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr int kPressBase = 32768;

bool isC(int key) { return key % 12 == 0; }

} // namespace

KV01Keyboard::KV01Keyboard(const CRect& size, const KV01KeyboardLook& look, CControlListener* listener, std::int64_t tag)
    : CControl(size, listener, tag), m_look(look)
{
    layout();
}

// Positions are first worked out for one octave and then moved right by whole octaves. The start
// and end keys must lie within 0 to 127, because m_keys is indexed by them without a check.
void KV01Keyboard::layout()
{
    const double d = m_look.whiteKeyOn ? m_look.whiteKeyOn->getWidth() / m_look.whiteKeyOn->getScale()
                                       : m_look.whiteKeyRect.getWidth();
    const double octave = std::ceil(7.0 * d);
    const auto& off = m_look.blackOffsets;
    const int start = m_look.startKey;
    const int end = m_look.endKey;

    std::array<Key, 128> relative{};
    auto put = [&](int key, double x, bool black) {
        if (key >= 0 && key < 128)
            relative[std::size_t(key)] = {x, black};
    };
    int patternStart = start;
    // A keyboard starting on A has three keys before its first C, so the repeating pattern begins
    // at start + 3.
    if (start % 12 == 9) {
        put(start, 0.0, false);
        put(start + 1, off[0], true);
        put(start + 2, d, false);
        patternStart = start + 3;
    }
    int patternEnd = end;
    // A closing C continues the last octave at 9 * d, one white key after the B at 8 * d, instead
    // of opening a new octave.
    if (isC(end)) {
        put(end, 9.0 * d, false);
        patternEnd = end - 1;
    }
    const Key pattern[12] = {{2 * d, false}, {off[1], true}, {3 * d, false}, {off[2], true},
                             {4 * d, false}, {5 * d, false}, {off[3], true}, {6 * d, false},
                             {off[4], true}, {7 * d, false}, {off[5], true}, {8 * d, false}};
    // Only whole octaves are placed. Keys 21 to 108 leave 24 to 107 for the pattern, which is 84
    // keys or seven octaves.
    const int span = patternEnd - patternStart + 1;
    for (int o = 0; span >= 12 && o < span / 12; ++o)
        for (int i = 0; i < 12; ++i)
            put(patternStart + 12 * o + i, pattern[i].x, pattern[i].isBlack);

    const double left = getViewSize().left;
    // The pattern puts its first C at 2 * d. A keyboard without the leading A keys is moved left
    // by a fixed 22, which brings that C to the left edge when d is 11.
    const double shift = start % 12 == 9 ? 0.0 : 22.0;
    m_blackKeysByX.clear();
    m_whiteKeysByX.clear();
    int o = 0;
    for (int key = start; key <= end; ++key) {
        Key& k = m_keys[std::size_t(key)];
        k.isBlack = relative[std::size_t(key)].isBlack;
        k.x = std::trunc(left + relative[std::size_t(key)].x + o * octave) - shift;
        (k.isBlack ? m_blackKeysByX : m_whiteKeysByX)[k.x] = key;
        // The octave count rises at each C except the first and a closing one. With d = 10 and
        // start 21, key 35 lies at 80 and key 36 at 20 + 70 = 90.
        const int next = key + 1;
        if (isC(next) && next != start && next != start + 3 && next != end)
            ++o;
    }
    // These copies stay at factor 1, so setScaleFactor can start from them each time and factors
    // don't multiply up.
    m_unscaledKeys = m_keys;
    m_unscaledBlackKeysByX = m_blackKeysByX;
    m_unscaledWhiteKeysByX = m_whiteKeysByX;
    computeSizes(1.0);
}

void KV01Keyboard::computeSizes(double factor)
{
    auto size = [](CBitmap* bitmap, const CRect& rect, double& width, double& height) {
        if (bitmap) {
            width = bitmap->getWidth() / bitmap->getScale();
            height = bitmap->getHeight() / bitmap->getScale();
        } else {
            width = rect.getWidth();
            height = rect.getHeight();
        }
    };
    size(m_look.blackKeyOn, m_look.blackKeyRect, m_blackKeyWidth, m_blackKeyHeight);
    size(m_look.whiteKeyOn, m_look.whiteKeyRect, m_whiteKeyWidth, m_whiteKeyHeight);
    m_blackKeyWidth *= factor;
    m_blackKeyHeight *= factor;
    m_whiteKeyWidth *= factor;
    m_whiteKeyHeight *= factor;
}

void KV01Keyboard::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        m_keys[i] = {m_unscaledKeys[i].x * factor, m_unscaledKeys[i].isBlack};
    m_blackKeysByX.clear();
    m_whiteKeysByX.clear();
    for (const auto& [x, key] : m_unscaledBlackKeysByX)
        m_blackKeysByX[x * factor] = key;
    for (const auto& [x, key] : m_unscaledWhiteKeysByX)
        m_whiteKeysByX[x * factor] = key;
    computeSizes(factor);
}

// Returns the key under the point, or 255, and writes velocity only on a hit. Black keys are
// tested first because they lie over the white ones.
int KV01Keyboard::hitTest(const CPoint& where, int& velocity) const
{
    const double top = getViewSize().top;
    auto test = [&](const std::map<double, int>& keys, double width, double height) -> int {
        // A key of no height has nowhere to be pressed (and no velocity to give).
        if (keys.empty() || !(height > 0.0))
            return 255;
        // Steps back to the last key starting at or left of the point. Left of the first key there
        // is none, and the bounds test below rejects it.
        auto it = keys.upper_bound(where.x);
        if (it != keys.begin())
            --it;
        const double x = it->first;
        if (where.x < x || where.x > x + width || where.y < top || where.y > top + height)
            return 255;
        // Lower on the key is louder: halfway down gives 63, the bottom edge 127. The minimum is 1
        // because a press with velocity 0 would have the same code as a release.
        velocity = static_cast<int>((where.y - top) / height * 127.0);
        if (velocity < 1)
            velocity = 1;
        return it->second;
    };
    const int black = test(m_blackKeysByX, m_blackKeyWidth, m_blackKeyHeight);
    return black != 255 ? black : test(m_whiteKeysByX, m_whiteKeyWidth, m_whiteKeyHeight);
}

CRect KV01Keyboard::keyRect(int key) const
{
    const Key& k = m_keys[std::size_t(key)];
    const double top = getViewSize().top;
    // Uses the white height for black keys too, so the white keys beneath are repainted with them.
    return CRect(k.x, top, k.x + (k.isBlack ? m_blackKeyWidth : m_whiteKeyWidth), top + m_whiteKeyHeight);
}

void KV01Keyboard::send(float v)
{
    setValueDirect(v);
    notifyValueChanged();
}

void KV01Keyboard::press(int key, int velocity)
{
    m_currentKey = std::uint8_t(key);
    m_clickVelocity[std::size_t(key)] = std::uint8_t(velocity);
    // Key 60 at velocity 100 is sent as 32768 + 15360 + 100 = 48228, and its release as 48128.
    send(float(kPressBase + key * 256 + velocity));
    queue(keyRect(key));
    setDirty(true);
}

void KV01Keyboard::release(int key)
{
    m_clickVelocity[std::size_t(key)] = 0;
    send(float(kPressBase + key * 256));
    queue(keyRect(key));
    setDirty(true);
}

CMouseResult KV01Keyboard::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    // Forgetting the last key makes the shared move code treat this as a first press. With the
    // right button also down, the current key is kept.
    if (!(buttons & kRButton))
        m_currentKey = 255;
    return onMouseMoved(where, buttons);
}

CMouseResult KV01Keyboard::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    int velocity = 0;
    const int key = hitTest(where, velocity);
    if (key == 255)
        return kMouseEventHandled;
    if (m_currentKey == 255) {
        // A first press takes any key, while a drag moves on only to keys of type 1. The old key
        // is released first, since press overwrites m_currentKey.
        press(key, velocity);
    } else if (m_retriggerOnDrag && key != m_currentKey && m_keyTypes[std::size_t(key)] == 1) {
        release(m_currentKey);
        press(key, velocity);
    }
    return kMouseEventHandled;
}

CMouseResult KV01Keyboard::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (m_currentKey != 255) {
        release(m_currentKey);
        m_currentKey = 255;
    }
    return kMouseEventHandled;
}

void KV01Keyboard::keysChanged(const void* keyState)
{
    const KeyboardBlock r(keyState);
    if (!r.valid())
        return;
    bool keyswitchChanged = false;
    // The first block after a slot change sets the baseline, so notes already held do not count as
    // changes.
    if (m_needsFullCopy) {
        for (int k = 0; k < 128; ++k)
            m_noteStates[std::size_t(k)] = r.noteState(k);
        m_needsFullCopy = false;
        m_noteCounter = r.noteCounter();
        keyswitchChanged = r.keyswitchCounter() != m_keyswitchCounter;
    } else if (r.noteCounter() != m_noteCounter) {
        bool queued = false;
        for (int k = 0; k < 128; ++k) {
            const std::int32_t now = r.noteState(k);
            const std::int32_t change = now - m_noteStates[std::size_t(k)];
            // Changes add up until drawRect uses them.
            m_pendingChanges[std::size_t(k)] += change;
            if (change != 0) {
                queue(keyRect(k));
                queued = true;
            }
            m_noteStates[std::size_t(k)] = now;
        }
        m_noteCounter = r.noteCounter();
        keyswitchChanged = r.keyswitchCounter() != m_keyswitchCounter;
        // A keyswitch change queues the whole view and sets the flag below, so it is left out
        // here.
        if (!keyswitchChanged && queued)
            setDirty(true);
    } else {
        keyswitchChanged = r.keyswitchCounter() != m_keyswitchCounter;
    }
    if (!keyswitchChanged)
        return;
    for (int k = 0; k < 128; ++k)
        m_keyTypes[std::size_t(k)] = r.keyType(k);
    m_keyswitchCounter = r.keyswitchCounter();
    queue(getViewSize());
    setDirty(true);
}

// The mouse's key and click velocity are kept, so a key held during the change can still be
// released. Type 0 draws each key with the inactive overlay until new types arrive.
void KV01Keyboard::slotChanged(EditorSlotState*)
{
    m_noteStates.fill(0);
    m_keyTypes.fill(0);
    m_noteCounter = 0;
    m_keyswitchCounter = 0;
    m_pendingChanges.fill(0);
    m_needsFullCopy = true;
    queue(getViewSize());
    setDirty(true);
}

void KV01Keyboard::invalid()
{
    std::vector<CRect> rects;
    // The list is emptied before the calls, so a rectangle queued during them is kept for the next
    // round.
    rects.swap(m_dirtyRects);
    for (const CRect& r : rects)
        invalidRect(r);
    setDirty(false);
}

void KV01Keyboard::draw(CDrawContext*) { setDirty(false); }

void KV01Keyboard::drawRect(CDrawContext* context, const CRect& updateRect)
{
    // Each step leads to the next key of the same colour: from E (4) by 1 to F, from D sharp (3)
    // by 3 to F sharp. The start key must be white and the one after it black.
    static constexpr int kStep[12] = {2, 2, 2, 3, 1, 2, 2, 2, 2, 2, 3, 1};
    m_lastLook = -1;
    const int start = m_look.startKey;
    const int end = m_look.endKey;
    bool flashed = false;
    // Two walks: the start key's colour, then the other one, so black keys end on top.
    for (int walk = 0, key = start; walk < 2; ++walk, key = start + 1) {
        for (; key <= end; key += kStep[key % 12]) {
            const auto k = std::size_t(key);
            bool pressed = m_noteStates[k] > 0 || m_clickVelocity[k] != 0;
            const bool flashes = !pressed && m_pendingChanges[k] != 0;
            CRect r = keyRect(key);
            CRect overlap = r;
            // A key outside the update area is skipped before its pending change is cleared, so
            // its flash waits until it is painted.
            if (overlap.clipTo(updateRect).isEmpty())
                continue;
            // A key with pending changes but no note held is painted pressed once and queued
            // again, so the next pass shows it released.
            if (flashes) {
                queue(r);
                m_pendingChanges[k] = 0;
                pressed = true;
                flashed = true;
            }
            drawKey(context, key, pressed);
            if (key == end)
                break;
        }
    }
    if (flashed)
        setDirty(true);
    m_lastLook = -1;
}

void KV01Keyboard::drawKey(CDrawContext* context, int key, bool pressed)
{
    const Key& k = m_keys[std::size_t(key)];
    const double top = getViewSize().top;
    const CRect r(k.x, top, k.x + (k.isBlack ? m_blackKeyWidth : m_whiteKeyWidth),
                  top + (k.isBlack ? m_blackKeyHeight : m_whiteKeyHeight));
    CBitmap* bitmap = k.isBlack ? (pressed ? m_look.blackKeyOn : m_look.blackKeyOff)
                                : (pressed ? m_look.whiteKeyOn : m_look.whiteKeyOff);
    if (bitmap) {
        bitmap->draw(context, r, CPoint());
    } else {
        // White pressed is 0, white released 1, black pressed 2 and black released 3.
        const int lookIndex = (k.isBlack ? 2 : 0) + (pressed ? 0 : 1);
        const KV01KeyLook& look = m_look.looks[std::size_t(lookIndex)];
        if (lookIndex != m_lastLook) {
            context->setFrameColor(look.frameColor);
            context->setLineWidth(look.frameWidth * getScaleFactor());
            context->setFillColor(look.fillColor);
            m_lastLook = lookIndex;
        }
        context->drawRect(r, look.drawMode);
    }
    const CColor* overlay = nullptr;
    switch (m_keyTypes[std::size_t(key)]) {
    case 0:
        overlay = &m_look.inactiveColor;
        break;
    case 2:
        overlay = &m_look.ksInactiveColor;
        break;
    case 3:
        overlay = &m_look.ksActiveColor;
        break;
    default:
        break;
    }
    if (overlay) {
        context->setFillColor(*overlay);
        // The overlay replaced the fill colour, so the next key must set its look again.
        m_lastLook = -1;
        context->drawRect(r, 1);
    }
}

bool KV01Keyboard::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01Keyboard") == 0 || CControl::isTypeOf(className);
}
