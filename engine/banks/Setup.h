// The product description: one product's "Product.xml" in memory.
//
// The engine and the editor each open their own copy. Setup::open reads who the
// product is, its instrument slots, effect slots, aliases, converters and named
// properties; the members are then read directly by the owner. Only the display
// preferences change afterwards (ProductSettings.cpp), on the user-interface thread.
// Nothing here locks.
#pragma once

#include "ProductSettings.h"

#include <DIDTable.h>
#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

class TiXmlElement;

namespace tessiv::Vexa {

class Bank;

// The product's identity as the engine hands it to hosts byte for byte, so its
// layout is fixed: 4 + 4 + 4 + 64 + 64 + 512 bytes, texts zero-terminated and
// zero behind the terminator.
#pragma pack(push, 1)
struct ProductRecord {
    int32_t version;   // first four characters of "version"; 1 without a digit
    int32_t productId; // "productID"; 0 without a digit
    int32_t slotCount; // "slots"; 0 without a digit
    char productName[64];
    char vendorName[64];
    char supportUrl[512];
};
#pragma pack(pop)
static_assert(sizeof(ProductRecord) == 652, "ProductRecord is handed to hosts as 652 bytes");

struct SlotSetup {
    int32_t channel = 0; // the slot id unless given
    int32_t polyphony = 32;
    int32_t midiMode = 0;
};

struct EffectSetup {
    uint64_t bus = 0; // the bus text's signed number, widened with its sign
    bool receiveFullMidi = false;
    int32_t bankId = -1;
    vktstring name;
    vktstring vendorSpecific;
    std::map<uint16_t, float> params;
};

struct AliasSetup {
    DID destination = makeDID(0, kActiveSlot, 0);
    vktstring transform;
};

class Setup {
public:
    Setup();
    virtual ~Setup();
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    // An instrument slot costs some 340 kB before it plays a note. A multi-timbral
    // product has one slot per MIDI channel, 16 on one input: 64 leave room for four
    // inputs. Effect entries share the bound (only buses 0 to 7 are ever served).
    static constexpr std::size_t kMaxSlots = 64;

    // Reads the file into this description. True when it parsed, has a "Setup"
    // element and the required properties "vendor", "product", "productID" and
    // "supportURL" are not empty. Once per object: the maps are only added to.
    // Slots and effect entries past kMaxSlots are left out with a line.
    bool open(const vktstring& path);

    // ---- Lookups and preferences (ProductSettings.cpp) ----

    // Exact name; "" when absent.
    vktstring getProperty(const vktstring& name) const;
    // The leading decimal integer of the value (0 without digits); false, value
    // untouched, when the property does not exist.
    bool getIntProperty(const vktstring& name, int32_t& value) const;
    void setLanguage(int32_t language);
    // Change the in-memory choice and store it in the product's user configuration.
    // Without a product record there is no domain to store it in: a warning, and
    // only the in-memory values change.
    void setLanguagePreference(int32_t preference);
    void setSkinOption(int32_t skin);
    bool showOtherPresets() const { return otherPresetsShown; }
    // Null when no installed bank has defaultBankId.
    Bank* getDefaultBank() const;
    void getPresetDatabaseProducts(std::set<int32_t>& products) const;
    PresetRequest getLocalImportSettings(const vktstring& path) const;

    // Members in the order other parts expect them.
    std::map<vktstring, vktstring> properties;
    std::unique_ptr<ProductRecord> productRecord;
    std::set<int32_t> whitelistedBanks;
    std::set<int32_t> blacklistedBanks;
    std::set<int32_t> presetDatabaseProducts; // {-1}: every product
    bool otherPresetsShown = true;
    int32_t defaultBankId = 0;
    vktstring productFolder;
    std::map<vktstring, vktstring> converters;
    std::map<uint16_t, SlotSetup> slotSetups;
    std::map<uint64_t, EffectSetup> effectSetups;
    std::map<uint16_t, AliasSetup> aliases;
    vktstring displayName;
    vktstring languageCode = "en";
    int32_t languagePreference = 1;
    vktstring languagePreferenceText = "1";
    int32_t currentLanguage = 1;
    int32_t skinVariant = 0;
    vktstring skinVariantText = "0";

private:
    void scanChildren(const TiXmlElement& setup);
    void addProperty(const TiXmlElement& element);
    void scanMulti(const TiXmlElement& multi);
    void addSlot(const TiXmlElement& element);
    void scanConverters(const TiXmlElement& converters);
    void addConverter(const TiXmlElement& element);
    void scanEffects(const TiXmlElement& effects);
    void addEffect(const TiXmlElement& element);
    void scanAliases(const TiXmlElement& aliasList);
    void addAlias(const DIDTable& table, const TiXmlElement& element);
    // The configuration domain built from the product record; "" without one.
    vktstring recordDomain() const;

    bool m_opened = false;
    vktstring m_path;
};

// Adds the ids of an id list ("1001|[1005:1007]|..."); `property` names the list
// in error lines. Ranges of more than kMaxIdRange ids are refused, the other items
// kept.
void parseIdList(const vktstring& text, std::set<int32_t>& ids, const vktstring& property = vktstring());
inline constexpr int64_t kMaxIdRange = 65536;

// Leading decimal integer as C's scanners read it: blanks, an optional sign and
// digits, wrapping modulo 2^32. False, value untouched, without a digit. At most
// `limit` characters are looked at.
bool readLeadingInt(const char* text, int32_t& value, size_t limit = size_t(-1));

} // namespace tessiv::Vexa
