// The process-wide catalogue of installed banks: registered products, the
// converted-files bank 4000 and the personal SFZ bank 5000. It hands out banks by
// id, product folders, path defines and file-to-program lookups, and resolves
// program requests into self-contained copies.
//
// Reached through BankManager::instance(), which builds it on first use under the
// singleton's lock: other threads wait for it, and nothing that runs during the
// construction may call the accessor. BankManager::destroy() tears it down (the
// engine library's shutdown); a later use builds a fresh catalogue.
//
// "BankManagerMutex" guards the maps. It is not recursive: no operation calls
// another locking operation while it holds it. When it cannot be taken the
// operation fails (null, false, -1, 0 or nothing added) with an error line.
// Bank pointers handed out stay valid until the catalogue is destroyed; those of
// banks 4000 and 5000 only until that folder bank is rebuilt.
#pragma once

#include "Bank.h"
#include "ProgramRequest.h"

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/Strings.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class PFileDialogManager;
class PopupModalDialogManager;

namespace tessiv::Vexa {

class BankManager : public Singleton<BankManager> {
public:
    virtual ~BankManager();

    // Appends the GUI target names that a program's "gui" attribute fills for a
    // bank of this id: the legacy banks 1003, 1004 and 1011 also get
    // "*LEGACY_CONTROLS"; bank 1009 gets none; every bank gets "*VEXA_CONTROLS".
    static void getGuiControlSets(int32_t bankId, std::vector<vktstring>& names);

    // Lookups; absence comes back as null, 0, -1 or false without a log line.
    Bank* getBank(int32_t id);
    int64_t getBankCount();
    // The bank read from exactly this file path (byte for byte), or 0.
    int32_t getBankIdForPath(const vktstring& path);
    int32_t getBankIdByPath(const vktstring& path) { return getBankIdForPath(path); }
    bool getProductPath(int32_t productId, vktstring& folder);
    static bool isProductBankId(int32_t id) { return id >= 1000 && id <= 3899; }
    // Adds the banks of full products (1000-1999), replacing values of ids present.
    void getProductBanks(std::map<int32_t, Bank*>& out);
    // Adds every bank, then erases `id` from out, also when out held it before.
    void getBanksExcept(std::map<int32_t, Bank*>& out, int32_t id);
    void getAllBanks(std::map<int32_t, Bank*>& out);
    // The preferred bank when it has a program of that name, else the lowest id
    // that has one, else -1.
    int32_t findBankForProgram(const vktstring& name, int32_t preferredId);
    // The catalogued program whose element 0 plays exactly this file.
    bool findProgramForFile(const vktstring& path, ProgramRequest& out);
    static void getControlSetName(int32_t id, vktstring& name);
    // "$TKEYON", "$<id>_path" for full-product banks, "$<id>_guifolder" for banks
    // with a GUI folder; inserted or replaced.
    void getPathDefines(std::map<vktstring, vktstring>& defines);
    // Files a bank under its id and file paths; entries already present stay.
    // Callers hold the mutex or run inside the construction.
    void registerBank(Bank* bank);

    // Program resolution. True when the wrapper holds a program.
    bool getProgramWrapper(const ProgramRequest& request, ProgramWrapper& out);
    // The SFZ file that a request plays.
    bool getProgramSFZPath(const ProgramRequest& request, vktstring& path);

    // Product registration.
    void addFullProduct(const vktstring& folder);
    // Imports a bank that ships in another maker's product folder. Null on refusal,
    // with `error` set (or unchanged when the system registration did not run).
    Bank* oemimport(const vktstring& bankFile, vktstring& error, bool& presetsAdded, int32_t language);

    // Folder banks and their settings.
    vktstring getUserFilesPath();
    vktstring getConvertedFilesPath(bool showMessage);
    // Opens a folder chooser on the editor's dialog manager and returns at once;
    // the choice is stored when the chooser closes, then `changed` runs. Messages
    // go to the same manager when it also shows message boxes.
    bool chooseUserFilesFolder(PFileDialogManager* dialogs, std::function<void()> changed);
    bool chooseConvertedFilesFolder(PFileDialogManager* dialogs, std::function<void()> changed);
    void setImportThirdPartySFZ(int32_t value);
    int32_t getImportThirdPartySFZ() const { return m_importThirdPartySFZ; }
    // Builds a bank of one-element programs from the .sfz files below the folder
    // and files it under `id`, replacing (and destroying) a bank of that id.
    void addBankFromFolder(int32_t id, const vktstring& folder, const vktstring& name,
                           const vktstring& vendor, const vktstring& product);
    // Rebuilds bank 4000 after a conversion and names its first non-.xml file as
    // the program to load. 4000, or -1 without a converted-files folder.
    int32_t addConvertedSFZFiles(vktstring& programName, const std::vector<vktstring>& files);

    // Where messages without an asking editor go (process-wide; null: a detached box).
    static void setMessageManager(PopupModalDialogManager* manager);

private:
    friend class Singleton<BankManager>;
    BankManager();

    void addRegisteredBanks();
    Bank* addDefaultBank(const vktstring& bankPath);
    static void onUserFilesFolderChosen(const std::vector<vktstring>& folders, PopupModalDialogManager* popups,
                                 const std::function<void()>& changed);
    static void onConvertedFilesFolderChosen(const std::vector<vktstring>& folders, PopupModalDialogManager* popups,
                                      const std::function<void()>& changed);
    bool resolveFile(const vktstring& name, ProgramWrapper& out);
    bool resolvePluginFile(const vktstring& name, const vktstring& extension, ProgramWrapper& out);

    std::map<int32_t, Bank*> m_banks;
    std::map<vktstring, Bank*> m_bankPaths; // same objects as m_banks, not owned twice
    std::map<int32_t, vktstring> m_productFolders;
    tessiv::Mutex m_mutex{"BankManagerMutex", false};
    int32_t m_importThirdPartySFZ = 0;
};

} // namespace tessiv::Vexa
