// The "FileMenu" element and its shared menus, filled from the program list by kind; the
// file selector of the load and import commands; the generated page of a program
// without a GUI of its own.
#include "XMLGUIEditor.h"

#include "BuilderReading.h"
#include "CFileMenu.h"
#include "EditorTexts.h"
#include "GUIContainer.h"
#include "Setup.h"

#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace tessiv::editor;

namespace {

// Empty parts are kept, so the result holds at least one string: "a//b" gives "a", "" and "b", and
// an empty path gives a single "". addMenuEntryByPath counts on this when it takes the last part.
std::vector<std::string> splitAtSlash(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

} // namespace

// Walks down one submenu for each part but the last, creating those that are missing, and adds the
// entry under the last part. "Bank/Pads/Warm" with tag 5 ends as the entry "Warm", tag 5, in
// "Pads" inside "Bank"; a second path below "Bank/Pads" reuses both submenus.
void addMenuEntryByPath(CControlListener* editor, COptionMenu1* menu, const std::string& path, int32_t tag)
{
    const std::vector<std::string> parts = splitAtSlash(path);
    if (parts.size() < 2) {
        menu->addEntry(path.c_str(), tag, 0);
        return;
    }
    COptionMenu1* at = menu;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        COptionMenu1* found = nullptr;
        for (int32_t i = 0; i < at->getNbEntries() && !found; ++i) {
            CMenuItem1* item = at->getEntry(i);
            // Plain entries are passed over even when their title matches, so a program and a
            // submenu of the same name can stand side by side.
            if (item->getSubmenu() && parts[k] == item->getTitle())
                found = item->getSubmenu();
        }
        if (!found) {
            found = new COptionMenu1(at->getViewSize(), editor, menu->getTag());
            found->setName(parts[k]);
            at->addSubMenu(found, parts[k].c_str());
            // Gives up the reference that came with new. The submenu is still used through `at`
            // below, so the parent must be holding it by now; dropping it before addSubMenu would
            // destroy it.
            found->dropReference();
        }
        at = found;
    }
    at->addEntry(parts.back().c_str(), tag, 0);
}

int32_t XMLGUIEditor::languageIndex() const { return m_setup ? m_setup->currentLanguage : 1; }

// Kinds 1 and 2 sit at indices 0 and 1. Null comes back for any other kind, and also for a kind
// whose shared menu is not built or has been released.
COptionMenu1* XMLGUIEditor::getFileMenu(int32_t kind) const
{
    return kind == 1 || kind == 2 ? m_fileMenus[size_t(kind - 1)] : nullptr;
}

// The command switches read from the element that first built the kind's menu, kept so that
// refillFileMenus can add the same commands again.
uint32_t XMLGUIEditor::getFileMenuEntries(int32_t kind) const
{
    return kind == 1 || kind == 2 ? m_fileMenuEntries[size_t(kind - 1)] : 0;
}

uint32_t XMLGUIEditor::fileListFlags() const
{
    // Bit 0: some instrument program is listed, bit 1: some effect program.
    return m_programList ? m_programList->typeMask : 0u;
}

// With `run` false no dialog opens and the result is empty. An empty `folder` falls back to the
// last preset folder.
std::string XMLGUIEditor::showFileSelector(const std::string& title, const std::vector<std::string>& types, bool run,
                                          const FileDialogCompletion& completion, const std::string& folder)
{
    if (!run)
        return {};
    const int32_t language = languageIndex();
    const FileDialogTexts texts{editorText(32, language), editorText(33, language), editorText(34, language)};
    return selectFileOfTypes(title, types, folder.empty() ? m_lastPresetFolder : folder,
                             FileDialogRequest{frame, completion}, texts);
}

// Only appends, so a menu that already has entries must be emptied first, as refillFileMenus does.
// Program entries take their number in the program list as tag, while commands take the negative
// tags -4 to -2. A kind other than 1 or 2, or a missing program list, leaves just the commands.
void XMLGUIEditor::fillFileMenu(COptionMenu1* menu, int32_t kind, uint32_t switches)
{
    if (!menu)
        return;
    if (m_programList && (kind == 1 || kind == 2)) {
        // Programs of the menu's kind only, a separator before each bank's group.
        bool first = true;
        // The start value alone could not mark the beginning, as a bank with id -1 would equal it;
        // `first` forces the opening separator. Groups are runs in list order: bank ids 4, 4, 9, 4
        // give three separators, though the last program still joins the submenu already there for
        // bank 4.
        int32_t group = -1;
        for (const auto& [number, program] : m_programList->entries) {
            if (program.type != kind)
                continue;
            if (first || program.bankId != group)
                menu->addSeparator(-1);
            first = false;
            group = program.bankId;
            // Names are keyed by the low 16 bits of the bank id, so 0x10002 looks up 2. Banks
            // without a name share one submenu titled "ERROR".
            const auto name = m_programList->bankNames.find(uint16_t(program.bankId & 0xFFFF));
            const std::string bank = name != m_programList->bankNames.end() ? name->second : std::string("ERROR");
            addMenuEntryByPath(this, menu, bank + "/" + program.key, int32_t(number));
        }
    }
    const int32_t language = languageIndex();
    if (switches & 0x002)
        menu->addEntry(editorText(11, language), -4, 0);
    if (switches & 0x004)
        menu->addEntry(editorText(12, language), -3, 0);
    if (switches & 0x001)
        menu->addEntry(editorText(14, language), -2, 0);
}

// Empties and refills the same menu objects instead of replacing them, because the CFileMenu views
// built by createFileMenu were handed these pointers.
void XMLGUIEditor::refillFileMenus()
{
    for (int32_t kind = 1; kind <= 2; ++kind)
        if (COptionMenu1* menu = getFileMenu(kind)) {
            menu->removeAllEntries();
            fillFileMenu(menu, kind, getFileMenuEntries(kind));
        }
}

// Clearing the pointer after dropping the reference makes the next createFileMenu of that kind
// build and fill a new menu.
void XMLGUIEditor::releaseFileMenus()
{
    for (COptionMenu1*& menu : m_fileMenus)
        if (menu) {
            menu->dropReference();
            menu = nullptr;
        }
}

// The target's category picks the kind: 2 gives kind 1, 5 gives kind 2, and any other builds no
// view. Each element gets its own CFileMenu, but those of one kind share a single option menu.
CView* XMLGUIEditor::createFileMenu(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    int32_t kind = 0;
    if (didCategory(did) == 2)
        kind = 1;
    else if (didCategory(did) == 5)
        kind = 2;
    else
        return nullptr;
    CBitmap* previous = loadStyledBitmap(element, none, "image_previous");
    CBitmap* next = loadStyledBitmap(element, none, "image_next");
    int align = 0;
    if (const char* text = element.Attribute("image_horizontal_align"))
        scanInt(text, align);
    // A reference into the array, so the assignment below also stores the new menu for later
    // elements, getFileMenu and releaseFileMenus.
    COptionMenu1*& menu = m_fileMenus[size_t(kind - 1)];
    if (!menu) {
        // The first file menu of its kind decides the entries of all of them.
        readFileMenuEntries(m_fileMenuEntries[size_t(kind - 1)], element);
        menu = new COptionMenu1(r, nullptr, 0);
        fillFileMenu(menu, kind, m_fileMenuEntries[size_t(kind - 1)]);
    }
    const bool arrowKeys = (fileListFlags() & (kind == 1 ? 1u : 2u)) != 0;
    auto* fileMenu = new CFileMenu(r, this, int64_t(did), menu, arrowKeys, previous, next, align, 0, 0);
    if (highlightLuminance != 0)
        fileMenu->setHighlightLightness(highlightLuminance);
    applyDisplaySettings(fileMenu, element, none);
    setStyledDisplayFont(fileMenu, element, none);
    int maxChars = 0;
    if (const char* text = element.Attribute("max_chars"))
        scanInt(text, maxChars);
    if (maxChars != 0)
        fileMenu->setMaxChars(unsigned(maxChars));
    int preventIdle = 0;
    if (const char* text = element.Attribute("preventIdle"))
        scanInt(text, preventIdle);
    if (preventIdle != 0)
        fileMenu->setPreventIdle(true);
    // A program whose sound one value picks (an instrument number) is named after it, so
    // that the menu reads as the patch strip does once the value moves.
    int followParam = -1;
    if (const char* text = element.Attribute("follow_param"))
        scanInt(text, followParam);
    const char* names = element.Attribute("follow_names");
    // The parameter is stored in 16 bits, so a larger number is ignored rather than wrapped: 70000
    // would otherwise follow parameter 4464. The -1 above stands for a missing attribute.
    if (followParam >= 0 && followParam < 0x10000 && names) {
        ProgramNameFollow follow{fileMenu, uint16_t(followParam), {}, {}, {}};
        splitString(std::string(names), "|", follow.names);
        // Programs with a patch of their own at the first value ("Sine" on the user
        // patch): named after the value once it moves, after themselves at the first.
        if (const char* own = element.Attribute("follow_programs"))
            splitString(std::string(own), "|", follow.ownPrograms);
        m_programNameFollows.push_back(std::move(follow));
    }
    parent->addView(fileMenu);
    registerControl(parent, fileMenu, did);
    return fileMenu;
}

namespace {

// A controller's name other than the "CC007" the engine gives an unlabelled one.
bool labelledByProgram(const ParameterInfo& info, int32_t number)
{
    if (!info.name || !*info.name)
        return false;
    char generated[16];
    // Padded to three digits, so 10 gives "CC010". The comparison is exact: "CC10" or "CC010 Pan"
    // counts as the program's own label.
    std::snprintf(generated, sizeof generated, "CC%03d", number);
    return std::strcmp(info.name, generated) != 0;
}

} // namespace

// Fills rows from left to right with cells of a label and, directly below it, its drag label. Zero
// for height, label width or margin selects 18, 90 and 20. `infos` is read as an array of 2048
// entries; null is allowed and gives the page with the notice alone.
TiXmlElement* XMLGUIEditor::GUIContainer::createGenericControlsXML(int32_t width, int32_t rowHeight,
                                                                   int32_t labelWidth, int32_t margin,
                                                                   const ParameterInfo* infos)
{
    int32_t h = rowHeight ? rowHeight : 18;
    int32_t w = labelWidth ? labelWidth : 90;
    int32_t m = margin, rowStep = 2 * margin;
    // The row step is twice the margin here too. With the default height a cell takes 2 * 18 = 36,
    // which leaves 4 of the 40 between rows.
    if (!margin) {
        m = 20;
        rowStep = 40;
    }
    auto* page = new TiXmlElement("TEMP");
    int32_t x = m, y = m;
    for (int32_t i = 0; i < 2048 && infos; ++i) {
        const ParameterInfo& info = infos[i];
        // Volume and pan are the slot's own unless the program labels them itself.
        if ((i == 7 || i == 10) && !labelledByProgram(info, i))
            continue;
        // Both low bits must be set: flags of 1 or 2 skip the parameter, 3 or 7 show it.
        if ((info.flags & 3u) != 3u)
            continue;
        // Starts a new row when the cell would touch the right margin. With width 400 and the
        // defaults the limit is 290, so cells stand at 20, 130 and 240, and the next x of 350
        // wraps.
        if (x >= width - m - w) {
            x = m;
            y += rowStep;
        }
        TiXmlElement label("StaticText");
        label.SetAttribute("x", x);
        label.SetAttribute("y", y);
        label.SetAttribute("w", w);
        label.SetAttribute("h", h);
        char number[16];
        std::snprintf(number, sizeof number, "param%04d", i);
        label.SetAttribute("text", info.name && *info.name ? std::string(info.name) : std::string(number));
        // InsertEndChild adds a copy, so the local element may go out of scope, but its attributes
        // have to be set before this call.
        page->InsertEndChild(label);
        TiXmlElement drag("DragLabel");
        drag.SetAttribute("param", i);
        drag.SetAttribute("x", x);
        drag.SetAttribute("y", y + h);
        drag.SetAttribute("w", w);
        drag.SetAttribute("h", h);
        drag.SetAttribute("format", "%3.f%%");
        drag.SetDoubleAttribute("vmin", info.minValue);
        drag.SetDoubleAttribute("vmax", info.maxValue);
        // Starts half way through the range, 0.5 for 0 to 1. The ends are converted first so that
        // the sum and the division are done in double.
        drag.SetDoubleAttribute("vdefault", (double(info.minValue) + double(info.maxValue)) / 2);
        drag.SetAttribute("offset", "0");
        drag.SetAttribute("factor", 100);
        page->InsertEndChild(drag);
        // Reached for shown parameters alone, so skipped ones leave no gap in the row.
        x += m + w;
    }
    // An empty page would leave its heading over nothing: a line says so.
    if (!page->FirstChild()) {
        TiXmlElement none("StaticText");
        none.SetAttribute("x", m);
        none.SetAttribute("y", m);
        none.SetAttribute("w", std::max(width - 2 * m, w));
        none.SetAttribute("h", h);
        none.SetAttribute("alignment", "left");
        none.SetAttribute("text", "This program has no controls of its own.");
        page->InsertEndChild(none);
    }
    return page;
}
