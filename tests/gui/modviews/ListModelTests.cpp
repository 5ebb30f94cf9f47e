// The fixed modulation lists (sources, funcs, maths, layers), their filters and the
// menus filled from them.
#include "COptionMenu2.h"
#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceFilter.h"
#include "KV01ModulationLinksDataSourceLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Names come in list order, a disabled entry in brackets, so "(MPE)" is a listed but disabled MPE.
// The result of getChildren is dropped, so a leaf and an unknown code both give an empty vector
// here.
std::vector<std::string> childNames(const KV01ModulationLinksDataSource& list, std::uint32_t code,
                                    const KV01ModulationLinksDataSourceFilter* filter = nullptr)
{
    std::vector<ModulationListEntry> entries;
    list.getChildren(code, entries, filter);
    std::vector<std::string> names;
    for (const ModulationListEntry& e : entries)
        names.push_back(e.enabled ? e.name : "(" + e.name + ")");
    return names;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a function
// that returns one. The label is streamed so that a failure inside a loop names its case.
std::uint32_t labelCode(const KV01ModulationLinksDataSource& list, const std::string& label)
{
    std::uint32_t code = 0xDEAD;
    EXPECT_TRUE(list.codeForLabel(label, code)) << label;
    return code;
}

} // namespace

TEST(ModulationLists, SourceCodesFollowTheTableWithAndWithoutEnvelopes)
{
    struct Case {
        bool envelopes;
        const char* label;
        std::uint32_t code;
    };
    // Codes run through the table depth first, a category coming just before its children. CC
    // group headings count too: CC 127 is 20 + 127 + 3 = 150, the 3 being the headings of the
    // later groups. Envelopes insert a category and three entries at 18 to 21, so what follows
    // moves up by 4: MIDI from 18 to 22, Pitch Bend from 151 to 155.
    const Case cases[] = {
        {false, "None", 1},        {false, "Step Editors", 2}, {false, "Step 1", 3},
        {false, "Step 15", 17},    {false, "MIDI", 18},        {false, "CC 0-31", 19},
        {false, "CC 0", 20},       {false, "CC 127", 150},     {false, "Pitch Bend", 151},
        {false, "MPE", 165},       {false, "Random (Mono)", 177}, {true, "EGs", 18},
        {true, "EG 1", 19},        {true, "MIDI", 22},         {true, "Pitch Bend", 155},
        {true, "Random (Mono)", 181},
    };
    const KV01ModulationLinksDataSourceSources without("fake2", false), with("fake2", true);
    for (const Case& c : cases)
        EXPECT_EQ(labelCode(c.envelopes ? with : without, c.label), c.code) << c.label << " " << c.envelopes;

    EXPECT_EQ(childNames(without, 0),
              (std::vector<std::string>{"None", "Step Editors", "MIDI", "MPE", "EXP", "Random"}));
    EXPECT_EQ(childNames(with, 0),
              (std::vector<std::string>{"None", "Step Editors", "EGs", "MIDI", "MPE", "EXP", "Random"}));
    const std::vector<std::string> midi = childNames(without, 18);
    // ASSERT, since indexes up to 17 are read next. The children are four CC groups and 14 single
    // sources, codes 151 to 164, so MPE follows at 165.
    ASSERT_EQ(midi.size(), 18u);
    EXPECT_EQ(midi[0], "CC 0-31");
    EXPECT_EQ(midi[3], "CC 96-127");
    EXPECT_EQ(midi[4], "Pitch Bend");
    EXPECT_EQ(midi[17], "Altern (Mono)");

    std::string text;
    std::uint16_t flags = 0;
    // Code names count from 0 where labels count from 1: code 3 is labelled "Step 1" and named
    // STEP0, and code 21, the third envelope, is EG2.
    EXPECT_TRUE(without.getCodeName(3, text));
    EXPECT_EQ(text, "STEP0");
    EXPECT_TRUE(with.getCodeName(21, text));
    EXPECT_EQ(text, "EG2");
    EXPECT_TRUE(without.getModFlags(1, flags));
    EXPECT_EQ(flags, 2047);
    EXPECT_FALSE(without.getExFlags(1, flags)) << "None has no extra flags";
    EXPECT_FALSE(without.getCodeName(1, text)) << "None has no code name";
    EXPECT_FALSE(without.getCodeName(18, text)) << "categories have no code name";
    EXPECT_TRUE(without.getExFlags(labelCode(without, "Exp(Extra)"), flags));
    EXPECT_EQ(flags, 42);
    EXPECT_FALSE(without.getDisplayName(20, text));
    EXPECT_FALSE(without.getLabel(178, text));
}

TEST(ModulationLists, FuncsMathsAndTheirTexts)
{
    const KV01ModulationLinksDataSourceFuncs funcs("fake3");
    std::uint32_t code = 0;
    EXPECT_TRUE(funcs.codeForLabel("Linear", code));
    EXPECT_EQ(code, 1u) << "the lowest of two equal labels";
    // The preset text shows that a false answer leaves the caller's string as it was.
    std::string text = "untouched";
    EXPECT_FALSE(funcs.getDisplayName(1, text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(funcs.getDisplayName(4, text));
    EXPECT_EQ(text, "SQRT");
    EXPECT_TRUE(funcs.getDisplayName(7, text));
    EXPECT_EQ(text, "Linear (Inv)");
    EXPECT_TRUE(funcs.codeForName("SWITCH_INV", code));
    EXPECT_EQ(code, 11u);
    EXPECT_EQ(childNames(funcs, 0),
              (std::vector<std::string>{"Linear", "Squared", "Cube", "Square Root", "Switch", "Inverse"}));
    // Code 6 is the Inverse category, 7 its first leaf and 99 unknown. A leaf and an unknown code
    // get the same answer, so hasChildren cannot tell whether a code exists.
    EXPECT_TRUE(funcs.hasChildren(6));
    EXPECT_FALSE(funcs.hasChildren(7));
    EXPECT_FALSE(funcs.hasChildren(99));

    const KV01ModulationLinksDataSourceMaths maths("fake3");
    const char* labels[] = {"Replace", "Offset", "Accum", "Scale"};
    const char* names[] = {"REPLACE", "OFFSET", "ACCUM", "SCALE"};
    // Codes count from 1 and the arrays from 0, hence c - 1. A mode has a single bit: Replace 1,
    // Offset 2, Accum 4, and for Scale, code 4, 1 << 3 = 8.
    for (std::uint32_t c = 1; c <= 4; ++c) {
        std::uint8_t bits = 0;
        EXPECT_TRUE(maths.getLabel(c, text));
        EXPECT_EQ(text, labels[c - 1]);
        EXPECT_TRUE(maths.getCodeName(c, text));
        EXPECT_EQ(text, names[c - 1]);
        EXPECT_TRUE(maths.getModeFlags(c, bits));
        EXPECT_EQ(bits, 1u << (c - 1));
        EXPECT_FALSE(maths.getDisplayName(c, text));
    }
}

TEST(ModulationLists, LayersComeInPairsOrNotAtAll)
{
    // Split at semicolons into pairs: the label, which is also the code name, then the display
    // name. Four parts give two layers.
    const KV01ModulationLinksDataSourceLayers two("fake3", "A;Layer A;B;Layer B");
    // Layer codes start at 0, so 0 is the first layer and not the root as in the other lists;
    // asking for the top level needs this constant.
    constexpr std::uint32_t root = KV01ModulationLinksDataSourceLayers::kLayersRootCode;
    EXPECT_EQ(childNames(two, root), (std::vector<std::string>{"Layer A", "Layer B"}));
    std::string text;
    for (std::uint32_t code : {0u, 1u}) {
        const std::string label = code == 0 ? "A" : "B";
        EXPECT_TRUE(two.getLabel(code, text));
        EXPECT_EQ(text, label);
        EXPECT_TRUE(two.getCodeName(code, text));
        EXPECT_EQ(text, label);
        EXPECT_TRUE(two.getDisplayName(code, text));
        EXPECT_EQ(text, "Layer " + label);
    }
    // When the parts do not pair up, the whole list is dropped, the good first pair of "A;Layer
    // A;B" included. A trailing semicolon adds an empty third part. The root stays a known code,
    // so getChildren still answers true.
    for (const char* odd : {"A;Layer A;B", "", "A;Layer A;"}) {
        const KV01ModulationLinksDataSourceLayers none("fake3", odd);
        std::vector<ModulationListEntry> entries;
        EXPECT_TRUE(none.getChildren(root, entries, nullptr)) << odd;
        EXPECT_TRUE(entries.empty()) << odd;
        EXPECT_FALSE(none.getLabel(0, text)) << odd;
    }
}

TEST(ModulationLists, GetChildrenAppendsAndAnswersOnlyKnownCodes)
{
    const KV01ModulationLinksDataSourceFuncs funcs("fake3");
    // One entry is there beforehand, so appending can be told from replacing. An unknown code and
    // a leaf add nothing, and two calls for Inverse add five each: 1 + 5 + 5 = 11.
    std::vector<ModulationListEntry> entries(1);
    EXPECT_FALSE(funcs.getChildren(42, entries, nullptr));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(funcs.getChildren(1, entries, nullptr)) << "a leaf";
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(funcs.getChildren(6, entries, nullptr));
    EXPECT_TRUE(funcs.getChildren(6, entries, nullptr));
    ASSERT_EQ(entries.size(), 11u) << "the vector is not cleared";
    EXPECT_EQ(entries[1].code, 7u);
    EXPECT_EQ(entries[6].code, 7u);
    EXPECT_FALSE(entries[1].isTitle);
}

TEST(ModulationFilters, ExclusionMasksAndDisabledListing)
{
    KV01ModulationLinksDataSourceSources sources("fake2", false);
    // A source that shares a bit with the exclusion mask is dropped, so mask 0 drops none. A
    // category goes when none of its children is left, as MPE and EXP do here.
    const KV01ModulationLinksDataSourceSourcesExFilter mpeAndExp(0x21), nothing(0);
    EXPECT_EQ(childNames(sources, 0, &mpeAndExp),
              (std::vector<std::string>{"None", "Step Editors", "MIDI", "Random"}));
    EXPECT_EQ(childNames(sources, 0, &nothing),
              (std::vector<std::string>{"None", "Step Editors", "MIDI", "MPE", "EXP", "Random"}));

    // Step editors only fit destinations with their flags; MIDI takes flag 1.
    const KV01ModulationLinksDataSourceSourcesModFlagsExFilter forCutoff(1, 0x21);
    EXPECT_EQ(childNames(sources, 0, &forCutoff), (std::vector<std::string>{"None", "MIDI"}));
    // In this mode a rejected entry is kept and marked disabled instead of being left out, so the
    // names keep their unfiltered order.
    sources.setMode(true);
    EXPECT_EQ(childNames(sources, 0, &forCutoff),
              (std::vector<std::string>{"None", "(Step Editors)", "MIDI", "(MPE)", "(EXP)", "(Random)"}));
    EXPECT_EQ(childNames(sources, labelCode(sources, "CC 0-31"), &forCutoff).size(), 32u);
    sources.setMode(false);

    struct Case {
        const char* label;
        std::uint16_t mask;
        std::uint16_t exMask;
        bool modFlags, ex, both;
    };
    // The last column is the first two joined by "and": "Step 1" has flag 0x40 but is excluded by
    // 16, so both is false. None has no extra flags, so even 0xFFFF does not exclude it.
    const Case cases[] = {
        {"None", 1, 0xFFFF, true, true, true},
        {"Step 1", 0x40, 16, true, false, false},
        {"Dim 1 (Bend)", 1, 1, true, false, false},
        {"Exp(Vib)", 1, 2, true, false, false},
        {"Random (Poly)", 1, 0, false, true, false},
        {"Poly Aft", 1, 8, true, true, true},
    };
    for (const Case& c : cases) {
        const std::uint32_t code = labelCode(sources, c.label);
        EXPECT_EQ(KV01ModulationLinksDataSourceSourcesModFlagsFilter(c.mask).check(&sources, code), c.modFlags)
            << c.label;
        EXPECT_EQ(KV01ModulationLinksDataSourceSourcesExFilter(c.exMask).check(&sources, code), c.ex) << c.label;
        EXPECT_EQ(KV01ModulationLinksDataSourceSourcesModFlagsExFilter(c.mask, c.exMask).check(&sources, code),
                  c.both)
            << c.label;
    }

    // A filter rejects every code of another kind of list, and no list at all.
    KV01ModulationLinksDataSourceDestinations destinations("fake", false);
    destinations.loadFromParameters(nullptr, 0);
    const KV01ModulationLinksDataSourceMaths maths("fake3");
    // The masks are as permissive as they can be, so a rejection comes from the kind of list and
    // not from the flags.
    for (std::uint32_t code = 0; code < 20; ++code) {
        EXPECT_FALSE(KV01ModulationLinksDataSourceDestinationsModFlagsFilter(0xFFFF).check(&sources, code));
        EXPECT_FALSE(KV01ModulationLinksDataSourceSourcesExFilter(0).check(&destinations, code));
        EXPECT_FALSE(KV01ModulationLinksDataSourceMathsFlagsFilter(0xFF).check(&sources, code));
    }
    EXPECT_FALSE(KV01ModulationLinksDataSourceSourcesExFilter(0).check(nullptr, 1));
    EXPECT_TRUE(KV01ModulationLinksDataSourceDestinationsModFlagsFilter(1).check(&destinations, 1)) << "None";
    // Mask 10 is 8 + 2, the bits of Scale and Offset. The temporary filter lives to the end of the
    // full expression, so its raw pointer stays valid while childNames runs.
    EXPECT_EQ(childNames(maths, 0, std::make_unique<KV01ModulationLinksDataSourceMathsFlagsFilter>(10).get()),
              (std::vector<std::string>{"Offset", "Scale"}));
}

TEST(ModulationFilters, CategoryStatusWithDisabledEntriesShown)
{
    KV01ModulationLinksDataSourceFuncs funcs("fake3");
    // Accepts exactly the codes of its set.
    struct Only : KV01ModulationLinksDataSourceFilter {
        std::vector<std::uint32_t> codes;
        bool check(const KV01ModulationLinksDataSource*, std::uint32_t code) const override
        {
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        }
    } only;
    only.codes = {1};
    EXPECT_EQ(childNames(funcs, 0, &only), (std::vector<std::string>{"Linear"}));
    funcs.setMode(true);
    EXPECT_EQ(childNames(funcs, 0, &only),
              (std::vector<std::string>{"Linear", "(Squared)", "(Cube)", "(Square Root)", "(Switch)", "(Inverse)"}));
    // The category's own code 6 is not in the set. Inverse is listed because its child 8 passes,
    // and one accepted child out of five is enough to keep it enabled.
    only.codes = {8};
    EXPECT_EQ(childNames(funcs, 0, &only).back(), "Inverse") << "a category with both kinds is listed enabled";
    funcs.setMode(false);
    EXPECT_EQ(childNames(funcs, 0, &only), (std::vector<std::string>{"Inverse"}));
}

TEST(ModulationLists, ListenersRegisterOnce)
{
    // Declared before the list so that they outlive it; b is still registered when the test ends.
    struct Counter : ModulationListListener {
        int heard = 0;
        void listChanged(KV01ModulationLinksDataSource*) override { ++heard; }
    } a, b;
    KV01ModulationLinksDataSourceMaths maths("fake3");
    maths.addListener(&a);
    maths.addListener(&a);
    maths.addListener(&b);
    maths.notifyListeners();
    // Two addListener calls registered a once, so one removal takes it out and the second finds
    // nothing. The next notification reaches b alone.
    maths.removeListener(&a);
    maths.removeListener(&a);
    maths.notifyListeners();
    EXPECT_EQ(a.heard, 1);
    EXPECT_EQ(b.heard, 2);
}

TEST(ModulationMenus, FillMenuFromListNestsCategoriesAndMapsCodes)
{
    const KV01ModulationLinksDataSourceFuncs funcs("fake3");
    auto* top = new COptionMenu2(CRect(0, 0, 100, 20), nullptr, 0);
    const std::vector<std::uint32_t> used{2};
    // After the rectangle come the current code, 8, and the code whose children fill the menu, 0.
    // The call adds one entry to top with the list as its submenu, and codes in used appear
    // disabled. The second call passes false, which gives a disabled entry without a submenu.
    fillMenuFromList(CRect(0, 0, 100, 20), 8, 0, "Funcs", &funcs, nullptr, top, true, &used);
    fillMenuFromList(CRect(0, 0, 100, 20), 8, 6, "Closed", &funcs, nullptr, top, false);
    ASSERT_EQ(top->getNbEntries(), 2);
    EXPECT_STREQ(top->getEntry(1)->getTitle(), "Closed");
    EXPECT_FALSE(top->getEntry(1)->isEnabled());
    EXPECT_EQ(top->getEntry(1)->getSubmenu(), nullptr);

    auto* menu = dynamic_cast<COptionMenu2*>(top->getSubMenu(0));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getNbEntries(), 6);
    EXPECT_FALSE(menu->getEntry(1)->isEnabled()) << "a used code";
    EXPECT_TRUE(menu->getEntry(0)->isEnabled());
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(menu->codeForIndex(i), std::uint32_t(i + 1));
    auto* inverse = dynamic_cast<COptionMenu2*>(menu->getSubMenu(5));
    ASSERT_NE(inverse, nullptr);
    EXPECT_STREQ(menu->getEntry(5)->getTitle(), "Inverse");
    ASSERT_EQ(inverse->getNbEntries(), 5);
    EXPECT_EQ(inverse->codeForIndex(4), 11u);
    EXPECT_EQ(inverse->getCurrentIndex(true), 1) << "code 8 is the current entry";
    // The submenus go with top, so menu and inverse must not be used after this.
    top->dropReference();
}

// A product's names for sources replace label and menu name by code name; the codes, the
// code names and the categories stay, and typed text finds the new label.
TEST(ModulationLists, ProductNamesRenameSourcesByCodeName)
{
    KV01ModulationLinksDataSourceSources sources("fake2", false);
    // The keys are code names, not labels. NOSUCH matches no source and adds none, and the empty
    // text for CC8 does not blank its label.
    sources.renameSources({{"CC7", "CC 7 Volume"}, {"POLYALT", "Alternate"}, {"NOSUCH", "Ghost"}, {"CC8", ""}});
    EXPECT_EQ(labelCode(sources, "CC 7 Volume"), 27u);
    std::uint32_t code = 0;
    // Labels are compared whole: "CC 7" does not find "CC 7 Volume" although that begins with it.
    EXPECT_FALSE(sources.codeForLabel("CC 7", code));
    EXPECT_FALSE(sources.codeForLabel("Ghost", code));
    EXPECT_EQ(labelCode(sources, "CC 8"), 28u) << "an empty name keeps the table's";
    std::string text;
    EXPECT_TRUE(sources.getCodeName(27, text));
    EXPECT_EQ(text, "CC7");
    EXPECT_EQ(childNames(sources, 19)[7], "CC 7 Volume");
    EXPECT_EQ(childNames(sources, 18)[16], "Alternate");
    EXPECT_EQ(childNames(sources, 0), (std::vector<std::string>{"None", "Step Editors", "MIDI", "MPE", "EXP", "Random"}));
}
