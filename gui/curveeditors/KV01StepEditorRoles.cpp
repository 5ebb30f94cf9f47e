// The step editor's role actions (what the panel does when a bound control changes)
// and its frame menu, which pages through the ring a frame at a time.
#include "KV01StepEditor.h"

#include "COptionMenu2.h"
#include "DummyCControl.h"
#include "StepEditorNumbers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// Frames the menu offers: pages 0..127.
constexpr int64_t kPages = 128;

std::string number(int64_t v) { return std::to_string(v); }

std::string rangeTitle(int64_t first, int64_t last)
{
    // Two 64-bit numbers take at most 20 characters each, so with " - " and the terminator the
    // text needs 44 bytes and the buffer cannot cut it short.
    char text[48];
    std::snprintf(text, sizeof text, "%lld - %lld", static_cast<long long>(first), static_cast<long long>(last));
    return text;
}

// Whether v lies between the smallest and the largest value the menu maps to.
bool inValueRange(const COptionMenu2* menu, float v)
{
    const auto& values = menu->getIndexToValue();
    if (values.empty())
        return false;
    // The bounds start inverted so that the first mapped value replaces both. Both ends count as
    // inside: a menu mapped to 10..19 accepts 10 and 19 and rejects 20. An empty mapping has
    // returned above, because it has no range to test.
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const auto& [index, value] : values) {
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    }
    return v >= lo && v <= hi;
}

// Both the grid-scale action and shownStepCount convert the control's value here, so the count
// that is set and the count that is reported go through the same clamp.
uint32_t stepCountOf(float value) { return stepblock::clampStepCount(stepnumbers::toUInt64(value)); }

} // namespace

// ---- frame menu ---------------------------------------------------------------------------

void KV01StepEditor::buildFrameMenu(int64_t page)
{
    auto* menu = dynamic_cast<COptionMenu2*>(getRoleControl("frameSelection"));
    if (!menu)
        return;
    // The list holds plain pointers, and the menu's entries are what keep the submenus. It is
    // emptied together with the entries so that no pointer outlives its submenu.
    m_frameSubMenus.clear();
    menu->removeAllEntries();
    menu->clearMappings();
    menu->setMin(0);
    menu->setMax(double(kPages));
    menu->setModMax(double(kPages - 1));
    const int32_t divider = m_settings.frameSelectionSubMenusDivider;
    // A divider of 0 or below has no submenus to give: the flat menu stands in.
    if (m_settings.frameSelectionSubMenus && divider > 0) {
        // A page outside 0..127, such as one computed from a far offset after the step count
        // shrank, falls back to the first page.
        if (page >= kPages || page < 0)
            page = 0;
        // The menu's own value reads as the page, whichever submenu holds it.
        for (int64_t p = 0; p < kPages; ++p)
            menu->addValueMapping(int32_t(p), float(p));
        // Builds one submenu of consecutive pages. Entry k maps to page first + k, so a chosen
        // entry's value is already the page number: entry 3 of a submenu that starts at 20 reads
        // as 23. The entry that matches the current page is checked, and its number becomes the
        // text on the parent menu.
        auto addSubMenu = [&](int64_t first, int64_t last, int64_t entries) {
            auto* sub = new COptionMenu2(CRect(), this, 0);
            for (int64_t k = 0; k < entries; ++k) {
                const int64_t p = first + k;
                sub->addEntry(number(p));
                sub->addValueMapping(int32_t(k), float(p));
                if (p == page) {
                    sub->checkEntry(int32_t(k), true);
                    sub->setCurrent(int32_t(k));
                    menu->setDisplayText(number(p));
                }
            }
            menu->addSubMenuEntry(sub, rangeTitle(first, last));
            m_frameSubMenus.push_back(sub);
            // Gives up the reference from new once the parent's entry holds the submenu. Dropping
            // it before addSubMenuEntry would leave the submenu without an owner.
            sub->dropReference();
        };
        // With a divider of 10, the 128 pages give a count of 12 and a rest of 8: twelve submenus
        // from "0 - 9" to "110 - 119", then "120 - 127" with eight entries.
        const int64_t count = kPages / divider, rest = kPages % divider;
        for (int64_t j = 0; j < count; ++j)
            addSubMenu(10 * j, 10 * j + 9, 10);
        if (rest > 1)
            addSubMenu(10 * count, kPages - 1, rest);
    } else {
        for (int64_t p = 0; p < kPages; ++p) {
            menu->addEntry(number(p));
            menu->addValueMapping(int32_t(p), float(p));
        }
        if (page >= kPages || page < 0)
            page = 0;
        menu->setValue(float(page));
    }
    menu->addSeparator();
    menu->addEntry("Frame Selection", -1, CMenuItem::kTitle | CMenuItem::kNeverChecked);
    // Rebuilding also moves the view to the page. The offset is in steps, so page 3 of a 16-step
    // grid starts at step 48. The grid-scale control's value is preferred to the editor's count
    // when that control is bound.
    if (m_editor) {
        const CControl* grid = getRoleControl("gridScale");
        const double steps = grid ? double(grid->getValue()) : double(m_editor->getNumSteps());
        m_editor->setFrameOffset(stepnumbers::toInt32(double(page) * steps));
    }
}

void KV01StepEditor::syncFrameSubMenus(CControl* control)
{
    // Brings the submenus in line with a page that was set through the frame menu's own control.
    // It does nothing for the flat menu, whose entries carry the page directly.
    if (!m_settings.frameSelectionSubMenus || m_frameSubMenus.empty() || !control)
        return;
    const float v = control->getValue();
    COptionMenu2* holder = nullptr;
    for (COptionMenu2* sub : m_frameSubMenus) {
        // Each submenu is cleared, not just the old holder, so a check mark cannot stay behind in
        // a submenu the page has left.
        sub->uncheckAll();
        if (inValueRange(sub, v)) {
            const int32_t index = stepnumbers::toInt32(sub->indexForValue(v));
            if (index < sub->getNbEntries()) {
                sub->setCurrent(index);
                holder = sub;
            }
        } else {
            sub->setCurrent(-1);
        }
    }
    auto* menu = dynamic_cast<COptionMenu2*>(getRoleControl("frameSelection"));
    if (holder && menu)
        if (const CMenuItem* item = holder->getCurrent(); item && item->getTitle())
            menu->setDisplayText(item->getTitle());
}

void KV01StepEditor::onFrameMenuChosen(CControl* control)
{
    auto* chosen = dynamic_cast<COptionMenu2*>(control);
    if (!m_settings.frameSelectionSubMenus || !chosen
        || std::find(m_frameSubMenus.begin(), m_frameSubMenus.end(), chosen) == m_frameSubMenus.end())
        return;
    // The submenu's value is the page itself, thanks to the mapping made in buildFrameMenu, so it
    // needs no offset for the submenu's position.
    const float page = chosen->getValue();
    if (m_editor)
        m_editor->setFrameOffset(stepnumbers::toInt32(double(page) * double(m_editor->getNumSteps())));
    const int32_t index = chosen->getCurrentIndex(true);
    // The check mark is exclusive across all submenus, so the others are cleared before the chosen
    // entry is marked.
    for (COptionMenu2* sub : m_frameSubMenus)
        sub->uncheckAll();
    chosen->checkEntry(index, true);
    auto* menu = dynamic_cast<COptionMenu2*>(getRoleControl("frameSelection"));
    if (!menu)
        return;
    if (const CMenuItem* item = chosen->getEntry(index); item && item->getTitle())
        menu->setDisplayText(item->getTitle());
    // The parent menu takes over the page and is the control passed on, so the outside hears of
    // the bound role control and not of a submenu.
    menu->setValueDirect(page);
    menu->setDirty(true);
    passOn(menu);
}

void KV01StepEditor::syncRoleControl(const char* role, float value)
{
    CControl* control = getRoleControl(role);
    // An equal value ends here, so a repeated sync neither redraws the control nor passes it on
    // again.
    if (!control || control->getValue() == value)
        return;
    // The control follows the view; its own change must not feed back into the view
    // (a grid menu without this count would snap the frame to its nearest entry).
    control->setValueListener(nullptr);
    control->setValue(value);
    control->setValueListener(&m_valueTap);
    control->invalid();
    passOn(control);
}

void KV01StepEditor::syncStepCountControl(uint64_t count) { syncRoleControl("gridScale", float(count)); }

void KV01StepEditor::syncLoopModeControl(int32_t mode) { syncRoleControl("loopMode", float(mode)); }

uint32_t KV01StepEditor::shownStepCount(uint32_t fallback) const
{
    const CControl* control = getRoleControl("gridScale");
    return control ? stepCountOf(control->getValue()) : fallback;
}

// ---- role actions --------------------------------------------------------------------------

uint64_t KV01StepEditor::applyGridScale(CControl* control, int64_t& page)
{
    // The old count must be read before setNumSteps, because the page is the offset measured in
    // old frames: offset 40 with 16 steps is 2.5, hence page 2. The cap at 1e9 keeps the cast
    // within int64_t. The old count is returned for fitLoopToSteps. Callers must have checked
    // m_editor.
    const uint64_t old = m_editor->getNumSteps();
    const double current = double(m_editor->getFrameOffset()) / double(old);
    page = current < 1 ? 0 : int64_t(std::min(current, 1e9));
    m_editor->setNumSteps(stepCountOf(control->getValue()), false);
    return old;
}

void KV01StepEditor::setFrameFromSelection(double value)
{
    if (!m_editor)
        return;
    m_editor->setFrameOffset(stepnumbers::toInt32(std::trunc(double(m_editor->getNumSteps()) * value)));
}

void KV01StepEditor::valueChanged(CControl* control)
{
    if (!control)
        return;
    // Submenus are tested by pointer before any role lookup, since the role control is the frame
    // menu that contains them.
    if (std::find(m_frameSubMenus.begin(), m_frameSubMenus.end(), control) != m_frameSubMenus.end()) {
        onFrameMenuChosen(control);
        return;
    }
    const char* bound = roleOf(control);
    const std::string role = bound ? bound : "";
    const float value = control->getValue();
    if (role == "onOff") {
        applyOnOff();
    } else if (role == "loopMode") {
        if (m_editor)
            m_editor->setLoopMode(stepnumbers::toInt32(value));
    } else if (role == "gridScale") {
        if (!m_editor) {
            buildFrameMenu(0);
            passOn(control);
            return;
        }
        int64_t page = 0;
        // The page comes from the old step count and is handed to buildFrameMenu, which turns it
        // back into an offset with the new one. This branch has already passed the control on, so
        // it returns before the common passOn at the end.
        const uint64_t old = applyGridScale(control, page);
        passOn(control);
        m_editor->fitLoopToSteps(old);
        buildFrameMenu(page);
        return;
    } else if (role == "frameSelection") {
        setFrameFromSelection(value);
        syncFrameSubMenus(control);
    } else if (role == "minValue" || role == "maxValue") {
        CControl* lo = getRoleControl("minValue");
        CControl* hi = getRoleControl("maxValue");
        if (m_editor && lo && hi) {
            // The two controls may cross while being dragged. Sorting them keeps the range
            // ordered: a minimum of 5 and a maximum of -3 give -3..5.
            const int16_t a = stepnumbers::toInt16(lo->getValue()), b = stepnumbers::toInt16(hi->getValue());
            m_editor->setValueRange(std::min(a, b), std::max(a, b), false);
        }
    } else if (value == 1.0f && m_editor) {
        if (role == "copyToCB") {
            m_editor->copyToClipboard(-1);
        } else if (role == "copyFromCB") {
            m_editor->pasteFromClipboard();
        } else if (role == "copyToCBEx") {
            const CControl* loopMode = getRoleControl("loopMode");
            m_editor->copyToClipboard(loopMode ? stepnumbers::toInt32(loopMode->getValue()) : -1);
        } else if (role == "shiftLeft") {
            m_editor->rotateSteps(0);
        } else if (role == "shiftRight") {
            m_editor->rotateSteps(1);
        } else if (role == "clear" && m_editor->getSequence()) {
            m_editor->clearSteps();
        }
    }
    // Tested apart from the chain above because folding must also react when the value goes back
    // from 1, whereas the button branch runs for 1 alone.
    if (role == "foldMode" && m_editor)
        m_editor->setFoldMode(value == 1.0f);
    passOn(control);
}

void KV01StepEditor::applyLoopPointValue(CControl* control)
{
    if (!m_editor)
        return;
    // -1 in the control means that no loop point is set and is translated to kUnsetLoop. Any
    // control other than m_loopStart is taken as the loop end, so the caller must pass one of the
    // two.
    const int32_t v = stepnumbers::toInt32(control->getValue(), -1);
    const uint64_t step = v == -1 ? kUnsetLoop : uint64_t(int64_t(v));
    if (control == m_loopStart)
        m_editor->takeLoopStart(step);
    else
        m_editor->takeLoopEnd(step);
}

void KV01StepEditor::valueChangedByValueListener(CControl* control)
{
    if (!control)
        return;
    // Loop point controls are recognised by pointer and handled before the role lookup. Unlike
    // valueChanged, this function does not pass the control on in any branch.
    if (control == m_loopStart || control == m_loopEnd) {
        applyLoopPointValue(control);
        return;
    }
    const char* bound = roleOf(control);
    const std::string role = bound ? bound : "";
    if (role == "onOff") {
        applyOnOff();
    } else if (role == "loopMode") {
        if (m_editor)
            m_editor->setLoopMode(stepnumbers::toInt32(control->getValue()));
    } else if (role == "gridScale") {
        if (!m_editor) {
            buildFrameMenu(0);
            return;
        }
        int64_t page = 0;
        const uint64_t old = applyGridScale(control, page);
        buildFrameMenu(page);
        // An engine block that sets the count may carry the loop points that go with
        // it: those stay unless they no longer fit.
        bool refit = !m_listener || !m_listener->isApplyingParameters();
        const double count = double(m_editor->getNumSteps());
        for (DummyCControl* point : {m_loopStart, m_loopEnd}) {
            if (refit || !point)
                continue;
            // The upper bits of the tag, above the lowest 16, give the parameter number: tag
            // 0x50000 asks for parameter 5. FLT_MAX as the answer forces a refit. So does a point
            // that already shows the pending value and exceeds the new count, such as 20 with 16
            // steps. A point at 12 with 20 pending does not force one by itself.
            const float engine = m_listener->getPendingParameterValue(unsigned(uint64_t(point->getTag()) >> 16));
            if (engine == FLT_MAX || (point->getValue() == engine && double(point->getValue()) > count))
                refit = true;
        }
        if (refit)
            m_editor->fitLoopToSteps(old);
    } else if (role == "frameSelection") {
        setFrameFromSelection(control->getValue());
        syncFrameSubMenus(control);
    }
}
