/*
 * Builds the map from names to packed ids once, in the constructor, and turns the attributes of a
 * control element into such an id. The mapped ids all carry the active slot; parsing takes only
 * category, index and sub-index from them and sets the slot from the element or the default slot.
 * Changing the default slot therefore affects later parses, not the map. The two number readers
 * never fail: they fall back to 0 or saturate, so a malformed attribute still gives an id.
 */
#include "DIDTable.h"

#include <tinyxml.h>

#include <cctype>
#include <climits>

namespace
{

// Index of the slot's file name; the numeric target -400 binds to it.
constexpr uint16_t kFileNameIndex = 146;
constexpr int kFileNameTarget = -400;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads like "%d": optional sign, then digits; trailing text is ignored. 0 when no
// digits follow. Out-of-range values saturate instead of overflowing.
int32_t readSigned(const char* text)
{
    // The cast matters because isspace is undefined for negative char values other than EOF.
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; isDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        // Clamping inside the loop keeps a long digit string from overflowing 64 bits. The limit
        // is one above INT32_MAX so that "-2147483648" survives the negation, while "2147483648"
        // is cut to 2147483647 below.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Reads like "%u": a minus sign wraps around (so "-1" is the active slot once cut
// to 16 bits). 0 when no digits follow.
uint32_t readUnsigned(const char* text)
{
    while (*text && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint64_t value = 0;
    for (; isDigit(*text); ++text) {
        value = value * 10 + uint64_t(*text - '0');
        // Saturation returns before the sign is applied, so a huge number gives the same result
        // with or without a minus.
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    const auto v = static_cast<uint32_t>(value);
    return negative ? 0u - v : v;
}

} // namespace

DIDTable::DIDTable()
{
    buildDataIdMap();
}

void DIDTable::buildDataIdMap()
{
    m_names.clear();
    m_defaultSlot = kActiveSlot;
    m_spareValue = 0;
    const auto add = [this](uint16_t category, uint16_t index, const std::string& name) {
        // Assignment lets several names share one id; a name added twice would keep its last id.
        m_names[name] = makeDID(category, kActiveSlot, index);
    };
    const auto addRun = [&](uint16_t category, uint16_t firstIndex, const char* stem, int count) {
        for (int i = 0; i < count; ++i)
            add(category, uint16_t(firstIndex + i), stem + std::to_string(i));
    };

    // In this and the following arrays the position is the index, so a new name belongs at the
    // end: one put in the middle would renumber those after it.
    const char* sfz[] = {"DID_SFZGLOBALS", "DID_SFZMASTERS", "DID_SFZGROUPS", "DID_SFZREGIONS",
                         "DID_SFZEFFECTS", "DID_SFZMIDIS",   "DID_SFZCURVES", "DID_SFZCONTROLS",
                         "DID_SFZSAMPLES", "DID_SFZLEVEL",   "DID_SFZSIZE"};
    for (uint16_t i = 0; i < std::size(sfz); ++i)
        add(1, i, sfz[i]);

    // The runs adjoin: sends take 0 to 7 and 8 to 23, and the settings below start at 24.
    addRun(2, 0, "DID_AUXSEND", 8);
    addRun(2, 8, "DID_MAINSEND", 16);
    const char* slotSettings[] = {"DID_SLOTCHAN",      "DID_SLOTMIDIMODE",  "DID_SLOTPOLY",       "DID_SLOTTUNING",
                                  "DID_SLOTMUTE",      "DID_SLOTSOLO",      "DID_SLOTPBSEMI",     "DID_SLOTPTRANS",
                                  "DID_SLOTMTRANS",    "DID_SLOTMOCTAVE",   "DID_SLOTVELTRACK",   "DID_SLOTMONOREGATE",
                                  "DID_SLOTMONOREVEL", "DID_SLOTFIXEDROOT", "DID_SLOTTIMBRESHIFT"};
    for (uint16_t i = 0; i < std::size(slotSettings); ++i)
        add(2, uint16_t(24 + i), slotSettings[i]);
    // DID_SLOTPTRANS is entry 7 of the array above, and 24 + 7 gives the same 31.
    add(2, 31, "DID_SLOTTRANSPOSE"); // a second name for the pitch transposition
    // 48 + 32 is 80 and 80 + 64 is 144, so neither run can grow without sharing indices with the
    // next.
    addRun(2, 48, "DID_SLOTSETTING", 32);
    addRun(2, 80, "DID_SLOTVOLATILE", 64);
    const char* slotState[] = {"DID_KEYBOARDGUI", "DID_KEYVELS",    "DID_FILENAME",   "DID_CATEGORY",
                               "DID_SLOTSELECT",  "DID_PRESETNAME", "DID_SLOTOUTPUT", "DID_SLOTSOLO_OTHER",
                               "DID_CUSTOM_DATA", "DID_PARAMINFOS", "DID_SLOTCOMMAND"};
    // DID_FILENAME is entry 2, so it gets 146, which kFileNameIndex must match. The eleven names
    // end at 154, just before the next run.
    for (uint16_t i = 0; i < std::size(slotState); ++i)
        add(2, uint16_t(144 + i), slotState[i]);
    addRun(2, 155, "DID_LOGIC_LEVEL", 4);

    const char* effectSlot[] = {"DID_EPROCESS", "DID_EPRESETNAME", "DID_ECUSTOM_DATA", "DID_EFILENAME",
                                "DID_ESLOTSELECT"};
    for (uint16_t i = 0; i < std::size(effectSlot); ++i)
        add(5, i, effectSlot[i]);

    const char* stats[] = {
        "DID_NOTES",         "DID_LAYERS",    "DID_FILTERS",    "DID_EGS",           "DID_LFOS",
        "DID_CURBUFFERSIZE", "DID_CURCORE",   "DID_RAM_DIRECT", "DID_RAM_LOOP",      "DID_RAM_STRM",
        "DID_RAM_STRMX",     "DID_RAM_TOTAL", "DID_DISKUSAGE",  "DID_STRMUNDERFLOW", "DID_STRMPENDINGREAD",
        "DID_MAXBUFFERSIZE", "DID_CHANGES",   "DID_BPM",        "DID_TRANSPORT",     "DID_SAMPLERATE",
        "DID_TIMEENGINE",    "DID_SIGNUM",    "DID_SIGDEN",     "DID_PPQSONG",       "DID_PPQBAR"};
    for (uint16_t i = 0; i < std::size(stats); ++i)
        add(6, i, stats[i]);

    const char* global[] = {"DID_STREAMING",        "DID_INTERPOLATION", "DID_GLOBALPOLY",      "DID_GLOBALTUNING",
                            "DID_SCALACENTER",      "DID_RAM_STRM_MAX",  "DID_MIDI_OUT_MODE",   "DID_AUTOMATION_SLOT",
                            "DID_AUTOMATION_LEVEL", "DID_LIVE_MODE",     "DID_IMPORT_3RDPARTY", "DID_MTS_ACTIVE"};
    for (uint16_t i = 0; i < std::size(global); ++i)
        add(8, i, global[i]);

    // Written out one by one because the indices have gaps: 4 to 6, 10 and 14 get no name here.
    add(9, 0, "DID_COMMANDS");
    add(9, 1, "DID_SCALANAME");
    add(9, 2, "DID_VERSION");
    add(9, 3, "DID_IO_CONFIG");
    add(9, 7, "DID_PRODUCTVERSION");
    add(9, 8, "DID_PATH_USER");
    add(9, 9, "DID_PATH_CONVERTED");
    add(9, 11, "DID_PRODUCT_DISPLAYLANG");
    add(9, 12, "DID_PRODUCT_DISPLAYSKINVARIANT");
    add(9, 13, "DID_WRAPPERVERSION");
    add(9, 15, "DID_PREFS_ON_OFF");
    add(9, 16, "DID_ENGINE_SESSION_VERSION");
    add(9, 17, "DID_PRODUCT_SESSION_VERSION");
}

DID DIDTable::lookupDataId(const std::string& name) const
{
    const auto it = m_names.find(name);
    return it == m_names.end() ? makeDID(0, kActiveSlot, 0) : it->second;
}

DID DIDTable::parseParamBinding(const TiXmlElement& element, int32_t indexOffset, const char* targetText) const
{
    // The presence of "param" decides, not its content: even an empty one hides "destination".
    const char* param = element.Attribute("param");
    const char* destination = param ? nullptr : element.Attribute("destination");
    const char* slotText = element.Attribute("slot");
    const char* eslotText = element.Attribute("eslot");
    const char* target = targetText ? targetText : (param ? param : destination);

    // An "eslot" attribute selects category 3, but only as a starting value: a name or the target
    // -400 replaces it below.
    uint16_t category = eslotText ? 3 : 0;
    uint16_t index = 0;
    uint16_t subIndex = 0;

    if (target) {
        const char first = target[0];
        if (first == '+' || first == '-' || isDigit(first)) {
            const int32_t value = readSigned(target);
            // Compared before the offset is added, so this target means the file name whatever
            // indexOffset is.
            if (value == kFileNameTarget) {
                category = 2;
                index = kFileNameIndex;
            } else {
                // Wraps like the 16-bit field it lands in.
                index = static_cast<uint16_t>(static_cast<uint32_t>(indexOffset) + static_cast<uint32_t>(value));
            }
        } else {
            // An unknown name comes back as category 0, which also overrides the 3 set for
            // "eslot".
            const DID named = lookupDataId(target);
            category = didCategory(named);
            index = didIndex(named);
            subIndex = didSubIndex(named);
        }
    }

    uint16_t slot = slotText ? static_cast<uint16_t>(readUnsigned(slotText)) : m_defaultSlot;
    // A non-empty "eslot" wins over "slot"; an empty one still chose category 3 above but leaves
    // the slot as it was.
    if (eslotText && *eslotText)
        slot = static_cast<uint16_t>(readUnsigned(eslotText));
    // For example, param "DID_SLOTPOLY" with slot "2" gives category 2, slot 2 and index 26,
    // packed as 0x00020002001A0000.
    return makeDID(category, slot, index, subIndex);
}
