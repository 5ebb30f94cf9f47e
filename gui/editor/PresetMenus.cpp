// The preset menus at run time, the editor's value-change entry and the slot's
// loaded-file record.
#include "XMLGUIEditor.h"

#include "CFileMenu.h"
#include "DatabaseManager.h"
#include "EditorTexts.h"
#include "KV01ModulatorsContainer.h"
#include "PresetBrowserDataSource.h"
#include "PresetManager.h"
#include "Setup.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>

#include <tinyxml.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace {

// The catalogue's entries are whole-instrument presets when their type says so.
bool wholeInstrument(const std::string& type)
{
    return type.find("com.Tessiv.Castine") != std::string::npos;
}

std::string withoutExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

std::string stemOf(const std::string& path)
{
    return withoutExtension(getFileName(path));
}

// A preset file the engine may load: an existing regular file of a preset kind.
bool loadablePreset(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    if (extension != "castinex" && extension != "castinep" && extension != "castine")
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file systems' limit on one name, in bytes.
constexpr size_t kLongestFileName = 255;

// The bytes of the UTF-8 space at `at` (the ASCII ones, no-break, the typographic and
// ideographic spaces), 0 when there is none.
size_t spaceAt(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned c = byte(at);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c == 0xC2 && (byte(at + 1) == 0xA0 || byte(at + 1) == 0x85))
        return 2;
    if (c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80)
        return 3; // U+1680
    if (c == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) <= 0x8A || byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9 || byte(at + 2) == 0xAF))
        return 3; // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F)
        return 3; // U+205F
    if (c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80)
        return 3; // U+3000
    return 0;
}

// A name as a list shows it: every run of spaces one space, none at either end.
std::string shownName(const std::string& name)
{
    std::string out;
    bool space = false;
    for (size_t i = 0; i < name.size();) {
        if (const size_t n = spaceAt(name, i)) {
            space = true;
            i += n;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += name[i++];
    }
    return out;
}

// The catalogue's presets of a type as its menu lists them.
std::map<int32_t, const tessiv::PresetEntry*> presetsOfType(const std::string& type)
{
    std::map<int32_t, const tessiv::PresetEntry*> entries;
    auto* catalogue = tessiv::PresetManager::instance();
    if (!catalogue)
        return entries;
    catalogue->getPresetsInGroup(entries, type);
    // The catalogue keeps the shared user folder's presets in one group per product
    // ("com.Tessiv.Castine." and the product's name); its menu shows them together.
    if (type == tessiv::PresetManager::kCommonFolder) {
        std::map<vktstring, int64_t> groups;
        catalogue->getPresetGroups(groups);
        const std::string prefix = type + ".";
        for (const auto& [group, count] : groups)
            if (group.compare(0, prefix.size(), prefix) == 0)
                catalogue->getPresetsInGroup(entries, group);
    }
    return entries;
}

DID withSlotOf(DID did, uint16_t slot)
{
    return makeDID(didCategory(did), slot, didIndex(did), didSubIndex(did));
}

} // namespace

int32_t XMLGUIEditor::productIdOf() const
{
    int32_t id = 0;
    if (m_setup)
        m_setup->getIntProperty("productID", id);
    return id;
}

void XMLGUIEditor::fillPresetMenu(COptionMenu1* list, const std::string& type, uint32_t mask, bool& hasPresets)
{
    hasPresets = true;
    if (!list)
        return;
    auto* catalogue = tessiv::PresetManager::instance();
    const std::map<int32_t, const tessiv::PresetEntry*> entries = presetsOfType(type);
    const int32_t productId = productIdOf();
    // A file that could not be read or loaded says so here as in the browser.
    auto* database = tessiv::Vexa::DatabaseManager::existing();
    auto marked = [&](const tessiv::PresetEntry& entry, const std::string& text) {
        const bool unreadable = database && database->isPresetUnreadable(catalogue->getPresetFilePath(entry));
        return unreadable ? text + tessiv::Vexa::PresetBrowserDataSource::kUnreadableMark : text;
    };
    using Item = std::pair<std::string, int32_t>;
    std::vector<Item> system, own, others;
    std::vector<std::pair<const tessiv::PresetEntry*, int32_t>> user;
    for (const auto& [index, entry] : entries) {
        if (!entry)
            continue;
        if (entry->folderId == 0) {
            system.emplace_back(marked(*entry, entry->name), index);
        } else if (entry->folderId == 1) {
            user.emplace_back(entry, index);
        } else if (entry->folderId == productId) {
            own.emplace_back(marked(*entry, entry->name), index);
        } else if (mask & 0x40) {
            const auto& white = m_setup ? m_setup->whitelistedBanks : std::set<int32_t>{};
            const auto& black = m_setup ? m_setup->blacklistedBanks : std::set<int32_t>{};
            if ((white.empty() || white.count(entry->folderId)) && (black.empty() || !black.count(entry->folderId)))
                others.emplace_back(marked(*entry, catalogue->getFolderName(entry->folderId) + "/" + entry->name), index);
        }
    }
    auto add = [&](const std::vector<Item>& items) {
        for (const auto& [text, index] : items)
            addMenuEntryByPath(this, list, text, index);
    };
    add(system);
    if (!system.empty() && !own.empty())
        list->addEntry("-", -1);
    add(own);
    if (!m_setup || m_setup->showOtherPresets()) {
        if (!own.empty() && !others.empty())
            list->addEntry("-", -1);
        add(others);
    }
    // The user's presets where the browser shows them: by their path in the user's
    // folder of the type (saved ones go to its "User" folder), beside the bank's own.
    for (const auto& [entry, index] : user) {
        if (type == "com.Tessiv.Castine" && entry->productId != -1 && entry->productId != productId)
            continue;
        addMenuEntryByPath(this, list, marked(*entry, entry->name), index);
    }
    if (list->getNbEntries() == 0)
        hasPresets = false;
    if (mask != 0)
        list->addEntry("-", -8);
    // Entries below -1 go to the top: the block reads in the reverse order of adding.
    const int32_t language = languageIndex();
    const struct {
        uint32_t bit;
        int32_t tag;
        const char* label;
    } commands[] = {{0x001, -7, editorText(14, language)}, {0x008, -9, editorText(16, language)},
                    {0x100, -10, editorText(13, language)}, {0x004, -11, editorText(12, language)},
                    {0x020, -6, editorText(15, language)},  {0x002, -5, editorText(11, language)},
                    {0x010, -4, editorText(17, language)},  {0x080, -3, "init (template)"},
                    {0x080, -2, "init"}};
    for (const auto& c : commands)
        if (mask & c.bit)
            list->addEntry(c.label, c.tag, 0);
}

void XMLGUIEditor::refillPresetMenus()
{
    for (const auto& [control, type] : presetMenuTypes) {
        auto* menu = dynamic_cast<CPresetMenu*>(control);
        if (!menu || !menu->getMenu())
            continue;
        SlotState* state = getSlotState(DID(control->getTag()));
        menu->getMenu()->removeAllEntries();
        // The arrows keep stepping as they were built to.
        bool hasPresets = true;
        fillPresetMenu(menu->getMenu(), type, uint32_t(menu->getEntryMask()), hasPresets);
        if (state && !menu->target.empty())
            menu->updateFromPresetState(state);
    }
}

void XMLGUIEditor::openPresetDialog(const std::string& title, const std::string& extension, bool openFile,
                                    const std::string& subFolder)
{
    std::string start;
    if (extension.rfind("castine", 0) == 0) {
        std::string folder = getUserDataFolder("Tessiv", "Castine");
        std::replace(folder.begin(), folder.end(), '\\', '/');
        // A preset is saved among the user's own, the "User" folder of the type.
        folder += "/Presets/" + subFolder + (openFile ? "" : "/User");
        struct stat info {};
        if (createFolder(folder) == 0 && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            start = folder + "/";
        else
            logError("error creating preset folder *", folder, "*");
    }
    openFileDialog(title, extension, openFile, &start);
}

void XMLGUIEditor::emptySlot(DID did, const std::string& target)
{
    clearContainerFiles(did);
    sendCommand(did, "empty", target, 0);
}

void XMLGUIEditor::handlePresetMenu(DID binding, CControl* control)
{
    auto* wrapper = dynamic_cast<OptionWrapper*>(control);
    if (!wrapper)
        return;
    const int32_t tag = wrapper->getLastTag();
    DID resolved = binding;
    if (!getSlotState(binding, &resolved)) {
        logError("XMLGUIEditor::handlePresetMenu major error1");
        return;
    }
    auto* menu = dynamic_cast<CPresetMenu*>(control);
    if (!menu) {
        logError("XMLGUIEditor::handlePresetMenu major error2");
        return;
    }
    const std::string type = menu->type, target = menu->target;
    const int64_t range = presetMenuRange(*menu);
    const bool whole = wholeInstrument(type);
    const bool known = presetMenuTypes.count(control) != 0;
    const std::string extension = whole ? "castinex" : "castinep";
    const std::string loadCommand = whole ? std::string("load:*") : "load:castinep|" + target;
    auto state = [this, resolved]() { return getSlotState(resolved); };
    // Completions run later: the menu may be gone by then.
    auto show = [this, control](const std::string& text) {
        if (presetMenuTypes.count(control))
            static_cast<CPresetMenu*>(control)->setCurrentPath(text);
    };
    auto pending = [this, resolved, whole, target] {
        if (SlotState* s = whole ? getSlotState(resolved) : nullptr)
            s->presetLoadsPending.insert(target);
    };
    // A load the engine refused: nothing of the menu's record changes.
    auto refused = [this, resolved, target](const std::string& name, const std::string& path) {
        if (SlotState* s = getSlotState(resolved))
            s->presetLoadsPending.erase(target);
        reportPresetNotLoaded(resolved, name, path);
    };
    auto loadPath = [&](const std::string& path) {
        pending();
        if (!sendCommand(resolved, loadCommand, path, range)) {
            refused(stemOf(path), path);
            return;
        }
        state()->presetPaths[target] = path;
        state()->presetNames[target] = "-";
        menu->setCurrentPath("-");
    };
    const std::string userData =
        m_setup ? std::string(getUserDataFolder(m_setup->getProperty("vendor"), m_setup->getProperty("product")))
                : std::string();
    switch (tag) {
    case -2:
        loadPath(m_productFolder + "init." + extension);
        break;
    case -3: {
        std::string path = userData + "/default." + extension;
        if (!fileExists(path))
            path = m_productFolder + "default." + extension;
        loadPath(path);
        break;
    }
    case -4:
        setPendingCompletion([this, resolved, control](const std::vector<vktstring>& paths) {
            if (paths.empty())
                return;
            m_lastPresetFolder = getParentFolder(paths.front()) + "/";
            loadPresetFile(resolved, control, paths.front());
        });
        openPresetDialog(editorText(29, languageIndex()), whole ? "castine*" : "castinep", true, type);
        break;
    case -5: {
        auto found = state()->presetPaths.find(target);
        if (found == state()->presetPaths.end())
            break;
        const std::string path = found->second;
        // The path may come from a session of someone else: only a preset file is sent.
        if (!loadablePreset(path)) {
            logError("reload: not a preset file *", path, "*");
            break;
        }
        pending();
        if (!sendCommand(resolved, loadCommand, path, range)) {
            refused(stemOf(path), path);
            break;
        }
        state()->presetNames[target] = stemOf(path);
        break;
    }
    case -6:
        if (!known)
            break;
        if (whole)
            m_pendingSaveCommand = "save:castinex";
        else if (menu->saveTargetAsType)
            m_pendingSaveCommand = "savetargetastype:castinep$" + target + "$" + type;
        else
            m_pendingSaveCommand = "save:castinep|" + target;
        setPendingCompletion([this, resolved, target, type, range, show, control](const std::vector<vktstring>& paths) {
            if (paths.empty())
                return;
            const std::string path = paths.front();
            m_lastPresetFolder = getParentFolder(path) + "/";
            if (const std::string problem = presetNameProblem(path, type); !problem.empty()) {
                logError("preset not saved: ", problem);
                updateSlotError(resolved, "Preset", problem);
                return;
            }
            // A save that wrote no file leaves the menu on the old preset.
            if (!sendCommand(resolved, m_pendingSaveCommand, path, range)) {
                const std::string folder = getParentFolder(path);
                const std::string why = folderExists(folder) ? "it could not be written (" + path + ")"
                                                             : "there is no folder " + folder;
                const std::string text = "The preset \"" + stemOf(path) + "\" was not saved: " + why + ".";
                logError(text);
                updateSlotError(resolved, "Preset", text);
                return;
            }
            // The database reads the file later: whether it could store it shows then.
            if (getFileExtension(path) == "castinex")
                m_savesAwaitingDatabase.push_back(path);
            SlotState* s = getSlotState(resolved);
            if (s) {
                s->presetNames[target] = stemOf(path);
                // The whole path, so that "reload" reads the file again.
                s->presetPaths[target] = path;
            }
            // In the menu the preset sits by its path below the type's folder ("User/…").
            const std::string folder = "/" + type + "/";
            if (const size_t at = path.rfind(folder); at != std::string::npos && presetMenuTypes.count(control))
                static_cast<CPresetMenu*>(control)->selectPath(withoutExtension(path).substr(at + folder.size()));
            show(stemOf(path));
        });
        openPresetDialog(editorText(whole ? 30 : 31, languageIndex()), extension, false, type);
        break;
    case -7:
        if (didCategory(resolved) == 2) {
            if (!whole)
                sendCommand(resolved, "empty", target, 0);
            else
                for (uint16_t slot = didSlot(resolved); slot < m_instrumentSlotCount; ++slot)
                    emptySlot(withSlotOf(resolved, slot), "");
        } else if (didCategory(resolved) == 5) {
            emptySlot(resolved, target);
        }
        menu->resetDisplay();
        break;
    case -9:
        if (known && whole)
            sendCommand(resolved, "save_as_default:castinex", userData + "/default.castinex", 0);
        break;
    case -10:
    case -11: {
        if (!known || whole)
            break;
        const bool import = tag == -11;
        const std::string command = (import ? "load:file|" : "save:file|") + target;
        setPendingCompletion([this, resolved, command, range](const std::vector<vktstring>& paths) {
            if (paths.empty())
                return;
            m_lastPresetFolder = getParentFolder(paths.front()) + "/";
            sendCommand(resolved, command, paths.front(), range);
        });
        openFileDialog(editorText(import ? 12 : 13, languageIndex()), "", import, nullptr);
        break;
    }
    default: {
        auto* catalogue = tessiv::PresetManager::instance();
        const tessiv::PresetEntry* entry = catalogue && tag >= 0 ? catalogue->getPresetAt(tag) : nullptr;
        // The catalogue may have changed since the list was filled.
        if (!entry)
            break;
        const std::string path = catalogue->getPresetFilePath(*entry);
        pending();
        const bool loaded = target.size() > 1 && target[0] == '?'
            ? sendCommand(resolved, "load:castinep", path, 0)
            : sendCommand(resolved, entry->kind == 2 ? "load:castinep|" + target : std::string("load:*"), path, range);
        const std::string& name = entry->name;
        const size_t slash = name.rfind('/');
        const std::string shown = slash == std::string::npos ? name : name.substr(slash + 1);
        if (!loaded) {
            refused(shown, path);
            break;
        }
        state()->presetPaths[target] = path;
        state()->presetNames[target] = shown;
        menu->setCurrentPath(shown);
        break;
    }
    }
}

void XMLGUIEditor::updateFileName(DID did, const std::string& name, int32_t bankId)
{
    DID resolved = did;
    SlotState* state = getSlotState(did, &resolved);
    if (!state)
        return;
    const bool changed = !name.empty() && name != state->programPath;
    if (name.empty()) {
        state->resetProgram();
        showEmptySlot(resolved, *state);
        clearPresetMenusOfEmptySlot(*state);
    } else if (bankId == -1) {
        if (name != state->programPath) {
            state->resetProgram();
            state->programPath = name;
            state->bankId = -1;
        } else {
            // The same file again: its containers load afresh.
            state->containerPaths.clear();
        }
    } else {
        const BankProgramEntry* found = nullptr;
        if (m_programList)
            for (const auto& [number, program] : m_programList->entries)
                if (program.bankId == bankId && program.key == name) {
                    found = &program;
                    break;
                }
        if (found) {
            // The listed record whole: its GUI files are the slot's container files.
            state->programIndex = found->index;
            state->bankId = found->bankId;
            state->inDefaultBank = found->fromOwnBank;
            state->listKind = found->type;
            state->programPath = found->key;
            state->containerPaths = found->guiFiles;
            state->programText = found->category;
        } else {
            logInfo("XMLGUIEditor::updateFileName *", name, "* of bank", bankId,
                    " is not available in this configuration:", bankId);
            state->resetProgram();
            state->programPath = name;
            state->bankId = bankId;
        }
    }
    // The slot's pages get the program's files; the displays follow the slot.
    assignContainerFiles(resolved, state->containerPaths);
    updateProgramNameDisplays(resolved);
    if (!name.empty())
        namePresetMenusAfterProgram(*state, changed);
}

void XMLGUIEditor::showEmptySlot(DID resolved, SlotState& state)
{
    // The product's pages for an empty slot ("empty_info.xml", "empty_info_voice.xml" for
    // "*VEXA_INFO_VOICE", …) cover the panels that would edit nothing.
    for (const auto& [name, container] : m_guiContainers) {
        if (name.compare(0, 10, "*VEXA_INFO") != 0)
            continue;
        std::string suffix;
        toLowerCase(name.substr(10), suffix);
        const std::string candidate = m_savedGuiFolder + "empty_info" + suffix + ".xml";
        if (!m_savedGuiFolder.empty() && fileExists(candidate))
            state.containerPaths[name] = candidate;
    }
    // The modulator panels edited the emptied program's blocks: the next program starts
    // without them.
    if (didSlot(resolved) == m_activeInstrumentSlot)
        for (KV01ModulatorsContainer* container : m_modulatorContainers)
            container->removeAllPanels();
}

std::string XMLGUIEditor::presetNameProblem(const std::string& path, const std::string& type) const
{
    const std::string file = getFileName(path);
    const std::string name = withoutExtension(file);
    // An empty name would write a hidden ".castinex" that lists as a blank row.
    const std::string shown = shownName(name);
    if (shown.empty())
        return "A preset needs a name: an empty or blank one is not saved.";
    if (file.size() > kLongestFileName)
        return "The preset name is too long: with its extension it takes " + std::to_string(file.size()) +
               " bytes, and a file name holds at most " + std::to_string(kLongestFileName) + ".";
    // A user preset under a factory preset's name would read the same in the menu and
    // the browser.
    auto* catalogue = tessiv::PresetManager::instance();
    if (!catalogue)
        return {};
    const std::map<int32_t, const tessiv::PresetEntry*> entries = presetsOfType(type);
    // Names are compared as the lists show them: "User " and "User" with a no-break
    // space read as the factory "User".
    const std::string folder = getParentFolder(path);
    for (const auto& [index, entry] : entries) {
        if (!entry)
            continue;
        const size_t slash = entry->name.rfind('/');
        const std::string other = slash == std::string::npos ? entry->name : entry->name.substr(slash + 1);
        if (shownName(other) != shown)
            continue;
        if (entry->folderId != 1)
            return "A factory preset is named \"" + shown + "\": choose another name, so that the two can be told apart.";
        // The user's own preset of the very name is replaced; one that only reads the
        // same would sit beside it.
        struct stat mine {}, theirs {};
        const bool sameFolder = ::stat(folder.c_str(), &mine) == 0 &&
                                ::stat(getParentFolder(catalogue->getPresetFilePath(*entry)).c_str(), &theirs) == 0 &&
                                mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
        if (other != name && sameFolder)
            return "A preset that reads \"" + shown + "\" is there already: choose its name to replace it, or another.";
    }
    return {};
}

int64_t XMLGUIEditor::presetMenuRange(const CPresetMenu& menu)
{
    return int64_t(uint64_t(menu.paramLo) | (uint64_t(menu.paramHi) << 16) |
                   (uint64_t(uint32_t(menu.paramBehaviour)) << 32));
}

bool XMLGUIEditor::loadPresetFile(DID resolved, CControl* control, const std::string& path)
{
    // The menu is looked up again: a completion may come after it has gone.
    auto* menu = presetMenuTypes.count(control) ? dynamic_cast<CPresetMenu*>(control) : nullptr;
    const bool whole = !menu || wholeInstrument(menu->type);
    const std::string target = menu ? menu->target : std::string();
    // A folder (or another non-file) is no preset: the engine would take it for an
    // import and answer with that; the editor's own reason is the true one.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        reportPresetNotLoaded(resolved, stemOf(path), path);
        return false;
    }
    if (SlotState* s = whole && menu ? getSlotState(resolved) : nullptr)
        s->presetLoadsPending.insert(target);
    const bool part = getFileExtension(path) == "castinep";
    const std::string command = whole ? std::string("load:") + (part ? "castinep" : "*")
                                      : std::string("load:") + (part ? "castinep" : "file") + "|" + target;
    if (!sendCommand(resolved, command, path, menu ? presetMenuRange(*menu) : 0)) {
        // A load the engine refused: nothing of the menu's record changes.
        if (SlotState* s = getSlotState(resolved))
            s->presetLoadsPending.erase(target);
        reportPresetNotLoaded(resolved, stemOf(path), path);
        return false;
    }
    if (!menu)
        return true;
    if (SlotState* s = getSlotState(resolved)) {
        s->presetPaths[target] = path;
        s->presetNames[target] = stemOf(path);
    }
    menu->setCurrentPath(stemOf(path));
    return true;
}

bool XMLGUIEditor::dropPresetFile(uint16_t slot, const std::string& path)
{
    // The slot's whole-instrument preset menu names what the drop loaded, as its own
    // load dialog would.
    const DID binding = makeDID(2, slot, 149);
    SlotState* slotState = getSlotState(binding);
    for (const auto& [control, type] : presetMenuTypes) {
        DID menuSlot = DID(control->getTag());
        if (wholeInstrument(type) && dynamic_cast<CPresetMenu*>(control) && slotState &&
            getSlotState(menuSlot, &menuSlot) == slotState)
            return loadPresetFile(menuSlot, control, path);
    }
    return loadPresetFile(binding, nullptr, path);
}

void XMLGUIEditor::reportPresetNotLoaded(DID did, const std::string& name, const std::string& path)
{
    struct stat info {};
    const bool present = ::stat(path.c_str(), &info) == 0;
    // The engine knows when a whole file was refused for what it names (a program this
    // instrument lacks); only what nobody can say more of is called damaged.
    const tessiv::Vexa::Model* model = engine();
    const std::string known = model ? model->commandRefusal() : std::string();
    const std::string why = !present                  ? "its file is gone"
                            : !S_ISREG(info.st_mode) ? "it is not a file"
                            : !known.empty()         ? known
                                                     : "its file cannot be read or is damaged";
    const std::string text = "The preset \"" + name + "\" was not loaded: " + why + " (" + path + ").";
    logError(text);
    updateSlotError(did, "Preset", text);
}

void XMLGUIEditor::clearPresetMenusOfEmptySlot(SlotState& state)
{
    for (const auto& [control, type] : presetMenuTypes) {
        auto* menu = dynamic_cast<CPresetMenu*>(control);
        DID menuSlot = DID(control->getTag());
        if (!menu || !wholeInstrument(type) || getSlotState(menuSlot, &menuSlot) != &state)
            continue;
        state.presetNames.erase(menu->target);
        state.presetPaths.erase(menu->target);
        state.presetLoadsPending.erase(menu->target);
        menu->setCurrentPath("-");
    }
}

void XMLGUIEditor::namePresetMenusAfterProgram(SlotState& state, bool changed)
{
    // A program loaded by any road (program menu, browser, host, session) is what the
    // slot's whole-instrument preset menus name; a preset they loaded keeps its own name.
    for (const auto& [control, type] : presetMenuTypes) {
        auto* menu = dynamic_cast<CPresetMenu*>(control);
        DID menuSlot = DID(control->getTag());
        if (!menu || !wholeInstrument(type) || getSlotState(menuSlot, &menuSlot) != &state)
            continue;
        if (state.presetLoadsPending.erase(menu->target) != 0 || !changed)
            continue;
        state.presetNames[menu->target] = getFileName(state.programPath);
        state.presetPaths.erase(menu->target);
        menu->setCurrentPath(state.presetNames[menu->target]);
    }
}

void XMLGUIEditor::valueChanged(CControl* control)
{
    if (!control)
        return;
    const DID did = DID(control->getTag());
    const DID resolved = resolveSlot(did);
    const uint16_t category = didCategory(did), index = didIndex(did);
    const float value = control->getValue();
    auto is = [&](uint16_t c, uint16_t i) { return category == c && index == i; };
    if (is(5, 1) || is(2, 149)) {
        handlePresetMenu(resolved, control);
        return;
    }
    if (is(5, 3) || is(2, 146)) {
        handleFileMenu(resolved, control);
        return;
    }
    if (is(5, 4) || is(2, 148)) {
        setSlotActiveMain(resolved, true);
        return;
    }
    if (is(2, 150))
        return;
    if (is(2, 154) || is(9, 0)) {
        handleCommands(did, control);
        return;
    }
    if (is(9, 11)) {
        if (m_setup)
            m_setup->setLanguagePreference(int32_t(value));
        return;
    }
    if (is(9, 12)) {
        if (m_setup)
            m_setup->setSkinOption(int32_t(value));
        if (auto* model = engine())
            model->setValue(makeDID(8, 0, 8), 0.0f);
        return;
    }
    if (is(9, 15)) {
        setControlsValue(did, value);
        return;
    }
    // The slot's MIDI mode also decides what the modulation menus and matrix offer.
    if (is(2, 25) && didSlot(resolved) == m_activeInstrumentSlot)
        applyModulationMidiMode(value);
    if (didCategory(resolved) == 0) {
        applyParameterConfiguration(didIndex(resolved), value);
        followProgramName(didIndex(resolved), value);
    }
    std::vector<CControl*> controls;
    findControls(resolved, controls);
    for (CControl* c : controls)
        c->setValue(value);
    if (auto* model = engine())
        model->setValue(resolved, value);
    control->setDirty();
}

CView* XMLGUIEditor::createPresetMenu(CViewContainer* parent, TiXmlElement& element)
{
    StyleList styles;
    collectStyles(element, styles);
    const std::string* type = getStyledAttribute(element, styles, "type");
    if (!type || type->empty() || !parent)
        return nullptr;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, styles);
    const std::string* targetText = getStyledAttribute(element, styles, "target");
    CBitmap* previous = loadStyledBitmap(element, styles, "image_previous");
    CBitmap* next = loadStyledBitmap(element, styles, "image_next");
    int layout = 0, sendToArrows = 0, paramLo = 0, paramHi = 65535, behaviour = 0, drawFrame = 1, asType = 0;
    getStyledIntAttribute(element, styles, "image_vertical_align", layout);
    auto* list = new COptionMenu1(r, nullptr, 0);
    double margin = 0, tolerance = 0;
    getStyledDoubleAttribute(element, styles, "btn_margin", margin);
    getStyledDoubleAttribute(element, styles, "arrowsTolerance", tolerance);
    getStyledIntAttribute(element, styles, "sendToArrows", sendToArrows);
    const std::string target = targetText && !targetText->empty() ? *targetText : "?" + *type;
    uint32_t mask = CPresetMenu::kDefaultMask;
    readPresetMenuEntries(mask, element, styles);
    bool hasPresets = true;
    fillPresetMenu(list, *type, mask, hasPresets);
    parent->addView(list);
    getStyledIntAttribute(element, styles, "param_lo", paramLo);
    getStyledIntAttribute(element, styles, "param_hi", paramHi);
    getStyledIntAttribute(element, styles, "param_behaviour", behaviour);
    getStyledIntAttribute(element, styles, "drawFrame", drawFrame);
    getStyledIntAttribute(element, styles, "save_target_as_type", asType);
    auto* menu = new CPresetMenu(r, this, int64_t(did), list, hasPresets, margin, tolerance, *type, target,
                                 int32_t(mask), previous, next, layout, sendToArrows == 1, uint16_t(paramLo),
                                 uint16_t(paramHi), behaviour, drawFrame == 1 ? 1 : 0, asType == 1 ? 1 : 0);
    presetMenuTypes[menu] = *type;
    if (highlightLuminance != 0)
        menu->setHighlightLightness(highlightLuminance);
    applyStyledDisplayColors(menu, element, styles);
    if (const std::string* hover = getStyledAttribute(element, styles, "color_textHL")) {
        CColor colour = menu->getHoverFontColor();
        if (parseColor(*hover, colour))
            menu->setHoverFontColor(colour);
    }
    setStyledDisplayFont(menu, element, styles);
    applyStyledAlignment(menu, element, styles);
    applyStyledTransparency(menu, element, styles);
    int maxChars = 0, preventIdle = 0, category = 0;
    getStyledIntAttribute(element, styles, "max_chars", maxChars);
    if (maxChars != 0)
        menu->setMaxChars(unsigned(maxChars));
    getStyledIntAttribute(element, styles, "preventIdle", preventIdle);
    if (preventIdle != 0)
        menu->setPreventIdle(true);
    getStyledIntAttribute(element, styles, "displayCategory", category);
    menu->setFolderMode(category == 1);
    parent->addView(menu);
    registerControl(parent, menu, did);
    addSlotListener(did, parent, menu);
    if (SlotState* state = getSlotState(did))
        menu->updateFromPresetState(state);
    return menu;
}
