// Banks made from plain folders of SFZ files: the converted-files bank 4000 and
// the personal bank 5000, with their folder settings and choosers.
#include "BankManager.h"

#include "CatalogueInternal.h"

#include <TVK/Config.h>
#include <TVK/Dialogs.h>
#include <TVK/Files.h>
#include <TVK/FolderScan.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <set>

namespace tessiv::Vexa {

namespace {

constexpr const char* kEngineDomain = "Tessiv/Castine";
constexpr const char* kUserFilesKey = "user_files_dir";
constexpr const char* kConvertedKey = "Converted_path";

// The editor's dialog manager usually shows message boxes too.
PopupModalDialogManager* popupsOf(PFileDialogManager* dialogs)
{
    // The cast gives null for a null manager and for one that cannot show message boxes. The
    // result is passed on as it is to catalogue::showMessage, which getConvertedFilesPath also
    // calls with null.
    return dynamic_cast<PopupModalDialogManager*>(dialogs);
}

// True when the path lies strictly below the folder, which must come without a trailing slash. For
// folder "/a/b", "/a/b/x.sfz" passes, "/a/bc/x.sfz" fails because index 4 holds 'c', and "/a/b/"
// fails because nothing follows the slash. The size test comes first, so the index is within the
// path.
bool startsWithFolder(const vktstring& path, const vktstring& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

vktstring BankManager::getUserFilesPath()
{
    vktstring folder;
    // A one-character value such as "/" counts as unset, the same rule onUserFilesFolderChosen
    // applies before it stores a folder.
    if (!getConfigString(kEngineDomain, kUserFilesKey, folder, tessiv::CONFIG_USER) || folder.size() == 1)
        return vktstring();
    return folder;
}

vktstring BankManager::getConvertedFilesPath(bool showMessage)
{
    vktstring folder;
    // A missing key skips the writability test and its log line. A stored but unwritable folder is
    // cleared, so both cases reach callers as an empty string.
    if (getConfigString(kEngineDomain, kConvertedKey, folder, tessiv::CONFIG_USER) && !isFolderWritable(folder)) {
        logError("User config folder unavailable ", folder);
        folder.clear();
    }
    if (folder.empty() && showMessage)
        catalogue::showMessage(nullptr, "CASTINE File Importer", "No converted files path, go to Settings to set one.");
    return folder;
}

// The completions touch no catalogue state, so a catalogue torn down while the
// chooser is open leaves nothing dangling.
bool BankManager::chooseUserFilesFolder(PFileDialogManager* dialogs, std::function<void()> changed)
{
    PopupModalDialogManager* popups = popupsOf(dialogs);
    // The completion holds copies of the popup pointer and the callback. The pointer is a raw one,
    // so the dialog manager has to outlive the open chooser.
    FileDialogRequest request{dialogs, [popups, changed](const std::vector<vktstring>& folders) {
                                  onUserFilesFolderChosen(folders, popups, changed);
                              }};
    selectFolder("Please choose your personal SFZ files folder", request, vktstring(), nullptr);
    // True whatever the user picks; the caller learns of a new folder through `changed` alone.
    return true;
}

bool BankManager::chooseConvertedFilesFolder(PFileDialogManager* dialogs, std::function<void()> changed)
{
    PopupModalDialogManager* popups = popupsOf(dialogs);
    FileDialogRequest request{dialogs, [popups, changed](const std::vector<vktstring>& folders) {
                                  onConvertedFilesFolderChosen(folders, popups, changed);
                              }};
    selectFolder("Please select a destination for converted files", request, vktstring(), nullptr);
    return true;
}

void BankManager::onUserFilesFolderChosen(const std::vector<vktstring>& folders, PopupModalDialogManager* popups,
                                          const std::function<void()>& changed)
{
    if (folders.empty()) {
        catalogue::showMessage(popups, "CASTINE", "No folder selected");
        return;
    }
    const vktstring& folder = folders.front();
    if (folder.size() == 1) {
        catalogue::showMessage(popups, "CASTINE", "Folder is not valid");
        return;
    }
    // The callback runs only after the value is stored, so a callback that reads the setting back
    // finds the new folder. A failed store leaves without calling it.
    if (!setConfigString(kEngineDomain, kUserFilesKey, folder, tessiv::CONFIG_USER)) {
        logError("BankManager could not store ", kUserFilesKey);
        return;
    }
    logInfo(kUserFilesKey, " is now set to:", folder);
    if (changed)
        changed();
}

void BankManager::onConvertedFilesFolderChosen(const std::vector<vktstring>& folders,
                                               PopupModalDialogManager* popups,
                                               const std::function<void()>& changed)
{
    if (folders.empty()) {
        catalogue::showMessage(popups, "CASTINE", "No folder selected");
        return;
    }
    vktstring folder = folders.front();
    // Tested on the folder as chosen, before the sub-folder is appended, since that one may not
    // exist yet.
    if (!isFolderWritable(folder)) {
        catalogue::showMessage(popups, "CASTINE", "Folder is not writable");
        return;
    }
    // "/music" and "/music/" both become "/music/CastineConverted". A path that already contains
    // the name is kept, so choosing the converted folder again does not nest another one inside
    // it.
    if (folder.find("CastineConverted") == vktstring::npos) {
        if (folder.back() != '/' && folder.back() != '\\')
            folder += "/";
        folder += "CastineConverted";
    }
    if (createFolder(folder) != 0) {
        catalogue::showMessage(popups, "CASTINE", "Could not create converted folder");
        return;
    }
    if (!setConfigString(kEngineDomain, kConvertedKey, folder, tessiv::CONFIG_USER)) {
        logError("BankManager could not store ", kConvertedKey);
        return;
    }
    logInfo(kConvertedKey, " is now set to:", folder);
    if (changed)
        changed();
}

void BankManager::setImportThirdPartySFZ(int32_t value)
{
    m_importThirdPartySFZ = value;
    setConfigInt(kEngineDomain, "import_3rdparty_sfz_files", value, tessiv::CONFIG_USER);
}

// Builds a "Bank" element in memory, one program per SFZ file, and has Bank::openElement read it.
// Scan and parsing run before the lock is taken, so the mutex is held just for the swap of the old
// bank for the new one.
void BankManager::addBankFromFolder(int32_t id, const vktstring& folder, const vktstring& name,
                                    const vktstring& vendor, const vktstring& product)
{
    if (folder.empty()) {
        logError("addBankFromFolder empty root!");
        return;
    }
    if (!fileExists(folder)) {
        logError("addBankFromFolder root doesnt exist:", folder);
        return;
    }
    // The set sorts the paths, and program ids follow that order. With a.sfz as 0 and c.sfz as 1,
    // a new b.sfz takes 1 and moves c.sfz to 2 at the next rebuild.
    std::set<vktstring> files;
    scanFolderForExtension(folder, "*.sfz", files);
    // This return, like the two above, comes before the swap: a bank already registered under the
    // id stays.
    if (files.empty()) {
        logWarning("addBankFromFolder id:", id, " folder:", folder, " empty!");
        return;
    }
    logInfo("addBankFromFolder id:", id, " folder:", folder, " entries:", files.size());

    TiXmlElement root("Bank");
    root.SetAttribute("id", std::to_string(id));
    root.SetAttribute("vendor", vendor);
    root.SetAttribute("product", product);
    root.SetAttribute("name", name);
    int programId = 0;
    for (const vktstring& file : files) {
        if (file.empty()) {
            logError("addBankFromFolder empty string!");
            continue;
        }
        // Only files below the folder; cutting by length alone would mangle others.
        if (!startsWithFolder(file, folder)) {
            logError("addBankFromFolder, can't find root in filepath: ", file);
            continue;
        }
        // For folder "/m", the file "/m/drums/kick.sfz" gives the element path "drums/kick.sfz"
        // and the program name "drums/kick".
        vktstring relative;
        toForwardSlashes(file.substr(folder.size() + 1), relative);
        TiXmlElement program("Program");
        // Counted up only for accepted files, so skipped ones leave no gap in the ids.
        program.SetAttribute("id", std::to_string(programId++));
        program.SetAttribute("name", removeFileExtension(relative));
        TiXmlElement element("Element");
        element.SetAttribute("id", "0");
        element.SetAttribute("path", relative);
        // InsertEndChild stores a copy. The element must be complete before it enters the program,
        // and the program before it enters the root, or later changes would miss the tree.
        program.InsertEndChild(element);
        root.InsertEndChild(program);
    }

    // Owned by this function until it is put into m_banks, hence the delete when the lock is not
    // obtained.
    auto* bank = new Bank;
    bank->openElement(&root, folder);

    catalogue::Lock lock(m_mutex, "addBankFromFolder");
    if (!lock.held()) {
        delete bank;
        return;
    }
    auto existing = m_banks.find(id);
    if (existing != m_banks.end()) {
        // An imported bank may have held this id with file paths of its own.
        for (auto path = m_bankPaths.begin(); path != m_bankPaths.end();)
            path = path->second == existing->second ? m_bankPaths.erase(path) : std::next(path);
        // Deleted after the path entries, which hold the same pointer and would otherwise dangle.
        // The map entry goes too, because emplace leaves an existing key as it is.
        delete existing->second;
        m_banks.erase(existing);
    }
    m_banks.emplace(id, bank);
}

// Rebuilds bank 4000 from the converted folder and puts into programName the program to show.
// Returns 4000 even when no file qualifies, with programName unchanged, and -1 without a folder or
// the lock.
int32_t BankManager::addConvertedSFZFiles(vktstring& programName, const std::vector<vktstring>& files)
{
    const vktstring folder = getConvertedFilesPath(false);
    if (folder.empty()) {
        logError("BankManager::addConvertedSFZFiles major logic error");
        return -1;
    }
    // Takes m_mutex itself, so it has to run before the lock below.
    addBankFromFolder(4000, folder, "Converted", "You!", "Converted");

    catalogue::Lock lock(m_mutex, "addConvertedSFZFiles");
    if (!lock.held())
        return -1;
    for (const vktstring& file : files) {
        if (!startsWithFolder(file, folder)) {
            logError("addBankFromFolder, can't find root in filepath: ", file);
            continue;
        }
        const vktstring relative = file.substr(folder.size() + 1);
        // The first file that is not XML decides. For "kit.xml" and then "kit/a.sfz" the result is
        // "kit/a", spelled as addBankFromFolder names its programs.
        if (getFileExtension(relative) != "xml") {
            toForwardSlashes(removeFileExtension(relative), programName);
            break;
        }
    }
    return 4000;
}

} // namespace tessiv::Vexa
