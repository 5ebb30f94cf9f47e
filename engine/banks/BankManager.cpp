/*
 * Builds the bank catalogue and answers lookups on it by id, file path, program name or sample
 * file. The constructor files the registered banks first, then the converted and user folders as
 * banks 4000 and 5000; the destructor deletes them through the id map. Lookups on the instance
 * hold the mutex while they walk the maps and return a failure value when it cannot be taken, but
 * callers use the returned bank pointers after it is released.
 */
#include "BankManager.h"

#include "BankText.h"
#include "CatalogueInternal.h"

#include <TVK/Desktop.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/TimeUtil.h>

#include <atomic>

namespace tessiv::Vexa {

namespace {
// Atomic because it is set and read without the catalogue's mutex, possibly from different
// threads.
std::atomic<PopupModalDialogManager*> s_messageManager{nullptr};
} // namespace

void catalogue::showMessage(PopupModalDialogManager* manager, const vktstring& title, const vktstring& text)
{
    if (!manager)
        manager = s_messageManager.load();
    if (!manager) {
        showInfoMessage(nullptr, title, text);
        return;
    }
    const PopupRequest request{manager, {}};
    showInfoMessage(&request, title, text);
}

void BankManager::setMessageManager(PopupModalDialogManager* manager)
{
    s_messageManager.store(manager);
}

// Runs inside Singleton::instance() under its lock: nothing here may ask for the
// catalogue through the accessor.
BankManager::BankManager()
{
    logInfo("Bank manager created");
    const double start = getWallClockSeconds();
    addRegisteredBanks();
    logInfo("External banks loaded in ", getWallClockSeconds() - start, " seconds.");

    const vktstring converted = getConvertedFilesPath(false);
    if (!converted.empty()) {
        logInfo("about to scan converted sfz folder : ", converted);
        addBankFromFolder(4000, converted, "Converted", "You", "Converted");
    }
    const vktstring user = getUserFilesPath();
    if (!user.empty()) {
        logInfo("about to scan user sfz folder : ", user);
        addBankFromFolder(5000, user, "User", "you", "files");
    }
}

BankManager::~BankManager()
{
    // This map owns the banks; the path map only points to the same objects, so nothing may be
    // deleted through it.
    for (auto& entry : m_banks)
        delete entry.second;
    m_banks.clear();
    m_bankPaths.clear();
    logInfo("Bank manager destroyed");
}

Bank* BankManager::getBank(int32_t id)
{
    catalogue::Lock lock(m_mutex, "getBank");
    if (!lock.held())
        return nullptr;
    auto it = m_banks.find(id);
    return it == m_banks.end() ? nullptr : it->second;
}

int64_t BankManager::getBankCount()
{
    catalogue::Lock lock(m_mutex, "getBankCount");
    if (!lock.held())
        return 0;
    return static_cast<int64_t>(m_banks.size());
}

int32_t BankManager::getBankIdForPath(const vktstring& path)
{
    catalogue::Lock lock(m_mutex, "getBankIdForPath");
    if (!lock.held())
        return 0;
    auto it = m_bankPaths.find(path);
    // Zero stands for an unknown path and also for a mutex that could not be taken, so the result
    // alone does not tell them apart.
    return it == m_bankPaths.end() ? 0 : it->second->id;
}

bool BankManager::getProductPath(int32_t productId, vktstring& folder)
{
    catalogue::Lock lock(m_mutex, "getProductPath");
    if (!lock.held())
        return false;
    auto it = m_productFolders.find(productId);
    if (it == m_productFolders.end())
        return false;
    folder = it->second;
    return true;
}

void BankManager::getProductBanks(std::map<int32_t, Bank*>& out)
{
    catalogue::Lock lock(m_mutex, "getProductBanks");
    if (!lock.held())
        return;
    // The map is ordered by id, so the walk starts at the first id not below 1000 and stops at the
    // first above 1999; with 900, 1003 and 4000 only 1003 is added.
    for (auto it = m_banks.lower_bound(1000); it != m_banks.end() && it->first <= 1999; ++it)
        out[it->first] = it->second;
}

void BankManager::getBanksExcept(std::map<int32_t, Bank*>& out, int32_t id)
{
    catalogue::Lock lock(m_mutex, "getBanksExcept");
    if (!lock.held())
        return;
    for (const auto& entry : m_banks)
        out[entry.first] = entry.second;
    out.erase(id);
}

void BankManager::getAllBanks(std::map<int32_t, Bank*>& out)
{
    catalogue::Lock lock(m_mutex, "getAllBanks");
    if (!lock.held())
        return;
    for (const auto& entry : m_banks)
        out[entry.first] = entry.second;
}

int32_t BankManager::findBankForProgram(const vktstring& name, int32_t preferredId)
{
    catalogue::Lock lock(m_mutex, "findBankForProgram");
    if (!lock.held())
        return -1;
    // An unknown preferred id is no error: the search falls through to the other banks.
    auto preferred = m_banks.find(preferredId);
    if (preferred != m_banks.end() && preferred->second->programs.count(name))
        return preferredId;
    // Ascending id order makes the lowest match win; the preferred bank was already checked and is
    // skipped.
    for (const auto& entry : m_banks)
        if (entry.first != preferredId && entry.second->programs.count(name))
            return entry.first;
    return -1;
}

bool BankManager::findProgramForFile(const vktstring& path, ProgramRequest& out)
{
    catalogue::Lock lock(m_mutex, "findProgramForFile");
    if (!lock.held())
        return false;
    const vktstring folder = getParentFolder(path);
    // The first match in id order wins, and out is written only then, so a failed search leaves
    // the request as it was.
    for (const auto& entry : m_banks) {
        const Bank& bank = *entry.second;
        // A prefix match without a separator check; the exact comparison of the
        // element path below is what decides.
        if (bank.folder.size() > folder.size() || folder.compare(0, bank.folder.size(), bank.folder) != 0)
            continue;
        for (const auto& program : bank.programs) {
            // Element 0 must exist before its path is asked for.
            if (program.second.elements.empty())
                continue;
            if (program.second.getElementPath(0) == path) {
                out.name = program.second.name;
                out.bankId = bank.id;
                out.version = static_cast<int32_t>(bank.version);
                return true;
            }
        }
    }
    return false;
}

// Ids without a case leave name untouched, so the caller's initial value serves as the default.
void BankManager::getControlSetName(int32_t id, vktstring& name)
{
    switch (id) {
    case 1003:
    case 1004:
    case 1011:
        name = "*LEGACY_CONTROLS";
        break;
    case 1009:
        name = "*CHIP_CONTROLS";
        break;
    case 1012:
        logError("CASTINE 1.132+ should be bundled with DARAZUVARU!!!!! UPDATE ME!!!");
        name = "*CASTINE_CONTROLS";
        break;
    default:
        break;
    }
}

void BankManager::getPathDefines(std::map<vktstring, vktstring>& defines)
{
    // Set before locking, so this define is present even when the mutex cannot be taken. Its value
    // is hdcc151.
    defines["$TKEYON"] = "hdcc" + std::to_string(151);
    catalogue::Lock lock(m_mutex, "getPathDefines");
    if (!lock.held())
        return;
    for (const auto& entry : m_banks) {
        const vktstring id = std::to_string(entry.first);
        // Bank 1003 in /lib/A gives $1003_path as /lib/A; banks 4000 and 5000 get no path define
        // but can still get a GUI folder one.
        if (entry.first <= 1999)
            defines["$" + id + "_path"] = entry.second->folder;
        if (!entry.second->guiFolder.empty())
            defines["$" + id + "_guifolder"] = entry.second->guiFolder;
    }
}

void BankManager::registerBank(Bank* bank)
{
    if (!bank)
        return;
    // The id is read here as the key, so it must be final before the bank is registered.
    m_banks.emplace(bank->id, bank);
    for (const vktstring& path : bank->files)
        m_bankPaths.emplace(path, bank);
}

} // namespace tessiv::Vexa
