/*
 * Checks ParameterInfo from its byte layout up to the text it renders for a value. The layout case
 * passes a descriptor to a reader compiled as C, and the others cover ownership of the texts,
 * conversion to and from the 0..1 range, value lists, display modes and number formats. Two tables
 * drive parameterised cases, in which a fresh descriptor is set up from each row and then used for
 * one conversion or one rendering. The last cases cover keyword lookup, merging of maps and the
 * modulation helpers.
 */
#include <TVK/ParameterInfo.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

// Declared by hand because the C source has no header. With C linkage the linker matches only the
// name, so a change to the parameters must be made in both places or the call will pass garbage
// without a build error.
extern "C" void readParameterRecordAsC(const void* record, uint32_t* tag, uint8_t* flags,
                                       float* minValue, float* maxValue, const char** name,
                                       uint16_t* index, const char** format, float* offset);

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The record is packed: its fields are read by value, never bound to references
// (which is what the comparison macros would do).
template <typename T>
T field(T value)
{
    return value;
}

// If toString writes nothing, c_str() still ends at the string's own terminator and the result is
// `size` marks. That is how cases recognise a buffer left as it was.
std::string textOf(const ParameterInfo& info, float value, size_t size = 64)
{
    std::string buffer(size, '#');
    info.toString(buffer.data(), value, size);
    return std::string(buffer.c_str());
}

// The format goes through setFormat and not straight into the field, because the text has to be
// copied and judged for use with printf.
ParameterInfo displaying(uint32_t mode, uint32_t type = ParameterInfo::TypeFloat,
                         const char* format = nullptr)
{
    ParameterInfo info;
    info.displayMode = mode;
    info.type = type;
    info.setFormat(format);
    return info;
}

TEST(ParameterInfoLayout, CReaderSeesFieldsAtTheirOffsets)
{
    // 7 and 0x1234 fill auxByte and auxWord, the three bytes between flags at offset 12 and
    // minValue at 16. A wrong width there would shift the fields that follow.
    ParameterInfo info("Cutoff", ParameterInfo::TypeHz, 7, 0x1234, 20.0f, 20000.0f, 440.0f);
    info.flags = ParameterInfo::FlagHostVisible | 0x80;
    info.index = 42;
    info.setFormat("%.1f Hz");
    info.offset = -3.5f;

    uint32_t tag = 0;
    uint8_t flags = 0;
    float minValue = 0, maxValue = 0, offset = 0;
    const char* name = nullptr;
    const char* format = nullptr;
    uint16_t index = 0;
    readParameterRecordAsC(&info, &tag, &flags, &minValue, &maxValue, &name, &index, &format, &offset);

    EXPECT_EQ(tag, 2121u);
    // The reader must see both the named flag and the extra bit: 0x02 | 0x80 = 0x82.
    EXPECT_EQ(flags, 0x82);
    EXPECT_EQ(minValue, 20.0f);
    EXPECT_EQ(maxValue, 20000.0f);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Cutoff");
    EXPECT_EQ(index, 42);
    ASSERT_NE(format, nullptr);
    EXPECT_STREQ(format, "%.1f Hz");
    EXPECT_EQ(offset, -3.5f);
}

TEST(ParameterInfo, ConstructionAndResetState)
{
    ParameterInfo info("Gain", ParameterInfo::TypeDB, 3, 9, -60.0f, 6.0f, 0.0f);
    EXPECT_EQ(field(info.tag), 2121u);
    EXPECT_EQ(field(info.type), ParameterInfo::TypeDB);
    EXPECT_EQ(field(info.auxByte), 3);
    EXPECT_EQ(field(info.auxWord), 9);
    EXPECT_EQ(field(info.factor), 1.0f);
    EXPECT_EQ(field(info.index), 0xFFFF);
    EXPECT_EQ(field(info.auxIndex), 0xFFFF);

    info.setValueList("a|b");
    info.setFormat("%f");
    info.flags = 3;
    // reset() returns the descriptor to the range 0..1 and drops the list and the format, but
    // keeps the name. Only clear() below removes the name too.
    info.reset();
    EXPECT_STREQ(info.name, "Gain");
    EXPECT_EQ(field(info.valueList), nullptr);
    EXPECT_EQ(field(info.format), nullptr);
    EXPECT_EQ(field(info.auxByte), 0);
    EXPECT_EQ(field(info.flags), 0);
    EXPECT_EQ(field(info.minValue), 0.0f);
    EXPECT_EQ(field(info.maxValue), 1.0f);
    info.clear();
    EXPECT_EQ(field(info.name), nullptr);

    EXPECT_EQ(field(ParameterInfo("", 0, 0, 0, 0, 1, 0).name), nullptr);
    EXPECT_EQ(field(ParameterInfo(nullptr, 0, 0, 0, 0, 1, 0).name), nullptr);
}

// One in-place conversion: `pack` picks pack01, from the plain value to 0..1, and otherwise
// unpack01 runs the other way.
struct ConversionCase {
    const char* label;
    uint32_t type;
    float minValue, maxValue;
    bool pack;
    float in;
    float expected; // NaN: must stay NaN
};

// GoogleTest finds this overload through the argument's type and prints the label instead of the
// raw bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.label; }

class ParameterInfoConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ParameterInfoConversion, ConvertsInPlace)
{
    const ConversionCase& c = GetParam();
    ParameterInfo info;
    info.type = c.type;
    info.minValue = c.minValue;
    info.maxValue = c.maxValue;
    float value = c.in;
    if (c.pack)
        info.pack01(value);
    else
        info.unpack01(value);
    // NaN is unequal to itself, so the float comparison below could never pass for such a row.
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(value)) << c.label;
    else
        EXPECT_FLOAT_EQ(value, c.expected) << c.label;
}

// Unpacking gives min + x * (max - min), rounded for ints and lists: 0.55 * 10 = 5.5 becomes 6,
// and 0.74 * 2 = 1.48 becomes 1. Packing is the reverse without clamping, so 3 in 0..2 gives 1.5.
// A zero-width range leaves the value alone, which avoids a division by zero, and so does a
// non-finite input to an int or list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterInfoConversion,
    ::testing::Values(
        ConversionCase{"int unpack rounds half up", 1, 0, 10, false, 0.55f, 6.0f},
        ConversionCase{"int pack", 1, 0, 10, true, 6.0f, 0.6f},
        ConversionCase{"int unpack adds the minimum", 1, -5, 5, false, 0.5f, 0.0f},
        ConversionCase{"list unpack", 3, 0, 2, false, 0.74f, 1.0f},
        ConversionCase{"float unpack", 0, -1, 3, false, 0.25f, 0.0f},
        ConversionCase{"float pack is not clamped", 0, 0, 2, true, 3.0f, 1.5f},
        ConversionCase{"zero width pack", 0, 5, 5, true, 7.0f, 7.0f},
        ConversionCase{"zero width unpack", 0, 5, 5, false, 0.3f, 0.3f},
        ConversionCase{"Hz is not packed", 4, 20, 20000, true, 440.0f, 440.0f},
        ConversionCase{"dB unpacks", 5, -60, 0, false, 0.5f, -30.0f},
        ConversionCase{"type above 5 unchanged", 9, 0, 10, false, 0.5f, 0.5f},
        ConversionCase{"int NaN stays", 1, 0, 10, false, kNaN, kNaN},
        ConversionCase{"int infinity stays", 1, 0, 10, false, kInf, kInf},
        ConversionCase{"list -inf stays", 3, 0, 2, false, -kInf, -kInf},
        ConversionCase{"int huge value", 1, 0, 10, false, 1e30f, 1e31f}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "int pack"
        // becomes "int_pack". Labels must still differ after this replacement, since duplicate
        // names are rejected.
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ParameterInfo, SwitchUsesOffsetAndFactor)
{
    ParameterInfo info;
    info.type = ParameterInfo::TypeBool;
    info.offset = 0.0f;
    info.factor = 1.0f;
    // Only a value equal to the offset packs to 0. Everything else is on, NaN included, because it
    // compares unequal to any number.
    for (auto [in, packed] : {std::pair{0.0f, 0.0f}, {0.3f, 1.0f}, {kNaN, 1.0f}}) {
        float v = in;
        info.pack01(v);
        EXPECT_EQ(v, packed) << in;
    }
    for (auto [in, plain] : {std::pair{0.0f, 0.0f}, {0.3f, 1.0f}}) {
        float v = in;
        info.unpack01(v);
        EXPECT_EQ(v, plain) << in;
    }

    // For a switch the offset is the plain value for off and the factor the one for on. 64 packs
    // to 0 and unpacks to 64 again, while 1 unpacks to 127.
    info.offset = 64.0f;
    info.factor = 127.0f;
    float v = 64.0f;
    info.packSwitch(v);
    EXPECT_EQ(v, 0.0f);
    info.unpackSwitch(v);
    EXPECT_EQ(v, 64.0f);
    v = 1.0f;
    info.unpackSwitch(v);
    EXPECT_EQ(v, 127.0f);

    info.type = ParameterInfo::TypeFloat; // only switches
    v = 64.0f;
    info.packSwitch(v);
    EXPECT_EQ(v, 64.0f);
}

TEST(ParameterInfo, ValueListSetsRangeFromEntryCount)
{
    // A list needs at least two entries, and its range becomes 0 to the entry count minus one, so
    // "a|b|c" gives 0..2.
    struct Case {
        const char* list;
        bool kept;
        float maxValue;
    } cases[] = {
        {"a|b|c", true, 2.0f},
        {"a||c", true, 2.0f},  // empty entries count
        {"a|", true, 1.0f},    // a trailing "|" adds an empty entry
        {"single", false, 7.0f},
        {"", false, 7.0f},
        {nullptr, false, 7.0f},
    };
    for (const Case& c : cases) {
        ParameterInfo info;
        info.minValue = 3.0f;
        info.maxValue = 7.0f;
        // The descriptor already holds a list when the tested one arrives, which shows that a
        // refused list also removes the old one. This call changes the range, so the limits are
        // set again before the real call.
        info.setValueList("old|list");
        info.minValue = 3.0f;
        info.maxValue = 7.0f;
        info.setValueList(c.list);
        const std::string label = c.list ? c.list : "(null)";
        EXPECT_EQ(info.valueList != nullptr, c.kept) << label;
        if (c.kept) {
            EXPECT_STREQ(info.valueList, c.list);
        }
        EXPECT_EQ(field(info.minValue), c.kept ? 0.0f : 3.0f) << label;
        EXPECT_EQ(field(info.maxValue), c.maxValue) << label;
    }

    ParameterInfo info;
    info.setValueList("x|y|z");
    info.clearValueList();
    EXPECT_EQ(field(info.valueList), nullptr);
    // Removing the list leaves the range it had set, here 0..2.
    EXPECT_EQ(field(info.maxValue), 2.0f);
}

TEST(ParameterInfo, CopiesOwnTheirTexts)
{
    ParameterInfo source("Wave", ParameterInfo::TypeList, 1, 2, 0, 1, 0);
    source.setValueList("sine|saw|square");
    // An unusable format is still stored and copied word for word. Only the verdict marks it as
    // unfit for printing numbers.
    source.setFormat("%s%n");
    source.flags = 0x83;
    source.auxIndex = 5;
    source.index = 11;
    source.displayMode = ParameterInfo::DisplayCFormatOffsetFactor;

    ParameterInfo copy(source);
    // Different addresses mean that the copy has its own text. With a shared one, clearing the
    // source would take the copy's text away as well.
    EXPECT_NE(field(copy.name), field(source.name));
    EXPECT_STREQ(copy.name, "Wave");
    EXPECT_NE(field(copy.valueList), field(source.valueList));
    EXPECT_STREQ(copy.valueList, "sine|saw|square");
    EXPECT_STREQ(copy.format, "%s%n");
    EXPECT_FALSE(copy.hasUsableNumberFormat()); // the verdict travels with the copy
    EXPECT_EQ(field(copy.maxValue), 2.0f);
    EXPECT_EQ(field(copy.flags), 0x83);
    EXPECT_EQ(field(copy.auxIndex), 5);
    EXPECT_EQ(field(copy.index), 11);
    EXPECT_EQ(field(copy.tag), 2121u);

    // Assignment replaces what the target held; the source stays intact.
    ParameterInfo target("Other", 0, 0, 0, 0, 1, 0);
    target.setValueList("p|q");
    target.setFormat("%g");
    target = source;
    // Clearing the source before the checks proves that the target no longer depends on it.
    source.clear();
    EXPECT_STREQ(target.name, "Wave");
    EXPECT_STREQ(target.valueList, "sine|saw|square");
    EXPECT_STREQ(target.format, "%s%n");

    const ParameterInfo& alias = target;
    // Self-assignment: releasing the held texts before copying them would destroy the very texts
    // to be copied.
    target = alias;
    EXPECT_STREQ(target.name, "Wave");
    EXPECT_STREQ(target.valueList, "sine|saw|square");

    // A name set from the descriptor's own name survives.
    target.setName(target.name);
    EXPECT_STREQ(target.name, "Wave");
}

TEST(ParameterInfo, MergeCreatesAndReplacesEntries)
{
    ParameterInfoMap target;
    target[1] = ParameterInfo("Old", 0, 0, 0, 0, 1, 0);
    target[2] = ParameterInfo("Kept", 0, 0, 0, 0, 1, 0);
    ParameterInfoMap source;
    source[1] = ParameterInfo("New", 1, 0, 0, 0, 10, 0);
    source[7] = ParameterInfo("Added", 0, 0, 0, 0, 1, 0);
    // Key 1 is in both maps and is replaced as a whole, maximum included; key 2 is only in the
    // target and stays; key 7 is added with a name of its own.
    mergeParameterMap(target, source);
    ASSERT_EQ(target.size(), 3u);
    EXPECT_STREQ(target[1].name, "New");
    EXPECT_EQ(field(target[1].maxValue), 10.0f);
    EXPECT_STREQ(target[2].name, "Kept");
    EXPECT_STREQ(target[7].name, "Added");
    EXPECT_NE(field(target[7].name), field(source[7].name));
}

struct TextCase {
    const char* label;
    uint32_t mode;
    uint32_t type;
    const char* format;
    float value;
    const char* expected; // null: the buffer is left as it was
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class ParameterInfoText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParameterInfoText, RendersValue)
{
    const TextCase& c = GetParam();
    ParameterInfo info = displaying(c.mode, c.type, c.format);
    // Rows with mode 0 and type 3 pick their entry from this list. Mode 9 takes its entries from
    // the format instead, which is why those rows expect "a" and not "lo".
    info.setValueList("lo|mid|hi");
    // Factor and offset differ so that the order of the two steps shows in the text. For the value
    // 2, mode 1 gives (2 + 1) * 2 = 6 and mode 11 gives 2 * 2 + 1 = 5.
    info.factor = 2.0f;
    info.offset = 1.0f;
    EXPECT_EQ(textOf(info, c.value), c.expected ? c.expected : std::string(64, '#')) << c.label;
}

// Pan shows the distance from 0.5 times 200, so 0.25 gives 50% L. Mode 5 shows 20 * log10(x),
// about -6 for 0.5, and mode 6 doubles that to -12. The mode 9 rows fit x times the entry count,
// rounded and held to the last entry: 0.4 * 3 = 1.2 picks "b" and 0.5 * 3 = 1.5 picks "c". Mode 10
// fits a comparison with the offset, which is 1 here, so 1.0 is Off and 0.0 is On.
INSTANTIATE_TEST_SUITE_P(
    Modes, ParameterInfoText,
    ::testing::Values(
        TextCase{"float by type", 0, 0, nullptr, 0.25f, "0.250000"},
        TextCase{"int by type", 0, 1, nullptr, 2.5f, "3"},
        TextCase{"negative int by type", 0, 1, nullptr, -2.6f, "-3"},
        TextCase{"bool false", 0, 2, nullptr, 0.0f, "False"},
        TextCase{"bool true", 0, 2, nullptr, 0.2f, "True"},
        TextCase{"list entry", 0, 3, nullptr, 1.2f, "mid"},
        TextCase{"list past the end", 0, 3, nullptr, 3.0f, ""},
        TextCase{"offset then factor", 1, 0, "%.1f dB", 2.0f, "6.0 dB"},
        TextCase{"factor then offset", 11, 0, "%.1f dB", 2.0f, "5.0 dB"},
        TextCase{"percent escape", 11, 0, "%3.0f%%", 2.0f, "  5%"},
        TextCase{"literal format", 1, 0, "fixed", 2.0f, "fixed"},
        TextCase{"no format", 1, 0, nullptr, 2.0f, "2.000000"},
        TextCase{"on off centre low", 2, 0, nullptr, 0.49f, "Off"},
        TextCase{"on off centre high", 2, 0, nullptr, 0.5f, "On"},
        TextCase{"on off zero", 3, 0, nullptr, 0.0f, "Off"},
        TextCase{"pan quarter", 4, 0, nullptr, 0.25f, " 50% L"},
        TextCase{"pan left", 4, 0, nullptr, 0.0f, "100% L"},
        TextCase{"pan centre", 4, 0, nullptr, 0.5f, "C"},
        TextCase{"pan near centre", 4, 0, nullptr, 0.495f, "C"},
        TextCase{"pan right", 4, 0, nullptr, 1.0f, "100% R"},
        TextCase{"dB half", 5, 0, nullptr, 0.5f, " -6 dB"},
        TextCase{"dB unity", 5, 0, nullptr, 1.0f, "0 dB"},
        TextCase{"dB silence", 5, 0, nullptr, 0.0f, "-oo dB"},
        TextCase{"dB boost", 5, 0, nullptr, 2.0f, " +6 dB"},
        TextCase{"concave dB half", 6, 0, nullptr, 0.5f, "-12 dB"},
        TextCase{"concave dB near unity", 6, 0, nullptr, 0.999995f, "0 dB"},
        TextCase{"midi7", 7, 0, nullptr, 0.5f, "064"},
        TextCase{"midi14", 8, 0, nullptr, 0.0f, "08192"},
        TextCase{"list first", 9, 0, "a|b|c", 0.0f, "a"},
        TextCase{"list second", 9, 0, "a|b|c", 0.4f, "b"},
        TextCase{"list half", 9, 0, "a|b|c", 0.5f, "c"},
        TextCase{"list end", 9, 0, "a|b|c", 1.0f, "c"},
        TextCase{"list of one", 9, 0, "a", 0.5f, "0.500000"},
        TextCase{"on off value", 10, 0, nullptr, 1.0f, "Off"},
        TextCase{"on off value on", 10, 0, nullptr, 0.0f, "On"},
        TextCase{"fixed string", 12, 0, "Hello", 0.3f, "Hello"},
        TextCase{"fixed string none", 12, 0, nullptr, 0.3f, ""},
        TextCase{"unknown mode", 13, 0, "x", 0.3f, nullptr},
        TextCase{"type above 5", 0, 6, nullptr, 0.3f, nullptr}),
    [](const auto& info) {
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Formats reach printf from bank files and plug-ins: anything beyond one
// floating-point conversion falls back to "%f" of the plain value.
TEST(ParameterInfoFormat, UnsafeFormatsPrintThePlainValue)
{
    // The checker is stricter than printf: "%lf" would be valid there but is refused here, as are
    // a width of 1234 and a precision of 5000. "50%" and "%-" end in the middle of a conversion.
    for (const char* format : {"%s%n", "%d", "%f%f", "%*f", "%.*f", "%lf", "%n", "%s", "%x",
                               "%1234f", "%.5000f", "50%", "%-"}) {
        for (uint32_t mode : {1u, 11u}) {
            ParameterInfo info = displaying(mode, 0, format);
            // With this factor a scaled 0.5 would print as 1.5 for a zero offset, so "0.500000"
            // shows that the fallback skips the scaling too.
            info.factor = 3.0f;
            EXPECT_FALSE(info.hasUsableNumberFormat()) << format;
            EXPECT_EQ(textOf(info, 0.5f), "0.500000") << format << " mode " << mode;
            // A copy that lost the verdict would hand the refused format to printf.
            ParameterInfo copy = info;
            EXPECT_EQ(textOf(copy, 0.5f), "0.500000") << format << " copied";
        }
    }
    // Flags, width and precision are allowed around one e, f or g conversion of either case. "%%"
    // does not count as a conversion, and a text without any, such as "plain", is usable as well.
    for (const char* format : {"%f", "%+08.3e", "% #G", "gain %-5.2g!", "%F", "%E %%", "plain"})
        EXPECT_TRUE(displaying(1, 0, format).hasUsableNumberFormat()) << format;
}

TEST(ParameterInfoFormat, FormatLengthLimit)
{
    ParameterInfo info;
    // The temporary string is gone after this statement, so the length check below also relies on
    // setFormat having made a copy.
    info.setFormat(std::string(511, 'x').c_str());
    ASSERT_NE(field(info.format), nullptr);
    EXPECT_EQ(std::strlen(info.format), 511u);
    // One character over the limit: the format is refused as a whole, not cut, and the
    // 511-character one held before is dropped as well.
    info.setFormat(std::string(512, 'x').c_str());
    EXPECT_EQ(field(info.format), nullptr);
    info.setFormat("a|b");
    info.setFormat("");
    EXPECT_EQ(field(info.format), nullptr);
}

TEST(ParameterInfoFormat, ValuesOutsideTheRangeNeverIndexOutside)
{
    ParameterInfo intInfo = displaying(0, ParameterInfo::TypeInt);
    ParameterInfo listInfo = displaying(0, ParameterInfo::TypeList);
    listInfo.setValueList("a|b|c");
    // No list is set here, so there is no entry to pick whatever the value.
    ParameterInfo noList = displaying(0, ParameterInfo::TypeList);
    ParameterInfo mode9 = displaying(9, 0, "a|b|c");

    // The two list displays differ outside their range. By type, a value without an entry selects
    // none, while mode 9 holds it to the first or last entry: 1e30 and infinity give "c", -5 gives
    // "a". As an int, -0.6 rounds to -1, and 1e30 has no integer to show.
    struct Case {
        float value;
        const char* intText;
        const char* listText;
        const char* mode9Text;
    } cases[] = {
        {kNaN, "", "", ""},
        {-5.0f, "-5", "", "a"},
        {1e30f, "", "", "c"},
        {kInf, "", "", "c"},
        {-kInf, "", "", "a"},
        {-0.6f, "-1", "", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(intInfo, c.value), c.intText) << c.value;
        EXPECT_EQ(textOf(listInfo, c.value), c.listText) << c.value;
        EXPECT_EQ(textOf(noList, c.value), "") << c.value;
        EXPECT_EQ(textOf(mode9, c.value), c.mode9Text) << c.value;
    }
}

TEST(ParameterInfoFormat, TextFitsTheBuffer)
{
    ParameterInfo fixed = displaying(12, 0, "0123456789");
    // Larger than the sizes passed below, so a write past the stated size would hit a '#' mark
    // inside the array instead of foreign memory.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The size includes the terminator: 5 leaves room for four characters, "0123", and the byte at
    // index 5 must stay untouched.
    fixed.toString(buffer, 0.0f, 5);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(buffer[5], '#');

    ParameterInfo pan = displaying(4);
    std::memset(buffer, '#', sizeof buffer);
    // The full text would be "100% L"; with 3 bytes two characters and the terminator remain.
    pan.toString(buffer, 0.0f, 3);
    EXPECT_STREQ(buffer, "10");

    std::memset(buffer, '#', sizeof buffer);
    // With a single byte only the terminator fits.
    pan.toString(buffer, 0.0f, 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');

    pan.toString(nullptr, 0.0f, 8); // nothing to write into
}

TEST(ParameterInfo, DisplayModeKeywords)
{
    // The whole keyword must match, case included: "List" and "cformatx" both give 0, the mode
    // that displays by type. "cformat" is a second spelling for mode 1.
    const std::pair<const char*, uint32_t> cases[] = {
        {"cformatoffsetfactor", 1}, {"cformat", 1}, {"onoffcenter", 2}, {"onoffzero", 3},
        {"stereopan", 4}, {"linear2db", 5}, {"linear2dbconcave", 6}, {"float2midi7", 7},
        {"float2midi14", 8}, {"list", 9}, {"onoffvalue", 10}, {"cformatfactoroffset", 11},
        {"fixedstring", 12}, {"", 0}, {"List", 0}, {"cformatx", 0}};
    for (const auto& [keyword, mode] : cases)
        EXPECT_EQ(ParameterInfo::getDisplayModeFromText(keyword), mode) << keyword;
}

TEST(ModulationText, NamesAndBitLists)
{
    // In 0x104 the bit above the low byte is ignored and the remaining 4 still names "Accum".
    const std::pair<uint32_t, const char*> names[] = {
        {1, "Replace"}, {2, "Offset"}, {4, "Accum"}, {8, "Scale"}, {0x104, "Accum"}};
    for (const auto& [mode, name] : names) {
        std::string text = "unchanged";
        modulationModeToText(mode, text);
        EXPECT_EQ(text, name) << mode;
    }
    // Modes are compared as values and not tested bit by bit: 3 combines Replace and Offset but
    // has no name of its own, so the caller's text stays.
    for (uint32_t mode : {0u, 3u, 16u}) {
        std::string text = "unchanged";
        modulationModeToText(mode, text);
        EXPECT_EQ(text, "unchanged") << mode;
    }

    // The 99 already present must survive, because the function appends and does not clear the
    // vector.
    std::vector<uint8_t> modes{99};
    listModulationModes(modes);
    EXPECT_EQ(modes, (std::vector<uint8_t>{99, 1, 2, 4, 8}));

    std::vector<uint16_t> categories;
    listModulationSourceCategories(categories);
    ASSERT_EQ(categories.size(), 11u);
    // The eleven categories are single bits in rising order. Together they fill bits 0 to 10
    // without a gap: 2^11 - 1 = 0x7FF.
    uint16_t mask = 0;
    for (size_t i = 0; i < categories.size(); ++i) {
        EXPECT_EQ(categories[i], 1u << i);
        mask |= categories[i];
    }
    EXPECT_EQ(mask, 0x7FF);
}

} // namespace
