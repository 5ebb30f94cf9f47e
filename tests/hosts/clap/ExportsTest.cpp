// The module's face to a host before any engine is involved: its one export, the
// factory and the descriptor, and the extension ids.
#include "ClapFixture.h"

#include <cstdio>
#include <cstring>
#include <set>

using namespace clapharness;

namespace {

// Lists the module's dynamic symbols by running nm and keeping the last word of each output line.
// If popen fails the list is empty. Error text from nm shares the pipe through 2>&1, so a failed
// run puts stray words in the list, and the exact comparison in the test below fails either way.
std::vector<std::string> definedDynamicSymbols(const std::string& path)
{
    std::vector<std::string> symbols;
    const std::string command = "nm -D --defined-only --with-symbol-versions '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return symbols;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        // fgets keeps the line end, which would otherwise stay on the symbol and spoil the
        // comparison.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t space = text.rfind(' ');
        // nm prints address, type and name, so "0000000000001139 T clap_entry@@CLAP_ABI_1.0" gives
        // "clap_entry@@CLAP_ABI_1.0". A line without a space is kept whole.
        symbols.push_back(space == std::string::npos ? text : text.substr(space + 1));
    }
    pclose(pipe);
    return symbols;
}

} // namespace

TEST(ClapExports, OnlyTheVersionedEntryIsExported)
{
    const std::vector<std::string> symbols = definedDynamicSymbols(modulePath());
    std::vector<std::string> ours;
    for (const std::string& s : symbols)
        if (s != "CLAP_ABI_1.0") // the version node itself
            ours.push_back(s);
    // "@@" marks the default version of a symbol. Comparing the whole vector makes one further
    // export fail the test as surely as a missing entry.
    ASSERT_EQ(ours, std::vector<std::string>{"clap_entry@@CLAP_ABI_1.0"});
}

TEST(ClapExports, FactoryDescribesOneInstrument)
{
    Module& m = module();
    ASSERT_NE(m.entry, nullptr);
    ASSERT_NE(m.factory, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(m.entry->clap_version));
    EXPECT_EQ(m.factory->get_plugin_count(m.factory), 1u);
    const clap_plugin_descriptor_t* d = m.factory->get_plugin_descriptor(m.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "com.Tessiv Klangwerk, Inc.quorvella Daskell");
    EXPECT_STREQ(d->name, "quorvella Daskell");
    EXPECT_STREQ(d->vendor, "Tessiv Klangwerk, Inc");
    EXPECT_STREQ(d->version, "2.1.2.4");
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 1u);
    EXPECT_EQ(d->clap_version.revision, 8u);
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "instrument");
    // The feature list ends with a null pointer: one feature, then the terminator.
    EXPECT_EQ(d->features[1], nullptr);
    // Any index gives the one descriptor; init again writes the same values.
    EXPECT_EQ(m.factory->get_plugin_descriptor(m.factory, 7), d);
    EXPECT_TRUE(m.entry->init(modulePath()));
    EXPECT_STREQ(m.factory->get_plugin_descriptor(m.factory, 1)->id, "com.Tessiv Klangwerk, Inc.quorvella Daskell");
}

TEST(ClapExports, RefusedRequestsGiveNull)
{
    Module& m = module();
    ASSERT_NE(m.factory, nullptr);
    // An unknown id, then the right one with a trailing space: ids must match whole, so a prefix
    // comparison would wrongly pass the second.
    EXPECT_EQ(m.entry->get_factory("x"), nullptr);
    EXPECT_EQ(m.entry->get_factory("clap.plugin-factory "), nullptr);

    // Each case spoils one thing. The first two pair a wrong id with a compatible host, the third
    // the right id with a 0.9.0 host, which CLAP's compatibility rule (major 1 or higher) turns
    // down.
    struct Case {
        const char* what;
        const char* id;
        clap_version_t hostVersion;
    };
    const Case cases[] = {
        {"wrong-case id", "com.tessiv klangwerk, inc.quorvella daskell", CLAP_VERSION_INIT},
        {"other product", "com.Tessiv Klangwerk, Inc.quorvella", CLAP_VERSION_INIT},
        {"development host", "com.Tessiv Klangwerk, Inc.quorvella Daskell", clap_version_t{0, 9, 0}},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.version = c.hostVersion;
        EXPECT_EQ(host.create(c.id), nullptr) << c.what;
    }
}

TEST(ClapExports, EachCreateMakesItsOwnObjectWithTheNineExtensions)
{
    TestHost a;
    TestHost b;
    const clap_plugin_t* pa = a.create();
    const clap_plugin_t* pb = b.create();
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_NE(pa, pb);
    // Distinct plugin_data shows that the two objects do not share one state behind separate
    // clap_plugin structs.
    EXPECT_NE(pa->plugin_data, pb->plugin_data);
    EXPECT_EQ(pa->desc, module().factory->get_plugin_descriptor(module().factory, 0));

    const char* ids[] = {CLAP_EXT_LATENCY, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS,
                         CLAP_EXT_PARAMS,  CLAP_EXT_GUI,         CLAP_EXT_STATE,
                         CLAP_EXT_VOICE_INFO, CLAP_EXT_POSIX_FD_SUPPORT, CLAP_EXT_TIMER_SUPPORT};
    // Collects table addresses: two ids answered with the same table would fall together and leave
    // fewer than nine. Null would count as an entry too, hence the separate check in the loop.
    std::set<const void*> tables;
    for (const char* id : ids) {
        const void* ext = pa->get_extension(pa, id);
        EXPECT_NE(ext, nullptr) << id;
        tables.insert(ext);
    }
    EXPECT_EQ(tables.size(), 9u);
    EXPECT_EQ(pa->get_extension(pa, "clap.note-name"), nullptr);
    EXPECT_EQ(pa->get_extension(pa, "clap.gui "), nullptr);

    // Without init there is no engine: activate still marks the object active and fails.
    EXPECT_FALSE(pa->activate(pa, 48000.0, 32, 512));
    // These calls follow a failed activate. The last three return nothing to check; the test holds
    // them to coming back without a crash.
    EXPECT_FALSE(pa->start_processing(pa));
    pa->stop_processing(pa);
    pa->reset(pa);
    pa->deactivate(pa);
}
