#include "KV01OptionButtons.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu2.h"
#include "CViewContainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

namespace {

bool named(const char* className, const char* own) { return std::strcmp(className, own) == 0; }

CFontDesc* fontOf(CFontDesc* font) { return font ? font : kFont12; }

void drawBitmap(CDrawContext* context, CBitmap* bitmap, const CRect& r)
{
    if (bitmap)
        bitmap->draw(context, r, CPoint());
}

// Control+left (state 34) resets to the default; the press then wants no release.
bool defaultReset(CControl& control, const CMouseButtons& buttons)
{
    return buttons == (kLButton | kControl) && control.checkDefaultValue(std::int32_t(buttons));
}

void fillLearn(CControl& control, CDrawContext* context, std::int32_t mode)
{
    CFrame* frame = control.getFrame();
    if (mode != 1 || !frame || !control.isActive() || !control.isLearnable())
        return;
    context->setFillColor(control.isLearnAssigned()   ? frame->getThemeColor3()
                          : control.isLearnSelected() ? frame->getThemeColor2()
                                                      : frame->getThemeColor1());
    context->drawRect(control.getViewSize(), 1);
}

CPoint relative(const CView& view, const CPoint& where)
{
    const CRect size = view.getViewSize();
    return CPoint(where.x - size.left, where.y - size.top);
}

double edgeDistance(double v, double low, double high) { return std::min(std::fabs(v - low), std::fabs(v - high)); }

} // namespace

std::int64_t nearestEntryIndex(const std::vector<double>& values, double v)
{
    if (values.empty())
        return -1;
    const auto found = std::lower_bound(values.begin(), values.end(), v);
    if (found == values.end())
        return std::int64_t(values.size()) - 1;
    std::int64_t i = found - values.begin();
    if (i > 0 && values[i] != v && !(std::fabs(values[i] - v) < std::fabs(v - values[i - 1])))
        --i;
    return i;
}

std::int64_t entryAt(const std::vector<CRect>& rects, const CPoint& p, bool nearest)
{
    if (rects.empty())
        return -1;
    const bool column =
        std::all_of(rects.begin(), rects.end(), [&](const CRect& r) { return r.left == rects.front().left; });
    std::int64_t best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const CRect& r = rects[i];
        const bool inside = column ? (p.y >= r.top && p.y <= r.bottom)
                                   : (p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom);
        if (inside)
            return std::int64_t(i);
        const double d = edgeDistance(p.y, r.top, r.bottom) + (column ? 0.0 : edgeDistance(p.x, r.left, r.right));
        if (d < bestDistance) {
            bestDistance = d;
            best = std::int64_t(i);
        }
    }
    return nearest ? best : -1;
}

void EntryGrid::build(const std::vector<CRect>& rects)
{
    std::set<double> lefts, tops;
    for (const CRect& r : rects) {
        lefts.insert(r.left);
        tops.insert(r.top);
    }
    cell.clear();
    entryAt.clear();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto column = std::int32_t(std::distance(lefts.begin(), lefts.find(rects[i].left)));
        const auto row = std::int32_t(std::distance(tops.begin(), tops.find(rects[i].top)));
        cell.emplace_back(column, row);
        entryAt.emplace(std::pair{column, row}, i);
    }
    maxColumn = std::int32_t(lefts.size()) - 1;
    maxRow = std::int32_t(tops.size()) - 1;
}

std::int64_t EntryGrid::step(std::size_t from, std::int32_t key) const
{
    if (from >= cell.size())
        return -1;
    auto [column, row] = cell[from];
    switch (key) {
    case 11:
        column = column == 0 ? maxColumn : column - 1;
        break;
    case 12:
        row = row == 0 ? maxRow : row - 1;
        break;
    case 13:
        column = column == maxColumn ? 0 : column + 1;
        break;
    case 14:
        row = row == maxRow ? 0 : row + 1;
        break;
    default:
        return -1;
    }
    const auto found = entryAt.find({column, row});
    return found == entryAt.end() ? -1 : std::int64_t(found->second);
}

// ---- KV01MultiStateButton ----

KV01MultiStateButton::KV01MultiStateButton(const KV01OptionButtonsSettings& settings, CControlListener* l,
                                           std::int64_t t)
    : CControl(settings.size, l, t), s(settings)
{
    setMin(s.vmin);
    setMax(s.vmax);
    defaultValue = float(s.vdefault);
    value = defaultValue;
    for (const OptionEntry& e : s.entries) {
        values.push_back(e.value);
        scaled.push_back(e.rect);
    }
    setHoverTracking(true);
}

bool KV01MultiStateButton::isTypeOf(const char* className) const
{
    return named(className, "KV01MultiStateButton") || CControl::isTypeOf(className);
}

void KV01MultiStateButton::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        scaled[i] = s.entries[i].rect.scaled(factor);
}

void KV01MultiStateButton::invalid()
{
    invalidRect(getViewSize());
    setDirty(false);
}

void KV01MultiStateButton::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CControl::drawBoundaries(context, updateRect, mode);
    fillLearn(*this, context, mode);
}

CRect KV01MultiStateButton::onScreen(std::size_t i) const
{
    CRect r = scaled[i];
    r.offset(getViewSize().left, getViewSize().top);
    return r;
}

std::int64_t KV01MultiStateButton::selectedEntry() const { return nearestEntryIndex(values, value); }

void KV01MultiStateButton::sendEntry(double v)
{
    beginEdit();
    value = float(v);
    if (listener)
        listener->valueChanged(this);
    endEdit(true);
}

void KV01MultiStateButton::resend()
{
    sendEntry(value);
    invalid();
}

void KV01MultiStateButton::draw(CDrawContext* context)
{
    const std::int64_t i = selectedEntry();
    if (i >= 0) {
        const OptionEntry& e = s.entries[std::size_t(i)];
        const bool over = isMouseOver();
        if (e.imageOn) {
            drawBitmap(context, over ? e.imageOnHL : e.imageOn, onScreen(std::size_t(i)));
        } else {
            context->setFont(fontOf(e.font));
            context->setFontColor(over ? e.textColorOnHL : e.textColorOn);
            context->drawTextInRect(e.labelOn.c_str(), onScreen(std::size_t(i)));
        }
    }
    setDirty(false);
}

CMouseResult KV01MultiStateButton::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!isActive() || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (defaultReset(*this, buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    return kMouseEventHandled;
}

CMouseResult KV01MultiStateButton::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!isActive())
        return kMouseEventNotHandled;
    const std::int64_t i = selectedEntry();
    if (i >= 0) {
        sendEntry(values[std::size_t(i + 1) % values.size()]);
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult KV01MultiStateButton::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

std::int32_t KV01MultiStateButton::onWheel(const CPoint&, std::int32_t axis, float, const CMouseButtons&)
{
    if (!isActive() || axis != 1)
        return 0;
    resend();
    return 1;
}

std::int32_t KV01MultiStateButton::onKeyDown(CKeyCode& key)
{
    if (!isActive() || key.virt < 11 || key.virt > 14)
        return -1;
    resend();
    return 1;
}

std::string KV01MultiStateButton::describeState() const
{
    std::ostringstream out;
    out << "selected=" << selectedEntry() << " entries=" << s.entries.size();
    return out.str();
}

// ---- KV01RadioButtons ----

KV01RadioButtons::KV01RadioButtons(const KV01OptionButtonsSettings& settings, CControlListener* l, std::int64_t t)
    : KV01MultiStateButton(settings, l, t)
{
    std::vector<CRect> rects;
    for (OptionEntry& e : s.entries) {
        e.font = fontOf(e.font);
        e.font->addReference();
        rects.push_back(e.rect);
    }
    cells.build(rects);
}

KV01RadioButtons::~KV01RadioButtons()
{
    for (OptionEntry& e : s.entries)
        e.font->dropReference();
}

bool KV01RadioButtons::isTypeOf(const char* className) const
{
    return named(className, "KV01RadioButtons") || CControl::isTypeOf(className);
}

void KV01RadioButtons::draw(CDrawContext* context)
{
    const std::int64_t selected = selectedEntry();
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const OptionEntry& e = s.entries[i];
        const bool on = std::int64_t(i) == selected, over = std::int64_t(i) == hovered;
        const CRect r = onScreen(i);
        if (e.imageOn) {
            drawBitmap(context, over ? (on ? e.imageOnHL : e.imageOffHL) : (on ? e.imageOn : e.imageOff), r);
            continue;
        }
        context->setFont(e.font);
        context->setFontColor(on ? (over ? e.textColorOnHL : e.textColorOn) : (over ? e.textColorOffHL : e.textColorOff));
        context->drawTextInRect(on ? e.labelOn.c_str() : e.labelOff.c_str(), r);
    }
    if (isModValueShown() && selected >= 0) {
        const std::int64_t mod = nearestEntryIndex(values, modValue);
        if (mod != selected)
            drawBitmap(context, s.entries[std::size_t(selected)].imageOffMod, onScreen(std::size_t(selected)));
        drawBitmap(context, s.entries[std::size_t(mod)].imageOnMod, onScreen(std::size_t(mod)));
    }
    setDirty(false);
}

CMouseResult KV01RadioButtons::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive() || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (defaultReset(*this, buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    pressPoint = relative(*this, where);
    return kMouseEventHandled;
}

CMouseResult KV01RadioButtons::onMouseUp(CPoint& where, const CMouseButtons&)
{
    if (!isActive())
        return kMouseEventNotHandled;
    const std::int64_t from = entryAt(scaled, pressPoint, true);
    const std::int64_t to = entryAt(scaled, relative(*this, where), true);
    if (from >= 0 && from == to) {
        sendEntry(float(values[std::size_t(to)]));
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult KV01RadioButtons::onMouseMoved(CPoint& where, const CMouseButtons&)
{
    if (!isActive())
        return kMouseEventNotHandled;
    const std::int64_t at = entryAt(scaled, relative(*this, where), false);
    if (at != hovered) {
        hovered = at;
        invalid();
    }
    showContext(at >= 0 ? &s.entries[std::size_t(at)].contextHelp : nullptr);
    return kMouseEventHandled;
}

CMouseResult KV01RadioButtons::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CControl::onMouseExited(where, buttons);
    if (!isActive())
        return kMouseEventNotHandled;
    showContext(nullptr);
    if (hovered != -1) {
        hovered = -1;
        invalid();
    }
    return kMouseEventHandled;
}

std::int32_t KV01RadioButtons::onKeyDown(CKeyCode& key)
{
    if (!isActive())
        return -1;
    const std::int64_t from = selectedEntry();
    const std::int64_t to = from < 0 ? -1 : cells.step(std::size_t(from), key.virt);
    if (to < 0)
        return -1;
    sendEntry(values[std::size_t(to)]);
    invalid();
    return 1;
}

std::string KV01RadioButtons::describeState() const
{
    std::ostringstream out;
    out << "selected=" << selectedEntry() << " hovered=" << hovered << " entries=" << s.entries.size();
    return out.str();
}

// ---- KV01CheckButtons ----

KV01CheckButtons::KV01CheckButtons(const KV01CheckButtonsSettings& settings, CControlListener* l, std::int64_t t)
    : CControl(settings.size, l, t), s(settings)
{
    setMin(s.vmin);
    setMax(s.vmax);
    defaultValue = float(s.vdefault);
    value = defaultValue;
    setWantsFocus(s.wantsFocus);
    for (CheckEntry& e : s.entries) {
        e.font = fontOf(e.font);
        e.font->addReference();
        scaled.push_back(e.rect);
    }
    cells.build(scaled);
    setHoverTracking(true);
}

KV01CheckButtons::~KV01CheckButtons()
{
    for (CheckEntry& e : s.entries)
        e.font->dropReference();
}

bool KV01CheckButtons::isTypeOf(const char* className) const
{
    return named(className, "KV01CheckButtons") || CControl::isTypeOf(className);
}

void KV01CheckButtons::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        scaled[i] = s.entries[i].rect.scaled(factor);
}

void KV01CheckButtons::invalid()
{
    invalidRect(getViewSize());
    setDirty(false);
}

CRect KV01CheckButtons::onScreen(std::size_t i) const
{
    CRect r = scaled[i];
    r.offset(getViewSize().left, getViewSize().top);
    return r;
}

bool KV01CheckButtons::isOnFor(std::size_t i, std::int32_t v) const
{
    const std::int32_t mask = s.entries[i].value;
    return (v & mask) == mask;
}

void KV01CheckButtons::toggle(std::size_t i)
{
    const CheckEntry& e = s.entries[i];
    auto v = std::int32_t(value);
    if (e.exclusive) {
        v = (v & e.value) == e.value ? v & ~e.value : e.value;
    } else {
        const auto exclusive =
            std::find_if(s.entries.begin(), s.entries.end(), [](const CheckEntry& c) { return c.exclusive; });
        if (exclusive != s.entries.end() && (v & exclusive->value) == exclusive->value)
            v = 0;
        v = (v & e.value) == e.value ? v & ~e.value : v | e.value;
    }
    beginEdit();
    value = float(v);
    if (listener)
        listener->valueChanged(this);
    endEdit(!s.wantsFocus);
    invalid();
}

void KV01CheckButtons::draw(CDrawContext* context)
{
    const auto v = std::int32_t(value);
    const bool active = isActive();
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const CheckEntry& e = s.entries[i];
        const bool on = isOnFor(i, v), over = std::int64_t(i) == hovered;
        const CRect r = onScreen(i);
        if (e.imageOn) {
            drawBitmap(context, on ? (over ? e.imageOnHL : e.imageOn) : (over ? e.imageOffHL : e.imageOff), r);
            continue;
        }
        const std::string* label = &e.labelOff;
        CColor fill = e.fillOff, frameColour = e.frameOff, text = e.textColorOff;
        if (over && active) {
            fill = e.fillOffHL;
            frameColour = e.frameOffHL;
            text = e.textColorOffHL;
        }
        if (!active) {
            fill = e.fillDisabled;
            frameColour = e.frameDisabled;
            text = e.textDisabled;
        } else if (on) {
            label = &e.labelOn;
            fill = over ? e.fillOnHL : e.fillOn;
            frameColour = over ? e.frameOnHL : e.frameOn;
            text = over ? e.textColorOnHL : e.textColorOn;
        }
        if (e.drawShapes) {
            context->setFillColor(fill);
            context->setFrameColor(frameColour);
            if (e.roundedRect)
                context->drawRoundRect(r, e.drawMode, float(e.roundedRatio));
            else
                context->drawRect(r, e.drawMode);
        }
        context->setFont(e.font);
        context->setFontColor(text);
        context->drawTextInRect(label->c_str(), r);
    }
    if (isModValueShown()) {
        const auto m = std::int32_t(modValue);
        for (std::size_t i = 0; i < s.entries.size(); ++i)
            if (s.entries[i].imageOnMod)
                drawBitmap(context, isOnFor(i, m) ? s.entries[i].imageOnMod : s.entries[i].imageOffMod, onScreen(i));
    }
    setDirty(false);
}

void KV01CheckButtons::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CControl::drawBoundaries(context, updateRect, mode);
    fillLearn(*this, context, mode);
}

CMouseResult KV01CheckButtons::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive() || !(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    if (defaultReset(*this, buttons))
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    pressPoint = relative(*this, where);
    return kMouseEventHandled;
}

CMouseResult KV01CheckButtons::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    if (buttons & kLButton) {
        const std::int64_t from = entryAt(scaled, pressPoint, true);
        const std::int64_t to = entryAt(scaled, relative(*this, where), true);
        if (from >= 0 && from == to)
            toggle(std::size_t(to));
    } else if (auto* parent = dynamic_cast<CViewContainer*>(getParentView())) {
        openMenu(this, where, getTag(), parent, getFrame());
    }
    return kMouseEventHandled;
}

CMouseResult KV01CheckButtons::onMouseMoved(CPoint& where, const CMouseButtons&)
{
    if (!isActive())
        return kMouseEventNotHandled;
    const std::int64_t at = entryAt(scaled, relative(*this, where), false);
    if (at != hovered) {
        hovered = at;
        invalid();
    }
    showContext(at >= 0 ? &s.entries[std::size_t(at)].contextHelp : nullptr);
    return kMouseEventHandled;
}

CMouseResult KV01CheckButtons::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CControl::onMouseExited(where, buttons);
    if (!isActive())
        return kMouseEventNotHandled;
    showContext(nullptr);
    if (hovered != -1) {
        hovered = -1;
        invalid();
    }
    return kMouseEventHandled;
}

std::int32_t KV01CheckButtons::onWheel(const CPoint&, std::int32_t, float, const CMouseButtons&) { return 0; }

std::int32_t KV01CheckButtons::onKeyDown(CKeyCode& key)
{
    // Also while inactive: the keyboard works a group whose look is disabled.
    if (hovered < 0)
        return -1;
    if (key.virt == 7 || key.virt == 4) {
        toggle(std::size_t(hovered));
        return 1;
    }
    const std::int64_t to = cells.step(std::size_t(hovered), key.virt);
    if (to < 0)
        return -1;
    hovered = to;
    invalid();
    return 1;
}

void KV01CheckButtons::takeFocus()
{
    CFrame* frame = getFrame();
    if (!s.wantsFocus || !frame || !frame->isTabNavigation())
        return CControl::takeFocus();
    m_mouseOver = true;
    hovered = s.entries.empty() ? -1 : 0;
    invalid();
}

void KV01CheckButtons::looseFocus()
{
    CFrame* frame = getFrame();
    if (!s.wantsFocus || !frame || !frame->isTabNavigation())
        return CControl::looseFocus();
    m_mouseOver = false;
    hovered = -1;
    invalid();
}

std::int32_t KV01CheckButtons::notify(CBaseObject* sender, CMessage message)
{
    if (message && std::strcmp(message, "LooseFocus") == 0 && sender &&
        sender == static_cast<CBaseObject*>(heldMenu())) {
        applyMenuChoice(getTag());
        return 1;
    }
    return CControl::notify(sender, message);
}

std::string KV01CheckButtons::describeState() const
{
    std::ostringstream out;
    out << "on=";
    const auto v = std::int32_t(value);
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        out << (isOnFor(i, v) ? '1' : '0');
    out << " hovered=" << hovered;
    return out.str();
}
