// The editor's part of a session: active slots, the tab, the slots' preset menus, the
// pages of paged views, the states of expanding panels and the rows selected in
// assignment maps, in one "GUI" element.
// Both directions run on the user-interface thread; the restore runs inside the
// engine's views pass (its lock held), so nothing here may reach the engine's views.
#include "XMLGUIEditor.h"

#include "CFrame.h"
#include "CTabView.h"
#include "KV01AssignmentMapContainer.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01ModulatorsContainer.h"
#include "KV01ScrollViewPageController.h"
#include "KV01WaveEditor.h"
#include "XMLPresetMenu.h"

#include <TVK/Strings.h>

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The whole text a number in [low, high]; a text that is not, or out of range, reads nothing.
bool readLong(const char* text, long low, long high, long& out)
{
    // out is written only on full success, so callers preset it and keep that value on failure. A
    // null text, as from a missing attribute, counts as unreadable.
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtol reports overflow through errno and does not reset it on success, so it is cleared
    // first. The end pointer refuses trailing text: "12" reads as 12, "12x" and "x" are refused.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < low || v > high)
        return false;
    out = v;
    return true;
}

// Selected rows: one row alone, two or more each followed by ";".
std::string selectionText(const std::vector<int32_t>& rows)
{
    if (rows.size() == 1)
        return std::to_string(rows[0]);
    std::string text;
    for (int32_t row : rows)
        text += std::to_string(row) + ";";
    return text;
}

// Parts that are no row number (empty, text, negative) are skipped.
std::vector<int32_t> selectionRows(const std::string& text)
{
    // Reverses selectionText: "3;5;" gives 3 and 5, "3" gives 3, since an empty part fails
    // readLong. The upper bound INT_MAX keeps the cast to int32_t exact.
    std::vector<std::string> parts;
    splitString(text, std::string(";"), parts);
    std::vector<int32_t> rows;
    for (const std::string& part : parts) {
        long v = 0;
        if (readLong(part.c_str(), 0, INT_MAX, v))
            rows.push_back(int32_t(v));
    }
    return rows;
}

// Searches only the frame's direct children, not views nested deeper. saveState and restoreState
// both use it, so the tab number is read from and applied to the first tab view in frame order.
CTabView* firstTabView(CFrame* frame)
{
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        if (CView* view = frame->getView(i); view && view->isTypeOf("CTabView"))
            return dynamic_cast<CTabView*>(view);
    return nullptr;
}

} // namespace

bool XMLGUIEditorBase::readState(const TiXmlElement* element) { return restoreState(element) != 0; }

bool XMLGUIEditorBase::writeState(TiXmlElement* element, int32_t partial) { return saveState(element, partial) != 0; }

// Writes attributes for the single values and child elements for the rest, under the names
// restoreState looks for, so the two must change together. Bit 0 of flags leaves out the selected
// tab and some instrument preset menus, nothing else.
int32_t XMLGUIEditor::saveState(TiXmlNode* node, int32_t flags)
{
    TiXmlElement* element = node ? node->ToElement() : nullptr;
    // A node that is null or no element writes nothing, yet the result is 1 as long as the frame
    // exists.
    if (!frame || !element)
        return frame ? 1 : 0;
    element->SetAttribute("id", "0");
    element->SetAttribute("activeISlot", std::to_string(unsigned(m_activeInstrumentSlot)));
    element->SetAttribute("activeESlot", std::to_string(unsigned(m_activeEffectSlot)));
    if (!(flags & 1))
        if (CTabView* tabs = firstTabView(frame))
            element->SetAttribute("selectedTab", std::to_string(tabs->getCurrentTab()));

    for (uint16_t i = 0; i < m_instrumentSlotCount && m_instrumentSlots; ++i) {
        SlotState& state = m_instrumentSlots[i];
        for (const auto& [target, name] : state.presetNames) {
            if ((flags & 1) && target.find("com.Tessiv.Castine") != std::string::npos)
                continue;
            // The menu is a temporary, used only to write its element. operator[] adds an empty
            // path for a target that has none, so saving can grow presetPaths; the loop runs over
            // presetNames and is not disturbed.
            XMLPresetMenu(target, name, state.presetPaths[target], makeDID(2, i, 149)).write(element);
        }
    }
    // Effect slots have 5 as the first part of the id where instrument slots have 2, the same
    // numbers restoreState uses to activate slots. The partial flag does not filter these menus.
    for (uint16_t j = 0; j < m_effectSlotCount && m_effectSlots; ++j) {
        SlotState& state = m_effectSlots[j];
        for (const auto& [target, name] : state.presetNames)
            XMLPresetMenu(target, name, state.presetPaths[target], makeDID(5, j, 1)).write(element);
    }

    for (const auto& [name, controller] : m_pageControllers) {
        if (!controller)
            continue;
        TiXmlElement child("KV01ScrollViewPageController");
        child.SetAttribute("name", name);
        child.SetAttribute("currentPage", std::to_string(int32_t(controller->getPage())));
        // Fixed names come from the GUI file: a saved copy would bring an older file's names back.
        if (controller->hasEditablePageNames()) {
            const std::vector<std::string> names = controller->getPageNames();
            for (size_t k = 0; k < names.size(); ++k) {
                TiXmlElement page("PageName");
                // restoreState takes the names in element order and does not read idx, so the
                // order of insertion is what counts.
                page.SetAttribute("idx", std::to_string(uint32_t(k)));
                page.SetAttribute("name", names[k]);
                child.InsertEndChild(page);
            }
        }
        element->InsertEndChild(child);
    }

    for (const auto& [name, container] : m_expandingViews) {
        if (!container)
            continue;
        // States 1, 0, 1 become "1;0;1;". A state's position is its only link to its view, so the
        // order must be the one setViewStates expects.
        std::vector<int32_t> states;
        container->getViewStates(states);
        std::string text;
        for (int32_t s : states)
            text += std::to_string(s) + ";";
        TiXmlElement child("KV01ExpandingViews");
        child.SetAttribute("name", name);
        child.SetAttribute("viewsState", text);
        element->InsertEndChild(child);
    }

    // ---- wave editors ----
    for (const KV01WaveEditor* wave : m_waveEditors) {
        TiXmlElement child("KV01WaveEditor");
        child.SetAttribute("name", wave->getPoolName());
        child.SetAttribute("currentMulti", std::to_string(wave->getCurrentMulti()));
        element->InsertEndChild(child);
    }
    // ---- /wave editors ----
    // ---- assignment maps ----
    for (KV01AssignmentMapContainer* map : m_assignmentMaps) {
        std::vector<int32_t> rows;
        map->getSelection(rows);
        TiXmlElement child("KV01AssignmentMap");
        child.SetAttribute("name", map->getAssignmentMapName());
        child.SetAttribute("currentSelection", selectionText(rows));
        element->InsertEndChild(child);
    }
    // ---- end of assignment maps ----

    // The modulator panels of each stack, by the stack's place in the GUI.
    for (size_t k = 0; k < m_modulatorContainers.size(); ++k) {
        // A stack without panels writes no element but still uses up its number: with panels in
        // stacks 0 and 2 only, the indexes written are 0 and 2. The stacks must therefore stand in
        // the same order when the state comes back.
        const auto panels = m_modulatorContainers[k]->panelList();
        if (panels.empty())
            continue;
        TiXmlElement child("KV01ModulatorsContainer");
        child.SetAttribute("index", std::to_string(k));
        for (const auto& [kind, target] : panels) {
            TiXmlElement panel("Modulator");
            panel.SetAttribute("kind", kind);
            panel.SetAttribute("target", target);
            child.InsertEndChild(panel);
        }
        element->InsertEndChild(child);
    }

    // A "KV01ViewContainerManager" child with one "ContextLink" per link, none without links.
    viewContainerManager.writeState(*element);
    return 1;
}

// Second half of the panel restore: restoreState only records the panels by stack index, and this
// hands them to the stacks, so it has to run once the modulator containers exist.
void XMLGUIEditor::restorePendingModulatorPanels()
{
    if (m_pendingModulatorPanels.empty())
        return;
    // The map is taken out and emptied before the first restorePanels call, so entries recorded
    // during those calls wait for the next run and do not disturb the loop. An index past the last
    // stack is dropped.
    auto pending = std::move(m_pendingModulatorPanels);
    m_pendingModulatorPanels.clear();
    for (const auto& [index, panels] : pending)
        if (index < m_modulatorContainers.size())
            m_modulatorContainers[index]->restorePanels(panels);
}

// Applies the tab, then the children by element name, then the active slots. Elements with other
// names are ignored, and a child with missing or unreadable data does not fail the whole: with a
// frame the result is 1.
int32_t XMLGUIEditor::restoreState(const TiXmlElement* element)
{
    if (!frame || !element)
        return frame ? 1 : 0;
    if (const char* text = element->Attribute("selectedTab")) {
        long tab = 0;
        // An unreadable text leaves tab at 0, so tab 0 is selected; a missing attribute leaves the
        // current tab alone.
        readLong(text, INT_MIN, INT_MAX, tab);
        if (CTabView* tabs = firstTabView(frame))
            tabs->selectTab(int32_t(tab));
    }

    std::vector<DID> restoredSlots;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& kind = child->ValueStr();
        if (kind == "PresetMenu") {
            // Without a target or a text the record keeps its empty texts and binding 0,
            // which names instrument slot 0.
            XMLPresetMenu menu;
            menu.read(child);
            // getSlotState gets the address of resolved and may change the id, so the refresh
            // after the loop uses the id it settled on, not the one in the element.
            DID resolved = menu.presetNameId;
            SlotState* state = getSlotState(menu.presetNameId, &resolved);
            if (!state)
                continue;
            restoredSlots.push_back(resolved);
            // The name is replaced even by an empty text, but an element without a path keeps the
            // path the slot already had.
            state->presetNames[menu.target] = menu.text;
            if (!menu.path.empty())
                state->presetPaths[menu.target] = menu.path;
        } else if (kind == "KV01ScrollViewPageController") {
            const char* name = child->Attribute("name");
            auto found = name ? m_pageControllers.find(name) : m_pageControllers.end();
            if (found == m_pageControllers.end() || !found->second)
                continue;
            long page = 0;
            if (readLong(child->Attribute("currentPage"), INT_MIN, INT_MAX, page))
                found->second->setPage(page);
            std::vector<std::string> names;
            for (const TiXmlElement* p = child->FirstChildElement("PageName"); p; p = p->NextSiblingElement("PageName"))
                if (const char* pageName = p->Attribute("name"))
                    names.push_back(pageName);
            if (!names.empty() && found->second->hasEditablePageNames())
                found->second->setPageNames(names);
        } else if (kind == "KV01ExpandingViews") {
            const char* name = child->Attribute("name");
            const char* text = child->Attribute("viewsState");
            auto found = name ? m_expandingViews.find(name) : m_expandingViews.end();
            if (!text || found == m_expandingViews.end() || !found->second)
                continue;
            std::vector<std::string> parts;
            splitString(std::string(text), std::string(";"), parts);
            std::vector<int32_t> states;
            // A part that is no number becomes 0 instead of being skipped, since dropping it would
            // shift the later states onto other views: "1;x;1" gives 1, 0, 1.
            for (const std::string& part : parts) {
                long v = 0;
                readLong(part.c_str(), INT_MIN, INT_MAX, v);
                states.push_back(int32_t(v));
            }
            found->second->setViewStates(states);
        } else if (kind == "KV01WaveEditor") {
            // ---- wave editors ----
            const char* name = child->Attribute("name");
            long instance = 0;
            if (!name || !readLong(child->Attribute("currentMulti"), INT_MIN, INT_MAX, instance))
                continue;
            for (KV01WaveEditor* wave : m_waveEditors)
                if (wave->getPoolName() == name) {
                    wave->selectMulti(int32_t(instance), true);
                    break;
                }
            // ---- /wave editors ----
        } else if (kind == "KV01AssignmentMap") {
            // ---- assignment maps ----
            const char* name = child->Attribute("name");
            const char* text = child->Attribute("currentSelection");
            const auto map = std::find_if(m_assignmentMaps.begin(), m_assignmentMaps.end(), [&](auto* m) {
                return name && m->getAssignmentMapName() == name;
            });
            // An empty text hands the map an empty selection, while a missing attribute leaves its
            // selection as it is.
            if (text && map != m_assignmentMaps.end())
                (*map)->setSelection(selectionRows(text));
            // ---- end of assignment maps ----
        } else if (kind == "KV01ViewContainerManager") {
            viewContainerManager.readState(*child);
        } else if (kind == "KV01ModulatorsContainer") {
            long index = 0;
            if (!readLong(child->Attribute("index"), 0, LONG_MAX, index))
                continue;
            // The index is not checked against the stacks here; restorePendingModulatorPanels does
            // that. Clearing makes a later element with the same index replace the panels of the
            // earlier one.
            auto& panels = m_pendingModulatorPanels[size_t(index)];
            panels.clear();
            for (const TiXmlElement* p = child->FirstChildElement("Modulator"); p; p = p->NextSiblingElement("Modulator"))
                if (const char* type = p->Attribute("kind"), *target = p->Attribute("target"); type && target)
                    panels.emplace_back(type, target);
        }
    }

    // The restored menus' slots first: each refresh makes its slot the active one, so
    // the saved active slots must come after them to stay active.
    for (DID slot : restoredSlots)
        setSlotActiveMain(slot, true);
    // activeSlot is read second and wins over activeISlot when both are readable: 3 and then 5
    // give 5. With four instrument slots 5 is out of range, so slot 0 is taken.
    long a = 0, v = 0;
    if (readLong(element->Attribute("activeISlot"), 0, 0xFFFF, v))
        a = v;
    if (readLong(element->Attribute("activeSlot"), 0, 0xFFFF, v))
        a = v;
    if (a >= m_instrumentSlotCount)
        a = 0;
    setSlotActiveMain(makeDID(2, uint16_t(a), 0), true);
    long e = 0;
    if (readLong(element->Attribute("activeESlot"), 0, 0xFFFF, v))
        e = v;
    if (e >= m_effectSlotCount)
        e = 0;
    // Without effect slots e is 0 as well, so the count itself must be tested to avoid activating
    // a slot that does not exist.
    if (m_effectSlotCount != 0)
        setSlotActiveMain(makeDID(5, uint16_t(e), 0), true);
    return 1;
}
