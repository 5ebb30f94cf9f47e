/*
 * Reads and changes the settings of one product held in a Setup. The setters update the values in
 * memory first and then store them at user level in the domain built from the product record;
 * without a record the change lasts only in memory. The getters draw on the property map read from
 * the product or look the default bank up in the BankManager.
 */
#include "ProductSettings.h"

#include "BankManager.h"
#include "Setup.h"

#include <TVK/Config.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cstring>

namespace tessiv::Vexa {

vktstring productConfigDomain(const vktstring& vendor, const vktstring& product)
{
    return (vendor == kMakerFullName ? vktstring(kMakerShortName) : vendor) + "/" + product;
}

vktstring Setup::getProperty(const vktstring& name) const
{
    const auto found = properties.find(name);
    return found == properties.end() ? vktstring() : found->second;
}

// True means that the property exists, not that its text holds a number. When it is missing, value
// is left untouched.
bool Setup::getIntProperty(const vktstring& name, int32_t& value) const
{
    const auto found = properties.find(name);
    if (found == properties.end())
        return false;
    int32_t number = 0;
    readLeadingInt(found->second.c_str(), number);
    value = number;
    return true;
}

void Setup::setLanguage(int32_t language) { currentLanguage = language; }

// Empty without a product record. The lengths are bounded by strnlen because the names sit in
// fixed arrays, and a name that fills its array may have no terminating NUL.
vktstring Setup::recordDomain() const
{
    if (!productRecord)
        return vktstring();
    const ProductRecord& record = *productRecord;
    return productConfigDomain(vktstring(record.vendorName, strnlen(record.vendorName, sizeof(record.vendorName))),
                               vktstring(record.productName, strnlen(record.productName, sizeof(record.productName))));
}

void Setup::setLanguagePreference(int32_t preference)
{
    static const char* const kCodes[] = {"sys", "en", "fr", "ja"};
    languagePreference = preference;
    languagePreferenceText = std::to_string(preference);
    // Guards the four-entry table; 2, for example, selects "fr". The code is stored under
    // "displayLanguage", the key name selectGuiFolder reads.
    if (preference >= 0 && preference <= 3)
        languageCode = kCodes[preference];
    if (!productRecord) {
        logWarning("Setup::setLanguagePreference without a product: ", languageCode, " not stored");
        return;
    }
    // A failed write leaves the choice in effect for this session only.
    if (!setConfigString(recordDomain(), "displayLanguage", languageCode, tessiv::CONFIG_USER))
        logWarning("Setup::setLanguagePreference could not store ", languageCode);
}

void Setup::setSkinOption(int32_t skin)
{
    skinVariant = skin;
    skinVariantText = std::to_string(skin);
    if (!productRecord) {
        logWarning("Setup::setSkinOption without a product: ", skin, " not stored");
        return;
    }
    if (!setConfigInt(recordDomain(), "displaySkinVariant", skin, tessiv::CONFIG_USER))
        logWarning("Setup::setSkinOption could not store ", skin);
}

Bank* Setup::getDefaultBank() const
{
    BankManager* banks = BankManager::instance();
    return banks ? banks->getBank(defaultBankId) : nullptr;
}

void Setup::getPresetDatabaseProducts(std::set<int32_t>& products) const { products = presetDatabaseProducts; }

PresetRequest Setup::getLocalImportSettings(const vktstring& path) const
{
    const vktstring target = getProperty("localImportTarget");
    // Fields whose property gives no number keep the defaults of PresetRequest. The two parameters
    // keep only their low 16 bits, so 65537 becomes 1.
    PresetRequest request;
    request.path = path;
    request.targetType = target;
    request.targetName = target;
    int32_t number = 0;
    if (readLeadingInt(getProperty("localImportParamLo").c_str(), number))
        request.paramLo = uint16_t(number);
    if (readLeadingInt(getProperty("localImportParamHi").c_str(), number))
        request.paramHi = uint16_t(number);
    if (readLeadingInt(getProperty("localImportParamBehaviour").c_str(), number))
        request.behaviour = number;
    return request;
}

} // namespace tessiv::Vexa
