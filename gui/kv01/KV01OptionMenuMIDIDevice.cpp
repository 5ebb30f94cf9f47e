/*
 * Draws a box with the name of the chosen MIDI device and, on a left click, opens a popup of the
 * devices the data source lists, headed by None. The choice does not come back from the click but
 * through notify, when the popup loses focus: the entry's code becomes the device id, and the
 * source is asked to open or close the device. The source reports back through the listener
 * methods, which take over a device or mark an error. settings.inputs fixes the direction served,
 * and reports for the other direction are dropped. A closed popup stays referenced in deviceMenu
 * until the next left click or the destructor releases it.
 */
#include "KV01OptionMenuMIDIDevice.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu2.h"
#include "CViewContainer.h"

#include <cstring>
#include <vector>

KV01OptionMenuMIDIDevice::KV01OptionMenuMIDIDevice(const MIDIDeviceMenuSettings& s)
    : CControl(s.size, nullptr, 0), settings(s), scaledTextRect(s.textRect), scaledFrameWidth(s.frameWidth)
{
    setTransparency(true);
    // The source may be null: the popup then offers None alone and no device is opened or closed.
    if (settings.dataSource)
        settings.dataSource->addMIDIDeviceListener(this);
    setHoverTracking(true);
}

KV01OptionMenuMIDIDevice::~KV01OptionMenuMIDIDevice()
{
    // dataSourceDeleted clears this pointer, so a source that went first is not called here.
    if (settings.dataSource)
        settings.dataSource->removeMIDIDeviceListener(this);
    // A menu still in the tree stays with its container, which may be going too.
    releaseMenu(false);
}

void KV01OptionMenuMIDIDevice::releaseMenu(bool detach)
{
    if (!deviceMenu)
        return;
    COptionMenu2* old = deviceMenu;
    // The member is cleared and the back-link cut before the removal, so a focus loss told while
    // the view goes finds no menu to match in notify.
    deviceMenu = nullptr;
    old->setLooseFocusReceiver(nullptr);
    // A popup closed without a choice leaves its menu in the container.
    if (detach)
        if (auto* parent = dynamic_cast<CViewContainer*>(old->getParentView()))
            parent->removeView(old, true, false);
    // Gives back the reference taken in onMouseUp.
    old->dropReference();
}

bool KV01OptionMenuMIDIDevice::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01OptionMenuMIDIDevice") == 0 || CControl::isTypeOf(className);
}

void KV01OptionMenuMIDIDevice::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    // Scaled from the unscaled settings, not from the last result, so factors do not pile up: 1.5
    // followed by 2 gives 2, not 3.
    scaledTextRect = CRect(settings.textRect.left * factor, settings.textRect.top * factor,
                           settings.textRect.right * factor, settings.textRect.bottom * factor);
    scaledFrameWidth = settings.frameWidth * factor;
}

void KV01OptionMenuMIDIDevice::invalid()
{
    CView::invalidRect(m_size);
    CView::setDirty(false);
}

void KV01OptionMenuMIDIDevice::draw(CDrawContext* context)
{
    const bool hover = isMouseOver();
    context->setFillColor(hover ? settings.backgroundColorHL : settings.backgroundColor);
    context->setFrameColor(hover ? settings.frameColorHL : settings.frameColor);
    context->setFont(settings.font ? settings.font : kFont12);
    if (deviceError)
        context->setFontColor(hover ? settings.textErrorColorHL : settings.textErrorColor);
    else
        context->setFontColor(hover ? settings.textColorHL : settings.textColor);
    context->setLineWidth(scaledFrameWidth);
    if (settings.roundedRect)
        context->drawRoundRect(m_size, 2, float(settings.roundedRectRatio));
    else
        context->drawRect(m_size, 2);
    CRect text = scaledTextRect;
    text.offset(m_size.left, m_size.top);
    // Device names tell apart by their start and their end ("… MIDI 1", "… MIDI 2"):
    // a name too wide loses its middle, never its ends; the popup lists it whole.
    shownName = elideMiddle(*context, deviceName.empty() ? "None" : deviceName, text.getWidth() - 4);
    context->drawString(shownName.c_str(), text, 1);
    setDirty(false);
}

std::string KV01OptionMenuMIDIDevice::elideMiddle(CDrawContext& context, const std::string& text, CCoord width)
{
    // Widths are measured with the context's current font, so the caller sets the font first, as
    // draw does.
    if (context.getStringWidth(text.c_str()) <= width)
        return text;
    // Character starts, so that a cut never splits a UTF-8 sequence.
    std::vector<std::size_t> starts;
    // Continuation bytes (10xxxxxx) are passed over: "aéb" has four bytes and the starts 0, 1 and
    // 3.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    const std::size_t count = starts.size();
    if (count < 2)
        return text;
    // Both arguments count characters, not bytes. The tail must be at least 1, or the index would
    // run past the last start; the loop below keeps to that.
    const auto joined = [&](std::size_t head, std::size_t tail) {
        return text.substr(0, starts[head]) + "\u2026" + text.substr(starts[count - tail]);
    };
    // The most characters that fit, the end keeping one more than the start at a tie.
    for (std::size_t kept = count - 1; kept > 0; --kept) {
        // With kept at 5 the tail gets 3 and the head 2, so "ABCDEFGH" becomes "AB…FGH".
        const std::size_t tail = (kept + 1) / 2, head = kept - tail;
        std::string candidate = joined(head, tail);
        if (context.getStringWidth(candidate.c_str()) <= width)
            return candidate;
    }
    // Reached when not even the last character fits beside the ellipsis; the ellipsis itself is
    // returned unmeasured.
    return "\u2026";
}

CMouseResult KV01OptionMenuMIDIDevice::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    // The press is only claimed here; the popup opens on release.
    return isActive() && (buttons & (kLButton | kRButton)) ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseResult KV01OptionMenuMIDIDevice::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

CMouseResult KV01OptionMenuMIDIDevice::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    CView::onMouseExited(where, buttons);
    return onMouseMoved(where, buttons);
}

CMouseResult KV01OptionMenuMIDIDevice::onMouseUp(CPoint& /*where*/, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    releaseMenu();
    auto* parent = dynamic_cast<CViewContainer*>(getParentView());
    if (!parent)
        return kMouseEventHandled;
    // The popup opens over the box, not wherever the pointer was released in it.
    auto* menu = new COptionMenu2(getViewSize(), nullptr, 0, nullptr, nullptr, 512);
    // This extra reference keeps the menu valid after notify has taken it out of the container.
    menu->addReference();
    // Set before the menu takes focus, because notify accepts a focus loss only from the view held
    // here.
    deviceMenu = menu;
    menu->setPopupOnly(true);
    menu->setLooseFocusReceiver(this);
    parent->addView(menu);
    // The index moves with each entry added, so position and code stay paired: None is 0, the
    // first device 1.
    std::int32_t index = 0;
    menu->addEntry("None");
    menu->addIndexMapping(index++, kNoneCode);
    if (MIDIDeviceDataSource* source = settings.dataSource) {
        const tessiv::MIDIDevice::DeviceList& list = settings.inputs ? source->getMIDIInputs() : source->getMIDIOutputs();
        for (const auto& [name, id] : list) {
            menu->addEntry(name);
            // An empty name means no device, so the id alone does not earn a check mark.
            if (id == deviceId && !deviceName.empty())
                menu->checkEntry(index, true);
            menu->addIndexMapping(index++, std::uint32_t(id));
        }
    }
    if (deviceName.empty())
        menu->checkEntry(0, true);
    if (CFrame* frame = getFrame())
        frame->setFocusView(menu);
    menu->takeFocus();
    return kMouseEventHandled;
}

std::int32_t KV01OptionMenuMIDIDevice::notify(CBaseObject* sender, CMessage message)
{
    if (message != kMsgLooseFocus || !sender || sender != static_cast<CBaseObject*>(deviceMenu))
        return CView::notify(sender, message);
    // Clearing the focus below tells this again.
    if (closingMenu)
        return 1;
    closingMenu = true;
    COptionMenu2* menu = deviceMenu;
    // A negative index means the popup closed without a choice; device and error state then stay
    // as they are.
    const std::int32_t chosen = menu->getLastResultIndex();
    if (chosen >= 0) {
        // The elided text belongs to the old name; until the next draw, describe leaves it out.
        shownName.clear();
        const std::uint32_t code = menu->codeForIndex(chosen);
        if (code == kNoneCode) {
            deviceId = -1;
            deviceName.clear();
            deviceError = false;
            if (MIDIDeviceDataSource* source = settings.dataSource)
                settings.inputs ? source->closeMIDIInput(this) : source->closeMIDIOutput(this);
        } else {
            const CMenuItem* item = menu->getEntry(chosen);
            // A std::string must not be built from a null title.
            deviceName = item && item->getTitle() ? item->getTitle() : "";
            deviceId = std::int64_t(code);
            value = float(code);
            // A failed open keeps the id and name, so the box shows the device that failed in the
            // error colours.
            if (MIDIDeviceDataSource* source = settings.dataSource)
                deviceError = !(settings.inputs ? source->openMIDIInput(deviceId, deviceName, this)
                                                : source->openMIDIOutput(deviceId, deviceName, this));
        }
        noteChange();
        CView::invalidRect(m_size);
        setDirty(false);
    }
    if (auto* parent = dynamic_cast<CViewContainer*>(menu->getParentView())) {
        // The focus goes first, while the menu is still in the tree; closingMenu stops the
        // notification this causes from handling the choice twice.
        if (CFrame* frame = getFrame())
            frame->setFocusView(nullptr);
        parent->removeView(menu, true, false);
    }
    closingMenu = false;
    return CView::notify(sender, message);
}

void KV01OptionMenuMIDIDevice::takeDevice(std::int64_t id, const std::string& name)
{
    deviceId = id;
    deviceName = name;
    shownName.clear();
    // A device reported as selected also ends an earlier error.
    deviceError = false;
    noteChange();
    setDirty(true);
}

void KV01OptionMenuMIDIDevice::inputDeviceSelected(std::int64_t id, const std::string& name)
{
    if (settings.inputs)
        takeDevice(id, name);
}

void KV01OptionMenuMIDIDevice::outputDeviceSelected(std::int64_t id, const std::string& name)
{
    if (!settings.inputs)
        takeDevice(id, name);
}

void KV01OptionMenuMIDIDevice::inputDeviceError()
{
    if (!settings.inputs)
        return;
    deviceError = true;
    noteChange();
    setDirty(true);
}

void KV01OptionMenuMIDIDevice::outputDeviceError()
{
    if (settings.inputs)
        return;
    deviceError = true;
    noteChange();
    setDirty(true);
}

void KV01OptionMenuMIDIDevice::dataSourceDeleted() { settings.dataSource = nullptr; }

std::string KV01OptionMenuMIDIDevice::describe() const
{
    // A failed device with a shortened name reads: inputs device="Long Name MIDI 1"
    // shown="Long…MIDI 1" error.
    std::string out = std::string(settings.inputs ? "inputs" : "outputs") + " device=\"" +
                      (deviceName.empty() ? "None" : deviceName) + "\"";
    if (!shownName.empty())
        out += " shown=\"" + shownName + "\"";
    if (deviceError)
        out += " error";
    return out;
}
