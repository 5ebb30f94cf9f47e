// The real media player under the Daskell controller with recording chips: files
// written by the chip-music generator, driven through the player controls.
#include "DaskellCtrlSupport.h"
#include "FrameworkConfig.h"
#include "Reader.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace daskellctrltest;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// Control numbers of the player.
enum : uint32_t { Play = 2, Select = 4, Speed = 5, Rewind = 6, Previous = 7, Next = 8, Close = 16 };

// Eight writes to one register, one every 4410 ticks (0.1 s at VGM's 44,100 ticks a second), the
// first at tick 0. The values run up from firstValue, so a logged value tells both the song and
// the place in it: tune(100) writes 100 to 107, and 102 comes after two waits.
std::string tune(int firstValue)
{
    std::string s = "format vgm\nheader ym2413=3579545\ngd3 track=\"track\" game=\"game\"\n";
    for (int i = 0; i < 8; ++i)
        s += "w ym2413 0x10 " + std::to_string(firstValue + i) + "\nwait 4410\n";
    return s + "end\n";
}

// Keeps only the last title shown; a null text counts as an empty one.
class TitleListener : public RecordingListener {
public:
    void setTextB(const char* text) override { title = text ? text : ""; }
    std::string title;
};

class daskell_media_player : public DaskellTest {
protected:
    daskell_media_player()
    {
        ctrl = std::make_unique<Daskell_ctrl>(&chips, &titles);
        ctrl->initialise("", kCurrentHost);
        ctrl->setRates(0, kChipRate, kClock);
    }

    // Writes the script beside the song as name.txt and lets the generator make the song from it.
    // The checks here do not end the test: the path comes back even when the generator failed, and
    // the failure shows up with the command line.
    std::string file(const std::string& name, const std::string& script)
    {
        const std::string dir = testDir() + "/player/";
        EXPECT_TRUE(writeWholeFile(dir + name + ".txt", script));
        const std::string command = "python3 " TESSIV_CHIPMUSIC_PY " " + dir + name + ".txt " + dir + name;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return dir + name;
    }
    // A zip of the named members (already written under player/).
    std::string zip(const std::string& name, const std::vector<std::string>& members)
    {
        std::string list;
        for (const auto& m : members)
            list += "'" + m + "',";
        // The cd makes the members bare names in the archive, and they are written in the order
        // given, which sets their song numbers. Names go into the shell and Python text unescaped,
        // so they must hold no quotes.
        const std::string command = "cd " + testDir() + "/player && python3 -c \"import zipfile; z = zipfile.ZipFile('" +
                                    name + "', 'w'); [z.write(m) for m in [" + list + "]]; z.close()\"";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return testDir() + "/player/" + name;
    }

    // Null when no media is open, as well as when the reader is of another type.
    VGM::Reader* reader() const { return dynamic_cast<VGM::Reader*>(ctrl->mediaReader()); }
    size_t mediaEntries() const
    {
        // The comparison adds 0 or 1 for each entry, so entries with other tags are passed over.
        size_t n = 0;
        for (const auto& e : ctrl->entries())
            n += e.timerTag == QSB::kMediaTimerTag;
        return n;
    }
    void render(uint64_t frames)
    {
        // nextQuantum() must return at least 1 and at most the frames asked for: 0 would loop
        // forever, and more would wrap the unsigned count.
        while (frames > 0)
            frames -= ctrl->nextQuantum(frames);
    }
    // Every logged value of register 0x10, oldest first, the register that tune() numbers its
    // writes in.
    std::vector<uint32_t> opllKeys() const { return valuesOf(3, ChipCodeOPLL, 0x10); }

    TitleListener titles;
};

TEST_F(daskell_media_player, refusesASongModelWithoutSongs)
{
    // The zip itself is well formed and has a member, so the refusal must come from finding no
    // song in it.
    writeWholeFile(testDir() + "/player/readme.txt", "no songs here");
    EXPECT_FALSE(ctrl->openMedia(0, zip("empty.zip", {"readme.txt"})));
    EXPECT_EQ(ctrl->mediaReader(), nullptr);
}

// An archive whose first song has nothing to play is refused before the playing song
// goes: its streamer stays scheduled, its title shown, and the next writes still come.
TEST_F(daskell_media_player, archiveWithAnUnplayableFirstSongKeepsThePlayingOne)
{
    file("good.vgm", tune(100));
    // 600 bytes are enough to get past the length check, so this file fails on its marker; the
    // empty one fails on its length. The two cases below expect those different reasons.
    writeWholeFile(testDir() + "/player/junk.vgm", std::string(600, 'x'));
    writeWholeFile(testDir() + "/player/empty.vgm", "");
    struct Case {
        const char* archive;
        const char* first;
        const char* reason;
    };
    for (const Case& c : {Case{"junk.zip", "junk.vgm", "its first song, junk.vgm, has nothing to play: VGM: marker"},
                          Case{"empty.zip", "empty.vgm", "its first song, empty.vgm, has nothing to play: VGM: File too short"}}) {
        SCOPED_TRACE(c.archive);
        ASSERT_TRUE(ctrl->openMedia(0, file("a.vgm", tune(1))));
        ctrl->setControl(Play, 1.0);
        render(1000);
        // Emptied so that a title sent during the refused open would show, even one with the same
        // text as before.
        titles.title.clear();
        MediaReader* playing = ctrl->mediaReader();
        EXPECT_FALSE(ctrl->openMedia(0, zip(c.archive, {c.first, "good.vgm"})));
        EXPECT_EQ(ctrl->mediaReader(), playing);
        EXPECT_EQ(mediaEntries(), 1u);
        EXPECT_TRUE(titles.title.empty()) << titles.title;
        // rfind() with position 0 can match only at the start, so this is a prefix test: the
        // refusal may go on with further detail.
        EXPECT_EQ(ctrl->mediaRefusal().rfind(c.reason, 0), 0u) << ctrl->mediaRefusal();
        EXPECT_NE(ctrl->mediaError().find(c.archive), std::string::npos) << ctrl->mediaError();
        clearLogs();
        // Two waits' worth of frames. Writes are one wait apart, so at least one falls due
        // wherever in a wait the song stands.
        render(uint64_t(kChipRate * 4410 / 44100 * 2));
        EXPECT_FALSE(opllKeys().empty()) << "the playing song writes on";
        // Play and Next go on with the playing file.
        ctrl->setControl(Next, 1.0);
        EXPECT_EQ(mediaEntries(), 1u);
        clearLogs();
        render(10);
        // The playing file has one song, so Next comes round to it again from the start. Ten
        // frames reach only the write at tick 0, hence the single 1.
        EXPECT_EQ(opllKeys(), (std::vector<uint32_t>{1}));
    }
}

// Next, Previous and a track choice look at the song they go to before the playing
// one is touched: a damaged later member of the archive leaves it playing on, not
// started again, and says why; a good one is played.
TEST_F(daskell_media_player, aDamagedLaterSongKeepsThePlayingOne)
{
    file("first.vgm", tune(1));
    file("last.vgm", tune(100));
    writeWholeFile(testDir() + "/player/junk.vgm", std::string(600, 'x'));
    writeWholeFile(testDir() + "/player/empty.vgm", "");
    // The order gives the song numbers: first 0, junk 1, empty 2, last 3. The controls count from
    // 0 but the refusal texts from 1, so Select 2.0 is refused as "song 3".
    ASSERT_TRUE(ctrl->openMedia(0, zip("songs.zip", {"first.vgm", "junk.vgm", "empty.vgm", "last.vgm"})));
    ctrl->setControl(Play, 1.0);
    // Three waits take song 0 past its first write. From here on a leading 1 could only come from
    // a restart, which is why the steps that keep this song ask for at least 2.
    render(uint64_t(kChipRate * 4410 / 44100 * 3));
    const std::string title = titles.title;
    struct Step {
        const char* what;
        uint32_t control;
        double value;
        const char* reason;
        uint64_t kept;      // the song playing on
        uint32_t firstKey;  // at least, of the writes after the step
    };
    for (const Step& step : {Step{"Next", Next, 1.0, "its song 2, junk.vgm, has nothing to play: VGM: marker", 0, 2},
                             Step{"a track choice", Select, 2.0, "its song 3, empty.vgm, has nothing to play", 0, 2},
                             Step{"Previous", Previous, 1.0, "its song 3, empty.vgm, has nothing to play", 3, 100}}) {
        SCOPED_TRACE(step.what);
        if (step.control == Previous) // from the last song back to the damaged one before it
            ctrl->setControl(Select, 3.0);
        // Cleared after the extra Select, so that only writes following the step count. For
        // Previous no frames are rendered in between, so song 3 may still have its first write,
        // 100, to come; the limit there shows which song plays.
        clearLogs();
        ctrl->setControl(step.control, step.value);
        EXPECT_EQ(mediaEntries(), 1u);
        EXPECT_TRUE(reader()->loaded);
        render(uint64_t(kChipRate * 4410 / 44100 * 2));
        const std::vector<uint32_t> keys = opllKeys();
        ASSERT_FALSE(keys.empty()) << "the playing song writes on";
        EXPECT_EQ(reader()->songIndex, step.kept);
        EXPECT_GE(keys.front(), step.firstKey) << "played on, not started again";
        EXPECT_EQ(ctrl->mediaRefusal().rfind(step.reason, 0), 0u) << ctrl->mediaRefusal();
        EXPECT_NE(ctrl->mediaError().find("songs.zip"), std::string::npos) << ctrl->mediaError();
        // The title was taken while song 0 played, so it is compared only where that song is kept.
        if (step.kept == 0) {
            EXPECT_EQ(titles.title, title);
        }
    }
    // A good later song is played.
    ctrl->setControl(Select, 0.0);
    clearLogs();
    // The loop ended on song 3; going to song 0 first makes this a real change of song. The 100
    // frames end before the second write, so 100 is expected alone.
    ctrl->setControl(Select, 3.0);
    ctrl->setControl(Play, 1.0);
    render(100);
    EXPECT_EQ(reader()->songIndex, 3u);
    EXPECT_EQ(opllKeys(), (std::vector<uint32_t>{100}));
}

// A member's extension is compared as a file's own is: "X.VGM" is a song.
TEST_F(daskell_media_player, upperCaseMemberIsASong)
{
    file("LOUD.VGM", tune(100));
    ASSERT_TRUE(ctrl->openMedia(0, zip("loud.zip", {"LOUD.VGM"}))) << ctrl->mediaError();
    ctrl->setControl(Play, 1.0);
    clearLogs();
    render(10);
    EXPECT_EQ(opllKeys(), (std::vector<uint32_t>{100}));
}

TEST_F(daskell_media_player, selectionSchedulesNothingUntilPlay)
{
    ASSERT_TRUE(ctrl->openMedia(0, file("a.vgm", tune(1))));
    EXPECT_EQ(titles.title, "game - track");
    // Ends the test here on a null reader, since the lines below dereference it.
    ASSERT_NE(reader(), nullptr);
    EXPECT_EQ(reader()->streamers().size(), 1u);
    EXPECT_EQ(mediaEntries(), 0u);
    clearLogs();
    render(100000);
    EXPECT_TRUE(opllKeys().empty());

    // The song count names no song: the loaded one stays, still unscheduled.
    ctrl->setControl(Select, 1.0);
    EXPECT_TRUE(reader()->loaded);
    EXPECT_EQ(reader()->streamers().size(), 1u);
    EXPECT_EQ(mediaEntries(), 0u);

    ctrl->setControl(Select, 0.0);
    ctrl->setControl(Play, 1.0);
    EXPECT_EQ(mediaEntries(), 1u);
    render(100);
    // The value 1 shows that the frames rendered before Play did not move the song on.
    EXPECT_EQ(opllKeys(), (std::vector<uint32_t>{1}));
}

TEST_F(daskell_media_player, refusedSpeedsAndRewindsChangeNothing)
{
    ASSERT_TRUE(ctrl->openMedia(0, file("a.vgm", tune(1))));
    clearLogs();
    ctrl->setControl(Play, 1.0);
    const double frames = kChipRate * 4410 / 44100; // one wait
    render(uint64_t(frames * 2.5));
    // Held by reference to the end of the test, so neither the refused controls nor the rewind to
    // 0 may replace the streamer.
    const VGM::ChipStreamer& s = *reader()->streamers().front();
    const uint64_t elapsed = s.elapsedTicks();
    // The count stands at the last tick reached by a write, not inside the running wait: 2.5 waits
    // give 8820, not 11025.
    ASSERT_EQ(elapsed, 4410u * 2);
    for (double bad : {0.0, 0.001, std::nan(""), std::numeric_limits<double>::infinity()}) {
        ctrl->setControl(Speed, bad);
        EXPECT_EQ(reader()->speed, 1.0) << bad;
        // Setting the speed it already has must not disturb the timing either. It also keeps a
        // wrongly accepted value from spilling into the next round.
        ctrl->setControl(Speed, 1.0);
    }
    ctrl->setControl(Rewind, 0.5);
    EXPECT_EQ(s.elapsedTicks(), elapsed);
    // Still one wait per 4410 ticks: the fourth write comes at 3 waits.
    render(uint64_t(frames * 0.5) + 2);
    // 2.5 and 0.5 waits make 3, and writes fall at 0, 1, 2 and 3 waits. The 2 extra frames make up
    // for both casts, each of which cuts off less than a frame. A rescaled or restarted wait would
    // lose the 4 or repeat the 1.
    EXPECT_EQ(opllKeys(), (std::vector<uint32_t>{1, 2, 3, 4}));
    ctrl->setControl(Rewind, 0.0);
    EXPECT_EQ(s.elapsedTicks(), 0u);
}

TEST_F(daskell_media_player, secondPauseAddsNothing)
{
    ASSERT_TRUE(ctrl->openMedia(0, file("a.vgm", tune(1))));
    ctrl->setControl(Play, 1.0);
    render(1000);
    // Paused on the reader itself, in the middle of a wait, so that part of the wait is left to
    // remember. The second pause must leave that remainder exactly as it was.
    reader()->pause(*ctrl);
    const double left = reader()->streamers().front()->pausedFrames();
    EXPECT_GT(left, 0.0);
    reader()->pause(*ctrl);
    EXPECT_EQ(reader()->streamers().front()->pausedFrames(), left);
}

TEST_F(daskell_media_player, nextAndPreviousStopAtSongZero)
{
    file("one.vgm", tune(1));
    file("two.vgm", tune(100));
    ASSERT_TRUE(ctrl->openMedia(0, zip("pack.zip", {"one.vgm", "two.vgm"})));
    ASSERT_EQ(ctrl->mediaReader()->songCount(), 2u);
    // At song 0 Previous stays there instead of going round to the last song, while Next on the
    // last song does go round to 0.
    ctrl->setControl(Previous, 1.0);
    EXPECT_EQ(ctrl->mediaReader()->songIndex, 0u);
    ctrl->setControl(Next, 1.0);
    EXPECT_EQ(ctrl->mediaReader()->songIndex, 1u);
    render(10);
    // No Play was sent: Next alone starts the song. Only the last write is looked at, because the
    // log was not cleared after Previous.
    EXPECT_EQ(opllKeys().back(), 100u);
    ctrl->setControl(Next, 1.0);
    EXPECT_EQ(ctrl->mediaReader()->songIndex, 0u);
}

TEST_F(daskell_media_player, replacingOrClosingLeavesNoTimerEntries)
{
    const std::string a = file("a.vgm", tune(1));
    ASSERT_TRUE(ctrl->openMedia(0, a));
    ctrl->setControl(Play, 1.0);
    render(1000);
    ASSERT_EQ(mediaEntries(), 1u);
    // Opening the same path again still replaces the song: its entry goes, and the new one waits
    // for Play.
    ASSERT_TRUE(ctrl->openMedia(0, a));
    EXPECT_EQ(mediaEntries(), 0u);

    ctrl->setControl(Play, 1.0);
    ctrl->setControl(Close, 1.0);
    // After Close there is nothing to play, so Play must not bring an entry back.
    ctrl->setControl(Play, 1.0);
    EXPECT_EQ(mediaEntries(), 0u);
    render(200000); // the sanitizers watch for a streamer without a song
}

TEST_F(daskell_media_player, sampleChannelsLeaveTheChipFamily)
{
    const std::string song = "format vgm\nheader ym2413=3579545\nblock 00 0102030405060708\n"
                             "raw 90 00 02 00 2a\nraw 91 00 00 01 00\nraw 95 00 00 00 00\n"
                             "w ym2413 0x10 0x22\nwait 100\nw ym2413 0x10 0x23\nwait 100\nend\n";
    ASSERT_TRUE(ctrl->openMedia(0, file("dac.vgm", song)));
    // Without channel 84 in the song the family check below would pass without testing anything.
    ASSERT_TRUE(reader()->model()->song.chips.count(84));
    // Collects every family choice in order rather than the last one, so a second choice fails the
    // comparison even if it was the same.
    std::vector<float> families;
    for (const auto& [index, value] : chip[3].params)
        if (index == 12)
            families.push_back(value);
    // The YM2413 (4) selects its family; channel 84 does not replace it.
    EXPECT_EQ(families, (std::vector<float>{3.0f}));
}

TEST_F(daskell_media_player, songWithoutUsableChipIsTitledSoOnTheScreen)
{
    std::vector<uint8_t> red(256), green(256), blue(256), pixels(320 * 224);
    PixelCanvas canvas;
    canvas.red = red.data();
    canvas.green = green.data();
    canvas.blue = blue.data();
    canvas.pixels = pixels.data();
    ctrl->attachScreen(&canvas);
    const std::string opn2 = "format vgm\nheader ym2612=7670453\ngd3 track=\"t\" game=\"game\"\n"
                             "w ym2612 0x28 0xF0\nwait 100\nw ym2612 0x28 0x00\nwait 100\nend\n";
    // The open succeeds although no chip in the song can be used. Only the title tells: the game
    // name stays, and the message stands where the track name "t" would be.
    ASSERT_TRUE(ctrl->openMedia(0, file("opn2.vgm", opn2)));
    EXPECT_EQ(titles.title, "game - * No suitable data found! *");
}

} // namespace
