#include "Setup.h"

#include "BankManager.h"
#include "SerialTarget.h"
#include "XmlDocumentFile.h"

#include <TVK/Config.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <cassert>
#include <cstring>
#include <exception>
#include <vector>

namespace tessiv::Vexa {

namespace {

// Numbers of the file are read by hand: the XML library's own conversions depend on
// the locale and stop at int range.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A number attribute: unchanged when absent or when its text has no leading number.
void readAttribute(const TiXmlElement& element, const char* name, int32_t& value)
{
    if (const char* text = element.Attribute(name))
        readLeadingInt(text, value);
}

vktstring decimal(int64_t value) { return std::to_string(value); }

void copyText(char* field, size_t size, const vktstring& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

int32_t languageIndex(const vktstring& code)
{
    if (code == "en")
        return 1;
    if (code == "fr")
        return 2;
    if (code == "ja")
        return 3;
    return -1;
}

} // namespace

bool readLeadingInt(const char* text, int32_t& value, size_t limit)
{
    if (!text)
        return false;
    size_t i = 0;
    while (i < limit && text[i] && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < limit && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= limit || text[i] < '0' || text[i] > '9')
        return false;
    uint32_t number = 0;
    for (; i < limit && text[i] >= '0' && text[i] <= '9'; ++i)
        number = number * 10u + uint32_t(text[i] - '0');
    if (negative)
        number = 0u - number;
    value = int32_t(number);
    return true;
}

void parseIdList(const vktstring& text, std::set<int32_t>& ids, const vktstring& property)
{
    if (text.empty())
        return;
    std::vector<vktstring> items;
    splitString(text, "|", items);
    for (const vktstring& item : items) {
        // Ids are written with at least four characters.
        if (item.size() <= 3)
            continue;
        if (item.front() == '[' && item.back() == ']') {
            const size_t colon = item.find(':');
            if (colon == vktstring::npos)
                continue;
            int32_t first = 0;
            int32_t last = 0;
            readLeadingInt(item.c_str() + 1, first);
            readLeadingInt(item.c_str() + colon + 1, last);
            if (first > last)
                continue;
            // Counted in 64 bits so the top of the int32 range ends the walk, and
            // bounded so a careless range cannot fill memory.
            const int64_t count = int64_t(last) - int64_t(first) + 1;
            if (count > kMaxIdRange) {
                logError("Setup id list ", property, ": range ", item, " holds ", count, " ids, more than ",
                         kMaxIdRange, "; skipped");
                continue;
            }
            for (int64_t id = first; id <= last; ++id)
                ids.insert(int32_t(id));
            continue;
        }
        int32_t id = 0;
        readLeadingInt(item.c_str(), id);
        ids.insert(id);
    }
}

Setup::Setup() = default;

Setup::~Setup() = default;

bool Setup::open(const vktstring& path)
{
    // Reopening would merge two files into one description.
    assert(!m_opened && "Setup::open is called once per object");
    if (m_opened) {
        logError("Setup::open called again on an opened description: ", path);
        return false;
    }
    m_opened = true;
    m_path = path;

    toForwardSlashes(path, productFolder);
    const size_t slash = productFolder.rfind('/');
    if (slash != vktstring::npos)
        productFolder.erase(slash);

    logInfo("Setup::open before create doc: ", path);
    bool result = false;
    try {
        // A file of many elements of one fault gives one line of each and a count.
        DocumentLines lines("product file " + path);
        TiXmlDocument document;
        if (!loadXmlDocument(document, path, "product file")) {
            logError("Setup::open doc not loaded! file exists:", fileExists(path) ? 1 : 0);
        } else {
            if (const TiXmlElement* setup = document.FirstChildElement("Setup")) {
                scanChildren(*setup);
                result = true;
            }
            logInfo("after create doc: ", path);
        }
    } catch (...) {
        logError("Setup::open unknown except!");
    }

    const vktstring vendor = getProperty("vendor");
    const vktstring product = getProperty("product");
    const vktstring productId = getProperty("productID");
    const vktstring version = getProperty("version");
    displayName = product + " v";
    if (!version.empty())
        displayName += version.substr(0, 1);
    if (version.size() > 1)
        displayName += "." + version.substr(1, 3);
    logInfo("*", vendor, "*", product, "*", productId, "*", version, "*");

    const vktstring defaultBank = getProperty("default_bank");
    if (defaultBank.empty()) {
        logInfo("No default bank specified!!!");
    } else {
        const vktstring bankPath = productFolder + "/" + defaultBank;
        BankManager* banks = BankManager::instance();
        const int32_t id = banks ? banks->getBankIdByPath(bankPath) : 0;
        if (id == 0) {
            logError("Setup default bank error path:", bankPath);
        } else {
            defaultBankId = id;
            logInfo("Setup default bank id:", id, " path:", bankPath);
        }
    }

    if (getProperty("slots").empty())
        properties["slots"] = decimal(int64_t(slotSetups.size()));
    const vktstring slots = getProperty("slots");
    const vktstring supportUrl = getProperty("supportURL");

    if (vendor.empty() || product.empty() || productId.empty() || slots.empty() || supportUrl.empty()) {
        logError("Setup::open in the file MISSING important property in setup");
        return false;
    }

    productRecord = std::make_unique<ProductRecord>();
    std::memset(productRecord.get(), 0, sizeof(ProductRecord));
    int32_t number = 1;
    readLeadingInt(version.c_str(), number, 4);
    productRecord->version = number;
    number = 0;
    readLeadingInt(productId.c_str(), number);
    productRecord->productId = number;
    number = 0;
    readLeadingInt(slots.c_str(), number);
    productRecord->slotCount = number;
    copyText(productRecord->productName, sizeof(productRecord->productName), product);
    copyText(productRecord->vendorName, sizeof(productRecord->vendorName), vendor);
    copyText(productRecord->supportUrl, sizeof(productRecord->supportUrl), supportUrl);

    parseIdList(getProperty("whitelisted_banks"), whitelistedBanks, "whitelisted_banks");
    parseIdList(getProperty("blacklisted_banks"), blacklistedBanks, "blacklisted_banks");
    const vktstring databaseProducts = getProperty("presetDatabaseProducts");
    if (databaseProducts == "-1")
        presetDatabaseProducts.insert(-1);
    else
        parseIdList(databaseProducts, presetDatabaseProducts, "presetDatabaseProducts");
    if (getProperty("hide_other_presets") == "1")
        otherPresetsShown = false;

    const vktstring domain = productConfigDomain(vendor, product);
    vktstring code = "en";
    getConfigString(domain, "displayLanguage", code, tessiv::CONFIG_USER);
    languageCode = code;
    if (code == "sys") {
        std::vector<vktstring> languages;
        getSystemLanguages(languages);
        if (!languages.empty()) {
            const int32_t index = languageIndex(languages.front());
            if (index > 0)
                currentLanguage = index;
        }
    } else if (const int32_t index = languageIndex(code); index > 0) {
        languagePreference = index;
        currentLanguage = index;
    }
    languagePreferenceText = decimal(languagePreference);
    logInfo("Setup::open() language ", languagePreferenceText);

    int32_t skin = 0;
    getConfigInt(domain, "displaySkinVariant", skin, tessiv::CONFIG_SYSTEM);
    getConfigInt(domain, "displaySkinVariant", skin, tessiv::CONFIG_USER);
    skinVariant = skin;
    skinVariantText = decimal(skin);
    if (skin != 0)
        logInfo("Setup::open() skin variant ", skinVariantText);

    return result;
}

void Setup::scanChildren(const TiXmlElement& setup)
{
    for (const TiXmlElement* child = setup.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const vktstring name = child->ValueStr();
        if (name == "Property")
            addProperty(*child);
        else if (name == "Multi")
            scanMulti(*child);
        else if (name == "Converters")
            scanConverters(*child);
        else if (name == "Effects")
            scanEffects(*child);
        else if (name == "Aliases")
            scanAliases(*child);
        else
            logInfo("Setup::scanChildren child->Type()==1 ", name);
    }
}

void Setup::addProperty(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    const char* value = element.Attribute("value");
    if (!name || !value) {
        logError("Setup::addProperty bad prop");
        return;
    }
    properties[name] = value;
}

void Setup::scanMulti(const TiXmlElement& multi)
{
    for (const TiXmlElement* child = multi.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "CastineSlot" || child->ValueStr() == "Slot")
            addSlot(*child);
        else
            logInfo("Setup::scanMulti child->Type()==1 ", child->ValueStr());
    }
}

void Setup::addSlot(const TiXmlElement& element)
{
    int32_t id = 0;
    readAttribute(element, "id", id);
    const uint16_t slotId = uint16_t(id);
    if (slotSetups.size() >= kMaxSlots && !slotSetups.count(slotId)) {
        logError("Product file: slot ", slotId, " left out, more than ", kMaxSlots, " instrument slots: ",
                 m_path);
        return;
    }
    SlotSetup slot;
    slot.channel = slotId;
    readAttribute(element, "midiMode", slot.midiMode);
    readAttribute(element, "midi_mode", slot.midiMode);
    readAttribute(element, "channel", slot.channel);
    readAttribute(element, "polyphony", slot.polyphony);
    slotSetups[slotId] = slot;
}

void Setup::scanConverters(const TiXmlElement& converterList)
{
    for (const TiXmlElement* child = converterList.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "Converter")
            addConverter(*child);
        else
            logInfo("Setup::scanConverters child->Type()==1 ", child->ValueStr());
    }
}

void Setup::addConverter(const TiXmlElement& element)
{
    const char* extension = element.Attribute("extension");
    const char* program = element.Attribute("program");
    if (extension && program)
        converters[extension] = program;
}

void Setup::scanEffects(const TiXmlElement& effects)
{
    for (const TiXmlElement* child = effects.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "Effect")
            addEffect(*child);
        else
            logInfo("Setup::scanEffects child->Type()==1 ", child->ValueStr());
    }
}

void Setup::addEffect(const TiXmlElement& element)
{
    const char* name = element.Attribute("name");
    const char* busText = element.Attribute("bus");
    if (!name || !busText) {
        logError("addEffect missing important element");
        return;
    }
    static constexpr char kBusPrefix[] = "audio_aux";
    constexpr size_t kPrefixLength = sizeof(kBusPrefix) - 1;
    int32_t busNumber = 0;
    const bool known = std::strlen(busText) > kPrefixLength && std::strncmp(busText, kBusPrefix, kPrefixLength) == 0
                       && (busText[kPrefixLength] == '-' || busText[kPrefixLength] == '+'
                           || (busText[kPrefixLength] >= '0' && busText[kPrefixLength] <= '9'))
                       && readLeadingInt(busText + kPrefixLength, busNumber);
    if (!known) {
        logError("Setup::addEffect Unknown bus type ", busText);
        busNumber = 0;
    }

    const uint64_t bus = uint64_t(int64_t(busNumber));
    if (effectSetups.size() >= kMaxSlots && !effectSetups.count(bus)) {
        logError("Product file: effect ", name, " left out, more than ", kMaxSlots, " effect entries: ",
                 m_path);
        return;
    }
    EffectSetup effect;
    effect.bus = bus;
    effect.name = name;
    if (const char* vendorSpecific = element.Attribute("vendor_specific"))
        effect.vendorSpecific = vendorSpecific;
    int32_t fullMidi = 0;
    readAttribute(element, "receive_full_midi", fullMidi);
    effect.receiveFullMidi = fullMidi > 0;
    readAttribute(element, "bankId", effect.bankId);
    readParamElements(&element, effect.params, "Param", 0);
    effectSetups[effect.bus] = std::move(effect);
}

void Setup::scanAliases(const TiXmlElement& aliasList)
{
    const DIDTable table;
    for (const TiXmlElement* child = aliasList.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "Alias")
            addAlias(table, *child);
        else
            logInfo("Setup::scanAliases child->Type()==1 ", child->ValueStr());
    }
}

void Setup::addAlias(const DIDTable& table, const TiXmlElement& element)
{
    if (!element.Attribute("destination")) {
        logError("addAlias missing destination element");
        return;
    }
    int32_t source = 0;
    readAttribute(element, "source", source);
    AliasSetup& alias = aliases[uint16_t(source)];
    alias.destination = parseParamBinding(table, element, 0, nullptr);
    if (const char* transform = element.Attribute("transform"))
        alias.transform = transform;
}

} // namespace tessiv::Vexa
