// The bundle as a host finds it: exports, factory, classes and the compatibility text.
#include "Vst3Fixture.h"

#include "SdkAdditions.h"

#include <cstdio>
#include <sstream>
#include <cstring>

namespace vst3host {
namespace {

// Runs a shell command and returns what it writes to standard output. The exit status is dropped
// and a failed popen gives an empty string, so callers notice a failure only by comparing the
// text.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    // A read of 0 bytes, at end of output or on error, ends the loop; appending by count keeps
    // partial reads and zero bytes intact.
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Writes the 16 bytes in memory order as 32 upper-case hex digits, the form used in the expected
// tables below.
std::string hexId(const TUID id)
{
    std::string out;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        // TUID holds plain char, which may be signed. Without the step through uint8_t a byte such
        // as 0xA7 would widen to FFFFFFA7, and the three-byte buffer would keep "FF".
        std::snprintf(digits, sizeof(digits), "%02X", static_cast<unsigned>(static_cast<uint8_t>(id[i])));
        out += digits;
    }
    return out;
}

TEST(vst3_module, ExportsOnlyTheThreeEntriesUnderTheirVersion)
{
    const std::string symbols =
        run(std::string("nm -D --defined-only --with-symbol-versions '") + bundlePath() + "'");
    std::vector<std::string> functions;
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        // nm lists the version node itself as an absolute symbol of kind A; it is no function and
        // is skipped. The rest is compared as a whole, so one extra export fails the test. nm
        // sorts by name, which fixes the order.
        if (kind != "A")
            functions.push_back(name);
    }
    EXPECT_EQ(functions, (std::vector<std::string>{"GetPluginFactory@@VST_ABI_3.0", "ModuleEntry@@VST_ABI_3.0",
                                                   "ModuleExit@@VST_ABI_3.0"}))
        << symbols;
}

TEST(vst3_module, FactoryIsOneObjectWithThreeClassesInOrder)
{
    ASSERT_NE(module().getFactory, nullptr);
    IPluginFactory* first = module().getFactory();
    // Each call hands out a reference of its own, even though the object is the same, so both
    // pointers are released at the end.
    IPluginFactory* second = module().getFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    PFactoryInfo info{};
    ASSERT_EQ(first->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(info.flags, 16);
    EXPECT_STRNE(info.vendor, "");

    IPluginFactory3* f3 = factory();
    ASSERT_NE(f3, nullptr);
    ASSERT_EQ(f3->countClasses(), 3);
    struct Expected {
        const char* category;
        const char* name;
        uint32 flags;
        const char* sub;
        const char* id;
    };
    // The position counts as well as the content: the compatibility test below fetches its class
    // by index 2.
    const Expected expected[3] = {
        {"Audio Module Class", "quorvella Daskell", 0, "Instrument|Synth", "5C5CA79682FC437AB6539BA224BAB349"},
        {"Component Controller Class", "quorvella DaskellController", 0, "", "3B57678B49484734A76756FCF0F5EDA8"},
        {"Plugin Compatibility Class", "quorvella Daskell", 1, "", "110032BAA42342B5A4DDD983BE57D55A"},
    };
    for (int32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        PClassInfo2 c{};
        ASSERT_EQ(f3->getClassInfo2(i, &c), kResultOk);
        EXPECT_STREQ(c.category, expected[i].category);
        EXPECT_STREQ(c.name, expected[i].name);
        EXPECT_EQ(c.classFlags, expected[i].flags);
        EXPECT_STREQ(c.subCategories, expected[i].sub);
        EXPECT_STREQ(c.version, "2.1.2.3");
        EXPECT_STREQ(c.sdkVersion, "VST 3.7.9");
        EXPECT_EQ(c.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ(hexId(c.cid), expected[i].id);
        // The wide-character record has to agree with the narrow one.
        PClassInfoW w{};
        ASSERT_EQ(f3->getClassInfoUnicode(i, &w), kResultOk);
        EXPECT_EQ(narrow(w.name), expected[i].name);
        EXPECT_EQ(narrow(w.sdkVersion), "VST 3.7.9");
    }
    // Index 3 is one past the last class and has to be refused.
    PClassInfo2 none{};
    EXPECT_NE(f3->getClassInfo2(3, &none), kResultOk);
    f3->release();
    second->release();
    first->release();
}

TEST_F(Vst3Test, CompatibilityTextNamesTheEarlierPlugin)
{
    IPluginFactory3* f3 = factory();
    ASSERT_NE(f3, nullptr);
    PClassInfo2 c{};
    ASSERT_EQ(f3->getClassInfo2(2, &c), kResultOk);
    IPluginCompatibility* compat = nullptr;
    ASSERT_EQ(f3->createInstance(c.cid, IPluginCompatibility::iid.toTUID(), reinterpret_cast<void**>(&compat)),
              kResultOk);
    // The factory reference goes before the object is used; the object has to work without it.
    f3->release();
    ASSERT_NE(compat, nullptr);
    EXPECT_EQ(compat->getCompatibilityJSON(nullptr), kInvalidArgument);

    auto* stream = new MemoryStream;
    ASSERT_EQ(compat->getCompatibilityJSON(stream), kResultOk);
    // Copied out with its length before the stream, which owns the bytes, is released.
    const std::string text(stream->getData(), static_cast<size_t>(stream->getSize()));
    stream->release();
    // For an interface the object does not have, the call must report kNoInterface and leave a
    // null pointer.
    void* other = nullptr;
    EXPECT_EQ(compat->queryInterface(IPluginFactory::iid.toTUID(), &other), kNoInterface);
    EXPECT_EQ(other, nullptr);
    compat->release();

    EXPECT_EQ(text.size(), 188u);
    EXPECT_EQ(text.substr(0, 2), "[\n");
    EXPECT_EQ(text.substr(text.size() - 2), "]\n");
    const std::string file = tessiv::test::testDir() + "/compat.json5";
    ASSERT_TRUE(tessiv::test::writeWholeFile(file, text));
    // Needs python3 with the json5 module. It prints the New id and then each Old id of the first
    // entry. With 2>&1 a Python error lands in the compared text and so shows up in the failure
    // message.
    const std::string parsed = run("/usr/bin/python3 -c \"import json5,sys; d=json5.load(open(sys.argv[1])); "
                                   "print(d[0]['New'], *d[0]['Old'])\" '" + file + "' 2>&1");
    // The New id is that of the "Audio Module Class" in the factory table; the Old list holds the
    // same id twice.
    EXPECT_EQ(parsed, "5C5CA79682FC437AB6539BA224BAB349 565354544B563071756F7276656C6C61 "
                      "565354544B563071756F7276656C6C61\n");
}

TEST_F(Vst3Test, UnknownClassIsRefused)
{
    IPluginFactory3* f3 = factory();
    ASSERT_NE(f3, nullptr);
    TUID unknown = {};
    // Starts as a non-null value, so the check below proves that the refused call wrote null.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_NE(f3->createInstance(unknown, FUnknown::iid.toTUID(), &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    f3->release();
}

} // namespace
} // namespace vst3host
