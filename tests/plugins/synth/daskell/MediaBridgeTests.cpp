// The media-player bridge of Daskell_ctrl, driven by the scripted media reader:
// register writes reach the media chip (list index 3) and light the key indicators
// (plug-in values 822-830 per channel, 831 for the rhythm section).
#include "Daskell_ctrl.h"
#include "Fakes.h"
#include "ScriptedReader.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using daskelltest::RecordingChip;
using daskelltest::RegWrite;
using daskelltest::ScriptedReader;
using daskelltest::ScriptEvent;

namespace {

// Drives the controller through a scripted media reader and records what comes out at both ends:
// register writes on the fourth chip, and value and gain reports at the listener. Each test queues
// a script, opens a pretend file, starts it and renders just enough frames for the script to run.
// The recordings are then compared as exact sequences, so order and repeats count as much as
// values. The script settings are static and shared by all tests, which is why the fixture resets
// them before each one.
struct Report {
    uint32_t number;
    float value;
    bool operator==(const Report&) const = default;
};

// Lets a failed comparison print reports as, for example, 822=1.
std::ostream& operator<<(std::ostream& os, const Report& r) { return os << r.number << "=" << r.value; }

class RecordingListener : public ChipControllerListener {
public:
    void reportSynthValue(uint32_t index, int32_t mode, float value) override
    {
        // The controller reports a zero-based index; adding 768 gives the plug-in value number, so
        // index 54 becomes 822 and 63 becomes 831.
        EXPECT_EQ(mode, 0);
        reports.push_back({768 + index, value});
    }
    void setOutputGain(uint32_t channel, uint32_t n) override { gains.push_back({channel, n}); }

    std::vector<Report> reports;
    std::vector<std::pair<uint32_t, uint32_t>> gains;
};

// A scripted write: media chip kind, port, register, value.
struct MediaWrite {
    // play() packs port and register into one script word, (port << 8) | reg: port 1, register
    // 0xB0 becomes 0x1B0.
    uint32_t kind, port, reg, value;
};

struct MediaBridgeTest : ::testing::Test {
    MediaBridgeTest()
    {
        ScriptedReader::nextScript.clear();
        ScriptedReader::nextSongCount = 2;
        ScriptedReader::nextOpens = true;
        // Must be in place before a test opens media, so that the scripted reader is used.
        setMediaReaderFactory(&ScriptedReader::make);
        // The controller was handed the address of this list while it was still empty, so the list
        // has to be filled before initialise() is called.
        for (auto& c : chips)
            list.push_back(&c);
        ctrl.initialise("", 2123);
    }
    ~MediaBridgeTest() override { setMediaReaderFactory(nullptr); }

    // Opens a "file" whose one stream makes these writes 10 frames apart, starts it
    // and renders until every write was made.
    void play(const std::vector<ScriptEvent>& script)
    {
        // Queued before the file is opened, because the reader for that file takes its script from
        // here.
        ScriptedReader::nextScript = script;
        ASSERT_TRUE(ctrl.openMedia(0, "song.vgm"));
        ctrl.setControl(2, 1.0);
        // Cleared after the start, so reports made by opening and starting are left out and only
        // those of the script remain.
        listener.reports.clear();
        listener.gains.clear();
        // Opening writes to the chip as well; this remembers where the script's own writes begin.
        firstWrite = media().writes.size();
        // Events are 10 frames apart, so four of them are done by frame 40 and the extra frame
        // makes sure the last one runs. The buffers hold 2048 frames, which limits a script to 204
        // events.
        render(10 * static_cast<int64_t>(script.size()) + 1);
    }
    void play(const std::vector<MediaWrite>& writes)
    {
        std::vector<ScriptEvent> script;
        for (const MediaWrite& w : writes)
            script.push_back({10, ScriptEvent::Write, w.kind, (w.port << 8) | w.reg, w.value});
        play(script);
    }
    void render(int64_t frames)
    {
        std::array<int32_t*, 4> ptrs{buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data()};
        ctrl.renderChips(ptrs.data(), 4, frames);
    }
    RecordingChip& media() { return chips[3]; }
    std::vector<RegWrite> writesSincePlay()
    {
        return {media().writes.begin() + static_cast<std::ptrdiff_t>(firstWrite), media().writes.end()};
    }

    // The list, the chips and the listener are declared before the controller that points at them,
    // so they are still alive while it is destroyed.
    std::array<RecordingChip, 4> chips;
    std::vector<ChipEmu*> list;
    RecordingListener listener;
    Daskell_ctrl ctrl{&list, &listener};
    std::array<std::array<int32_t, 2048>, 4> buffers{};
    size_t firstWrite = 0;
};

TEST_F(MediaBridgeTest, WritesReachTheirChipAndLightIndicators)
{
    struct Case {
        const char* name;
        std::vector<MediaWrite> writes;
        std::vector<Report> reports;
        std::vector<RegWrite> chipWrites;
    };
    // The last number of a chip write is the route chosen from kind and port: 4 goes to 0, the
    // OPL2 group to 1, and 15 to 2 or 3 by port. Port 2 of kind 15 and the unknown kind 99 write
    // nothing, and only one of the two 0x08 writes arrives. Indicators follow changes, not writes:
    // 0x23 = 0x10 sent twice lights 825 (822 + channel 3) once. The rhythm light needs a drum bit,
    // so 0x0E = 0x20 alone leaves 831 dark and 0x21 lights it.
    const std::vector<Case> cases = {
        {"OPLL key on once",
         {{4, 0, 0x23, 0x00}, {4, 0, 0x23, 0x10}, {4, 0, 0x23, 0x10}, {4, 0, 0x23, 0x00}},
         {{825, 1.0f}, {825, 0.0f}},
         {{0x23, 0x00, 0}, {0x23, 0x10, 0}, {0x23, 0x10, 0}, {0x23, 0x00, 0}}},
        {"OPLL rhythm",
         {{4, 0, 0x0E, 0x20}, {4, 0, 0x0E, 0x21}, {4, 0, 0x0E, 0x23}, {4, 0, 0x0E, 0x20}},
         {{831, 1.0f}, {831, 0.0f}},
         {{0x0E, 0x20, 0}, {0x0E, 0x21, 0}, {0x0E, 0x23, 0}, {0x0E, 0x20, 0}}},
        {"OPL2 and its relatives",
         {{13, 0, 0x08, 0x40}, {11, 0, 0x08, 0x40}, {12, 0, 0xB2, 0x31}, {13, 0, 0xB2, 0x11}, {11, 0, 0xBD, 0x21}},
         {{824, 1.0f}, {824, 0.0f}, {831, 1.0f}},
         {{0x08, 0x40, 1}, {0xB2, 0x31, 1}, {0xB2, 0x11, 1}, {0xBD, 0x21, 1}}},
        {"OPK keys by register",
         {{60, 0, 20, 0x80}, {60, 0, 18, 0x80}, {60, 0, 23, 0x85}, {60, 0, 31, 0x80}, {60, 0, 23, 0x05}},
         {{822, 1.0f}, {825, 1.0f}, {829, 1.0f}, {825, 0.0f}},
         {{20, 0x80, 6}, {18, 0x80, 6}, {23, 0x85, 6}, {31, 0x80, 6}, {23, 0x05, 6}}},
        {"other chips, no indicators",
         {{15, 1, 0xB0, 0x20}, {15, 0, 0xA0, 1}, {15, 2, 0x10, 1}, {30, 0, 0x20, 0x10}, {31, 0, 8, 15}, {0, 0, 0, 0x90},
          {99, 0, 1, 1}},
         {},
         {{0xB0, 0x20, 3}, {0xA0, 1, 2}, {0x20, 0x10, 0}, {8, 15, 4}, {0, 0x90, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c.writes);
        EXPECT_EQ(listener.reports, c.reports);
        EXPECT_EQ(writesSincePlay(), c.chipWrites);
        ctrl.setControl(16, 1.0);
    }
}

TEST_F(MediaBridgeTest, OpeningPreparesTheMediaChip)
{
    // Switched off first, so the check below shows that opening itself enables the chip.
    ctrl.setChipEnabled(Daskell_ctrl::kMediaChip, false);
    ASSERT_TRUE(ctrl.openMedia(0, "song.vgm"));
    EXPECT_TRUE(ctrl.chipEnabled(Daskell_ctrl::kMediaChip));
    EXPECT_EQ(media().resets, 1);
    std::vector<RegWrite> expected;
    // Opening must leave 69 writes in this order: 64 registers zeroed on route 0, four commands on
    // route 5 and one write on route 4.
    for (uint32_t r = 0; r < 64; ++r)
        expected.push_back({r, 0, 0});
    for (uint32_t command : {0x9F, 0xBF, 0xDF, 0xFF})
        expected.push_back({0, command, 5});
    expected.push_back({7, 0x3F, 4});
    EXPECT_EQ(media().writes, expected);

    // A file that cannot be read leaves the chip and the song as they were.
    MediaReader* before = ctrl.mediaReader();
    ScriptedReader::nextOpens = false;
    EXPECT_FALSE(ctrl.openMedia(0, "unreadable.vgm"));
    EXPECT_EQ(ctrl.mediaReader(), before);
    // One live reader means the failed one was destroyed and the playing one kept.
    EXPECT_EQ(ScriptedReader::live, 1);
    EXPECT_EQ(media().resets, 1);
    EXPECT_EQ(media().writes, expected);
}

TEST_F(MediaBridgeTest, StopKeysOffSilencesAndDisables)
{
    play(std::vector<MediaWrite>{{4, 0, 0x20, 0x19}, {11, 0, 0xB4, 0x2A}, {4, 0, 0x0E, 0x3F}});
    ASSERT_TRUE(ctrl.chipEnabled(Daskell_ctrl::kMediaChip));
    listener.reports.clear();
    const size_t before = media().writes.size();

    ctrl.setControl(3, 1.0);
    EXPECT_FALSE(ctrl.chipEnabled(Daskell_ctrl::kMediaChip));
    EXPECT_FALSE(ctrl.mediaReader()->playing);
    // Each channel's light is put out twice and the rhythm light once. The loop after it makes
    // sure that no report in between turned anything on.
    for (uint32_t n = 822; n <= 830; ++n) {
        EXPECT_EQ(std::count(listener.reports.begin(), listener.reports.end(), Report{n, 0.0f}), 2) << n;
    }
    EXPECT_EQ(std::count(listener.reports.begin(), listener.reports.end(), Report{831, 0.0f}), 1);
    for (const Report& r : listener.reports)
        EXPECT_EQ(r.value, 0.0f);

    const std::vector<RegWrite> after(media().writes.begin() + static_cast<std::ptrdiff_t>(before), media().writes.end());
    auto wrote = [&](RegWrite w) { return std::find(after.begin(), after.end(), w) != after.end(); };
    // Only the key bit is cleared and the rest of the register stays: 0x19 without 0x10 is 0x09,
    // and 0xB4 goes from 0x2A to 0x0A without 0x20. The order of these writes is left open, but
    // the rhythm register must come last.
    EXPECT_TRUE(wrote({0x20, 0x09, 0}));
    EXPECT_TRUE(wrote({0xB4, 0x0A, 1}));
    EXPECT_EQ(after.back(), (RegWrite{0x0E, 0, 0}));
    EXPECT_EQ(ctrl.shadow(Daskell_ctrl::FamilyOPLL, Daskell_ctrl::kMediaChip).get(0x0E), 0);

    // A track start enables the chip again.
    ctrl.setControl(2, 1.0);
    EXPECT_TRUE(ctrl.chipEnabled(Daskell_ctrl::kMediaChip));
}

// Keys held when another file is opened over a playing one: their indicators go out and
// the same key-on lights them again; a stop keys the shadow up with the chip.
TEST_F(MediaBridgeTest, KeysComeUpAtStopAndAtTheNextFile)
{
    const std::vector<MediaWrite> held{{4, 0, 0x20, 0x19}, {4, 0, 0x0E, 0x21}};
    play(held);
    ASSERT_EQ(listener.reports, (std::vector<Report>{{822, 1.0f}, {831, 1.0f}}));

    // The next file gets an empty script, so the reports counted below come from opening it and
    // not from new notes.
    ScriptedReader::nextScript.clear();
    listener.reports.clear();
    ASSERT_TRUE(ctrl.openMedia(0, "next.vgm"));
    for (uint32_t n = 822; n <= 831; ++n)
        EXPECT_EQ(std::count(listener.reports.begin(), listener.reports.end(), Report{n, 0.0f}), 1) << n;
    for (uint32_t r = 0; r < 64; ++r)
        EXPECT_EQ(ctrl.shadow(Daskell_ctrl::FamilyOPLL, Daskell_ctrl::kMediaChip).get(r), 0) << r;

    // A repeated key-on is not reported, so this passes only if opening the file also cleared the
    // remembered key states.
    play(held);
    EXPECT_EQ(listener.reports, (std::vector<Report>{{822, 1.0f}, {831, 1.0f}})) << "the new file's keys light";

    ctrl.setControl(3, 1.0);
    EXPECT_EQ(ctrl.shadow(Daskell_ctrl::FamilyOPLL, Daskell_ctrl::kMediaChip).get(0x20), 0x09)
        << "the stop keys the shadow up with the chip";
    EXPECT_EQ(ctrl.shadow(Daskell_ctrl::FamilyOPLL, Daskell_ctrl::kMediaChip).get(0x0E), 0);
}

TEST_F(MediaBridgeTest, ChipSelectionPicksTheFamilyAndReportsItsScale)
{
    using Gains = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        uint32_t kind;
        float family;
        Gains gains;
    };
    // The expected parameter 12 is the chip kind minus one, so kind 4 gives 3 and kind 0 gives -1.
    // Some kinds report a gain for channel 3 alone, 15 and 60 also for channel 2, and 0 and 31 for
    // none.
    for (const Case& c : {Case{4, 3.0f, {{3, 8192}}}, Case{11, 10.0f, {{3, 0x3FFF}}}, Case{13, 12.0f, {{3, 0x3FFF}}},
                          Case{15, 14.0f, {{3, 0x3FFF}, {2, 0x3FFF}}}, Case{60, 59.0f, {{3, 1023}, {2, 1023}}},
                          Case{0, -1.0f, {}}, Case{31, 30.0f, {}}}) {
        SCOPED_TRACE(c.kind);
        play(std::vector<ScriptEvent>{{10, ScriptEvent::Chip, c.kind}});
        ASSERT_FALSE(media().params.empty());
        EXPECT_EQ(media().params.back(), (std::pair<uint64_t, float>{12, c.family}));
        EXPECT_EQ(listener.gains, c.gains);
        EXPECT_TRUE(ctrl.chipEnabled(Daskell_ctrl::kMediaChip));
        // Stopping disables the chip, so the next round's enabled check tests that round's own
        // start.
        ctrl.setControl(3, 1.0);
    }
}

} // namespace
