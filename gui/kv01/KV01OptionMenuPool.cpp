/*
 * Keeps one list of entries, built from the settings, and shows the one whose value matches the
 * control's. Names reach the list from a custom-data block through onCustomData; a name typed into
 * the text field goes the other way, through rename into the block last seen. The popups and the
 * text field report their end to notify by losing focus, and the sender decides what follows. A
 * choice in the select popup or a step key sets value and then calls sendValue, while the save
 * popup hands the listener a temporary control and leaves value alone. Popups and field each carry
 * an extra reference, which releaseMenu or releaseRenameField gives back.
 */
#include "KV01OptionMenuPool.h"

#include "CDragLabel.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu2.h"
#include "CTextEdit.h"
#include "CViewContainer.h"
#include "CustomDataText.h"

#include <TVK/Log.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

using tessiv::Vexa::CustomData;
using tessiv::Vexa::NestedMap;

namespace {

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
std::int32_t slotOf(float v)
{
    // A value outside the 32-bit range counts as the lowest one.
    const double d = std::trunc(double(v));
    // The test is written as a negated "in range" so that NaN, which fails both comparisons, also
    // ends up at the lowest value and does not reach the cast, where it would be undefined.
    if (!(d >= double(std::numeric_limits<std::int32_t>::min()) && d <= double(std::numeric_limits<std::int32_t>::max())))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(d);
}

CRect scaled(const CRect& r, double f) { return CRect(r.left * f, r.top * f, r.right * f, r.bottom * f); }

bool within(const CRect& r, const CPoint& p)
{
    // All four edges count as inside.
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

} // namespace

bool TempCControl::isTypeOf(const char* className) const
{
    return std::strcmp(className, "TempCControl") == 0 || CControl::isTypeOf(className);
}

KV01OptionMenuPool::KV01OptionMenuPool(const OptionMenuPoolSettings& s, CControlListener* l, std::int64_t t)
    : CControl(s.size, l, t)
    , settings(s)
    , scaledTextRect(s.textRect)
    , scaledModTextRect(s.modTextRect)
    , scaledEditIconRect(s.textEditIcon)
    , scaledSaveIconRect(s.saveIcon)
    , scaledFrameWidth(s.frameWidth)
{
    setTransparency(true);
    setMin(float(s.vmin));
    setMax(float(s.vmax));
    defaultValue = float(s.vdefault);
    value = defaultValue;
    for (const OptionMenuPoolItem& item : settings.items) {
        // An item of type 1 is a single entry with a fixed name and no number; its valueEnd is not
        // looked at.
        if (item.type == 1) {
            OptionMenuPoolEntry e;
            e.value = item.valueStart;
            e.label = e.name = e.drawnLabel = e.drawnName = item.name;
            entries.push_back(e);
            continue;
        }
        // The counter has 64 bits, so stepping past an end of 2147483647 does not overflow. A
        // range whose end lies below its start adds nothing. Entries keep the order of the items,
        // which is also the order of the popup and of the step keys.
        for (std::int64_t v = item.valueStart; v <= item.valueEnd; ++v) {
            OptionMenuPoolEntry e;
            e.value = std::int32_t(v);
            e.valueDisplayOffset = item.valueDisplayOffset;
            e.valueDisplayFormat = item.valueDisplayFormat;
            e.valueDisplayAlways = item.valueDisplayAlways;
            e.nameEmpty = item.nameEmpty;
            e.renameEmpty = item.renameEmpty;
            // Until a name arrives, the label is the number and the placeholder: value 0 with
            // offset 1, format "%02d" and placeholder "Empty" gives " 1 Empty".
            e.label = e.drawnLabel = numberText(e.valueDisplayFormat, e.value + e.valueDisplayOffset, true) + " " +
                                     item.nameEmpty;
            e.name = e.drawnName = item.nameEmpty;
            entries.push_back(e);
        }
    }
    setHoverTracking(true);
}

KV01OptionMenuPool::~KV01OptionMenuPool()
{
    // Views still in the tree stay with their containers, which may be going too:
    // only the back-links and this control's references go.
    releaseMenu(selectMenu, false);
    releaseMenu(saveMenu, false);
    releaseRenameField(false);
}

void KV01OptionMenuPool::releaseMenu(COptionMenu2*& menu, bool detach)
{
    if (!menu)
        return;
    COptionMenu2* old = menu;
    // The caller's member is passed by reference and cleared first, and the focus link is cut
    // next, so a focus loss told during the removal no longer matches a menu in notify.
    menu = nullptr;
    old->setLooseFocusReceiver(nullptr);
    // A popup closed without a choice leaves its menu in the container.
    if (detach)
        if (auto* parent = dynamic_cast<CViewContainer*>(old->getParentView()))
            parent->removeView(old, true, false);
    // Matches the addReference in openPopup.
    old->dropReference();
}

void KV01OptionMenuPool::releaseRenameField(bool detach)
{
    if (!renameField)
        return;
    CTextEdit* old = renameField;
    renameField = nullptr;
    old->setEditListener(nullptr);
    // The field sits in the frame, not in this control's parent, so it is the frame that must let
    // it go. One that notify has already removed is no longer attached and only loses its
    // reference.
    if (detach && old->isAttached())
        if (CFrame* frame = old->getFrame())
            frame->removeView(old, true, false);
    old->dropReference();
}

bool KV01OptionMenuPool::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01OptionMenuPool") == 0 || CControl::isTypeOf(className);
}

// Knows two formats by name and prints any other as a plain decimal. The format string is
// compared, not handed to snprintf, so text from the settings cannot ask for arguments that are
// not there.
std::string KV01OptionMenuPool::numberText(const std::string& format, std::int32_t n, bool pad)
{
    char buffer[32];
    if (format == "%c") {
        // Zero gives an empty string, not a string holding a NUL character.
        const char c = char(n);
        return c ? std::string(1, c) : std::string();
    }
    if (pad && format == "%02d") {
        // Pads with a blank where the format names a zero: 5 becomes " 5", and without pad it
        // becomes "5".
        std::snprintf(buffer, sizeof buffer, "%2d", n);
        return buffer;
    }
    return std::to_string(n);
}

void KV01OptionMenuPool::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    // The settings keep the unscaled rectangles and each call starts from them, so repeated
    // scaling does not add up or gather rounding.
    scaledTextRect = scaled(settings.textRect, factor);
    scaledModTextRect = scaled(settings.modTextRect, factor);
    scaledEditIconRect = scaled(settings.textEditIcon, factor);
    scaledSaveIconRect = scaled(settings.saveIcon, factor);
    scaledFrameWidth = settings.frameWidth * factor;
}

void KV01OptionMenuPool::invalid()
{
    // The redraw is asked for directly, so the dirty flag is cleared to avoid asking again.
    CView::invalidRect(m_size);
    CView::setDirty(false);
}

OptionMenuPoolEntry* KV01OptionMenuPool::entryFor(float v)
{
    const std::int32_t slot = slotOf(v);
    // With duplicate values the first entry wins. The result points into entries and is null when
    // no entry has the value, which callers must test.
    for (OptionMenuPoolEntry& e : entries)
        if (e.value == slot)
            return &e;
    return nullptr;
}

const OptionMenuPoolEntry* KV01OptionMenuPool::currentEntry() const
{
    // The cast only reaches the non-const lookup, which changes nothing itself; the result is
    // handed out as const again.
    return const_cast<KV01OptionMenuPool*>(this)->entryFor(value);
}

const std::string& KV01OptionMenuPool::shownLabel(const OptionMenuPoolEntry& entry) const
{
    return settings.drawnNameProcessing ? entry.drawnLabel : entry.label;
}

// Puts an entry back to what its item says, as the constructor set it, for slots that the data
// block no longer lists. The first item that covers the value decides.
void KV01OptionMenuPool::resetEntry(OptionMenuPoolEntry& entry) const
{
    for (const OptionMenuPoolItem& item : settings.items) {
        if (item.type == 1 && item.valueStart == entry.value) {
            entry.label = entry.drawnLabel = entry.name = entry.drawnName = item.name;
            entry.nameEmpty = item.nameEmpty;
            return;
        }
        if (item.type == 0 && item.valueStart <= entry.value && entry.value <= item.valueEnd) {
            entry.label = entry.drawnLabel =
                numberText(entry.valueDisplayFormat, entry.value + entry.valueDisplayOffset, true) + " " +
                item.nameEmpty;
            entry.name = entry.drawnName = item.nameEmpty;
            entry.nameEmpty = item.nameEmpty;
            return;
        }
    }
}

void KV01OptionMenuPool::onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t)
{
    CustomData* block = key.block;
    if (!block || block->type != kPoolDataType || (kind != 1 && kind != 2))
        return;
    // The block is remembered because rename writes into it; before the first accepted block a
    // rename changes only the entry.
    poolData = block;
    NestedMap map;
    tessiv::Vexa::readNestedMap(block, map, false);
    // The map's keys are unsigned, so a negative entry value cannot be one of them; it is tested
    // first, or the cast would turn it into a huge key.
    for (OptionMenuPoolEntry& e : entries)
        if (e.value < 0 || !map.count(std::uint64_t(e.value)))
            resetEntry(e);
    const std::int32_t current = slotOf(value);
    bool touchedCurrent = false;
    for (const auto& [slot, inner] : map) {
        const auto file = inner.find("filename");
        // Checked before the cast to 32 bits: slot 4294967296 would otherwise be cut to 0 and
        // rename the wrong entry.
        if (file == inner.end() || slot > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            continue;
        OptionMenuPoolEntry* e = nullptr;
        for (OptionMenuPoolEntry& candidate : entries)
            if (candidate.value == std::int32_t(slot)) {
                e = &candidate;
                break;
            }
        if (!e)
            continue;
        e->name = file->second;
        e->drawnName = file->second;
        // Turns each UTF-8 yen sign into a backslash, in the drawn name only; name keeps the text
        // as stored. The search resumes at the replaced spot, which now holds one byte in place of
        // two.
        if (settings.drawnNameProcessing && settings.drawnNameProcessingType == 7)
            for (size_t p = e->drawnName.find("\xC2\xA5"); p != std::string::npos; p = e->drawnName.find("\xC2\xA5", p))
                e->drawnName.replace(p, 2, "\\");
        // With the flag set, a named slot keeps its number, as in "12 Bass"; without it, the name
        // stands alone and only unnamed slots show a number.
        if (e->valueDisplayAlways) {
            const std::string number = numberText(e->valueDisplayFormat, e->value + e->valueDisplayOffset, true);
            e->label = number + " " + e->name;
            e->drawnLabel = number + " " + e->drawnName;
        } else {
            e->label = e->name;
            e->drawnLabel = e->drawnName;
        }
        touchedCurrent |= e->value == current;
    }
    // The tree dump shows the labels: every block counts as a change.
    noteChange();
    if (touchedCurrent)
        setDirty(true);
}

void KV01OptionMenuPool::draw(CDrawContext* context)
{
    const bool hover = isMouseOver();
    context->setFillColor(hover ? settings.backgroundColorHL : settings.backgroundColor);
    context->setFrameColor(hover ? settings.frameColorHL : settings.frameColor);
    context->setFontColor(hover ? settings.textColorHL : settings.textColor);
    context->setFont(settings.font ? settings.font : kFont12);
    context->setLineWidth(scaledFrameWidth);
    CRect box = m_size;
    // The box ends where the first icon begins, so the frame does not run under it: a control at x
    // 100 with the icon's left at 80 gets a box up to 180. With both icons present, the edit icon
    // sets the limit.
    if (settings.textEditIconType != 0)
        box.right = m_size.left + scaledEditIconRect.left;
    else if (settings.saveIconType != 0)
        box.right = m_size.left + scaledSaveIconRect.left;
    context->drawRect(box, 2);
    const OptionMenuPoolEntry* entry = currentEntry();
    CRect text = scaledTextRect;
    text.offset(m_size.left, m_size.top);
    // shownLabel returns a reference into the entry, so the character pointer stays valid during
    // the call. A value without an entry draws as empty text.
    context->drawString(entry ? shownLabel(*entry).c_str() : "", text, 1);
    if (isModValueShown()) {
        // The modulated value is looked up like the main one, so it shows a slot name and not a
        // number.
        const OptionMenuPoolEntry* mod = entryFor(getModValue());
        context->setFont(settings.modFont ? settings.modFont : kFont12);
        context->setFontColor(hover ? settings.modTextColorHL : settings.modTextColor);
        CRect modText = scaledModTextRect;
        modText.offset(m_size.left, m_size.top);
        context->drawString(mod ? shownLabel(*mod).c_str() : "", modText, 1);
    }
    auto textButton = [&](const CRect& icon, float ratio, const CColor& back, const std::string& label,
                          CFontDesc* font, const CColor& colour) {
        context->setFillColor(back);
        context->setLineWidth(0);
        if (ratio != 0)
            context->drawRoundRect(icon, 1, ratio);
        else
            context->drawRect(icon, 1);
        context->setFont(font ? font : kFont12);
        context->setFontColor(colour);
        context->drawString(label.c_str(), icon, 1);
    };
    CRect editIcon = scaledEditIconRect;
    editIcon.offset(m_size.left, m_size.top);
    if (settings.textEditIconType == 1) {
        context->setFillColor(settings.textEditIconBackColor);
        context->setLineWidth(0);
        context->drawRect(editIcon, 1);
        context->setLineWidth(2);
        context->setFrameColor(settings.textEditIconFillColor);
        // The line cap is saved and put back, so later drawing with this context is not affected.
        const std::int32_t cap = context->getLineCap();
        context->setLineCap(1);
        const CPoint line[2] = {CPoint(editIcon.left + 3, editIcon.bottom - 3), CPoint(editIcon.right - 8, editIcon.top + 3)};
        context->drawLines(line, 1);
        context->setLineCap(cap);
    } else if (settings.textEditIconType == 2) {
        textButton(editIcon, settings.textEditIconRoundedRatio, settings.textEditIconBackColor,
                   settings.textEditIconText, settings.textEditIconFont, settings.textEditIconTextColor);
    }
    if (settings.saveIconType == 2) {
        CRect saveIcon = scaledSaveIconRect;
        saveIcon.offset(m_size.left, m_size.top);
        textButton(saveIcon, settings.saveIconRoundedRatio, settings.saveIconBackColor, settings.saveIconText,
                   settings.saveIconFont, settings.saveIconTextColor);
    }
    setDirty(false);
}

void KV01OptionMenuPool::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CView::drawBoundaries(context, updateRect, mode);
    if (mode != 1 || !isActive() || !isLearnable() || !m_parentFrame || !context)
        return;
    CColor colour = m_parentFrame->getThemeColor1();
    if (learnAssigned)
        colour = m_parentFrame->getThemeColor3();
    else if (learnSelected)
        colour = m_parentFrame->getThemeColor2();
    context->setFillColor(colour);
}

CMouseResult KV01OptionMenuPool::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    return isActive() && (buttons & (kLButton | kRButton)) ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseResult KV01OptionMenuPool::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseResult KV01OptionMenuPool::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CView::onMouseExited(where, buttons);
    return onMouseMoved(where, buttons);
}

COptionMenu2* KV01OptionMenuPool::openPopup(const CPoint& where, std::int64_t tag)
{
    // Without a container there is nowhere to put the popup; the null returned is stored as it is,
    // and notify and releaseMenu both cope with it.
    auto* parent = dynamic_cast<CViewContainer*>(getParentView());
    if (!parent)
        return nullptr;
    auto* menu = new COptionMenu2(CRect(where.x, where.y, where.x + 100, where.y + 20), nullptr, tag, nullptr,
                                  nullptr, 512);
    menu->addReference();
    menu->setPopupOnly(true);
    menu->setLooseFocusReceiver(this);
    parent->addView(menu);
    std::int32_t index = 0;
    // Entries and mappings are added in step, so the chosen index leads back to the entry's value
    // even where values have gaps. A negative value goes through as unsigned: -3 is stored as
    // 4294967293 and notify casts it back to -3.
    for (const OptionMenuPoolEntry& e : entries) {
        menu->addEntry(e.label);
        menu->addIndexMapping(index++, std::uint32_t(e.value));
    }
    if (CFrame* frame = getFrame())
        frame->setFocusView(menu);
    menu->takeFocus();
    return menu;
}

CMouseResult KV01OptionMenuPool::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    // The icon rectangles are relative to the control's corner, so the point is made relative too
    // before the tests.
    const CPoint local(where.x - m_size.left, where.y - m_size.top);
    if (!(buttons & kLButton)) {
        if (auto* parent = dynamic_cast<CViewContainer*>(getParentView()))
            openMenu(this, where, getTag(), parent, getFrame());
        return kMouseEventHandled;
    }
    // The edit icon is tested before the save icon and wins where the two overlap; a click outside
    // both opens the select popup.
    if (!settings.textEditIcon.isEmpty() && within(scaledEditIconRect, local)) {
        releaseRenameField();
        const OptionMenuPoolEntry* entry = currentEntry();
        CFrame* frame = getFrame();
        if (!entry || !frame)
            return kMouseEventHandled;
        const std::string& text = settings.drawnNameProcessing ? entry->drawnName : entry->name;
        // An unnamed slot offers no field unless its item allows it: with placeholder "Empty" and
        // renameEmpty off, a slot still called "Empty" cannot be renamed.
        if (text.empty() || (text == entry->nameEmpty && !entry->renameEmpty))
            return kMouseEventHandled;
        // The field becomes a child of the frame, so its place is worked out in frame coordinates.
        // It covers the text and the icon: a corner at x 100, text left at 4 and icon right at 90
        // give 104 to 190.
        CPoint topLeft(m_size.left, m_size.top);
        localToFrame(topLeft);
        const CRect at(topLeft.x + scaledTextRect.left, topLeft.y + scaledTextRect.top,
                       topLeft.x + scaledEditIconRect.right, topLeft.y + scaledTextRect.bottom);
        auto* field = new CTextEdit(at, nullptr, 0, text.c_str());
        field->setHoriAlign(1);
        // The address of a local pointer is passed, so the attribute's content is the pointer to
        // this control; notify reads it back to make sure the field is its own.
        KV01OptionMenuPool* self = this;
        field->setAttribute(kOwnerAttribute, sizeof self, &self);
        field->setBackColor(settings.backgroundColor);
        field->setFont(settings.textEditFont ? settings.textEditFont : kFont12);
        field->setFontColor(settings.textColor);
        frame->addView(field);
        field->setEditListener(this);
        field->takeFocus();
        // Keeps the field valid after notify has removed it from the frame, until
        // releaseRenameField.
        field->addReference();
        renameField = field;
        frame->setFocusView(field);
        return kMouseEventHandled;
    }
    if (!settings.saveIcon.isEmpty() && within(scaledSaveIconRect, local)) {
        releaseMenu(saveMenu);
        saveMenu = openPopup(where, settings.saveIconParam);
        return kMouseEventHandled;
    }
    releaseMenu(selectMenu);
    selectMenu = openPopup(where, 0);
    return kMouseEventHandled;
}

void KV01OptionMenuPool::sendValue()
{
    // Callers set value first; the listener reads it from this control, and the edit brackets
    // enclose its call.
    beginEdit();
    if (listener)
        listener->valueChanged(this);
    endEdit(true);
    noteChange();
    CView::invalidRect(m_size);
    setDirty(false);
}

void KV01OptionMenuPool::closeMenu(COptionMenu2* menu)
{
    if (auto* parent = dynamic_cast<CViewContainer*>(menu->getParentView())) {
        // Clearing the focus sends another focus loss to notify, which closingMenu swallows. The
        // menu survives the removal through the reference taken in openPopup.
        if (CFrame* frame = getFrame())
            frame->setFocusView(nullptr);
        parent->removeView(menu, true, false);
    }
}

std::int32_t KV01OptionMenuPool::notify(CBaseObject* sender, CMessage message)
{
    if (message != kMsgLooseFocus || !sender)
        return CView::notify(sender, message);
    if (sender == static_cast<CBaseObject*>(heldMenu())) {
        applyMenuChoice(getTag());
        return 1;
    }
    if (sender == static_cast<CBaseObject*>(selectMenu) || sender == static_cast<CBaseObject*>(saveMenu)) {
        // Clearing the focus below tells this again.
        if (closingMenu)
            return 1;
        closingMenu = true;
        // The member is picked before anything is closed, as the two popups share this path and
        // differ only in what a choice does.
        COptionMenu2* menu = sender == static_cast<CBaseObject*>(selectMenu) ? selectMenu : saveMenu;
        const std::int32_t chosen = menu->getLastResultIndex();
        if (chosen >= 0) {
            const std::uint32_t code = menu->codeForIndex(chosen);
            if (menu == selectMenu) {
                value = float(std::int32_t(code));
                sendValue();
            } else {
                // The listener gets the chosen slot as the value of a control tagged with
                // saveIconParam, so it can tell a save from a selection. The reference is dropped
                // right after the call, so a listener that wants to keep the object needs one of
                // its own.
                auto* temp = new TempCControl(CRect(), nullptr, settings.saveIconParam);
                temp->setValue(float(std::int32_t(code)));
                if (listener)
                    listener->valueChanged(temp);
                temp->dropReference();
            }
        }
        closeMenu(menu);
        closingMenu = false;
        return 1;
    }
    auto* field = dynamic_cast<CTextEdit*>(sender);
    KV01OptionMenuPool* owner = nullptr;
    std::int32_t size = 0;
    // All conditions must hold: a text edit, the one opened last, with an attribute of pointer
    // size that names this control. Anything else goes to the base class.
    if (!field || field != renameField || !field->getAttribute(kOwnerAttribute, sizeof owner, &owner, size) ||
        size != sizeof owner || owner != this)
        return CView::notify(sender, message);
    // The text is read before the field leaves the frame. The zeroed buffer has one byte more than
    // kMaxBytes, for the terminator.
    const bool changed = field->isTextChanged();
    char text[CTextEdit::kMaxBytes + 1] = {};
    if (changed)
        field->getText(text);
    if (CFrame* frame = getFrame()) {
        frame->setFocusView(nullptr);
        if (field->isAttached())
            frame->removeView(field, true, false);
    }
    if (changed)
        rename(text);
    else
        invalid();
    return 1;
}

void KV01OptionMenuPool::rename(const std::string& text)
{
    OptionMenuPoolEntry* entry = entryFor(value);
    if (entry) {
        entry->name = entry->label = text;
        if (entry->valueDisplayAlways)
            entry->label = numberText(entry->valueDisplayFormat, entry->value + entry->valueDisplayOffset, false) +
                           " " + text;
    }
    if (poolData) {
        // The whole map is read, changed in one slot and written back, so the other slots' data is
        // carried along.
        NestedMap map;
        tessiv::Vexa::readNestedMap(poolData, map, false);
        const std::uint64_t slot = std::uint64_t(std::int64_t(slotOf(value)));
        // Must be asked before map[slot], which creates a missing slot and would make the answer
        // always true.
        const bool had = map.count(slot) != 0;
        auto& inner = map[slot];
        inner["filename"] = text;
        // Only a slot that was already in the map gets the command; emplace leaves a command
        // already there untouched.
        if (had && settings.useCommands)
            inner.emplace("command", "menu_rename");
        // A map that no longer fits leaves the block as it was.
        if (!tessiv::Vexa::writeNestedMapIfFits(poolData, map)) {
            logError("KV01OptionMenuPool: the renamed pool does not fit its custom data; slot ", std::int64_t(slot),
                     " keeps its old name there");
        } else {
            tessiv::Vexa::notifyChanged(poolData, this, 2, -1);
        }
    }
    setDirty(true);
    if (isDirty())
        invalid();
}

std::int32_t KV01OptionMenuPool::onKeyDown(CKeyCode& key)
{
    // While the rename field is up, keys are left to it; -1 tells the caller that the key was not
    // used.
    if (!isActive() || (renameField && renameField->isAttached()))
        return -1;
    int step = 0;
    if (key.virt == 11 || key.virt == 12)
        step = -1;
    else if (key.virt == 13 || key.virt == 14)
        step = 1;
    else
        return -1;
    const std::int32_t slot = slotOf(value);
    size_t at = entries.size();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == slot) {
            at = i;
            break;
        }
    // A value without an entry has no neighbour to step to; the key still counts as used.
    if (at == entries.size())
        return 1;
    // Stepping stops at both ends and does not wrap round. This also protects the index sum below.
    if ((step < 0 && at == 0) || (step > 0 && at + 1 >= entries.size()))
        return 1;
    // The step is added as an unsigned number, where -1 wraps: from 3 the sum comes out as 2.
    const OptionMenuPoolEntry& target = entries[at + size_t(std::ptrdiff_t(step))];
    // As a float this value rounds to 2147483648, which slotOf would read as the lowest value.
    if (target.value == std::numeric_limits<std::int32_t>::max())
        return 1;
    value = float(target.value);
    sendValue();
    return 1;
}

std::int32_t KV01OptionMenuPool::onWheel(const CPoint&, std::int32_t axis, float, const CMouseButtons&)
{
    if (!isActive() || axis != 1)
        return 0;
    return renameField && renameField->isAttached() ? 0 : 1;
}

std::string KV01OptionMenuPool::describe() const
{
    std::ostringstream out;
    const OptionMenuPoolEntry* entry = currentEntry();
    // Two unnamed slots could read: shows=" 1 Empty" slots=0: 1 Empty|1: 2 Empty. The number
    // before the colon is the entry's value, without the display offset.
    out << "shows=\"" << (entry ? shownLabel(*entry) : std::string()) << "\" slots=";
    for (size_t i = 0; i < entries.size(); ++i)
        out << (i ? "|" : "") << entries[i].value << ":" << shownLabel(entries[i]);
    return out.str();
}
