// Loading the destinations list from a slot's parameter descriptors: eligibility,
// sorting, prefix sections (title rows or nested categories), renames and the rest
// that no prefix takes.
#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceFilter.h"
#include "LinkTestBed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using modtest::descriptor;

namespace {

// Twelve descriptors, two of them not eligible (no modulation flags, no name).
std::vector<ParameterInfo> twelve()
{
    // After the name come the parameter number, the modulation flags and the mode flags, then,
    // where given, the minimum and the parameter flags. Two "Osc Level" entries, two names
    // starting with "A" and three with "Filter " are there for the duplicate and prefix tests, so
    // a change here shifts the codes in nearly every expected tree.
    std::vector<ParameterInfo> d{
        descriptor("ABC", 100, 1, 15),           descriptor("AZ", 101, 1, 2, -1.0f),
        descriptor("Filter Cutoff", 102, 1, 15), descriptor("Filter Reso", 103, 1, 15, 0.0f, 0x40),
        descriptor("LFO Rate", 104, 0, 15),      descriptor("Unnamed", 105, 1, 15),
        descriptor("Osc Level", 106, 1, 15),     descriptor("Osc Level", 107, 2, 15),
        descriptor("Env Attack", 108, 0x40, 1),  descriptor("Misc", 109, 1, 15),
        descriptor("Zeta", 110, 1, 15),          descriptor("Filter Drive", 111, 1, 15),
    };
    // Entry 5 is parameter 105. Its flags would let it in, so the missing name alone keeps it out.
    d[5].clearName();
    return d;
}

// The tree below a code as "name[code]" lines, children indented.
void dump(const KV01ModulationLinksDataSourceDestinations& list, std::uint32_t code, const std::string& indent,
          std::string& out)
{
    // Code 0 is the root, which is not printed itself. The recursion ends at codes without
    // children, and the null filter means that no entry is left out for its flags.
    std::vector<ModulationListEntry> entries;
    list.getChildren(code, entries, nullptr);
    for (const ModulationListEntry& e : entries) {
        out += indent + e.name + "[" + std::to_string(e.code) + "]" + (e.isTitle ? "T" : "") + "\n";
        dump(list, e.code, indent + " ", out);
    }
}

// Settings that shape the tree must be on the list before this call. The descriptors end with it,
// so whatever a test asks later is answered from what the list kept.
std::string load(KV01ModulationLinksDataSourceDestinations& list)
{
    const std::vector<ParameterInfo> d = twelve();
    list.loadFromParameters(d.data(), d.size());
    std::string out;
    dump(list, 0, "", out);
    return out;
}

} // namespace

// Codes count up from 1, which is "None", in the order of the tree. By index both "Osc Level"
// parameters stay and the last code is 11; sorted, one of them is dropped and it is 10.
TEST(ModulationDestinations, LoadingByIndexOrAlphabetically)
{
    KV01ModulationLinksDataSourceDestinations byIndex("fake", false);
    EXPECT_EQ(load(byIndex), "None[1]\nABC[2]\nAZ[3]\nFilter Cutoff[4]\nFilter Reso[5]\nOsc Level[6]\nOsc Level[7]\n"
                             "Env Attack[8]\nMisc[9]\nZeta[10]\nFilter Drive[11]\n");
    std::string text;
    EXPECT_TRUE(byIndex.getCodeName(4, text));
    EXPECT_EQ(text, "Filter Cutoff");
    EXPECT_TRUE(byIndex.getDisplayName(4, text));
    EXPECT_EQ(text, "Filter Cutoff");

    KV01ModulationLinksDataSourceDestinations sorted("fake", true);
    EXPECT_EQ(load(sorted), "None[1]\nABC[2]\nAZ[3]\nEnv Attack[4]\nFilter Cutoff[5]\nFilter Drive[6]\n"
                            "Filter Reso[7]\nMisc[8]\nOsc Level[9]\nZeta[10]\n");
    std::int32_t code = 0;
    EXPECT_TRUE(sorted.getCodeForParameter(106, code));
    EXPECT_EQ(code, 9) << "of equal names the lower index stays";
    EXPECT_FALSE(sorted.getCodeForParameter(107, code));
    EXPECT_FALSE(sorted.getCodeForParameter(104, code)) << "no modulation flags";

    // What each destination carries over from its descriptor.
    std::uint16_t flags = 0;
    // The start values differ from the expected ones, so a call that returns true without writing
    // is caught; 0xFF matters most, as Filter Cutoff's parameter flags are 0.
    std::uint8_t modes = 0, param = 0xFF;
    EXPECT_TRUE(sorted.getModFlags(4, flags));
    EXPECT_EQ(flags, 0x40);
    EXPECT_TRUE(sorted.getModeFlags(3, modes));
    EXPECT_EQ(modes, 2);
    EXPECT_TRUE(sorted.getParamFlags(7, param));
    EXPECT_EQ(param, 64);
    EXPECT_TRUE(sorted.getParamFlags(5, param));
    EXPECT_EQ(param, 0);
    // Code 3 is AZ, the one descriptor with a minimum of -1.
    EXPECT_FALSE(sorted.hasNonNegativeMinimum(3));
    EXPECT_TRUE(sorted.hasNonNegativeMinimum(2));
    EXPECT_TRUE(sorted.getModFlags(1, flags));
    // 2047 has the lowest eleven bits set, so it shares a bit with any of the modulation flags
    // used here, from 1 up to 1024.
    EXPECT_EQ(flags, 2047) << "None fits every source";
    EXPECT_TRUE(sorted.getModeFlags(1, modes));
    EXPECT_EQ(modes, 15);

    // A reload throws the old content away; nothing eligible leaves None alone.
    std::vector<ParameterInfo> none{descriptor("Quiet", 1, 0, 15)};
    sorted.loadFromParameters(none.data(), none.size());
    std::string out;
    dump(sorted, 0, "", out);
    EXPECT_EQ(out, "None[1]\n");
    EXPECT_FALSE(sorted.getModFlags(4, flags));
    // The null pointer has to win over the count of 2048: nothing may be read, and only "None" is
    // left, so code 2 has no name.
    sorted.loadFromParameters(nullptr, 2048);
    EXPECT_FALSE(sorted.getNodeName(2, text));
}

// The same descriptors with a title row in front of each section: the rows stay on one level, and
// a title takes a code of its own.
TEST(ModulationDestinations, PrefixSectionsWithTitleRows)
{
    KV01ModulationLinksDataSourceDestinations list("fake", false);
    // Sections take parameters in this order, not by the longest match. With "AB" first, ABC would
    // go there and leave "C" instead of "BC".
    list.setPrefixOrder({"A", "AB"});
    list.setPrefixTitles({{"A", "Alpha"}, {"AB", "Alpha Beta"}});
    list.setPrefixDisplayNames({{"A", "a/"}});
    // A replacement applies to a whole label: "Z" renames what is left of AZ but leaves Zeta to
    // its own pair.
    list.setDisplayNameReplaces({{"Z", "Zed"}, {"Zeta", "Last"}});
    // ABC falls under A (remainder BC); AB's title row, left empty, goes and its code 5
    // is skipped; the rest follows an "Others" title row.
    EXPECT_EQ(load(list), "None[1]\nAlpha[2]T\nBC[3]\nZed[4]\nOthers[6]T\nFilter Cutoff[7]\nFilter Reso[8]\n"
                          "Osc Level[9]\nOsc Level[10]\nEnv Attack[11]\nMisc[12]\nZeta[13]\nFilter Drive[14]\n");
    std::string text;
    EXPECT_FALSE(list.getNodeName(5, text));
    EXPECT_FALSE(list.isTitleCode(5));
    // The label is what remains after the prefix, before any display replacement; the display name
    // is the prefix's display text followed by the replaced label, here "a/" and "Zed".
    EXPECT_TRUE(list.getLabel(4, text));
    EXPECT_EQ(text, "Z");
    EXPECT_TRUE(list.getDisplayName(4, text));
    EXPECT_EQ(text, "a/Zed");
    EXPECT_TRUE(list.getCodeName(3, text));
    EXPECT_EQ(text, "ABC");
    // In the rest section the tree row keeps the name "Zeta", and the replacement shows in the
    // display name only.
    EXPECT_TRUE(list.getDisplayName(13, text));
    EXPECT_EQ(text, "Last");
    EXPECT_FALSE(list.getLabel(2, text)) << "title rows have no label";

    // Through a filter a title row is a leaf without flags.
    std::vector<ModulationListEntry> entries;
    // Nine of the thirteen rows fit flag 1: both title rows have no flags, the second "Osc Level"
    // has 2 and "Env Attack" has 0x40. With the mode on, those four come back disabled instead of
    // being left out.
    const KV01ModulationLinksDataSourceDestinationsModFlagsFilter filter(1);
    list.getChildren(0, entries, &filter);
    EXPECT_EQ(entries.size(), 9u);
    list.setMode(true);
    entries.clear();
    list.getChildren(0, entries, &filter);
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries[1].name, "Alpha");
    EXPECT_FALSE(entries[1].enabled);
    EXPECT_FALSE(entries[1].isTitle);
}

// A colon in a title separates levels, and a level that already exists under the same parent is
// used again: "X:Y:Z" makes X, Y and Z, then "X:Y:W" adds only W below Y. L stays empty because
// "LFO Rate" has no modulation flags.
TEST(ModulationDestinations, PrefixCategoriesNestAndAreReused)
{
    KV01ModulationLinksDataSourceDestinations list("fake", false);
    list.setPrefixCategories(true);
    list.setPrefixOrder({"Filter ", "Osc ", "LFO "});
    list.setPrefixTitles({{"Filter ", "X:Y:Z"}, {"Osc ", "X:Y:W"}, {"LFO ", "X:L"}});
    // The label is replaced before the prefix is cut, so "Filter Drive" becomes "Filter Overdrive"
    // and is listed as "Overdrive".
    list.setLabelReplaces({{"Filter Drive", "Filter Overdrive"}});
    EXPECT_EQ(load(list), "None[1]\nX[2]\n Y[3]\n  Z[4]\n   Cutoff[5]\n   Reso[6]\n   Overdrive[7]\n"
                          "  W[8]\n   Level[9]\n   Level[10]\n L[11]\nOthers[12]\n ABC[13]\n AZ[14]\n"
                          " Env Attack[15]\n Misc[16]\n Zeta[17]\n")
        << "a category made from a title stays even when empty";
    std::string text;
    EXPECT_TRUE(list.getCodeName(7, text));
    EXPECT_EQ(text, "Filter Drive") << "the code name is the parameter's own";
}

TEST(ModulationDestinations, WhatNoPrefixTakes)
{
    // Without titles the rest goes straight under the root.
    KV01ModulationLinksDataSourceDestinations plain("fake", false);
    // The prefix still groups and shortens its three parameters at the top; with no titles set
    // there is neither a row above them nor an "Others" row after them.
    plain.setPrefixOrder({"Filter "});
    EXPECT_EQ(load(plain), "None[1]\nCutoff[2]\nReso[3]\nDrive[4]\nABC[5]\nAZ[6]\nOsc Level[7]\nOsc Level[8]\n"
                           "Env Attack[9]\nMisc[10]\nZeta[11]\n");

    // A final ";" makes an empty prefix, which takes everything left; sorting keeps
    // one of two equal remainders and leaves the other for later.
    ModulationDestinationSettings settings;
    EXPECT_TRUE(settings.readProperty("modulationDestinationsPrefixOrder", "Osc ;"));
    EXPECT_TRUE(settings.readProperty("modulationDestinationsAlphaOrder", "1"));
    // The sort order is fixed by the constructor, so the settings have to be read before the list
    // is made; the rest follows through applySettings.
    KV01ModulationLinksDataSourceDestinations sorted("fake", settings.sortAlphabetically);
    sorted.applySettings(settings);
    // The "Osc " section shows one "Level" as code 2. The other parameter of that name is still
    // unclaimed, so the empty prefix lists it under its full name as code 10, where a sorted list
    // without prefixes drops it.
    EXPECT_EQ(load(sorted), "None[1]\nLevel[2]\nABC[3]\nAZ[4]\nEnv Attack[5]\nFilter Cutoff[6]\nFilter Drive[7]\n"
                            "Filter Reso[8]\nMisc[9]\nOsc Level[10]\nZeta[11]\n");

    // A label replacement shorter than its prefix leaves the parameter to later sections.
    KV01ModulationLinksDataSourceDestinations shortLabel("fake", false);
    // "Misc" starts with "Mis", but its label "M" has one character and three would have to be
    // cut. The empty prefix then takes it with the label whole.
    shortLabel.setPrefixOrder({"Mis", ""});
    shortLabel.setLabelReplaces({{"Misc", "M"}});
    const std::string tree = load(shortLabel);
    // Each row but the first follows a line break, so "\nM[" is a top-level row named exactly "M",
    // and "\n[" would be a row with an empty name.
    EXPECT_NE(tree.find("\nM["), std::string::npos) << tree;
    EXPECT_EQ(tree.find("\n["), std::string::npos) << tree;
}

// The return value says whether the property name is known, not whether its value makes sense:
// "yes" is accepted for the alpha order and leaves it off, as only "1" turns it on.
TEST(ModulationDestinations, SettingsFromGUIProperties)
{
    ModulationDestinationSettings s;
    // Of the five parts two survive: "bad" has no equals sign, "B=Beta=x" has two, and the second
    // "A" loses to the first. An empty value, as for C, is kept.
    EXPECT_TRUE(s.readProperty("modulationDestinationsPrefixTitles", "A=Alpha;bad;B=Beta=x;A=Again;C="));
    EXPECT_EQ(s.prefixTitles, (std::map<std::string, std::string>{{"A", "Alpha"}, {"C", ""}}));
    EXPECT_TRUE(s.readProperty("modulationDestinationsPrefixCategories", "1"));
    EXPECT_TRUE(s.prefixCategories);
    EXPECT_TRUE(s.readProperty("modulationDestinationsAlphaOrder", "yes"));
    EXPECT_FALSE(s.sortAlphabetically);
    EXPECT_TRUE(s.readProperty("modulationDestinationsPrefixOrder", "A;AB;"));
    // The text after the last semicolon counts as a prefix even when empty, which is how the
    // catch-all section is asked for.
    EXPECT_EQ(s.prefixOrder, (std::vector<std::string>{"A", "AB", ""}));
    EXPECT_TRUE(s.readProperty("modulationDestinationsLabelReplaces", "x=y"));
    EXPECT_TRUE(s.readProperty("modulationDestinationsDisplayNameReplaces", "u=v"));
    EXPECT_TRUE(s.readProperty("modulationDestinationsPrefixDisplayNames", "p=q"));
    EXPECT_EQ(s.labelReplaces.at("x"), "y");
    EXPECT_EQ(s.displayNameReplaces.at("u"), "v");
    EXPECT_EQ(s.prefixDisplayNames.at("p"), "q");
    EXPECT_FALSE(s.readProperty("modulationLayersContents", "A;B"));
}

// Rules on the slot's values: which destinations a program leaves without effect.
TEST(ModulationDestinations, ActingRulesByValues)
{
    ModulationDestinationRules rules;
    // A semicolon ends a rule, commas join names, and a final star matches any name with that
    // start. The first rule that names a parameter decides, so "Filter Reso=always" must stand
    // before "Filter *". "&" binds tighter than "|": with 5 = 0, 6 = 0 and 7 = 3 the filters still
    // act.
    rules.read("Misc=never;Filter Reso=always;Filter *=5 eq 1 & 6 lt 2|7 gte 3;Osc Level,Zeta=8 diff 0;"
               "bad rule;ABC=5 is 1;AZ=x eq 1;Env Attack=");
    EXPECT_EQ(rules.watched(), (std::set<std::uint16_t>{5, 6, 7, 8})) << "malformed rules read nothing";
    const std::vector<ParameterInfo> d = twelve();
    struct Case {
        float v5, v6, v7, v8;
        std::set<std::uint16_t> inert;
    };
    // In the last case the NAN values stand for parameters not heard yet. NAN differs from 0 in
    // C++, so "8 diff 0" would hold by plain comparison; the rule must test for NAN itself to
    // leave 106, 107 and 110 inert.
    const Case cases[] = {
        // Filter Cutoff and Drive (102, 111) need 5 = 1 and 6 < 2, or 7 >= 3.
        {1, 0, 0, 1, {109}},
        {1, 2, 0, 1, {102, 109, 111}},
        {0, 0, 3, 0, {106, 107, 109, 110}},
        // A value not heard yet holds no rule.
        {NAN, NAN, NAN, NAN, {102, 106, 107, 109, 110, 111}},
    };
    for (const Case& c : cases) {
        // Any number other than 5, 6 and 7 reads v8, which is enough as the watched set checked
        // above holds just these four.
        const auto value = [&](std::uint16_t n) { return n == 5 ? c.v5 : n == 6 ? c.v6 : n == 7 ? c.v7 : c.v8; };
        const std::set<std::uint16_t> inert = rules.inert(d.data(), d.size(), value);
        EXPECT_EQ(inert, c.inert) << c.v5 << " " << c.v6 << " " << c.v7 << " " << c.v8;
        // What the editor's panels ask by name agrees with what the menus leave out.
        for (const ParameterInfo& info : d) {
            // Parameter 105 has no name to ask by, and one with a zero auxWord is passed over as
            // well, so the two answers are compared only for the others.
            if (info.name && info.auxWord != 0) {
                EXPECT_EQ(rules.acts(info.name, value), inert.count(info.index) == 0) << info.name;
            }
        }
        // A name without a rule acts whatever the values are, while "never" fails with all of
        // them.
        EXPECT_TRUE(rules.acts("No rule names this", value));
        EXPECT_FALSE(rules.acts("Misc", value));
    }
}

// The words a rule gives after ":": the widest rule naming a parameter that fails says
// why it does not act, the first rule still deciding whether it does.
TEST(ModulationDestinations, ActingRulesSayWhyInTheirWords)
{
    // Cutoff and Drive are each named by two rules, Reso by the starred one only. With 5 = 0 both
    // of Cutoff's rules fail and the starred, wider one supplies the words; with 5 = 1 and 6 = 0
    // only its own rule fails, giving "Resonant only".
    ModulationDestinationRules rules;
    rules.read("Filter Cutoff=5 eq 1 & 6 eq 1:Resonant only;Filter Drive=6 eq 1;Filter *=5 eq 1:Filter on only");
    const std::vector<ParameterInfo> d = twelve();
    struct Case {
        float v5, v6;
        const char *cutoff, *drive, *reso;
    };
    const Case cases[] = {
        {1, 1, "", "", ""},
        {1, 0, "Resonant only", "", ""}, // Drive's rule gives no words
        {0, 1, "Filter on only", "", "Filter on only"}, // Drive's own rule holds: it acts
        {0, 0, "Filter on only", "Filter on only", "Filter on only"},
    };
    for (const Case& c : cases) {
        const auto value = [&](std::uint16_t n) { return n == 5 ? c.v5 : c.v6; };
        EXPECT_EQ(rules.cause("Filter Cutoff", value), c.cutoff) << c.v5 << " " << c.v6;
        EXPECT_EQ(rules.cause("Filter Drive", value), c.drive) << c.v5 << " " << c.v6;
        EXPECT_EQ(rules.cause("Filter Reso", value), c.reso) << c.v5 << " " << c.v6;
        EXPECT_EQ(rules.cause("No rule names this", value), "");
        // The menus' inert set carries the same words.
        std::map<std::uint16_t, std::string> causes;
        const std::set<std::uint16_t> inert = rules.inert(d.data(), d.size(), value, &causes);
        for (const ParameterInfo& info : d) {
            if (info.name && inert.count(info.index)) {
                // Drive at 5 = 1 and 6 = 0 is inert without any words, so it may have no entry in
                // the map, and at() would then throw. No entry and an empty cause count as the
                // same.
                EXPECT_EQ(causes.count(info.index) ? causes.at(info.index) : "", rules.cause(info.name, value))
                    << info.name;
            }
        }
    }
}

// Hiding works on what getChildren returns and not on the stored tree, so codes and lookups stay
// valid for links that already point to an inert destination.
TEST(ModulationDestinations, InertDestinationsLeftOutOfMenusOnly)
{
    KV01ModulationLinksDataSourceDestinations list("fake", false);
    list.setPrefixCategories(true);
    list.setPrefixOrder({"Filter ", "Osc "});
    list.setPrefixTitles({{"Filter ", "F"}, {"Osc ", "O"}});
    const std::string whole = load(list);
    // Takes parameter numbers, not list codes: both parameters below "Osc ", two of the three
    // below "Filter ", and Misc.
    list.setInertParameters({102, 103, 106, 107, 109});
    std::string out;
    dump(list, 0, "", out);
    EXPECT_EQ(out, whole) << "the list keeps them: links to them still read";
    list.setHideInert(true);
    out.clear();
    dump(list, 0, "", out);
    // The codes keep their gaps: Drive is still 5 although 3 and 4 are hidden, and 6 to 8 belong
    // to "O" and its two levels.
    EXPECT_EQ(out, "None[1]\nF[2]\n Drive[5]\nOthers[9]\n ABC[10]\n AZ[11]\n Env Attack[12]\n Zeta[14]\n")
        << "a category holding only inert destinations goes too";
    std::int32_t code = 0;
    ASSERT_TRUE(list.getCodeForParameter(106, code));
    // The code of a hidden destination is still found, and the list still answers for it.
    EXPECT_TRUE(list.isInert(std::uint32_t(code)));
    // Hiding is still on, so the emptied F, O and Others are left out, whereas an empty category
    // does show in a list that hides nothing.
    list.loadFromParameters(nullptr, 0);
    out.clear();
    dump(list, 0, "", out);
    EXPECT_EQ(out, "None[1]\n") << "nor do categories left empty";
}
