// Conversions of other encodings into UTF-8, and detection of a text's encoding.
#include <TVK/Files.h>
#include <TVK/Strings.h>

#include <cstdio>
#include <cstring>

namespace {

struct ByteOrderMark {
    TextEncoding id;
    unsigned char bytes[4];
    int length;
};

// Tried in this order, first match wins: FF FE 00 00 therefore reads as UTF-16 LE.
constexpr ByteOrderMark kMarks[10] = {
    {UE_UTF8, {0xEF, 0xBB, 0xBF, 0}, 3},
    {UE_UTF16BE, {0xFE, 0xFF, 0, 0}, 2},
    {UE_UTF16LE, {0xFF, 0xFE, 0, 0}, 2},
    {UE_UTF32BE, {0x00, 0x00, 0xFE, 0xFF}, 4},
    {UE_UTF32LE, {0xFF, 0xFE, 0x00, 0x00}, 4},
    {UE_UTF7, {0x2B, 0x2F, 0x76, 0}, 3},
    {UE_UTF1, {0xF7, 0x64, 0x4C, 0}, 3},
    {UE_UTF_EBCDIC, {0xDD, 0x73, 0x66, 0x73}, 4},
    {UE_SCSU, {0x0E, 0xFE, 0xFF, 0}, 3},
    {UE_BOCU1, {0xFB, 0xEE, 0x28, 0}, 3},
};

constexpr const char* kNames[16] = {
    "UTF8", "UTF16BE", "UTF16LE", "UTF32BE", "UTF32LE", "UTF7", "UTF1", "UTF_EBCDIC",
    "SCSU", "BOCU1", "UNKNOWN_8BIT", "ASCII", "WINDOWS_LATIN/CP_ACP", "OEM", "", "",
};

// IBM code page 437: the display glyphs of 0x01-0x1F, then 0x80-0xFF.
constexpr char16_t kOemLow[31] = {
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
    0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

char16_t oemUnit(unsigned char byte)
{
    if (byte >= 0x80)
        return kOemHigh[byte - 0x80];
    if (byte >= 0x01 && byte <= 0x1F)
        return kOemLow[byte - 1];
    return byte;
}

// Appends one unit; false at a high surrogate, which ends the conversion.
bool appendUnit(vktstring& out, unsigned int unit)
{
    if (unit < 0x80) {
        out += char(unit);
    } else if (unit < 0x800) {
        out += char(0xC0 + (unit >> 6));
        out += char(0x80 + (unit & 0x3F));
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        return false;
    } else {
        out += char(0xE0 + (unit >> 12));
        out += char(0x80 + ((unit >> 6) & 0x3F));
        out += char(0x80 + (unit & 0x3F));
    }
    return true;
}

vktstring convertBytes(const unsigned char* bytes, std::size_t length, TextEncoding encoding)
{
    vktstring out;
    if (encoding == UE_WINDOWS_LATIN) {
        out.reserve(length * 2);
        for (std::size_t i = 0; i < length; ++i)
            appendUnit(out, bytes[i]);
    } else if (encoding == UE_OEM) {
        std::u16string units;
        units.reserve(length);
        for (std::size_t i = 0; i < length; ++i)
            units += oemUnit(bytes[i]);
        out = VKTSConvCrudeUTF16_TO_UTF8(units);
    } else {
        out.assign(reinterpret_cast<const char*>(bytes), length);
    }
    return out;
}

} // namespace

vktstring VKTSConv(const vktstring& text, TextEncoding encoding)
{
    return convertBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), encoding);
}

vktstring VKTSConv(const char* text, TextEncoding encoding)
{
    if (!text)
        return {};
    return convertBytes(reinterpret_cast<const unsigned char*>(text), std::strlen(text), encoding);
}

vktstring VKTSConv(std::size_t length, const char* text, TextEncoding encoding)
{
    if (length == 0)
        return {};
    return convertBytes(reinterpret_cast<const unsigned char*>(text), length, encoding);
}

vktstring VKTSConvCrudeUTF16_TO_UTF8(const std::u16string& text)
{
    vktstring out;
    out.reserve(text.size());
    for (char16_t unit : text)
        if (!appendUnit(out, unit))
            break;
    return out;
}

vktstring VKTSConvCrudeUTF16_TO_UTF8(const char16_t* text)
{
    vktstring out;
    if (!text)
        return out;
    for (; *text; ++text)
        if (!appendUnit(out, *text))
            break;
    return out;
}

vktstring VKTSConvCrudeUTF32_TO_UTF8(const wchar_t* text)
{
    vktstring out;
    if (!text)
        return out;
    for (; *text; ++text)
        if (!appendUnit(out, static_cast<unsigned int>(*text) & 0xFFFF))
            break;
    return out;
}

vktstring VKTSConvToUTF8(const vktstring& text)
{
    return text;
}

const char* textEncodingName(int id)
{
    return kNames[id & 0xF];
}

bool detectByteOrderMark(const void* data, TextEncoding* id, int* markLength)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (const ByteOrderMark& mark : kMarks) {
        if (std::memcmp(bytes, mark.bytes, std::size_t(mark.length)) == 0) {
            *id = mark.id;
            *markLength = mark.length;
            return true;
        }
    }
    return false;
}

bool detectFileByteOrderMark(const std::string& path, TextEncoding* id, int* markLength)
{
    FILE* file = openRegularStream(path, "text file");
    if (!file)
        return false;
    unsigned char head[4];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got < sizeof head)
        return false;
    return detectByteOrderMark(head, id, markLength);
}

TextEncoding detectTextEncoding(const void* data, std::size_t length, int* markLength, std::string* report)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (markLength)
        *markLength = 0;

    // Short buffers are never taken for a mark: four bytes could be all of a short text.
    if (length > 4) {
        TextEncoding id;
        int found;
        if (detectByteOrderMark(bytes, &id, &found)) {
            if (markLength)
                *markLength = found;
            return id;
        }
    }

    std::size_t first = 0;
    while (first < length && bytes[first] < 0x80)
        ++first;
    if (first == length)
        return UE_ASCII;

    if (report) {
        *report += "Binary detected! off:";
        *report += std::to_string(first);
        *report += " = ";
        *report += std::to_string(unsigned(bytes[first]));
    }

    // A lead byte followed by a continuation byte is taken as UTF-8.
    for (std::size_t j = 1; j < length; ++j) {
        if (bytes[j - 1] >= 0xC0 && bytes[j] >= 0x80) {
            if (report)
                *report += " brute force detected UTF-8!\n";
            return UE_UTF8;
        }
    }
    if (report)
        *report += " Exhausted heuristics! Will use WINDOWS LATIN encoding!\n";
    return UE_WINDOWS_LATIN;
}
