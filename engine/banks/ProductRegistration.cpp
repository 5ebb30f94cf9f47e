// Banks of installed products: full products with a Product.xml, products whose
// banks are listed file by file in their configuration, and OEM bank imports.
#include "ProductRegistration.h"
#include "XmlDocumentFile.h"

#include "BankManager.h"
#include "BankText.h"
#include "CatalogueInternal.h"
#include "PresetManager.h"

#include <EngineManager.h>
#include <MessageTexts.h>

#include <TVK/Config.h>
#include <TVK/Desktop.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tessiv::Vexa {

namespace {

constexpr const char* kEngineDomain = "Tessiv/Castine";

// Cuts a path at its first forward slash: "skins/main.xml" gives "skins", a text without a slash
// comes back whole, and a leading slash gives an empty text.
vktstring firstComponent(const vktstring& path)
{
    const std::size_t slash = path.find('/');
    return slash == vktstring::npos ? path : path.substr(0, slash);
}

vktstring forwardSlashes(const vktstring& text)
{
    vktstring out;
    toForwardSlashes(text, out);
    return out;
}

// printf-style "%s" of our own message templates with an outside text, cut to
// `limit` bytes.
vktstring formatCut(const char* format, const vktstring& argument, std::size_t limit)
{
    // The extra byte holds the terminating NUL, which snprintf writes even when it cuts the text.
    // The outside text is passed as an argument and never as the format, so a percent sign in it
    // is copied as it stands.
    std::vector<char> buffer(limit + 1);
    std::snprintf(buffer.data(), buffer.size(), format, argument.c_str());
    return vktstring(buffer.data());
}

} // namespace

// Reads up to the first character that is not a digit, so "2101b" gives 2101, while "-5" gives 0
// because the sign ends the loop at once.
int32_t leadingNumber(const vktstring& text)
{
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps the 64-bit value from overflowing however long the text
        // is: 2147483647 passes, 2147483648 returns 0.
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<int32_t>(value);
}

bool addDefineIfAbsent(BankBase& record, const vktstring& name, const vktstring& value)
{
    return record.defines.emplace(name, value).second;
}

// The bank's vendor and product must be set first, since they name the configuration domain.
// Without a matching property the GUI folder is left as it was.
void selectGuiFolder(Bank& bank, const TextMap& properties)
{
    const vktstring domain = makeProductDomain(bank.vendor, bank.product);
    vktstring language = "en";
    getConfigString(domain, "displayLanguage", language, tessiv::CONFIG_USER);

    std::vector<vktstring> languages;
    // "sys" is replaced by the system's languages, tried in the order they are returned; another
    // value is tried alone.
    if (language == "sys")
        getSystemLanguages(languages);
    else
        languages.push_back(language);

    for (const vktstring& each : languages) {
        // English uses the plain "guiPath" key. For "fr" the key is "guiPath_fr", and a value of
        // "skins_fr/main.xml" makes the folder "skins_fr". An empty value counts as missing, so
        // the next language gets its turn.
        const vktstring key = each == "en" ? vktstring("guiPath") : "guiPath_" + each;
        auto it = properties.find(key);
        if (it != properties.end() && !it->second.empty()) {
            bank.guiFolder = firstComponent(it->second);
            return;
        }
    }
    auto fallback = properties.find("guiPath");
    if (fallback != properties.end())
        bank.guiFolder = firstComponent(fallback->second);
}

// The listed files are opened one after another into the same bank record. An entry without a path
// is passed over and a failed file is logged, so one bad entry does not keep the rest from
// loading.
void loadRegisteredBankFiles(Bank& bank)
{
    const vktstring domain = makeProductDomain(bank.vendor, bank.product);
    std::vector<vktstring> names;
    getConfigStringList(domain, "Banks", names, tessiv::CONFIG_SYSTEM);
    std::stable_sort(names.begin(), names.end(), lessIgnoringCase);
    for (const vktstring& name : names) {
        vktstring path;
        if (!getConfigStringAtPath(domain, {"Banks", name, "bank_path"}, path, tessiv::CONFIG_SYSTEM))
            continue;
        vktstring error;
        if (!bank.open(forwardSlashes(path), error))
            logError(error);
    }
    // Has to follow the loop, because the properties it searches belong to the bank that the
    // opened files fill.
    selectGuiFolder(bank, bank.properties);
}

// Runs inside the constructor, before the catalogue is published.
void BankManager::addRegisteredBanks()
{
    std::vector<vktstring> members;
    getConfigStringList(kEngineDomain, "Products", members, tessiv::CONFIG_SYSTEM);
    for (const vktstring& member : members) {
        vktstring vendor;
        vktstring product;
        getConfigStringAtPath(kEngineDomain, {"Products", member, "vendor"}, vendor, tessiv::CONFIG_SYSTEM);
        getConfigStringAtPath(kEngineDomain, {"Products", member, "product"}, product, tessiv::CONFIG_SYSTEM);
        // One of the two names is enough to go on; the entry is skipped only when both are empty.
        if (vendor.empty() && product.empty()) {
            logError("addRegisteredBanks missing product/vendor pair!");
            continue;
        }
        const vktstring domain = makeProductDomain(vendor, product);
        vktstring baseDir;
        // A configured base directory sends the product to addFullProduct and its Product.xml.
        // Without one, a bank is assembled here from the files listed in the configuration.
        if (getConfigString(domain, "base_dir", baseDir, tessiv::CONFIG_SYSTEM)) {
            addFullProduct(forwardSlashes(baseDir));
            continue;
        }

        // This function owns the bank until registerBank receives it, so each refusal below
        // deletes it.
        auto* bank = new Bank;
        bank->vendor = vendor;
        bank->product = product;
        // The id comes from the key's own name: "2101" gives 2101, and a name that does not start
        // with a digit gives 0.
        bank->id = leadingNumber(member);
        loadRegisteredBankFiles(*bank);
        // The checks run after loading because they need the programs that were read. Ids from
        // 3900 up are refused, as is an id the catalogue already holds.
        if (bank->programs.empty()) {
            logError(vendor, " ", product, " does not contain programs");
            delete bank;
        } else if (bank->id >= 3900) {
            logError(vendor, " ", product, " invalid range");
            delete bank;
        } else if (m_banks.count(bank->id)) {
            logError(vendor, " ", product, " has problems");
            delete bank;
        } else {
            registerBank(bank);
        }
    }
}

// Walks the children of "Setup" in file order, acting on "default_bank" and "productID" as they
// appear and collecting every property for the GUI choice at the end.
void BankManager::addFullProduct(const vktstring& folder)
{
    const vktstring path = folder + "/" + "Product.xml";
    logInfo("BankManager::addFullProduct before create doc: ", path);

    TiXmlDocument document;
    if (!loadXmlDocument(document, path, "product file")) {
        logError("BankManager::addFullProduct doc not loaded! exists:", fileExists(path) ? 1 : 0);
    } else if (const TiXmlElement* setup = document.FirstChildElement("Setup")) {
        TextMap properties;
        Bank* defaultBank = nullptr;
        for (const TiXmlElement* child = setup->FirstChildElement(); child; child = child->NextSiblingElement()) {
            const char* name = child->Attribute("name");
            const char* value = child->Attribute("value");
            if (std::strcmp(child->Value(), "Property") != 0 || !name || !value)
                continue;
            properties[name] = value;
            if (!std::strcmp(name, "default_bank")) {
                const vktstring bankPath = forwardSlashes(folder + "/" + value);
                defaultBank = addDefaultBank(bankPath);
                if (defaultBank) {
                    // The lock inside addDefaultBank ended with that call, so registering needs
                    // one of its own. If it is not held, the bank is still ours and is deleted.
                    catalogue::Lock lock(m_mutex, "addFullProduct");
                    if (lock.held()) {
                        registerBank(defaultBank);
                    } else {
                        delete defaultBank;
                        defaultBank = nullptr;
                    }
                }
                if (!defaultBank) {
                    logWarning("Cannot add bank:", bankPath);
                }
            } else if (!std::strcmp(name, "productID")) {
                const int32_t productId = leadingNumber(value);
                // leadingNumber returns 0 for a text without a usable number, so such a value
                // records no folder.
                if (productId > 0) {
                    catalogue::Lock lock(m_mutex, "addFullProduct");
                    if (lock.held())
                        m_productFolders[productId] = folder;
                }
            }
        }
        // Waits until all properties are read, because a "guiPath" property may stand after
        // "default_bank" in the file.
        if (defaultBank)
            selectGuiFolder(*defaultBank, properties);
    }
    logInfo("BankManager::addFullProduct after create doc: ", path);
}

// Opens and checks a bank without registering it. The caller owns the result and must register or
// delete it; null means the bank was refused or could not be opened.
Bank* BankManager::addDefaultBank(const vktstring& bankPath)
{
    catalogue::Lock lock(m_mutex, "addDefaultBank");
    if (!lock.held())
        return nullptr;
    if (m_bankPaths.count(bankPath)) {
        logError("addDefaultBank assert!");
        return nullptr;
    }
    auto* bank = new Bank;
    vktstring error;
    if (!bank->open(bankPath, error)) {
        const vktstring text = "Bank load error on " + removeFileExtension(getFileName(bankPath)) + "\n" + error +
                               "\n" + "Please reinstall this product.";
        logError(text);
        catalogue::showMessage(nullptr, "CASTINE Bank Manager", text);
        delete bank;
        return nullptr;
    }
    // The same range as in addRegisteredBanks: 3899 is the last id accepted.
    if (bank->id > 3899 || m_banks.count(bank->id)) {
        logError("bank:", bank->id, " range error!");
        delete bank;
        return nullptr;
    }
    return bank;
}

Bank* BankManager::oemimport(const vktstring& bankFile, vktstring& error, bool& presetsAdded, int32_t language)
{
    catalogue::Lock lock(m_mutex, "oemimport");
    if (!lock.held())
        return nullptr;
    if (m_bankPaths.count(bankFile)) {
        error = messageText(23, language);
        return nullptr;
    }

    // Held by a unique_ptr so that each early return below frees the bank. Ownership is given up
    // only just before registration.
    auto bank = std::make_unique<Bank>();
    bank->oemBank = true;
    const vktstring folder = getParentFolder(bankFile);
    // Set before the file is read, so that its programs can use them.
    vktstring samples = folder + "/Samples";
    if (fileExists(samples))
        addDefineIfAbsent(*bank, "$sample_dir", samples);
    else
        samples.clear();
    vktstring data = folder + "/Data";
    if (fileExists(data))
        addDefineIfAbsent(*bank, "$data_dir", data);
    else
        data.clear();

    if (!bank->open(bankFile, error))
        return nullptr;
    // Needs the id read from the bank file, so it can only follow the open. The message names the
    // folder of the bank that already holds the id.
    auto holder = m_banks.find(bank->id);
    if (holder != m_banks.end()) {
        error = formatCut(messageText(24, language), holder->second->folder, 511);
        return nullptr;
    }
    // 2100 is the lowest id an import may use.
    if (bank->id <= 2099) {
        error = messageText(25, language);
        return nullptr;
    }

    catalogue::showMessage(nullptr, "Castine Engine",
                           formatCut(messageText(26, language), bank->product, 255) + "\n" +
                               messageText(27, language));

    // Separate items, never joined into a command line.
    std::vector<vktstring> arguments{"-n", std::to_string(bank->id), "-p", bank->product,
                                     "-v", bank->vendor,              "-i", folder,
                                     "-a", bankFile};
    if (!samples.empty()) {
        arguments.push_back("-s");
        arguments.push_back(samples);
    }
    if (!data.empty()) {
        arguments.push_back("-d");
        arguments.push_back(data);
    }

    vktstring systemFolder;
    if (!EngineManager::getSystemPath(systemFolder)) {
        error = "getSystemCastineSupportPath failed???";
        return nullptr;
    }
    vktstring runError;
    // Registration comes after this step, so a bank whose installation run fails never enters the
    // catalogue.
    if (!runElevated(systemFolder + "/Castine Product Manager", arguments, runError))
        return nullptr;

    Bank* registered = bank.release();
    registerBank(registered);
    const vktstring presets = forwardSlashes(folder + "/" + "Presets");
    // presetsAdded is only ever set to true here, so the caller must initialise it.
    if (folderExists(presets)) {
        logInfo("BankManager::oemimport adding preset ", presets);
        if (PresetManager* catalogue = PresetManager::instance())
            catalogue->addSubPresets(presets, registered->id, registered->product);
        presetsAdded = true;
    }
    return registered;
}

} // namespace tessiv::Vexa
