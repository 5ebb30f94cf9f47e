/*
 * Keeps a scrolling grid of modulator panels, which the user adds from a menu and removes with a
 * button in the panel's toolbar. A panel is made by filling a template's text with the target,
 * fresh parameter numbers and value limits, then letting the parser build views from the result.
 * The menu and the toolbar buttons both report to valueChanged, which adds at once but merely
 * queues a removal. The queue is worked off at the start of the next draw, and the remaining
 * panels are then laid out again. Adding and laying out share one position cursor, kept in
 * unscaled pixels; the zoom is applied when views are placed or sized.
 */
#include "KV01ModulatorsContainer.h"

#include "CBitmap.h"
#include "CDrawShape.h"
#include "CKickButton.h"
#include "COnOffButton.h"
#include "COptionMenu1.h"
#include "COptionMenu1Wrapper.h"
#include "CScrollView.h"
#include "CTextLabel.h"
#include "CFontDesc.h"
#include "GUIControlsMap.h"
#include "ModulatorXMLParser.h"
#include "SubstituteDefines.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// What each entry of the add menu offers: six targets per template.
constexpr int kMenuTargets = 6;

// "tgt1" ... "tgt7" are the menu's targets 0 to 6; any other target has no place (-1).
int targetIndex(const std::string& target)
{
    // The length is tested first, so reading the fourth character is valid for any input, the
    // empty string included. "tgt3" gives 2; "tgt0", "tgt8" and "tgt12" give -1.
    if (target.size() != 4 || target.compare(0, 3, "tgt") != 0 || target[3] < '1' || target[3] > '7')
        return -1;
    return target[3] - '1';
}

// An entry names what it adds: the template's name and the target's number.
std::string panelTitle(const std::string& displayName, int index)
{
    // Index 0 of a template shown as "Step" reads "Step 1"; a target without a place leaves the
    // bare name.
    return index < 0 ? displayName : displayName + " " + std::to_string(index + 1);
}

} // namespace

// ---- one panel ----------------------------------------------------------------------

KV01ModulatorContainer::KV01ModulatorContainer(const CRect& size, CFrame* frame, const std::string& kind,
                                               const std::string& target)
    : CViewContainer(size, frame), m_kind(kind), m_target(target)
{
}

bool KV01ModulatorContainer::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ModulatorContainer") == 0 || CViewContainer::isTypeOf(className);
}

std::string KV01ModulatorContainer::describe() const
{
    return "kind=" + m_kind + " target=" + m_target + " editor=" + (m_modulatorView ? "1" : "0");
}

// ---- the container ------------------------------------------------------------------

KV01ModulatorsContainer::KV01ModulatorsContainer(const KV01ModulatorsContainerSettings& settings)
    : CViewContainer(settings.size, settings.frame), m_settings(settings)
{
    setBackgroundColor(m_settings.backgroundColor);
    // A template whose count is negative would leave its "$PARAMnn" placeholders as
    // written, and the controls would bind to whatever those texts parse to.
    for (auto it = m_settings.templates.begin(); it != m_settings.templates.end();) {
        if (it->second.numParams < 0) {
            logError("KV01ModulatorsContainer: template \"", it->first, "\" refused: numParams ",
                     it->second.numParams, " is negative");
            // erase already yields the next element, so the iterator is stepped by hand only when
            // the template stays.
            it = m_settings.templates.erase(it);
        } else {
            ++it;
        }
    }
    // The panels' buttons draw these long after the builder is done.
    for (const KV01ModulatorButtonDescription& button : m_settings.buttons)
        for (CBitmap* bitmap : {button.imageOff, button.imageOn})
            if (bitmap)
                bitmap->addReference();

    m_scrollView = new CScrollView(m_settings.scrollViewRect, m_settings.scrollContainerRect, m_settings.frame,
                                   CScrollView::kVerticalScrollbar | CScrollView::kDontDrawFrame, nullptr,
                                   double(m_settings.scrollbarSize), 2);
    m_scrollView->setBackgroundColor(m_settings.backgroundColor);
    m_scrollView->setContainerSize(m_settings.scrollContainerRect, false, true);
    m_scrollView->setScrollbarColor(m_settings.scrollbarColor);
    m_scrollView->setScrollbarBackgroundColor(m_settings.scrollbarBackgroundColor);
    m_scrollView->setScrollbarFrameColor(m_settings.scrollbarFrameColor);
    m_scrollView->setContainerTransparency(true);
    addView(m_scrollView);

    // The cursor names the place of the next panel, not of the last one; it starts one spacing in
    // from the top-left corner.
    m_nextPanelX = m_settings.spacingX;
    m_nextPanelY = m_settings.spacingY;
    // Stays unscaled for the container's whole life; the scale factor is multiplied in when the
    // size is handed to the scroll view.
    m_scrollContainerSize = m_settings.scrollContainerRect;
}

KV01ModulatorsContainer::~KV01ModulatorsContainer()
{
    // The children (scroll view, panels, menus) go with the container part.
    m_pendingDeletes.clear();
    // The map's keys are plain pointers to the panels' buttons, so it is emptied before those
    // buttons go. The bitmap references are dropped last, after the views that draw them.
    m_controlRoles.clear();
    removeAll(true);
    m_scrollView = nullptr;
    m_addMenu = nullptr;
    for (const KV01ModulatorButtonDescription& button : m_settings.buttons)
        for (CBitmap* bitmap : {button.imageOff, button.imageOn})
            if (bitmap)
                bitmap->dropReference();
}

bool KV01ModulatorsContainer::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ModulatorsContainer") == 0 || CViewContainer::isTypeOf(className);
}

void KV01ModulatorsContainer::setNamedControl(const std::string& name, CControl* control)
{
    // Other names are ignored. A control of another type casts to null, and buildAddMenu then does
    // nothing.
    if (name == "addMenu")
        m_addMenuControl = dynamic_cast<COptionMenu1Wrapper*>(control);
}

void KV01ModulatorsContainer::buildAddMenu()
{
    // Needs the control from setNamedControl first; once the menu exists, further calls change
    // nothing.
    if (!m_addMenuControl || m_addMenu)
        return;
    m_addMenuControl->setListener(this);
    const CRect& area = m_addMenuControl->getViewSize();
    // Main menu and sub-menus get the same listener and tag, so valueChanged recognises a choice
    // from a sub-menu by the same test.
    auto makeMenu = [&] { return new COptionMenu1(area, this, m_settings.menuTag); };
    m_addMenu = makeMenu();
    if (m_settings.menuOrder == 0) {
        int32_t k = 0;
        for (const auto& [kind, entry] : m_settings.templates) {
            // The tag holds both choices: the thousands are the template's place plus one, the
            // rest is the target. The second template with its fourth target is 2000 + 3 = 2003.
            const int32_t base = 1000 * (k + 1);
            COptionMenu1* sub = makeMenu();
            for (int32_t i = 0; i < kMenuTargets; ++i)
                sub->addEntry(panelTitle(entry.displayName, i).c_str(), base + i, 0);
            m_addMenu->addSubMenu(sub, entry.displayName.c_str());
            // The parent menu holds the sub-menu from here on, so the reference from its creation
            // is given up.
            sub->dropReference();
            ++k;
        }
    } else if (m_settings.menuOrder == 1) {
        // The same tags with the levels swapped: one sub-menu per target, listing the templates.
        // With c = 1002 the second template gets 1002 + 1000 = 2002, exactly what the other order
        // gives it, so valueChanged needs no knowledge of the order. Any other menuOrder leaves
        // the menu empty.
        for (int32_t c = 1000; c < 1000 + kMenuTargets; ++c) {
            COptionMenu1* sub = makeMenu();
            int32_t k = 0;
            for (const auto& [kind, entry] : m_settings.templates)
                sub->addEntry(entry.displayName.c_str(), c + 1000 * k++, 0);
            m_addMenu->addSubMenu(sub, std::to_string(c).c_str());
            sub->dropReference();
        }
    }
    addView(m_addMenu);
    m_addMenuControl->setMenu(m_addMenu);
}

void KV01ModulatorsContainer::valueChanged(CControl* control)
{
    if (!control)
        return;
    if (control->getTag() == m_settings.menuTag) {
        auto* menu = dynamic_cast<COptionMenu1*>(control);
        CMenuItem1* entry = menu ? menu->getCurrentEntry() : nullptr;
        if (!entry)
            return;
        // The thousand of the tag is the template's place in the menu: a GUI with one
        // template ("step" alone) adds its kind from the first thousand too.
        const int32_t tag = entry->getTag();
        // 2003 splits into place 1 and target 3, which becomes "tgt4". The place counts through
        // the templates in the order buildAddMenu did, so the set of templates must not change
        // once the menu is built.
        const int32_t place = tag / 1000 - 1, target = tag % 1000;
        if (tag < 1000 || place >= int32_t(m_settings.templates.size()) || target > 6)
            return;
        addMissing(std::next(m_settings.templates.begin(), place)->first, "tgt" + std::to_string(target + 1));
        return;
    }
    const auto role = m_controlRoles.find(control);
    // The toolbar buttons all carry tag 0, so they are told apart by pointer. A report with a
    // value other than 1 is ignored, and so are roles other than "delete".
    if (role == m_controlRoles.end() || role->second != "delete" || control->getValue() != 1.0f)
        return;
    auto* panel = dynamic_cast<KV01ModulatorContainer*>(control->getParentView());
    if (!panel || std::find(m_panels.begin(), m_panels.end(), panel) == m_panels.end())
        return;
    // The panel owns the button whose callback is running, so destroying it here would pull that
    // button away under its own call. It is queued instead, and the redraw requested next leads to
    // deletePending.
    m_pendingDeletes.push_back(panel);
    invalid();
    // Told at the click, not at the draw that takes the panel: what the handler changes
    // must be drawn too.
    if (m_removalHandler)
        m_removalHandler(panel->getKind(), targetIndex(panel->getTarget()));
}

void KV01ModulatorsContainer::addModulator(const std::string& kind, const std::string& target)
{
    const auto found = m_settings.templates.find(kind);
    // A template refused in the constructor is no longer in the map, so its kind ends here like an
    // unknown one; that is also why the cast to unsigned below cannot meet a negative count.
    if (found == m_settings.templates.end() || !m_modulatorParser)
        return;
    const KV01ModulatorTemplate& pattern = found->second;
    const uint32_t count = uint32_t(pattern.numParams);
    // Tested before any number is taken, so a refused panel uses up none. The last number itself
    // may be used: 10 parameters starting at kLastParameterNumber - 9 just fit.
    if (m_nextParameterNumber + count > kLastParameterNumber + 1) {
        // Wrapping round would bind the panel to parameters of other panels or of the
        // rest of the GUI.
        logError("KV01ModulatorsContainer: no \"", kind, "\" panel: its ", count, " parameters from ",
                 m_nextParameterNumber, " would pass ", kLastParameterNumber);
        return;
    }

    // A copy, because the placeholders are replaced in place and the template must serve later
    // panels.
    vktstring text = pattern.text;
    SFZDefines defines;
    defines["$TARGET"] = target;
    const int index = targetIndex(target);
    // "tgt3" has index 2 and gives $INDEX "02", $NUMBER "3" and $SLOTPARAM the base plus twice the
    // stride. For a target without a place these three stay undefined, while $TARGET is still set.
    if (index >= 0) {
        char digits[12];
        std::snprintf(digits, sizeof digits, "%02u", unsigned(index));
        defines["$INDEX"] = digits;
        defines["$NUMBER"] = std::to_string(index + 1);
        defines["$SLOTPARAM"] = std::to_string(pattern.indexParamBase + pattern.indexParamStride * index);
    }
    formatDouble(defines["$X"], false, m_settings.offsetX);
    formatDouble(defines["$Y"], false, m_settings.offsetY);
    for (uint32_t i = 0; i < count; ++i) {
        char name[32];
        // The placeholders count from $PARAM00 in each panel, while the numbers behind them run on
        // from panel to panel, so no two panels share one.
        std::snprintf(name, sizeof name, "$PARAM%02u", i);
        defines[name] = std::to_string(m_nextParameterNumber++);
    }
    const bool step = kind == "step";
    defines["$VMIN"] = step ? "0" : "-1";
    defines["$VMAX"] = step ? "15" : "1";
    substituteDefines(text, defines, nullptr);

    const CRect& shape = m_settings.panelRect;
    auto* panel = new KV01ModulatorContainer(
        CRect(m_nextPanelX, m_nextPanelY, m_nextPanelX + shape.getWidth(), m_nextPanelY + shape.getHeight()),
        m_settings.frame, kind, target);
    // Moves the cursor on after the panel has taken its place; the height computed further down
    // relies on this having happened.
    advancePosition();
    addToolbar(panel, panelTitle(pattern.displayName, index));
    panel->setModulatorView(m_modulatorParser->createModulatorView(panel, text));
    // Built unscaled: at a zoom the panel and everything in it follow the container.
    if (getScaleFactor() != 1.0)
        panel->setScaleFactor(getScaleFactor());
    m_panels.push_back(panel);
    m_scrollView->addView(panel);

    // The cursor already stands at the next panel, so the area grows a row ahead. With panels 100
    // high and spacing 10, the first row needs 100 + 10 + 10 = 120; the panel that fills the row
    // moves the cursor to 120 and the height becomes 230.
    const double height = shape.getHeight() + m_nextPanelY + m_settings.spacingY;
    if (height != m_scrollContainerSize.getHeight()) {
        m_scrollContainerSize = CRect(0, 0, m_scrollContainerSize.getWidth(), height);
        m_scrollView->setContainerSize(m_scrollContainerSize.scaled(getScaleFactor()), false, true);
    }
    invalid();
}

std::vector<std::pair<std::string, std::string>> KV01ModulatorsContainer::panelList() const
{
    // Panels waiting for deletion are left out, since for the user they are already gone. The
    // order is that of creation, so restorePanels rebuilds the same arrangement from this list.
    std::vector<std::pair<std::string, std::string>> list;
    for (const KV01ModulatorContainer* panel : m_panels)
        if (std::find(m_pendingDeletes.begin(), m_pendingDeletes.end(), panel) == m_pendingDeletes.end())
            list.emplace_back(panel->getKind(), panel->getTarget());
    return list;
}

void KV01ModulatorsContainer::restorePanels(const std::vector<std::pair<std::string, std::string>>& panels)
{
    // Adds to what is there and removes nothing. After removeAllPanels it can be called without
    // waiting for a draw, because queued panels do not count as present.
    for (const auto& [kind, target] : panels)
        addMissing(kind, target);
}

void KV01ModulatorsContainer::addMissing(const std::string& kind, const std::string& target)
{
    // A target edits one block: a second panel on it would show the same data twice.
    for (const KV01ModulatorContainer* panel : m_panels)
        if (panel->getKind() == kind && panel->getTarget() == target &&
            std::find(m_pendingDeletes.begin(), m_pendingDeletes.end(), panel) == m_pendingDeletes.end())
            return;
    addModulator(kind, target);
}

void KV01ModulatorsContainer::addToolbar(KV01ModulatorContainer* panel, const std::string& title)
{
    auto* toolbar = new CDrawShape(m_settings.toolbarRect);
    toolbar->setShapeType(kShapeRoundedRect);
    toolbar->setDrawStyle(2);
    toolbar->setFrameColor(m_settings.toolbarFrameColor);
    toolbar->setLineWidth(double(m_settings.toolbarFrameWidth));
    toolbar->setFillColor(m_settings.toolbarBackgroundColor);
    toolbar->setRoundedRectRatio(float(m_settings.toolbarRoundedRectRatio));
    panel->addDrawShape(toolbar);

    for (const KV01ModulatorButtonDescription& description : m_settings.buttons) {
        CRect area = description.rect;
        // Button rectangles are given relative to the toolbar, but the buttons are children of the
        // panel. A button at 100 in a toolbar that starts at 5 lands at 105.
        area.offset(m_settings.toolbarRect.left, m_settings.toolbarRect.top);
        CControl* button = nullptr;
        if (description.buttonType == 0) {
            auto* onOff = new COnOffButton(area, this, 0, nullptr, 0);
            onOff->setBitmaps(description.imageOn, description.imageOff);
            button = onOff;
        } else if (description.buttonType == 1) {
            auto* kick = new CKickButton(area, this, 0, nullptr, CPoint(0, 0));
            kick->setBitmaps(description.imageOn, description.imageOff);
            button = kick;
        } else {
            // An unknown button type gets neither a view nor a role.
            continue;
        }
        panel->addView(button);
        m_controlRoles[button] = description.role;
    }

    // The title, left of the buttons; deaf to the mouse so that the buttons get every click.
    if (!title.empty()) {
        CRect area = m_settings.toolbarRect;
        area.left += 4;
        // The leftmost button sets the limit, whatever the order of the list: with the toolbar at
        // 5 and that button at 100, the title ends at 103.
        for (const KV01ModulatorButtonDescription& description : m_settings.buttons)
            area.right = std::min(area.right, m_settings.toolbarRect.left + description.rect.left - 2);
        auto* label = new CTextLabel(area, title.c_str(), nullptr, kNoFrame);
        label->setFont(kFont11);
        label->setFontColor(m_settings.toolbarTextColor);
        label->setHoriAlign(0);
        label->setTransparency(true);
        label->setMouseEnabled(false);
        panel->addView(label);
    }
}

void KV01ModulatorsContainer::advancePosition()
{
    const double width = m_settings.panelRect.getWidth();
    m_nextPanelX += width + m_settings.spacingX;
    // Wraps when the next panel would reach or cross the right edge. In a width of 500 with panels
    // of 200 and spacing 10, x goes from 10 to 220, which ends at 420 and fits; 430 would end at
    // 630, so x returns to 10 one row down. A new row's first panel is not tested, so a narrow
    // area still gets one column.
    if (m_nextPanelX + width >= m_settings.scrollContainerRect.getWidth()) {
        m_nextPanelX = m_settings.spacingX;
        m_nextPanelY += m_settings.panelRect.getHeight() + m_settings.spacingY;
    }
}

void KV01ModulatorsContainer::placePanel(KV01ModulatorContainer* panel, double x, double y)
{
    // The scroll view keeps its children moved by its offset, at its scale.
    const CRect& shape = m_settings.panelRect;
    // Scaling comes before the offset, which is therefore taken in scaled pixels. At scale 2, a
    // panel at y = 10 with a vertical offset of 40 gets its top at 20 - 40 = -20, above the
    // visible part.
    CRect area = CRect(x, y, x + shape.getWidth(), y + shape.getHeight()).scaled(getScaleFactor());
    const CPoint& offset = m_scrollView->getScrollOffset();
    area.offset(offset.x, -offset.y);
    setLayoutRect(panel, area, true);
}

void KV01ModulatorsContainer::relayout()
{
    // Replays the placement from the first corner, so gaps left by deleted panels close up in
    // creation order, and the cursor ends where addModulator must put the next panel.
    m_nextPanelX = m_settings.spacingX;
    m_nextPanelY = m_settings.spacingY;
    for (KV01ModulatorContainer* panel : m_panels) {
        placePanel(panel, m_nextPanelX, m_nextPanelY);
        advancePosition();
    }
}

void KV01ModulatorsContainer::forgetRegistrations(CViewContainer* container)
{
    // The editor files the registrations of a panel's views under the container each
    // was built into: the editing view's own custom-data and slot registrations under
    // the panel, its controls under the editing view or the containers inside it.
    m_controlsMap->unregisterContainer(container);
    for (int32_t i = 0; i < container->getNbViews(); ++i) {
        CView* child = container->getView(i);
        // The type test makes the cast below valid and ends the descent at plain controls.
        if (child && child->isTypeOf("CViewContainer"))
            forgetRegistrations(static_cast<CViewContainer*>(child));
    }
}

void KV01ModulatorsContainer::removeAllPanels()
{
    // Nothing is destroyed until the next draw, and a panel already queued is not queued again.
    // The removal handler is not told.
    for (KV01ModulatorContainer* panel : m_panels)
        if (std::find(m_pendingDeletes.begin(), m_pendingDeletes.end(), panel) == m_pendingDeletes.end())
            m_pendingDeletes.push_back(panel);
    invalid();
}

void KV01ModulatorsContainer::deletePending()
{
    if (m_pendingDeletes.empty())
        return;
    std::vector<KV01ModulatorContainer*> pending;
    // The queue is emptied before the work starts, so a panel queued during a removal waits for
    // the next draw instead of disturbing this loop.
    pending.swap(m_pendingDeletes);
    for (KV01ModulatorContainer* panel : pending) {
        const auto at = std::find(m_panels.begin(), m_panels.end(), panel);
        // A panel queued twice, say by two clicks before a draw, is handled once: the second time
        // it is no longer in m_panels, and its pointer is compared but not followed.
        if (at != m_panels.end()) {
            m_panels.erase(at);
            // The parent is asked of each button in the map, so this must come before removeView
            // destroys the panel and its buttons.
            for (auto it = m_controlRoles.begin(); it != m_controlRoles.end();)
                it = it->first->getParentView() == panel ? m_controlRoles.erase(it) : std::next(it);
            if (m_controlsMap)
                forgetRegistrations(panel);
            // Drops the scroll view's reference and the one handed over at creation.
            m_scrollView->removeView(panel, true, true);
        }
    }
    relayout();
}

void KV01ModulatorsContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    // Deleting comes before the drawing, so the base class draws the remaining panels at their new
    // places.
    deletePending();
    CViewContainer::drawRect(context, updateRect);
}

std::string KV01ModulatorsContainer::describe() const
{
    std::ostringstream out;
    // The panel count includes those still waiting for deletion, and the area is given unscaled.
    out << "panels=" << m_panels.size() << " nextParam=" << m_nextParameterNumber << " menuOrder="
        << m_settings.menuOrder << " templates=";
    bool first = true;
    for (const auto& [kind, entry] : m_settings.templates) {
        out << (first ? "" : "|") << kind << ":" << entry.numParams;
        first = false;
    }
    out << " area=" << m_scrollContainerSize.getWidth() << "x" << m_scrollContainerSize.getHeight();
    return out.str();
}
