// What the tests of both host modules expect of the staged quorvella Daskell
// product's parameters, and a bank edit that maps a MIDI controller to one.
#pragma once

#include <TestEnv.h>

#include <map>
#include <string>

namespace tessiv::test {

// Builds the table of expected parameters that tests compare with a module's own listing, and
// edits a staged bank so that one more parameter appears. The table is keyed by the synthesizer's
// own numbers, which have gaps, and the sorted map turns them into consecutive host numbers. The
// bank edit adds its parameter right behind them, so its number 113 depends on the table having
// 113 entries.
struct Expected {
    std::string name;
    double min, max, def;
    bool stepped;
};

// The synthesizer's named parameters by number (its values 768 + n), as it
// describes them; hosts see them as numbers 0 to 112 in this order.
inline std::map<int, Expected> synthesizerParameters()
{
    std::map<int, Expected> p;
    // A switch ranges from 0 to 1 but is expected without the stepped flag, unlike the entries
    // made by in().
    auto sw = [&](int n, const char* name, double def = 0.0) { p[n] = {name, 0, 1, def, false}; };
    // The name is copied into the entry, so passing c_str() of a temporary string is fine.
    auto in = [&](int n, const char* name, double min, double max, double def) { p[n] = {name, min, max, def, true}; };
    for (int op = 0; op < 2; ++op) {
        const std::string prefix = op == 0 ? "Mod " : "Car ";
        // Twelve numbers per operator: "Mod Level" is 0 + 6 = 6 and "Car Level" is 12 + 6 = 18.
        const int base = op * 12;
        sw(base + 0, (prefix + "Tremolo").c_str());
        sw(base + 1, (prefix + "Vibrato").c_str());
        sw(base + 2, (prefix + "EnvPerc").c_str());
        sw(base + 3, (prefix + "KS Rate").c_str(), op == 0 ? 1 : 0);
        in(base + 4, (prefix + "Mult").c_str(), 0, 15, 1);
        in(base + 5, (prefix + "KS Level").c_str(), 0, 3, 0);
        in(base + 6, (prefix + "Level").c_str(), 0, 63, op == 0 ? 39 : 63);
        in(base + 7, (prefix + "Wave").c_str(), 0, 3, 0);
        const double adsr[2][4] = {{6, 14, 13, 0}, {5, 0, 15, 0}};
        const char* stages[] = {"Attack", "Decay", "Sustain", "Release"};
        for (int s = 0; s < 4; ++s)
            in(base + 8 + s, (prefix + stages[s]).c_str(), 0, 15, adsr[op][s]);
    }
    in(24, "Mod Feedback", 0, 7, 7);
    sw(25, "Additive");
    in(28, "L01 Instrument", 0, 15, 0);
    in(29, "L02 Instrument", 0, 15, 0);
    sw(30, "L01 Forced Release");
    sw(31, "L02 Forced Release");
    const char* triggers[] = {"BD Trigger", "SD Trigger", "TOM Trigger", "TCY Trigger", "HH Trigger", "Random Patch"};
    for (int i = 0; i < 6; ++i)
        sw(32 + i, triggers[i]);
    sw(66, "HH Open Trigger");

    struct Group {
        const char* prefix;
        int base;
        double defaults[12];
    };
    // A default of -1 marks a Level that the group does not have; the loop below never enters it.
    const Group groups[] = {
        {"BD Mod ", 68, {0, 0, 1, 0, 1, 0, 39, 1, 2, 0, 9, 5}}, {"BD Car ", 80, {0, 0, 1, 0, 1, 0, -1, 0, 0, 7, 9, 2}},
        {"HH ", 96, {0, 0, 1, 0, 1, 0, -1, 0, 3, 7, 5, 8}},      {"SD ", 108, {0, 0, 1, 0, 1, 0, -1, 0, 2, 7, 9, 7}},
        {"TOM ", 124, {0, 0, 1, 0, 5, 0, -1, 0, 0, 7, 10, 6}},   {"TCY ", 136, {0, 0, 1, 0, 1, 0, -1, 0, 5, 5, 10, 10}},
    };
    const char* fields[] = {"Tremolo", "Vibrato", "EnvPerc", "KS Rate", "Mult",    "KS Level",
                            "Level",   "Wave",    "Attack",  "Decay",   "Sustain", "Release"};
    const double maxima[] = {1, 1, 1, 1, 15, 3, 63, 3, 15, 15, 15, 15};
    // Only the group at 68 has a Level, so the six groups give 12 + 5 * 11 = 67 entries. Their
    // first four fields go through in() as well, so "BD Mod Tremolo" is stepped while "Mod
    // Tremolo" is not.
    for (const Group& g : groups)
        for (int f = 0; f < 12; ++f)
            if (f != 6 || g.base == 68)
                in(g.base + f, (std::string(g.prefix) + fields[f]).c_str(), 0, maxima[f], g.defaults[f]);
    in(92, "BD Mod Feedback", 0, 7, 7);
    const char* tunes[] = {"Mod Coarse Tune", "Mod Fine Tune", "Mod Fixed Pitch",
                           "Car Coarse Tune", "Car Fine Tune", "Car Fixed Pitch"};
    const double spans[] = {120, 100, 0};
    // Every third entry is a 0 to 1 choice and does not use its span; the others run symmetrically
    // around 0. For i = 4, number 156 is "Car Fine Tune" from -100 to 100.
    for (int i = 0; i < 6; ++i)
        in(152 + i, tunes[i], i % 3 == 2 ? 0 : -spans[i % 3], i % 3 == 2 ? 1 : spans[i % 3], 0);
    in(158, "Sw Tremolo Rate", -128, 127, 0);
    in(159, "Sw Tremolo Level", 0, 100, 0);
    return p;
}

// Adds a continuous "Volume" parameter on MIDI controller 7 to the "User" program
// of the staged copy, published as host number 113.
inline bool mapControllerSeven(const std::string& product)
{
    const std::string bank = product + "/bank.xml";
    std::string xml = readWholeFile(bank);
    const size_t user = xml.find("<Program name=\"User\"");
    // Finds the end of this very program. When the start was not found, searching from npos gives
    // npos too, so one check afterwards covers both.
    const size_t end = xml.find("</Program>", user);
    if (user == std::string::npos || end == std::string::npos)
        return false;
    // Inserted just before the closing tag, so both elements belong to "User" alone. The
    // destination_id must equal the Param's id, 7, and the value of 1 is what the host first
    // reads. The edit must come before an instance is started.
    xml.insert(end, "<Param id=\"7\" value=\"1\" label=\"Volume\"/>\n"
                    "    <HostParams source_id=\"113\" destination_id=\"7\"/>\n  ");
    return writeWholeFile(bank, xml);
}

} // namespace tessiv::test
