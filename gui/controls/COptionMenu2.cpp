/*
 * Maps entry indices to engine values and codes, and drives an option menu by mouse, arrow keys
 * and configuration sets. The control's value field holds an entry index: setValue turns a
 * translated value into the index of the nearest entry, and getValue turns the index back into a
 * value. Arrow steps bypass that translation and write the index directly. Range entries also
 * remember the last value set within them, so a choice can return a value other than the entry's
 * own.
 */
#include "COptionMenu2.h"

#include "CViewContainer.h"

#include <cmath>
#include <cstring>

namespace {

// The nearest key's entry: an exact key, else the closer neighbour (ties to the
// smaller key); past either end the end's entry.
template <typename Map, typename Key> typename Map::mapped_type nearest(const Map& map, Key q)
{
    // An empty map answers with a zero index or code instead of dereferencing end().
    if (map.empty())
        return typename Map::mapped_type{};
    // lower_bound finds the first key not below q, so the nearest key is this one or the one
    // before it. With keys 0 and 10, q = 4 lies 4 above and 6 below and takes the entry of 0; q =
    // 5 is a tie and takes it too.
    auto k = map.lower_bound(q);
    if (k == map.end())
        return std::prev(k)->second;
    if (k->first == q || k == map.begin())
        return k->second;
    auto p = std::prev(k);
    // The distances are taken in double, so integer keys far apart can't overflow the subtraction.
    const double below = double(q) - double(p->first);
    const double above = double(k->first) - double(q);
    return below > above ? k->second : p->second;
}

// Float indices truncate toward zero; what no int holds (NaN, huge) is no index.
bool truncatedIndex(float index, std::int32_t& out)
{
    // The test is negated because a NaN fails each comparison and so ends up rejected here. The
    // bound is the largest float below 2^31, which makes the cast that follows defined. An index
    // of -0.7 passes and becomes 0.
    if (!(std::fabs(index) < 2147483520.0f))
        return false;
    out = static_cast<std::int32_t>(index);
    return true;
}

} // namespace

float COptionTranslator::indexForValue(float value)
{
    // A repeated question skips the map search. NaN equals nothing, so it passes this test and is
    // turned away next, before it can reach the ordered lookup or replace the remembered pair.
    if (value == lastValue)
        return lastValueIndex;
    if (std::isnan(value))
        return 0.0f;
    lastValue = value;
    lastValueIndex = static_cast<float>(nearest(valueToIndex, value));
    return lastValueIndex;
}

float COptionTranslator::valueForIndex(float index) const
{
    std::int32_t i = 0;
    if (!truncatedIndex(index, i))
        return 0.0f;
    auto found = indexToValue.find(i);
    return found == indexToValue.end() ? 0.0f : found->second;
}

float COptionTranslator::recalledValueForIndex(float index) const
{
    std::int32_t i = 0;
    if (truncatedIndex(index, i))
        if (auto kept = recalled.find(i); kept != recalled.end())
            return kept->second;
    return valueForIndex(index);
}

// Only the upper end is kept here. The lower end is the entry's own value in indexToValue, so a
// range has no effect until that entry has a value mapping.
void COptionTranslator::addRecalledRange(std::int32_t index, float last)
{
    if (!std::isnan(last))
        rangeLast[index] = last;
}

// Both ends count as inside, and overlapping ranges each keep the value. If entry 3 has the value
// 10 and a range up to 19, setting 14 makes recalledValueForIndex(3) return 14, while
// valueForIndex(3) still returns 10.
void COptionTranslator::recallValue(float value)
{
    for (const auto& [index, last] : rangeLast) {
        auto first = indexToValue.find(index);
        if (first != indexToValue.end() && value >= first->second && value <= last)
            recalled[index] = value;
    }
}

bool COptionTranslator::hasIndex(float index) const
{
    std::int32_t i = 0;
    return truncatedIndex(index, i) && indexToValue.count(i) != 0;
}

std::uint32_t COptionTranslator::codeForIndex(std::int32_t index)
{
    if (index == lastCodeIndex)
        return lastCode;
    lastCodeIndex = index;
    lastCode = nearest(indexToCode, index);
    return lastCode;
}

// Needs an exact code, unlike the nearest-key search in codeForIndex. A result of 0 can also mean
// a code that is mapped to entry 0.
std::int32_t COptionTranslator::indexForCode(std::uint32_t code) const
{
    auto found = codeToIndex.find(code);
    return found == codeToIndex.end() ? 0 : found->second;
}

void COptionTranslator::addValueMapping(std::int32_t index, float value)
{
    if (std::isnan(value))
        return;
    // emplace leaves an existing key alone, and the two directions are filled independently. After
    // (1, 5.0) and (2, 5.0), both indices give 5.0, but the value 5.0 leads back to entry 1.
    valueToIndex.emplace(value, index);
    indexToValue.emplace(index, value);
}

void COptionTranslator::addIndexMapping(std::int32_t index, std::uint32_t code)
{
    indexToCode.emplace(index, code);
    codeToIndex.emplace(code, index);
}

void COptionTranslator::clearMappings()
{
    valueToIndex.clear();
    indexToValue.clear();
    indexToCode.clear();
    codeToIndex.clear();
    rangeLast.clear();
    recalled.clear();
    // The remembered questions have to go with the maps, or the next lookup of the same value or
    // index would be answered from the old mappings.
    lastValue = -9999999.0f;
    lastValueIndex = 0.0f;
    lastCodeIndex = 2147483647;
    lastCode = 0xFFFFFFFFu;
}

COptionMenu2::COptionMenu2(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background,
                           CBitmap* clickedBackground, std::int32_t style)
    : COptionMenu(size, listener, tag, background, clickedBackground, style)
{
}

bool COptionMenu2::isTypeOf(const char* className) const
{
    return std::strcmp(className, "COptionMenu2") == 0 || COptionMenu::isTypeOf(className);
}

float COptionMenu2::getValue() const { return recalledValueForIndex(value); }

// setValueAndIndex changes both, so the value is saved first and put back afterwards. From then on
// the shown entry and the value that getValue translates may differ.
void COptionMenu2::moveCurrentIndex(std::int32_t index)
{
    const float kept = value;
    setValueAndIndex(static_cast<float>(index));
    setValueDirect(kept);
}

void COptionMenu2::setValue(float x)
{
    // NaN has no nearest entry: the current one stays.
    if (std::isnan(x))
        return;
    // Done before the comparison, so a range entry keeps the new value even when the current entry
    // turns out to stay the same.
    recallValue(x);
    // The value already fits, but selectEntryByIdentifier may have moved the shown entry away from
    // it. The index is then brought back without telling valueListener.
    if (x == valueForIndex(value)) {
        const auto i = static_cast<std::int32_t>(indexForValue(x));
        if (i != getCurrentIndex(true))
            moveCurrentIndex(i);
        return;
    }
    setValueAndIndex(indexForValue(x));
    if (valueListener)
        valueListener->valueChanged(this);
}

CMouseResult COptionMenu2::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    // An exact comparison, so a further modifier or button prevents the reset. The default goes
    // through setValue and is therefore a translated value, not an index.
    if (buttons == (kLButton | kControl)) {
        beginEdit();
        setValue(getDefaultValue());
        if (isDirty() && listener)
            listener->valueChanged(this);
        endEdit();
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    // The assignment menu opens on the release.
    if (buttons & kRButton)
        return kMouseEventHandled;
    return COptionMenu::onMouseDown(where, buttons);
}

CMouseResult COptionMenu2::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (buttons & kRButton) {
        if (auto* parent = dynamic_cast<CViewContainer*>(getParentView()))
            openMenu(this, where, getTag(), parent, getFrame());
        return kMouseEventHandled;
    }
    return CParamDisplay::onMouseUp(where, buttons);
}

CMouseResult COptionMenu2::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    if (buttons & kRButton)
        return kMouseEventHandled;
    return CParamDisplay::onMouseMoved(where, buttons);
}

std::int32_t COptionMenu2::notify(CBaseObject* sender, CMessage message)
{
    if (message == kMsgLooseFocus && sender && sender == static_cast<CBaseObject*>(heldMenu())) {
        applyMenuChoice(getTag());
        return 1;
    }
    return COptionMenu::notify(sender, message);
}

// Neither mode wraps around. With mapped-only keys, an index without a value stops the step;
// otherwise disabled entries, separators and titles are skipped, so from entry 0 with a separator
// at 1 a step down reaches 2. The key counts as handled even when nothing moves.
std::int32_t COptionMenu2::step(std::int32_t direction)
{
    std::int32_t n = 0;
    if (!truncatedIndex(value, n))
        return 1;
    n += direction;
    if (arrowKeysMappedOnly) {
        if (!indexToValue.count(n))
            return 1;
    } else {
        for (; n >= 0 && n < getNbEntries(); n += direction) {
            const CMenuItem* item = getEntry(n);
            if (item && item->isEnabled() && !item->isSeparator() && !item->isTitle())
                break;
        }
        if (n < 0 || n >= getNbEntries())
            return 1;
    }
    setValueAndIndex(static_cast<float>(n));
    if (listener)
        listener->valueChanged(this);
    return 1;
}

std::int32_t COptionMenu2::onKeyDown(CKeyCode& key)
{
    if (!arrowKeys)
        return -1;
    switch (key.virt) {
    case 13:
    case 14:
        return step(1);
    case 11:
    case 12:
        return step(-1);
    case 4:
        // Calls the base class directly: this class's own takeFocus would only set the highlight
        // while wantsFocus() holds.
        COptionMenu::takeFocus();
        return 1;
    default:
        return -1;
    }
}

void COptionMenu2::looseFocus()
{
    // A keyboard-driven menu only shows whether it has the focus.
    if (wantsFocus()) {
        setMouseOver(false);
        invalid();
        return;
    }
    COptionMenu::looseFocus();
}

void COptionMenu2::takeFocus()
{
    if (wantsFocus()) {
        setMouseOver(true);
        invalid();
        return;
    }
    COptionMenu::takeFocus();
}

void COptionMenu2::selectEntryByIdentifier(const std::string& text)
{
    for (std::int32_t i = 0; i < getNbEntries(); ++i) {
        const CMenuItem* item = getEntry(i);
        if (item && item->getIdentifier() == text) {
            moveCurrentIndex(i);
            invalid();
            return;
        }
    }
}

void COptionMenu2::configurationSetApplied(KV01ViewConfigurationSet*, const std::string&, const std::string& value)
{
    selectEntryByIdentifier(value);
}
