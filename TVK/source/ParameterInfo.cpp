// Parameter descriptors: normalisation and display text.
//
// Formats come from bank descriptions, plug-ins and SFZ files, so they are checked
// once when set: only literal text, "%%" and at most one floating-point conversion
// may reach printf. The verdict lives in a byte just before the format text, inside
// the descriptor's own allocation, so the 64-byte layout stays as hosts expect.
#include <TVK/ParameterInfo.h>

#include <TVK/MidiText.h>
#include <TVK/Strings.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kFormatUsable = 1;
constexpr char kFormatLiteral = 0;
// Width and precision beyond three digits only make printf allocate and pad.
constexpr int kMaxFormatDigits = 3;

char* copyText(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

bool isUsableNumberFormat(const char* text)
{
    int conversions = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
            if (++digits > kMaxFormatDigits)
                return false;
        if (*p == '.') {
            ++p;
            for (int digits = 0; *p >= '0' && *p <= '9'; ++p)
                if (++digits > kMaxFormatDigits)
                    return false;
        }
        if (!*p || !std::strchr("fFeEgG", *p))
            return false;
        if (++conversions > 1)
            return false;
    }
    return true;
}

// Members of the packed record are passed and assigned by value, never bound to
// references: their addresses may be misaligned.
void freeFormat(char* format)
{
    if (format)
        delete[] (format - 1);
}

// Writes a fixed text, cut to size - 1 bytes.
void putText(char* buffer, size_t size, const char* text)
{
    std::snprintf(buffer, size, "%s", text);
}

void putValue(char* buffer, size_t size, float value)
{
    std::snprintf(buffer, size, "%f", static_cast<double>(value));
}

// Entry `number` of a "|"-separated list; false when there is no such entry.
bool entryOf(const char* list, size_t number, std::string& entry)
{
    std::vector<vktstring> entries;
    splitString(vktstring(list), vktstring("|"), entries);
    if (number >= entries.size())
        return false;
    entry = entries[number];
    return true;
}

size_t entryCount(const char* list)
{
    if (!list)
        return 0;
    std::vector<vktstring> entries;
    splitString(vktstring(list), vktstring("|"), entries);
    return entries.size();
}

} // namespace

ParameterInfo::ParameterInfo()
    : name(nullptr), valueList(nullptr), format(nullptr)
{
    reset();
}

ParameterInfo::ParameterInfo(const char* nameText, uint32_t typeValue, uint8_t auxByteValue,
                             uint16_t auxWordValue, float minimum, float maximum, float defaultPlain)
    : ParameterInfo()
{
    type = typeValue;
    auxByte = auxByteValue;
    auxWord = auxWordValue;
    minValue = minimum;
    maxValue = maximum;
    defaultValue = defaultPlain;
    setName(nameText);
}

ParameterInfo::ParameterInfo(const ParameterInfo& other)
    : name(nullptr), valueList(nullptr), format(nullptr)
{
    *this = other;
}

ParameterInfo& ParameterInfo::operator=(const ParameterInfo& other)
{
    if (this == &other)
        return *this;
    tag = other.tag;
    type = other.type;
    displayMode = other.displayMode;
    flags = other.flags;
    auxByte = other.auxByte;
    auxWord = other.auxWord;
    minValue = other.minValue;
    maxValue = other.maxValue;
    defaultValue = other.defaultValue;
    factor = other.factor;
    index = other.index;
    auxIndex = other.auxIndex;
    offset = other.offset;
    setName(other.name);
    setValueList(other.valueList);
    setFormat(other.format);
    return *this;
}

ParameterInfo::~ParameterInfo()
{
    delete[] name;
    name = nullptr;
    delete[] valueList;
    valueList = nullptr;
    freeFormat(format);
    format = nullptr;
}

void ParameterInfo::reset()
{
    tag = kTag;
    type = TypeFloat;
    displayMode = DisplayByType;
    flags = 0;
    auxByte = 0;
    auxWord = 0;
    minValue = 0.0f;
    maxValue = 1.0f;
    defaultValue = 0.0f;
    factor = 1.0f;
    index = 0xFFFF;
    auxIndex = 0xFFFF;
    offset = 0.0f;
    delete[] valueList;
    valueList = nullptr;
    freeFormat(format);
    format = nullptr;
}

void ParameterInfo::clear()
{
    reset();
    delete[] name;
    name = nullptr;
}

void ParameterInfo::setName(const char* text)
{
    // Copy first: the text may be our own name.
    char* copy = (text && *text) ? copyText(text) : nullptr;
    delete[] name;
    name = nullptr;
    name = copy;
}

void ParameterInfo::clearName()
{
    delete[] name;
    name = nullptr;
}

void ParameterInfo::setValueList(const char* text)
{
    if (text == valueList && text)
        return;
    delete[] valueList;
    valueList = nullptr;
    if (!text || !*text)
        return;
    const size_t count = entryCount(text);
    if (count < 2)
        return;
    minValue = 0.0f;
    maxValue = static_cast<float>(count - 1);
    valueList = copyText(text);
}

void ParameterInfo::clearValueList()
{
    delete[] valueList;
    valueList = nullptr;
}

void ParameterInfo::setFormat(const char* text)
{
    if (text == format && text)
        return;
    freeFormat(format);
    format = nullptr;
    if (!text || !*text)
        return;
    const size_t length = std::strlen(text);
    if (length >= kMaxFormatLength)
        return;
    char* block = new char[length + 2];
    block[0] = isUsableNumberFormat(text) ? kFormatUsable : kFormatLiteral;
    std::memcpy(block + 1, text, length + 1);
    format = block + 1;
}

void ParameterInfo::clearFormat()
{
    freeFormat(format);
    format = nullptr;
}

bool ParameterInfo::hasUsableNumberFormat() const
{
    const char* text = format;
    return text && text[-1] == kFormatUsable;
}

void ParameterInfo::pack01(float& value) const
{
    switch (type) {
    case TypeFloat:
    case TypeInt:
    case TypeList: {
        const float width = maxValue - minValue;
        if (width > 0.0f)
            value = (value - minValue) / width;
        break;
    }
    case TypeBool:
        packSwitch(value);
        break;
    default:
        break;
    }
}

void ParameterInfo::unpack01(float& value) const
{
    const float width = maxValue - minValue;
    switch (type) {
    case TypeFloat:
    case TypeHz:
    case TypeDB:
        if (width > 0.0f)
            value = value * width + minValue;
        break;
    case TypeInt:
    case TypeList: {
        if (!(width > 0.0f))
            break;
        const double step = std::floor(value * width + 0.5);
        if (!std::isfinite(step))
            break; // NaN and infinities have no step
        if (step >= INT_MIN && step <= INT_MAX)
            value = static_cast<int>(step) + minValue;
        else
            value = static_cast<float>(step + minValue);
        break;
    }
    case TypeBool:
        unpackSwitch(value);
        break;
    default:
        break;
    }
}

void ParameterInfo::packSwitch(float& value) const
{
    if (type == TypeBool)
        value = (value == offset) ? 0.0f : 1.0f;
}

void ParameterInfo::unpackSwitch(float& value) const
{
    if (type == TypeBool)
        value = (value == 0.0f) ? offset : factor;
}

uint32_t ParameterInfo::getDisplayModeFromText(const std::string& text)
{
    static const struct {
        const char* keyword;
        uint32_t mode;
    } kKeywords[] = {
        {"cformatoffsetfactor", DisplayCFormatOffsetFactor},
        {"cformat", DisplayCFormatOffsetFactor},
        {"onoffcenter", DisplayOnOffCenter},
        {"onoffzero", DisplayOnOffZero},
        {"stereopan", DisplayStereoPan},
        {"linear2db", DisplayLinear2DB},
        {"linear2dbconcave", DisplayLinear2DBConcave},
        {"float2midi7", DisplayFloat2MIDI7},
        {"float2midi14", DisplayFloat2MIDI14},
        {"list", DisplayList},
        {"onoffvalue", DisplayOnOffValue},
        {"cformatfactoroffset", DisplayCFormatFactorOffset},
        {"fixedstring", DisplayFixedString},
    };
    for (const auto& k : kKeywords)
        if (text == k.keyword)
            return k.mode;
    return DisplayByType;
}

void ParameterInfo::toString(char* buffer, float value, size_t size) const
{
    if (!buffer || size == 0)
        return;
    const double wide = value;
    switch (displayMode) {
    case DisplayByType:
        switch (type) {
        case TypeFloat:
        case TypeHz:
        case TypeDB:
            putValue(buffer, size, value);
            break;
        case TypeInt: {
            const double step = std::floor(wide + 0.5);
            if (std::isfinite(step) && step >= INT_MIN && step <= INT_MAX)
                std::snprintf(buffer, size, "%d", static_cast<int>(step));
            else
                putText(buffer, size, "");
            break;
        }
        case TypeBool:
            putText(buffer, size, value == 0.0f ? "False" : "True");
            break;
        case TypeList: {
            const double step = std::floor(wide + 0.5);
            std::string entry;
            // The range test also rules out NaN and keeps the conversion defined.
            if (valueList && step >= 0.0 && step < static_cast<double>(entryCount(valueList))
                && entryOf(valueList, static_cast<size_t>(step), entry))
                putText(buffer, size, entry.c_str());
            else
                putText(buffer, size, "");
            break;
        }
        default:
            break;
        }
        break;
    case DisplayCFormatOffsetFactor:
        if (hasUsableNumberFormat())
            std::snprintf(buffer, size, format, static_cast<double>((value + offset) * factor));
        else
            putValue(buffer, size, value);
        break;
    case DisplayOnOffCenter:
        putText(buffer, size, value < 0.5f ? "Off" : "On");
        break;
    case DisplayOnOffZero:
        putText(buffer, size, value == 0.0f ? "Off" : "On");
        break;
    case DisplayStereoPan:
        if (value < 0.49f)
            std::snprintf(buffer, size, "%3.f%% L", std::fabs((wide - 0.5) * 200.0));
        else if (value > 0.51f)
            std::snprintf(buffer, size, "%3.f%% R", (wide - 0.5) * 200.0);
        else
            putText(buffer, size, "C");
        break;
    case DisplayLinear2DB:
        if (value < 1e-6f)
            putText(buffer, size, "-oo dB");
        else if (value == 1.0f)
            putText(buffer, size, "0 dB");
        else
            std::snprintf(buffer, size, "%+3.f dB", 20.0 * std::log10(wide));
        break;
    case DisplayLinear2DBConcave:
        if (value < 1e-6f)
            putText(buffer, size, "-oo dB");
        else if (value > 0.99999f)
            putText(buffer, size, "0 dB");
        else
            std::snprintf(buffer, size, "%+3.f dB", 20.0 * std::log10(wide * wide));
        break;
    case DisplayFloat2MIDI7:
        std::snprintf(buffer, size, "%03d", floatToMIDI7(value));
        break;
    case DisplayFloat2MIDI14:
        std::snprintf(buffer, size, "%05d", floatToMIDI14(value));
        break;
    case DisplayList: {
        const size_t count = entryCount(format);
        if (count < 2) {
            putValue(buffer, size, value);
            break;
        }
        const float step = std::floor(static_cast<float>(count) * value + 0.5f);
        if (std::isnan(step)) {
            putText(buffer, size, "");
            break;
        }
        // Values outside 0..1 name the nearest end of the list.
        size_t number = 0;
        if (step >= static_cast<float>(count - 1))
            number = count - 1;
        else if (step > 0.0f)
            number = static_cast<size_t>(step);
        std::string entry;
        entryOf(format, number, entry);
        putText(buffer, size, entry.c_str());
        break;
    }
    case DisplayOnOffValue:
        putText(buffer, size, value == offset ? "Off" : "On");
        break;
    case DisplayCFormatFactorOffset:
        if (hasUsableNumberFormat())
            std::snprintf(buffer, size, format, static_cast<double>(value * factor + offset));
        else
            putValue(buffer, size, value);
        break;
    case DisplayFixedString:
        putText(buffer, size, format ? format : "");
        break;
    default:
        break;
    }
}

void mergeParameterMap(ParameterInfoMap& target, const ParameterInfoMap& source)
{
    for (const auto& [number, info] : source)
        target[number] = info;
}
