// The parameter table, the direct and action roads and the user patch: text dump,
// text import, instrument files and the copy from the media chip.
#include "DaskellCtrlSupport.h"
#include "TestEnv.h"

#include "socket/DaskellEmu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

using namespace daskellctrltest;

namespace {

// Eight OPLL instrument bytes, then two extra bytes for what those cannot hold. The third byte,
// $0C, means a modulator level of 63 - 12 = 51, so this starting patch is not simply the table's
// default values, where Mod Level has 39.
const char* const kDefaultText = "$13 $01 $0C $43 $CC $B3 $32 $F3 $00 $00";

// One expected table entry. The layer mask has one bit per layer: 3 covers layers 0 and 1, 4 is
// layer 2 with the bass drum, and 64 is layer 6 with the hi-hat.
struct TableRow {
    uint16_t number;
    const char* name;
    uint32_t type;
    float minimum, maximum, defaultValue;
    uint8_t byte12, byte13;
    uint16_t word14, layerMask;
};

TEST_F(DaskellTest, ParameterTableHasTheTabledEntries)
{
    make();
    const auto& table = ctrl->parameters();
    // This must be an assertion that stops the test, because the checks below index the table as
    // far as entry 160.
    ASSERT_EQ(table.size(), 161u);
    const TableRow rows[] = {
        {0, "Mod Tremolo", 2, 0, 1, 0, 0x03, 0x01, 0x0081, 3},
        {6, "Mod Level", 1, 0, 63, 39, 0x03, 0x03, 0x0541, 3},
        {19, "Car Wave", 3, 0, 3, 0, 0x03, 0x01, 0x0481, 3},
        {28, "L01 Instrument", 1, 0, 15, 0, 0x13, 0x03, 0x0441, 1},
        {31, "L02 Forced Release", 2, 0, 1, 0, 0x13, 0x01, 0x0001, 2},
        {36, "HH Trigger", 2, 0, 1, 0, 0x03, 0x01, 0x0081, 64},
        {66, "HH Open Trigger", 2, 0, 1, 0, 0x03, 0x01, 0x0081, 64},
        {68, "BD Mod Tremolo", 1, 0, 1, 0, 0x03, 0x01, 0x0081, 4},
        {74, "BD Mod Level", 1, 0, 63, 39, 0x03, 0x03, 0x0001, 4},
        {75, "BD Mod Wave", 1, 0, 3, 1, 0x03, 0x03, 0x0441, 4},
        {92, "BD Mod Feedback", 1, 0, 7, 7, 0x03, 0x03, 0x0441, 4},
        {100, "HH Mult", 1, 0, 15, 1, 0x03, 0x01, 0x0441, 64},
        {128, "TOM Mult", 1, 0, 15, 5, 0x03, 0x01, 0x0441, 16},
        {147, "TCY Release", 1, 0, 15, 10, 0x03, 0x03, 0x0001, 32},
        {152, "Mod Coarse Tune", 1, -120, 120, 0, 0x03, 0x0B, 0x0441, 3},
        {158, "Sw Tremolo Rate", 1, -128, 127, 0, 0x03, 0x0B, 0x0441, 3},
    };
    for (const auto& r : rows) {
        const ParameterInfo& p = table[r.number];
        SCOPED_TRACE(r.number);
        ASSERT_NE(p.name, nullptr);
        EXPECT_STREQ(p.name, r.name);
        EXPECT_EQ(p.tag, ParameterInfo::kTag);
        EXPECT_EQ(p.type, r.type);
        EXPECT_EQ(p.minValue, r.minimum);
        EXPECT_EQ(p.maxValue, r.maximum);
        EXPECT_EQ(p.defaultValue, r.defaultValue);
        EXPECT_EQ(p.factor, 1.0f);
        EXPECT_EQ(p.flags, r.byte12);
        EXPECT_EQ(p.auxByte, r.byte13);
        EXPECT_EQ(p.auxWord, r.word14);
        // A named entry carries its own position as its index, while the dummies below carry
        // 0xFFFF.
        EXPECT_EQ(p.index, r.number);
        EXPECT_EQ(p.auxIndex, r.layerMask);
    }
    EXPECT_STREQ(table[7].valueList, "Sine|Half-Sine|Absolute|Quarter");
    // Numbers without a named entry. They are not all without effect: 39, 64 and 65 are in this
    // list, yet setting them changes registers or drum behaviour in other tests.
    for (uint16_t n : {26, 27, 38, 39, 43, 45, 64, 65, 67, 86, 102, 114, 130, 142, 93, 120, 148, 160}) {
        const ParameterInfo& p = table[n];
        SCOPED_TRACE(n);
        EXPECT_STREQ(p.name, "dummy");
        EXPECT_EQ(p.index, 0xFFFF);
        EXPECT_EQ(p.auxIndex, 0xFFFF);
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.maxValue, 1.0f);
    }
    size_t named = 0;
    for (const auto& p : table)
        named += std::strcmp(p.name, "dummy") != 0;
    // The other 161 - 113 = 48 entries are dummies, so adding or dropping a named parameter has to
    // change this count.
    EXPECT_EQ(named, 113u);
}

// The direct road writes the chips through the actions and dumps chip 0's instrument.
TEST_F(DaskellTest, DirectValueReachesBothMelodicChipsAndTheDump)
{
    make();
    ctrl->setParameter(6, 20.0f);
    // The chip stores attenuation, so level 20 becomes 63 - 20 = 43 = 0x2B. Comparing with a
    // one-element list also requires exactly one write per chip.
    EXPECT_EQ(valuesOf(0, ChipCodeOPLL, 0x02), std::vector<uint32_t>{0x2B});
    EXPECT_EQ(valuesOf(1, ChipCodeOPLL, 0x02), std::vector<uint32_t>{0x2B});
    EXPECT_EQ(listener.textA, "$13 $01 $2B $43 $CC $B3 $32 $F3 $00 $00");
    // The direct road updates both value tables, so they must agree afterwards.
    EXPECT_EQ(ctrl->patch()->valueTableA[6], 20);
    EXPECT_EQ(ctrl->patch()->valueTableB[6], 20);

    // Test-register bits go to chips 0 to 2, one bit each.
    clearLogs();
    // Parameter 41 sets bit 2 and 39 sets bit 0. The second write is 0x05 and not 0x01, because
    // bits set earlier have to survive.
    ctrl->setParameter(41, 1.0f);
    ctrl->setParameter(39, 1.0f);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(valuesOf(c, ChipCodeOPLL, 0x0F), (std::vector<uint32_t>{0x04, 0x05})) << c;
    EXPECT_TRUE(chip[3].writes.empty());

    // Out of range and NaN values change nothing harmful.
    ctrl->setParameter(161, 1.0f);
    // 161 is one past the last entry. Converting NaN to an integer is undefined in C++, so such a
    // value must be stopped before it can select a chip type.
    ctrl->setParameter(43, std::nanf(""));
    EXPECT_EQ(ctrl->chipType(0), 0);
}

// Values on the action road are floats rounded to the nearest integer for the patch. The first
// argument is the voice, and a patch-wide field sent to every voice must be applied once only.
TEST_F(DaskellTest, ActionValuesRoundAndOnlyVoiceZeroCarriesPatchFields)
{
    make();
    ctrl->actionValue(0, 6, false, 7.5f);
    // Rounding, not truncation: 7.5 is stored as 8, and 7.4 below as 7.
    EXPECT_EQ(ctrl->patch()->valueTableB[6], 8);
    ctrl->actionValue(0, 6, true, 7.4f);
    EXPECT_EQ(ctrl->patch()->valueTableB[6], 7);
    ASSERT_FALSE(listener.reports.empty());
    EXPECT_EQ(listener.reports.back().kind, "synth");
    EXPECT_EQ(listener.reports.back().a, 6u);
    EXPECT_EQ(listener.reports.back().mode, 1);
    // The listener gets the value as it was passed in, 7.4, although the patch stores 7.
    EXPECT_EQ(listener.reports.back().value, 7.4f);

    clearLogs();
    ctrl->actionValue(3, 6, false, 20.0f); // patch-wide: only voice 0 applies it
    EXPECT_TRUE(chip[0].writes.empty());
    ctrl->actionValue(3, 28, false, 5.0f); // per voice: instrument of channel 3
    // Register 0x30 + channel holds the instrument in its upper four bits and the volume in the
    // lower four, so the shift leaves only the instrument.
    EXPECT_EQ(valuesOf(0, ChipCodeOPLL, 0x33).back() >> 4, 5u);
}

TEST_F(DaskellTest, PatchTextImport)
{
    struct Case {
        const char* text;
        int result;
        const char* dump; // null: unchanged
    };
    // At least seven prefixed bytes are needed, and missing ones up to ten become $00. Both $ and
    // 0x work as prefixes, bare digits do not. A number too long for a byte keeps its low eight
    // bits, so the long row gives $FF.
    const Case cases[] = {
        {kDefaultText, 1, kDefaultText},
        {"0x13 0x01 0x0C 0x43 0xCC 0xB3 0x32 0xF3 0x00 0x00", 1, kDefaultText},
        {"$21 $22 $23 $24 $25 $26 $27", 1, "$21 $22 $23 $24 $25 $26 $27 $00 $00 $00"},
        {"$21 $22 $23 $24 $25 $26 $27 $28 $06", 1, "$21 $22 $23 $24 $25 $26 $27 $28 $06 $00"},
        {"$1FFFFFFFFFFFFFFFFFFFFFF $01 $02 $03 $04 $05 $06", 1, "$FF $01 $02 $03 $04 $05 $06 $00 $00 $00"},
        {"$21 $22 $23 $24 $25 $26", 0, nullptr},
        {"21 22 23 24 25 26 27 28", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto& c : cases) {
        make();
        ctrl->setParameter(6, 20.0f); // a patch that differs from every case
        // The text is copied into a string, since the patch's own text is rewritten by a
        // successful import.
        const std::string before = ctrl->patch()->patchText;
        EXPECT_EQ(ctrl->setPatchText(c.text), c.result) << c.text;
        EXPECT_EQ(std::string(ctrl->patch()->patchText), c.dump ? std::string(c.dump) : before) << c.text;
        if (c.result) {
            EXPECT_EQ(listener.textA, ctrl->patch()->patchText);
        }
    }
    make();
    EXPECT_EQ(ctrl->setPatchText(nullptr), 0);

    // The loaded bytes reach the chips and the host hears the decoded values.
    make();
    // Byte 3, 0xD4, is 1101 0100 in binary: carrier key scaling 3 in the top two bits, carrier
    // rectification 1 in bit 4, modulator rectification 0 in bit 3 and feedback 4 in the low three
    // bits.
    const uint8_t bytes[8] = {0x21, 0x22, 0x23, 0xD4, 0x25, 0x26, 0x27, 0x28};
    ASSERT_EQ(ctrl->setPatchText("$21 $22 $23 $D4 $25 $26 $27 $28 $06 $2A"), 1);
    for (uint32_t r = 0; r < 8; ++r)
        EXPECT_EQ(valuesOf(0, ChipCodeOPLL, r).back(), bytes[r]) << r;
    const int32_t* A = ctrl->patch()->valueTableA;
    EXPECT_EQ(A[4], 1);  // modulator multiplier
    EXPECT_EQ(A[2], 0);  // bit 5 set: sustained
    EXPECT_EQ(A[6], 63 - 0x23);
    EXPECT_EQ(A[17], 3); // carrier key scaling
    // Four waves need two bits, and the OPLL byte has room for one. The extra byte $06 supplies
    // the upper bit: the modulator gets 0 + 2 = 2, the carrier 1 + 2 = 3.
    EXPECT_EQ(A[7], 2);  // rectification bit 0, extra byte 1 bit 1
    EXPECT_EQ(A[19], 3); // rectification bit 1, extra byte 1 bit 2
    EXPECT_EQ(A[24], 4);
    // The second extra byte goes into this field as it stands, without the 63 - x inversion used
    // for the modulator level.
    EXPECT_EQ(A[18], 0x2A);
    EXPECT_EQ(A[25], 0);
    int reportedPatch = 0;
    for (const auto& r : listener.reports)
        reportedPatch += r.kind == "synth" && r.mode == 0 && r.a <= 25;
    // One report is expected for each patch field from 0 to 25. Reports for other numbers or with
    // another mode are left out of the count.
    EXPECT_EQ(reportedPatch, 26);
}

TEST_F(DaskellTest, HiHatTriggerParametersChooseClosedOrOpen)
{
    make();
    ctrl->setParameter(36, 1.0f);
    EXPECT_EQ(ctrl->opkDrum(Daskell_ctrl::DrumHH)->type(), uint32_t(OPKDrum_sub::ClosedHiHat));
    // The mask keeps rhythm mode (0x20) and the hi-hat key (0x01), so the state of other drums
    // does not matter here.
    EXPECT_EQ(valuesOf(2, ChipCodeOPLL, 0x0E).back() & 0x21, 0x21u);
    ctrl->setParameter(66, 1.0f);
    EXPECT_EQ(ctrl->opkDrum(Daskell_ctrl::DrumHH)->type(), uint32_t(OPKDrum_sub::OpenHiHat));
    // The closed trigger has to set the type again, or the hi-hat would stay open after the
    // previous trigger.
    ctrl->setParameter(36, 1.0f);
    EXPECT_EQ(ctrl->opkDrum(Daskell_ctrl::DrumHH)->type(), uint32_t(OPKDrum_sub::ClosedHiHat));
}

TEST_F(DaskellTest, RandomPatchLoadsAndAnnouncesAllPatchValues)
{
    make();
    ctrl->setParameter(37, 1.0f);
    ASSERT_EQ(listener.changed.size(), 1u);
    // One announcement covers the whole patch, as first number 0 and count 26. The values
    // themselves are random, so only the agreement of the dump with the patch can be checked.
    EXPECT_EQ(listener.changed[0], std::make_pair(0u, 26u));
    EXPECT_EQ(listener.textA, ctrl->patch()->patchText);
}

// ---- Instrument files ----

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = tessiv::test::testDir() + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string hexText(const uint8_t* b, uint8_t e1, uint8_t e2)
{
    // Ten groups of three characters and nine spaces take 39 characters plus the terminator, well
    // within 64.
    char text[64];
    std::snprintf(text, sizeof text, "$%02X $%02X $%02X $%02X $%02X $%02X $%02X $%02X $%02X $%02X", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], e1, e2);
    return text;
}

// What the OPL2 voice bytes (SBI order) become as an OPLL instrument.
std::string expectedText(const uint8_t* v)
{
    uint8_t b[8] = {v[0], v[1], v[2], 0, v[4], v[5], v[6], v[7]};
    // OPLL byte 3 gathers parts of four OPL2 bytes. For v[3] = 0x80, v[8] = 1, v[9] = 2 and v[10]
    // = 0x0B this gives 0x80 | 0 | 0x08 | 5 = 0x8D. The first extra byte then takes the connection
    // bit and the upper wave bits, 1 | 0 | 4 = 5, and the second takes the carrier level, 0.
    b[3] = static_cast<uint8_t>((v[3] & 0xC0) | ((v[9] & 1) << 4) | ((v[8] & 1) << 3) | ((v[10] >> 1) & 7));
    const uint8_t e1 = static_cast<uint8_t>((v[10] & 1) | (v[8] & 2) | ((v[9] & 2) << 1));
    return hexText(b, e1, v[3] & 0x3F);
}

TEST_F(DaskellTest, EveryStandardSbiRecordImports)
{
    std::ifstream in("/usr/share/sounds/opl3/std.sb", std::ios::binary);
    if (!in)
        GTEST_SKIP() << "alsa-tools' std.sb is not installed";
    const std::vector<uint8_t> bank((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bank.size(), 128u * 52);
    make();
    for (size_t i = 0; i < 128; ++i) {
        std::vector<uint8_t> record(bank.begin() + i * 52, bank.begin() + (i + 1) * 52);
        // The importer checks the signature, so each bank record is given the one a single SBI
        // file needs.
        std::memcpy(record.data(), "SBI\x1A", 4);
        const std::string path = writeFile("record.sbi", record);
        // Filling the patch with $FF first keeps the previous record's result from passing for
        // this one if an import did nothing.
        ctrl->setPatchText("$FF $FF $FF $FF $FF $FF $FF $FF $FF $FF");
        ASSERT_TRUE(ctrl->importInstrumentFile(path.c_str())) << "record " << i;
        // The voice bytes begin at offset 36, after the four signature bytes and a 32-byte name
        // field.
        EXPECT_EQ(std::string(ctrl->patch()->patchText), expectedText(record.data() + 36)) << "record " << i;
    }
}

TEST_F(DaskellTest, IbkBankLoadsItsFirstInstrument)
{
    // 4-byte signature, 128 instruments of 16 bytes, 128 names of 9 bytes.
    std::vector<uint8_t> bank(4 + 128 * 16 + 128 * 9, 0);
    std::memcpy(bank.data(), "IBK\x1A", 4);
    // Eleven bytes are given and C++ fills the remaining five with zero. The wave values 1 and 2
    // differ, so mixing up modulator and carrier would show in the text.
    const uint8_t voice[16] = {0x21, 0x31, 0x4F, 0x80, 0xF2, 0xD2, 0x52, 0x73, 0x01, 0x02, 0x0B};
    std::memcpy(bank.data() + 4, voice, sizeof voice);
    std::memset(bank.data() + 4 + 16, 0x77, 16); // a second instrument that must not load
    make();
    ASSERT_TRUE(ctrl->importInstrumentFile(writeFile("bank.ibk", bank).c_str()));
    EXPECT_EQ(std::string(ctrl->patch()->patchText), expectedText(voice));
}

// Each regular file breaks one condition of size or signature, and the other paths are not regular
// files or do not exist. A refusal must leave both the patch and the chip untouched.
TEST_F(DaskellTest, UnfitInstrumentFilesAreRefusedAndChangeNothing)
{
    std::vector<uint8_t> sbi(52, 0x11);
    std::memcpy(sbi.data(), "SBI\x1A", 4);
    std::vector<uint8_t> longer = sbi;
    longer.push_back(0);
    std::vector<uint8_t> wrongSignature = sbi;
    wrongSignature[3] = 0x1B;
    // 3204 is the exact size of an IBK bank, 4 + 128 * 16 + 128 * 9, so only the signature can
    // give this file away.
    std::vector<uint8_t> ibkSizedSbi(3204, 0);
    std::memcpy(ibkSizedSbi.data(), "SBI\x1A", 4);

    const std::string fifo = tessiv::test::testDir() + "/pipe.sbi";
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends.
    // An importer that simply opened and read them would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = {
        writeFile("longer.sbi", longer),
        writeFile("wrong.sbi", wrongSignature),
        writeFile("sbi-as-ibk.ibk", ibkSizedSbi),
        writeFile("empty.sbi", {}),
        "/dev/zero",
        fifo,
        tessiv::test::testDir(),
        tessiv::test::testDir() + "/missing.sbi",
    };
    make();
    const std::string before = ctrl->patch()->patchText;
    for (const auto& path : paths) {
        clearLogs();
        EXPECT_FALSE(ctrl->importInstrumentFile(path.c_str())) << path;
        EXPECT_EQ(std::string(ctrl->patch()->patchText), before) << path;
        EXPECT_TRUE(chip[0].writes.empty()) << path;
    }
    EXPECT_FALSE(ctrl->importInstrumentFile(nullptr));
    // The unaltered base file does load, which shows that the refusals above come from the changes
    // made to it.
    EXPECT_TRUE(ctrl->importInstrumentFile(writeFile("fit.sbi", sbi).c_str()));
}

// Copying a media channel's instrument needs a family that plays on the media chip.
TEST_F(DaskellTest, MediaChannelInstrumentCopiesOnlyFromAPlayingFamily)
{
    Daskell_emu media;
    ASSERT_EQ(media.initialize(512, "", 0), 1);
    chips[3] = &media;
    make();
    const std::string before = ctrl->patch()->patchText;
    // No family plays on the media chip yet, so the copy must leave the patch alone and send no
    // text.
    ctrl->setParameter(45, 1.0f);
    EXPECT_EQ(std::string(ctrl->patch()->patchText), before);
    EXPECT_TRUE(listener.textA.empty());

    // The OPLL plays its user instrument on channel 2 once selected.
    media.setParam(12, 3.0f);
    const uint8_t user[8] = {0x61, 0x62, 0x23, 0x04, 0x45, 0x56, 0x67, 0x78};
    for (uint16_t r = 0; r < 8; ++r)
        media.writeRegister(r, user[r], ChipCodeOPLL);
    // An instrument number of 0 in the upper four bits selects the user instrument, here for
    // channel 2, whose copy parameter is 45 + 2 = 47.
    media.writeRegister(0x32, 0x00, ChipCodeOPLL);
    ctrl->setParameter(47, 0.0f); // not positive: nothing
    EXPECT_EQ(std::string(ctrl->patch()->patchText), before);
    ctrl->setParameter(47, 1.0f);
    // The source is already in OPLL form, so the eight bytes arrive unchanged and both extra bytes
    // are zero.
    EXPECT_EQ(std::string(ctrl->patch()->patchText), hexText(user, 0, 0));
}

} // namespace
