// "KV01AssignmentMapContainer" and "KV01AssignmentMapTarget", the editor's routing of
// map commands to the targets registered under a map's name, and the tables both fill.
//
// The editor owns every assignment target: targets are no views, so nothing else would
// release them, and their custom-data registrations carry no owner container that an
// unregistration could find. When the built views go (close, skin rebuild) the targets
// leave every table and are destroyed.
#include "XMLGUIEditor.h"

#include "KV01AssignmentMapContainer.h"
#include "KV01AssignmentMapTarget.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// A whole unsigned decimal text within 32 bits; anything else reads nothing.
bool readUnsigned(const char* text, uint32_t& out)
{
    // strtoull takes a leading minus sign and wraps the value around, so a text that starts with
    // one is refused before the conversion. Null and empty texts are refused too, which lets
    // callers pass the result of Attribute() unchecked.
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success. Without this reset, an
    // ERANGE left by an earlier call would refuse a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // Refuses a text without digits, trailing characters ("12px"), 64-bit overflow and values
    // beyond 32 bits: "4294967295" passes, "4294967296" does not. The output is written only after
    // all checks.
    if (end == text || *end || errno == ERANGE || v > UINT32_MAX)
        return false;
    out = uint32_t(v);
    return true;
}

// An absent or unreadable attribute leaves the default in place. Values beyond the signed range
// are clamped instead of turning negative: "3000000000" gives 2147483647.
void readPlainUnsigned(const TiXmlElement& element, const char* name, int32_t& out)
{
    uint32_t v = 0;
    if (readUnsigned(element.Attribute(name), v))
        out = int32_t(std::min<uint32_t>(v, INT32_MAX));
}

// Plain int attribute equal to 1; absent keeps the default.
void readPlainFlag(const TiXmlElement& element, const char* name, bool& out)
{
    // A number other than 1 gives false, so "2" switches a flag off. A text that is no number
    // fails the query and keeps the default, as an absent attribute does.
    int v = 0;
    if (element.QueryIntAttribute(name, &v) == TIXML_SUCCESS)
        out = v == 1;
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> parts;
    splitString(text, ";", parts);
    return parts;
}

// "targets_multi": prefix;first;last -> prefix + n for n from first to last; nothing
// for another part count, unreadable numbers or last < first.
std::vector<std::string> multiKeys(const std::string& text)
{
    // For example "pad_;1;3" gives "pad_1", "pad_2" and "pad_3", while "pad_;3;1" and "pad_;1"
    // give nothing.
    const std::vector<std::string> parts = splitList(text);
    uint32_t first = 0, last = 0;
    if (parts.size() != 3 || !readUnsigned(parts[1].c_str(), first) || !readUnsigned(parts[2].c_str(), last) ||
        last < first)
        return {};
    std::vector<std::string> keys;
    // The counter is wider than the bounds. With last at 4294967295, a 32-bit counter would wrap
    // to 0 after the final key and the loop would never end.
    for (uint64_t n = first; n <= last; ++n)
        keys.push_back(parts[0] + std::to_string(n));
    return keys;
}

} // namespace

// Collects all settings first, because the container takes them in its constructor, then builds
// the children into it, and at the end registers it with the editor's tables and adds it to the
// parent. Anything read from the element that belongs in the settings must therefore be read
// before the container is created.
CView* XMLGUIEditor::createKV01AssignmentMapContainer(CViewContainer* parent, TiXmlElement& element)
{
    if (!parent)
        return nullptr;
    StyleList styles;
    collectStyles(element, styles);
    KV01AssignmentMapSettings s;
    // The parent's frame is preferred; the editor's own frame stands in while the parent has none.
    s.frame = parent->getFrame() ? parent->getFrame() : frame;
    s.rect = readRectPlain(element);
    readColorAttribute(element, styles, "backgroundColor", s.backgroundColor);
    if (const char* name = element.Attribute("assignmentMapName"))
        s.assignmentMapName = name;
    int outside = 0;
    // Status 0 means that a number was found on the element or in a style. With any other status
    // the default in the settings stays.
    if (getStyledIntAttribute(element, styles, "outsideClearsSelection", outside) == 0)
        s.outsideClearsSelection = outside == 1;
    if (const char* kind = element.Attribute("assignType"); kind && std::string(kind) == "preset")
        s.presetMode = true;
    s.editorListener = this;

    // Everything inside the container is placed relative to it.
    absoluteCoordinates = true;
    const TiXmlElement* mapElement = nullptr;
    // There is no break, so with several map elements the last one supplies the settings. Without
    // one, the container is still built, with the defaults for everything read below.
    for (const TiXmlElement* child = element.FirstChildElement("KV01AssignmentMap"); child;
         child = child->NextSiblingElement("KV01AssignmentMap"))
        mapElement = child;
    if (mapElement) {
        const TiXmlElement& m = *mapElement;
        StyleList list;
        // The map element has its own style list. Styles named on the surrounding container do not
        // reach the map's colours, font or arrow-key flag.
        collectStyles(m, list);
        auto colour = [&](const char* name, CColor& out) { readColorAttribute(m, list, name, out); };
        auto text = [&](const char* name, std::string& out) {
            if (const char* v = m.Attribute(name))
                out = v;
        };
        s.mapRect = readRectPlain(m);
        s.font = getStyledFont(m, list);
        colour("fontColor", s.fontColor);
        colour("fontColorError", s.fontErrorColor);
        colour("frameColor", s.frameColor);
        m.QueryDoubleAttribute("frameWidth", &s.frameWidth);
        readPlainFlag(m, "drawFrame", s.drawFrame);
        // The attribute prefixes differ: column 0 reads its rectangle, name and format with the
        // prefix "col0" ("col0_name", "col0_format"), but its alignment with "col_0".
        for (int c = 0; c < 2; ++c) {
            KV01AssignmentMapColumn& column = s.columns[size_t(c)];
            const std::string prefix = "col" + std::to_string(c);
            column.rect = readRectPlain(m, prefix.c_str());
            text((prefix + "_name").c_str(), column.name);
            text((prefix + "_format").c_str(), column.format);
            // The local starts at 0 and is stored in any case, so a column without a readable
            // alignment gets 0 and not the default held in the settings.
            int alignment = 0;
            readAlignment(m, alignment, ("col_" + std::to_string(c)).c_str());
            column.alignment = alignment;
        }
        readPlainUnsigned(m, "numRows", s.numRows);
        readPlainUnsigned(m, "startIndex", s.startIndex);
        readPlainUnsigned(m, "startIndexDisplay", s.startIndexDisplay);
        readDragDropAttributes(m, s.dragDrop);
        colour("scrollbarColor", s.scrollbarColor);
        colour("scrollbarFrameColor", s.scrollbarFrameColor);
        colour("scrollbarBackgroundColor", s.scrollbarBackgroundColor);
        m.QueryIntAttribute("scrollbarSize", &s.scrollbarSize);
        readPlainFlag(m, "moveItemOnSelfDragDrop", s.moveItemOnSelfDragDrop);
        readPlainFlag(m, "copyItemOnNotSelfDragDrop", s.copyItemOnNotSelfDragDrop);
        colour("dragOverOverlayColor", s.dragOverOverlayColor);
        colour("currentSelectionOverlayColor", s.currentSelectionOverlayColor);
        colour("currentSelectionFontColor", s.currentSelectionFontColor);
        colour("activeSelectionOverlayColor", s.activeSelectionOverlayColor);
        colour("activeSelectionFontColor", s.activeSelectionFontColor);
        colour("deleteIconColor", s.deleteIconColor);
        readPlainFlag(m, "deleteIcon", s.deleteIcon);
        s.deleteIconFont = getElementFont(m, "deleteIcon_");
        readPlainFlag(m, "deleteMultiple", s.deleteMultiple);
        readPlainFlag(m, "supportsFileDrop", s.supportsFileDrop);
        readPlainFlag(m, "rename", s.rename);
        readPlainFlag(m, "useCommands", s.useCommands);
        int arrows = 0;
        if (getStyledIntAttribute(m, list, "useArrowKeys", arrows) == 0)
            s.useArrowKeys = arrows == 1;
    }

    auto* container = new KV01AssignmentMapContainer(s);
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        // Images are built but never bound to a role. The map element itself also passes through
        // this loop and is skipped by the name test, since its settings were taken above.
        const bool plain = name == "StaticImage";
        if (!plain && name != "StaticText" && name != "Button" && name != "KV01OnOffButton" &&
            name != "KV01Button" && name != "TextButton" && name != "KV01TextButton")
            continue;
        CView* view = createView(child, container);
        if (plain || !view)
            continue;
        // A role counts only on a view that is a CControl; other views stay in the container
        // unbound.
        if (const char* role = child->Attribute("role"))
            if (auto* control = dynamic_cast<CControl*>(view))
                container->bindRoleControl(role, control);
    }
    absoluteCoordinates = false;

    // The editor registers as selection handler for unnamed maps too. Only named ones enter the
    // map table, because saving and restoring selections finds maps by name.
    container->addSelectionHandler(this);
    if (!s.assignmentMapName.empty())
        m_assignmentMaps.push_back(container);

    if (const char* pool = element.Attribute("waveEditorPoolTarget"))
        addPoolListener(pool, container);
    // Without a "target" the container is neither a custom-data client nor a slot listener. With
    // one, both registrations use the same id, so they follow the same slot.
    if (const char* target = element.Attribute("target")) {
        const DID did = parseTarget(element);
        addCustomDataClient(did, parent, target, container);
        addSlotListener(did, parent, container);
    }
    parent->addView(container);
    return container;
}

// Creates no view: it reads the settings, makes a target owned by the editor and enters it in up
// to four tables, for map commands, browser loads, named drops and custom data.
// forgetAssignmentMapViews clears the target from each of them before destroying it, so a
// registration in a further table needs its counterpart there.
void XMLGUIEditor::createKV01AssignmentMapTarget(const TiXmlElement& element)
{
    KV01AssignmentMapTargetSettings s;
    // The singular attribute wins: when it is present, even if empty, the list is not looked at.
    if (const char* name = element.Attribute("assignmentMapTarget"))
        s.names.push_back(name);
    else if (const char* names = element.Attribute("assignmentMapTargets"))
        s.names = splitList(names);
    if (const char* names = element.Attribute("browserTargets"))
        s.browserTargetNames = splitList(names);
    if (const char* mappings = element.Attribute("mappings")) {
        const std::vector<std::string> parts = splitList(mappings);
        // Pairs of name and number: "a;1;b;2" maps a to 1 and b to 2. An odd part count such as
        // "a;1;b" drops the whole list, and a number that does not parse counts as 0.
        if (parts.size() % 2 == 0)
            for (size_t i = 0; i + 1 < parts.size(); i += 2)
                s.mappings.emplace(parts[i], int64_t(std::strtol(parts[i + 1].c_str(), nullptr, 10)));
    }
    readPlainFlag(element, "fileDrop", s.fileDrop);
    readPlainFlag(element, "fileMulti", s.fileMulti);
    readPlainFlag(element, "useCommands", s.useCommands);
    if (const char* extensions = element.Attribute("fileExtensions"))
        s.fileExtensions = splitList(extensions);
    element.QueryIntAttribute("fileType", &s.fileType);
    element.QueryIntAttribute("fileSubType", &s.fileSubType);
    element.QueryIntAttribute("numRows", &s.numRows);
    if (const char* name = element.Attribute("dropListenerName"))
        s.dropListenerName = name;

    // The tables below keep this raw pointer. It stays valid when the vector grows, because only
    // the unique_ptr moves and not the target.
    auto* target = m_ownedAssignmentMapTargets.emplace_back(std::make_unique<KV01AssignmentMapTarget>(s)).get();
    for (const std::string& name : s.names)
        addAssignmentMapTarget(name, target);
    if (const char* name = element.Attribute("browserTargetItemLoad"))
        addBrowserTarget(name, target);
    if (!s.dropListenerName.empty())
        addNamedDropListener(target);

    // The three attributes are alternatives, tried in this order: one key, a numbered range, a
    // list. Empty keys are dropped at registration, so a stray separator in a list does no harm.
    std::vector<std::string> keys;
    if (const char* key = element.Attribute("target"))
        keys.push_back(key);
    else if (const char* multi = element.Attribute("targets_multi"))
        keys = multiKeys(multi);
    else if (const char* names = element.Attribute("targets"))
        keys = splitList(names);
    // The active instrument slot's blocks.
    for (const std::string& key : keys)
        if (!key.empty())
            addCustomDataClient(makeDID(2, kActiveSlot, 0), nullptr, key, target);
}

namespace {

// The targets of a name as they are now: a target's command may build or drop views.
std::vector<AssignmentMapTarget*> targetsOf(const std::multimap<std::string, AssignmentMapTarget*>& table,
                                            const std::string& name)
{
    // The pointers are copied out because a call may erase table entries, which would invalidate
    // an iterator standing on them.
    std::vector<AssignmentMapTarget*> out;
    const auto [first, last] = table.equal_range(name);
    for (auto it = first; it != last; ++it)
        out.push_back(it->second);
    return out;
}

// Compares addresses only and never follows the pointer, so it may be asked about a target that
// has been destroyed since the list was copied.
bool stillRegistered(const std::multimap<std::string, AssignmentMapTarget*>& table, const std::string& name,
                     AssignmentMapTarget* target)
{
    const auto [first, last] = table.equal_range(name);
    return std::any_of(first, last, [&](const auto& entry) { return entry.second == target; });
}

// Text for the log: rows 3 and 5 give "[3,5]", no rows give "[]".
std::string rowList(const std::vector<int32_t>& rows)
{
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i)
        out += (i ? "," : "") + std::to_string(rows[i]);
    return out + "]";
}

// Test builds log each routed command, so that checks can follow a map's traffic.
void noteCommand([[maybe_unused]] AssignmentMap* map, [[maybe_unused]] const std::string& text)
{
#ifdef TESSIV_TEST_AIDS
    if (map)
        logInfo("assignment command ", map->getAssignmentMapName(), ": ", text);
#endif
}

// Every target registered under the map's name, as the table is when the command
// arrives; a target that an earlier one's command unregistered is skipped.
template <typename Call>
void forEachTarget(const std::multimap<std::string, AssignmentMapTarget*>& table, AssignmentMap* map, Call call)
{
    if (!map)
        return;
    // Held as a copy, since a target's command may drop the map's view while the name is still
    // needed for the remaining targets.
    const std::string name = map->getAssignmentMapName();
    if (name.empty())
        return;
    // The check runs right before each call and not once ahead of the loop, because any of the
    // earlier calls may have changed the table. A target registered during the loop is not called
    // for this command.
    for (AssignmentMapTarget* target : targetsOf(table, name))
        if (stillRegistered(table, name, target))
            call(*target, name);
}

} // namespace

// The map's name goes along with the command, since one target can be registered under several
// names and has no other way here to tell which map spoke.
void XMLGUIEditor::onAssignmentCommand(AssignmentMap* map, const std::string& command, int32_t index,
                                       const std::string& extra)
{
    noteCommand(map, command + " " + std::to_string(index) + " " + extra);
    forEachTarget(m_assignmentMapTargets, map, [&](AssignmentMapTarget& target, const std::string& name) {
        target.assignmentCommand(command, index, extra, name);
    });
}

// Uses the same target method as a transfer, with an empty destination list.
void XMLGUIEditor::onAssignmentRows(AssignmentMap* map, const std::string& command, const std::vector<int32_t>& rows,
                                    const std::string& extra)
{
    noteCommand(map, command + " " + rowList(rows) + " " + extra);
    forEachTarget(m_assignmentMapTargets, map, [&](AssignmentMapTarget& target, const std::string& name) {
        target.assignmentRowsCommand(command, rows, {}, extra, name);
    });
}

// Takes the path of a plain command, so a target can tell the two apart only by the command text.
void XMLGUIEditor::onAssignmentItem(AssignmentMap* map, const std::string& command, int32_t index,
                                    const std::string& extra)
{
    onAssignmentCommand(map, command, index, extra);
}

// Sources and destinations are passed on as they come; their lengths are not compared here, so
// that is left to the target.
void XMLGUIEditor::onAssignmentTransfer(AssignmentMap* map, const std::string& command,
                                        const std::vector<int32_t>& sources, const std::vector<int32_t>& destinations,
                                        const std::string& extra)
{
    noteCommand(map, command + " " + rowList(sources) + " -> " + rowList(destinations) + " " + extra);
    forEachTarget(m_assignmentMapTargets, map, [&](AssignmentMapTarget& target, const std::string& name) {
        target.assignmentRowsCommand(command, sources, destinations, extra, name);
    });
}

void XMLGUIEditor::onAssignmentBatch(AssignmentMap* map, const std::string& command)
{
    noteCommand(map, command);
    forEachTarget(m_assignmentMapTargets, map,
                  [&](AssignmentMapTarget& target, const std::string& name) { target.assignmentBatch(command, name); });
}

void XMLGUIEditor::getAssignmentMapStates(std::map<std::string, std::vector<int32_t>>& states) const
{
    for (KV01AssignmentMapContainer* map : m_assignmentMaps) {
        const std::string name = map->getAssignmentMapName();
        // The first map of a name supplies the selection. Later maps of that name are passed over,
        // and so is a name the caller's table already holds.
        if (states.count(name))
            continue;
        std::vector<int32_t> rows;
        map->getSelection(rows);
        states.emplace(name, std::move(rows));
    }
}

void XMLGUIEditor::restoreAssignmentMapStates(const std::map<std::string, std::vector<int32_t>>& states)
{
    // Finds the first map of each name, the same one getAssignmentMapStates read from, provided
    // the maps were built in the same order. A saved name that has no map now is ignored.
    for (const auto& [name, rows] : states) {
        const auto map = std::find_if(m_assignmentMaps.begin(), m_assignmentMaps.end(),
                                      [&](KV01AssignmentMapContainer* m) { return m->getAssignmentMapName() == name; });
        if (map != m_assignmentMaps.end())
            (*map)->setSelection(rows);
    }
}

// Works in two modes. With a set, only the map containers among those views leave the map table,
// and the targets stay registered. With null, everything of this build goes, targets included.
void XMLGUIEditor::forgetAssignmentMapViews(const std::set<CView*>* views)
{
    if (views) {
        // Compared as CView pointers because the set holds those; another base of the same object
        // can have a different address.
        auto gone = [&](auto* p) { return views->count(dynamic_cast<CView*>(p)) != 0; };
        std::erase_if(m_assignmentMaps, [&](KV01AssignmentMapContainer* m) { return gone(m); });
        return;
    }
    // A target has several base classes, and each table stores a pointer to one of them. Those
    // addresses can differ for one object, so all three are collected and the tables are then
    // compared by plain address. A table that stores another base type would need its address
    // added here.
    std::set<const void*> owned;
    for (const auto& target : m_ownedAssignmentMapTargets) {
        owned.insert(static_cast<AssignmentMapTarget*>(target.get()));
        owned.insert(static_cast<tessiv::Vexa::CustomDataClient*>(target.get()));
        owned.insert(static_cast<CDropListener*>(target.get()));
    }
    std::erase_if(m_assignmentMapTargets, [&](const auto& entry) { return owned.count(entry.second) != 0; });
    std::erase_if(m_customDataClients, [&](const auto& entry) { return owned.count(entry.second) != 0; });
    std::erase_if(m_namedDropListeners, [&](CDropListener* l) { return owned.count(l) != 0; });
    // Every view goes too: no browser target of this build is left.
    m_browserTargets.clear();
    m_assignmentMaps.clear();
    // Comes last: the collected addresses are taken from these objects, and destroying them before
    // the tables are cleaned would leave dangling pointers there.
    m_ownedAssignmentMapTargets.clear();
}
