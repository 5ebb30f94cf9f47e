// The 64-byte parameter descriptor shared by slots, graphs, engine plug-ins, the
// library boundary and the hosts.
//
// Hosts read descriptors in place from memory of another deliverable, so the layout
// below is a binary format: packed, little-endian, no virtual functions. The format
// pointer sits at offset 52, which is not 8-byte aligned: never take the address of
// a member or bind one to a reference; read fields by value.
//
// Texts are private copies owned by the descriptor. Set them only through
// setName, setValueList and setFormat; the format copy carries a hidden byte in
// front of its text that records whether it is safe to use as a printf format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct ParameterInfo {
    static constexpr uint32_t kTag = 2121;
    static constexpr size_t kMaxFormatLength = 512; // formats this long or longer are refused

    enum Type : uint32_t { TypeFloat = 0, TypeInt = 1, TypeBool = 2, TypeList = 3, TypeHz = 4, TypeDB = 5 };
    enum DisplayMode : uint32_t {
        DisplayByType = 0,
        DisplayCFormatOffsetFactor = 1,
        DisplayOnOffCenter = 2,
        DisplayOnOffZero = 3,
        DisplayStereoPan = 4,
        DisplayLinear2DB = 5,
        DisplayLinear2DBConcave = 6,
        DisplayFloat2MIDI7 = 7,
        DisplayFloat2MIDI14 = 8,
        DisplayList = 9,
        DisplayOnOffValue = 10,
        DisplayCFormatFactorOffset = 11,
        DisplayFixedString = 12,
    };
    // FlagSetByInstrument: a value the instrument sets for itself (from the rate, the
    // device), not the musician's work. Saved and read as any; never a session change.
    enum Flags : uint8_t { FlagFromDescription = 0x01, FlagHostVisible = 0x02, FlagSetByInstrument = 0x80 };
    bool setByInstrument() const { return (flags & FlagSetByInstrument) != 0; }

    uint32_t tag;          // 0: kTag
    uint32_t type;         // 4: Type
    uint32_t displayMode;  // 8: DisplayMode
    uint8_t flags;         // 12: Flags, other bits belong to the filling code
    uint8_t auxByte;       // 13
    uint16_t auxWord;      // 14
    float minValue;        // 16: plain range
    float maxValue;        // 20
    float defaultValue;    // 24: plain default
    float factor;          // 28: display factor; for switches the plain "on" value
    char* name;            // 32: display name or null
    char* valueList;       // 40: names separated by "|", or null
    uint16_t index;        // 48: parameter number, 0xFFFF when unassigned
    uint16_t auxIndex;     // 50
    char* format;          // 52: printf format (modes 1, 11), value list (9), fixed text (12)
    float offset;          // 60: display offset; for switches the plain "off" value

    ParameterInfo();
    ParameterInfo(const char* name, uint32_t type, uint8_t auxByte, uint16_t auxWord,
                  float minValue, float maxValue, float defaultValue);
    ParameterInfo(const ParameterInfo& other);
    ParameterInfo& operator=(const ParameterInfo& other);
    ~ParameterInfo();

    // Reset state; texts other than the name are released. clear also drops the name.
    void reset();
    void clear();

    void setName(const char* text);
    void clearName();
    // Two or more entries set the range to 0..entries-1; fewer leave no list.
    void setValueList(const char* text);
    void clearValueList();
    void setFormat(const char* text);
    void clearFormat();
    // True when the format may be handed to printf with one double (modes 1 and 11).
    bool hasUsableNumberFormat() const;

    // In-place conversions between the plain value and 0..1.
    void pack01(float& value) const;
    void unpack01(float& value) const;
    void packSwitch(float& value) const;
    void unpackSwitch(float& value) const;

    static uint32_t getDisplayModeFromText(const std::string& text);

    // Display text of a value; always NUL-terminated within size bytes (size > 0).
    void toString(char* buffer, float value, size_t size) const;
};
#pragma pack(pop)

static_assert(sizeof(ParameterInfo) == 64);
static_assert(offsetof(ParameterInfo, tag) == 0);
static_assert(offsetof(ParameterInfo, type) == 4);
static_assert(offsetof(ParameterInfo, displayMode) == 8);
static_assert(offsetof(ParameterInfo, flags) == 12);
static_assert(offsetof(ParameterInfo, auxByte) == 13);
static_assert(offsetof(ParameterInfo, auxWord) == 14);
static_assert(offsetof(ParameterInfo, minValue) == 16);
static_assert(offsetof(ParameterInfo, maxValue) == 20);
static_assert(offsetof(ParameterInfo, defaultValue) == 24);
static_assert(offsetof(ParameterInfo, factor) == 28);
static_assert(offsetof(ParameterInfo, name) == 32);
static_assert(offsetof(ParameterInfo, valueList) == 40);
static_assert(offsetof(ParameterInfo, index) == 48);
static_assert(offsetof(ParameterInfo, auxIndex) == 50);
static_assert(offsetof(ParameterInfo, format) == 52);
static_assert(offsetof(ParameterInfo, offset) == 60);

// Descriptors by 16-bit parameter number.
using ParameterInfoMap = std::map<uint16_t, ParameterInfo>;

// Every source entry is assigned to the target entry of the same number (created when missing).
void mergeParameterMap(ParameterInfoMap& target, const ParameterInfoMap& source);

// Modulation editor texts: "Replace", "Offset", "Accum", "Scale" for modes 1, 2, 4, 8
// (low 8 bits); any other mode leaves the text unchanged.
void modulationModeToText(uint32_t mode, std::string& text);
void listModulationModes(std::vector<uint8_t>& modes);
void listModulationSourceCategories(std::vector<uint16_t>& categories);
