// Standard MIDI files built byte by byte: the reader's model, the bars, malformed
// files, and the player's blocks, releases, seeks and end.
#include <midifile/MIDIFile.h>
#include <midifile/MIDIFilePlayer.h>

#include <AllocationCounter.h>
#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>


#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

using namespace tessiv;

namespace {

using Bytes = std::string;

// Writes the low n bytes of v, most significant first, as MIDI file integers are stored:
// be(500000, 3) gives 07 A1 20. Higher bits are dropped without a check.
Bytes be(uint32_t v, int n)
{
    Bytes b;
    for (int i = n - 1; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}

// Builds a variable-length quantity from its last byte backwards: seven bits per byte, with the
// high bit set on every byte but the last. 7680 is 60 * 128 + 0, so it becomes BC 00.
Bytes varlen(uint32_t v)
{
    Bytes b(1, char(v & 0x7F));
    // The shift comes before the test, so a value below 128, zero included, stays one byte without
    // a continuation bit.
    while (v >>= 7)
        b.insert(b.begin(), char(0x80 | (v & 0x7F)));
    return b;
}

// The header chunk is 14 bytes in all. The track count is just what the file announces; tests pass
// a count that differs from the chunks that follow to see how the reader copes.
Bytes header(int format, int tracks, int division)
{
    return "MThd" + be(6, 4) + be(uint32_t(format), 2) + be(uint32_t(tracks), 2) + be(uint32_t(division), 2);
}

// The length is taken from the body, so a chunk is consistent unless a test cuts the bytes
// afterwards or writes the chunk by hand.
Bytes track(const Bytes& body) { return "MTrk" + be(uint32_t(body.size()), 4) + body; }

// One event after a delta in ticks.
Bytes ev(uint32_t delta, std::initializer_list<int> bytes)
{
    Bytes b = varlen(delta);
    for (int x : bytes)
        b += char(x);
    return b;
}

// The delta matters: it moves the end of the track past the last event, which is how tests give a
// file its length.
Bytes eot(uint32_t delta = 0) { return ev(delta, {0xFF, 0x2F, 0x00}); }
// The tempo is in microseconds per quarter note: 500000 is 60000000 / 500000 = 120 bpm, 250000 is
// 240 bpm.
Bytes tempo(uint32_t delta, uint32_t us) { return ev(delta, {0xFF, 0x51, 0x03}) + be(us, 3); }
// The denominator is stored as a power of two, so timesig(0, 6, 3) is 6/8. The last two bytes are
// the usual 24 clocks per click and 8 thirty-second notes per quarter.
Bytes timesig(uint32_t delta, int num, int power) { return ev(delta, {0xFF, 0x58, 0x04, num, power, 24, 8}); }

std::string writeMidi(const std::string& name, const Bytes& bytes)
{
    const std::string path = test::testDir() + "/" + name;
    // A failed write is recorded but does not stop the test, since the fatal assertions cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(test::writeWholeFile(path, bytes));
    return path;
}

// Keeps the file object even when loading failed, so that a test can still compare log lines with
// its path.
struct Loaded {
    std::unique_ptr<MIDIFile> file;
    bool ok = false;
};

Loaded loadBytes(const Bytes& bytes, const std::string& name = "f.mid")
{
    Loaded l;
    l.file = std::make_unique<MIDIFile>(writeMidi(name, bytes));
    l.ok = l.file->load();
    // The maps and bars are built from loaded events, so this step waits for a successful load.
    if (l.ok)
        l.file->buildMaps();
    return l;
}

// Flattens the merged list to (beat, track, status, data1, data2) in iteration order, so one
// comparison checks both the contents and the order of simultaneous events.
std::vector<std::tuple<double, int, int, int, int>> merged(const MIDIFile& f)
{
    std::vector<std::tuple<double, int, int, int, int>> out;
    for (const auto& [t, e] : f.allEvents.events) {
        uint8_t s, a, b;
        e->toMIDI(s, a, b);
        out.emplace_back(t, e->track, s, a, b);
    }
    return out;
}

} // namespace

TEST(MIDIFileTest, TracksMapsAndEventsFromTheReader)
{
    // Format 1, 3 tracks at 96 ticks per beat; two tempos and two signatures at 0.
    const Bytes conductor = tempo(0, 400000) + tempo(0, 500000) + timesig(0, 3, 2) + timesig(0, 6, 3) + eot(96 * 8);
    // The controller, SysEx and pitch bend share the note-off's tick, 48 / 96 = beat 0.5. This
    // tests order at equal times, and that dropping the SysEx does not disturb the event after it.
    const Bytes one = ev(0, {0x91, 60, 127}) + ev(48, {0x91, 60, 0}) + ev(0, {0xB1, 7, 100}) +
                      ev(0, {0xF0, 0x03, 0x43, 0x10, 0xF7}) + ev(0, {0xE1, 0x00, 0x40}) + eot();
    // Program change (C2) and channel pressure (D2) carry one data byte; the expected list has 0
    // as their second.
    const Bytes two = ev(48, {0x82, 64, 64}) + ev(0, {0xC2, 5}) + ev(0, {0xD2, 9}) + ev(0, {0xA2, 64, 3}) + eot(48);
    test::LogCapture log;
    Loaded l = loadBytes(header(1, 3, 96) + track(conductor) + track(one) + track(two));
    ASSERT_TRUE(l.ok);
    const MIDIFile& f = *l.file;
    EXPECT_EQ(f.format, 1);
    EXPECT_EQ(f.trackCount, 3u);
    EXPECT_EQ(f.tracks.size(), 3u);
    ASSERT_EQ(f.tempoMap.size(), 1u);
    EXPECT_EQ(f.tempoMap.at(0.0), 120.0) << "the second tempo at one time wins";
    ASSERT_EQ(f.timeSignatureMap.size(), 1u);
    EXPECT_EQ(f.timeSignatureMap.at(0.0).numerator, 3) << "the first signature at one time stays";
    // The longest track sets the length: the conductor has no notes but ends at tick 768, and 768
    // / 96 = 8 beats. The third track ends at beat 1.
    EXPECT_EQ(f.length, 8.0);
    // The SysEx accounts for the one error line; the repeated tempo and signature are resolved
    // silently.
    EXPECT_EQ(log.count("E:"), 1);
    EXPECT_EQ(log.count("MIDIfile reader error: sysex message ignored - not implemented in MIDI file " + f.path), 1);

    // Equal times: track order, then file order. Velocity 0 is a note-off.
    using E = std::tuple<double, int, int, int, int>;
    const std::vector<E> expected = {
        {0.0, 1, 0x91, 60, 127}, {0.5, 1, 0x81, 60, 0},  {0.5, 1, 0xB1, 7, 100}, {0.5, 1, 0xE1, 0, 64},
        {0.5, 2, 0x82, 64, 64},  {0.5, 2, 0xC2, 5, 0},   {0.5, 2, 0xD2, 9, 0},   {0.5, 2, 0xA2, 64, 3},
    };
    EXPECT_EQ(merged(f), expected);
}

TEST(MIDIFileTest, BarsFollowTheSignatures)
{
    struct Case {
        const char* name;
        Bytes body; // one track at 960 ticks per beat
        std::vector<double> starts;
        double length;
    };
    // Bars must cover the whole length, so 8 beats of 4/4 give two bars and 8.01 give three. The
    // signature at beat 7 falls inside the bar that starts at 6, and that bar gets four beats,
    // putting the next at 10. Without a usable signature, 4/4 applies, and an empty track still
    // has one bar of 4 beats.
    const Case cases[] = {
        {"4/4, 10 beats", timesig(0, 4, 2) + eot(9600), {0, 4, 8}, 10},
        {"4/4, 8 beats", timesig(0, 4, 2) + ev(7680, {0x90, 1, 1}) + eot(0), {0, 4}, 8},
        {"4/4, 8.01 beats", timesig(0, 4, 2) + ev(7690, {0x90, 1, 1}) + eot(0), {0, 4, 8}, 7690 / 960.0},
        {"3/4 then 4/4 at 7", timesig(0, 3, 2) + timesig(6720, 4, 2) + eot(6720), {0, 3, 6, 10}, 14},
        {"6/8", timesig(0, 6, 3) + eot(960 * 7), {0, 3, 6}, 7},
        {"no signature", eot(960 * 5), {0, 4}, 5},
        {"empty", Bytes(), {0}, 4},
        {"numerator 0 ignored", timesig(0, 0, 2) + eot(960 * 5), {0, 4}, 5},
        {"powers past 6 ignored", timesig(0, 4, 200) + timesig(0, 2, 7) + eot(960 * 5), {0, 4}, 5},
        {"end from the last event", ev(960 * 9, {0x90, 60, 1}), {0, 4, 8}, 9},
    };
    for (const Case& c : cases) {
        Loaded l = loadBytes(header(0, 1, 960) + track(c.body));
        ASSERT_TRUE(l.ok) << c.name;
        std::vector<double> starts;
        for (const MIDIBar& b : l.file->bars)
            starts.push_back(b.start);
        // Starts are compared exactly, which works because each expected start is a whole number
        // of beats.
        EXPECT_EQ(starts, c.starts) << c.name;
        EXPECT_EQ(l.file->barCount, c.starts.size()) << c.name;
        EXPECT_NEAR(l.file->length, c.length, 1e-9) << c.name;
    }

    // 8.00005 beats: the fraction of a bar is below the tolerance.
    Loaded nearly = loadBytes(header(0, 1, 20000) + track(timesig(0, 4, 2) + eot(160001)));
    EXPECT_EQ(nearly.file->barCount, 2u);

    // findBar keeps its cursor: a later search before it fails without restart.
    Loaded l = loadBytes(header(0, 1, 960) + track(eot(960 * 12)));
    uint64_t cursor = 0;
    MIDIBar bar;
    // With no signature, 12 beats make bars at 0, 4 and 8, so beat 9 lies in the bar with index 2
    // and the cursor stops there.
    ASSERT_TRUE(l.file->findBar(cursor, true, 9.0, bar));
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(bar.index, 2);
    EXPECT_FALSE(l.file->findBar(cursor, false, 1.0, bar));
    EXPECT_TRUE(l.file->findBar(cursor, true, 1.0, bar));
}

namespace {

// What a test adds to the process's resident size at its peak, in kB: the peak of
// the whole process (getrusage) would count what tests before it in the same run held,
// and an allocator that keeps freed memory keeps it resident.
long residentKB(const char* field)
{
    std::ifstream status("/proc/self/status");
    // The prefix match must be at the start of the line. stol then skips the padding and stops
    // before the unit. Where the status file cannot be opened the loop does not run and the result
    // is 0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return 0;
}

long resetPeakResidentSize()
{
    // On Linux, writing 5 here resets the peak resident size to the current one. The temporary
    // stream is flushed and closed at the end of this statement, so the reset is done before the
    // size is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return residentKB("VmRSS:");
}

} // namespace

TEST(MIDIFileTest, MalformedFilesLoadPartlyOrFailWithAnErrorLine)
{
    // Taken before the first file is loaded, as the baseline for the memory check at the end.
    const long residentBefore = resetPeakResidentSize();
    const Bytes note = ev(0, {0x90, 60, 64}) + ev(96, {0x80, 60, 64});
    struct Case {
        const char* name;
        Bytes bytes;
        bool loads;
        size_t events;
    };
    // Some broken files still load with what was read before the damage. The truncated one keeps
    // 14 header bytes, 8 chunk bytes and 6 body bytes: the 4-byte note-on survives, while the
    // note-off is cut after its delta and status. Division 0xE728 has its top bit set, which marks
    // time-code timing instead of ticks per beat.
    const Case cases[] = {
        {"division 0", header(0, 1, 0) + track(note + eot()), false, 0},
        {"time-code division", header(0, 1, 0xE728) + track(note + eot()), false, 0},
        {"truncated track", (header(0, 1, 96) + track(note + eot())).substr(0, 14 + 8 + 6), true, 1},
        {"unknown chunk", header(1, 2, 96) + "XXXX" + be(4, 4) + "abcd" + track(note + eot()), true, 0},
        {"meta length 2^28-1", header(0, 1, 96) + "MTrk" + be(100, 4) + ev(0, {0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}) +
                                  "abc",
         true, 0},
        {"3 tracks announced, 1 present", header(1, 3, 96) + track(note + eot()), true, 2},
        {"not a MIDI file", "RIFF....WAVEfmt ", false, 0},
        {"empty header chunk name only", "MThd", false, 0},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        Loaded l = loadBytes(c.bytes);
        EXPECT_EQ(l.ok, c.loads) << c.name;
        // Files that load in part must report their damage too, so this is checked before looking
        // at the result.
        EXPECT_GE(log.count("E:"), 1) << c.name;
        // Every line names the file it is about.
        std::istringstream lines(log.text());
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(line.find(" " + l.file->path), std::string::npos) << c.name << ": " << line;
        if (l.ok) {
            EXPECT_EQ(l.file->allEvents.events.size(), c.events) << c.name;
            // A file without events still has a bar, so code that walks the bars finds at least
            // one.
            EXPECT_GE(l.file->barCount, 1u) << c.name;
        }
    }

    {
        test::LogCapture log;
        Loaded l = loadBytes("RIFF....WAVEfmt ", "wave.mid");
        EXPECT_EQ(log.count("Cannot read MIDI file " + l.file->path + ": no MIDI file header"), 1) << log.text();
    }

    test::LogCapture log;
    // The start is a valid one-track file like those that load above; what differs is the 20 MiB
    // of zeros after it.
    const std::string big = writeMidi("big.mid", header(0, 1, 96) + track(note + eot()) + Bytes(20 << 20, '\0'));
    EXPECT_FALSE(MIDIFile(big).load());
    EXPECT_FALSE(MIDIFile(test::testDir()).load()) << "a folder";
    EXPECT_FALSE(MIDIFile(test::testDir() + "/missing.mid").load());
    EXPECT_EQ(log.count("Cannot open MIDI file " + test::testDir() + "/missing.mid: No such file or directory"), 1);
    // One error line for each of the three refusals: the oversized file, the folder and the
    // missing file.
    EXPECT_EQ(log.count("E:"), 3);
    // Compares the peak since the reset with the resident size at that moment, so the limit is on
    // growth during this test: 400 * 1024 kB is 400 MiB.
    EXPECT_LT(residentKB("VmHWM:") - residentBefore, 400 * 1024) << "kB, sanitizer shadow included";
}

// Past its event bound a file stops being read, with one line: the events before the
// bound play, in their places; the first track's events all came before it.
TEST(MIDIFileTest, EventsPastTheBoundAreNotRead)
{
    constexpr uint64_t kBound = MIDIFile::kMaxEvents;
    Bytes first = ev(0, {0x90, 60, 64}) + ev(96, {0x80, 60, 64}) + eot();
    // Running status: one delta byte and two data bytes per controller event.
    Bytes second = ev(0, {0xB0, 1, 0});
    second.reserve(3 * kBound);
    // Starts at 1 because the first controller, with its status byte, is already written; the
    // track thus holds exactly kBound events. With a delta of 1 each, event i sits at tick i.
    for (uint64_t i = 1; i < kBound; ++i)
        second += Bytes{char(1), char(1), char(i & 0x7F)};
    second += eot();
    test::LogCapture log;
    Loaded l = loadBytes(header(1, 2, 96) + track(first) + track(second));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.file->eventCount(), kBound);
    EXPECT_EQ(l.file->allEvents.events.size(), kBound);
    EXPECT_EQ(l.file->tracks[0].events.size(), 2u);
    // The first track used two places, leaving kBound - 2 for this one: ticks 0 to kBound - 3.
    // End-of-track events take no place.
    EXPECT_EQ(l.file->tracks[1].events.rbegin()->first, double(kBound - 3) / 96.0);
    EXPECT_EQ(log.count("holds more than 1000000 events; only the first 1000000 are played"), 1) << log.text();
    EXPECT_EQ(log.count("MIDIfile reader error"), 0) << log.text();
}

// Events read and not kept (SysEx, meta events) count toward the bound too, and each
// kind of line they give is named ten times, then counted in one line.
TEST(MIDIFileTest, IgnoredEventsAreCountedAndTheirLinesBounded)
{
    const Bytes sysex = ev(0, {0xF0, 0x01, 0xF7});
    // A numerator of 0 makes the reader refuse the signature, giving one log line per event.
    const Bytes badSignature = timesig(0, 0, 2);
    const Bytes note = ev(0, {0x90, 60, 64}) + ev(96, {0x80, 60, 64});
    struct Case {
        const char* name;
        const Bytes* event;
        uint64_t count;
        const char* line;
        bool past; // more events than the bound: the last note is not read
    };
    const Case cases[] = {
        {"100,000 SysEx", &sysex, 100000, "sysex message ignored", false},
        {"100,000 refused time signatures", &badSignature, 100000, "time signature ignored", false},
        {"SysEx past the bound", &sysex, MIDIFile::kMaxEvents, "sysex message ignored", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A signature, a note, the events, a note: the file itself gives no other line.
        Bytes body = timesig(0, 4, 2) + note;
        // Reserves the room up front, since the loop appends up to a million events; the 16 spare
        // bytes cover the closing 8-byte note and the 4-byte end of track.
        body.reserve(body.size() + c.event->size() * c.count + 16);
        for (uint64_t i = 0; i < c.count; ++i)
            body += *c.event;
        body += note + eot();
        test::LogCapture log;
        Loaded l = loadBytes(header(0, 1, 96) + track(body));
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(l.file->eventCount(), c.past ? 2u : 4u);
        // The opening signature and the two events of the first note use three of the places, so
        // 1000000 - 3 = 999997 SysEx messages are read before the bound. Ten of them are named and
        // 999987 counted.
        const uint64_t read = c.past ? MIDIFile::kMaxEvents - 3 : c.count;
        std::istringstream text(log.text());
        int lines = 0;
        for (std::string line; std::getline(text, line);)
            ++lines;
        // Ten named lines and one that counts the rest make 11; reaching the bound adds its own
        // line.
        EXPECT_LE(lines, c.past ? 12 : 11) << log.text().substr(0, 4000);
        EXPECT_EQ(log.count(c.line), 10) << log.text().substr(0, 4000);
        EXPECT_EQ(log.count(": " + std::to_string(read - 10) + " more lines not shown ("), 1)
            << log.text().substr(0, 4000);
        EXPECT_EQ(log.count("holds more than 1000000 events"), c.past ? 1 : 0) << log.text().substr(0, 4000);
    }
}

// Tempo, time signature and other fixed-size meta events shorter than their type,
// first in the file or later: the events around them load, no bogus map entry.
TEST(MIDIFileTest, ShortFixedSizeMetaEventsReadAsZeros)
{
    const Bytes note = ev(0, {0x90, 60, 64}) + ev(96, {0x80, 60, 64});
    // In order: a time signature, a tempo and a sequence number without data, a time-code offset
    // with one of its five bytes, and a key signature without data.
    const Bytes shortMetas[] = {ev(0, {0xFF, 0x58, 0x00}), ev(0, {0xFF, 0x51, 0x00}), ev(0, {0xFF, 0x00, 0x00}),
                                ev(0, {0xFF, 0x54, 0x01, 0x00}), ev(0, {0xFF, 0x59, 0x00})};
    for (const Bytes& meta : shortMetas) {
        // Each is tried as the very first event and again between two notes, where values of an
        // earlier event could be left over.
        for (bool first : {true, false}) {
            const Bytes body = first ? meta + note + eot() : note + meta + note + eot();
            Loaded l = loadBytes(header(0, 1, 96) + track(body));
            ASSERT_TRUE(l.ok);
            EXPECT_EQ(l.file->allEvents.events.size(), first ? 2u : 4u);
            // A tempo read as zero microseconds has no meaning in bpm, so it must not reach the
            // map.
            EXPECT_TRUE(l.file->tempoMap.empty());
        }
    }
}

namespace {

// A player at 48 kHz and 512 frames over a file made of bytes.
struct PlayerRig {
    explicit PlayerRig(const Bytes& bytes) : info(48000, 512)
    {
        player.init(nullptr, &info);
        loaded = player.load(writeMidi("play.mid", bytes));
        player.play();
    }
    // Runs one audio block and returns just that block's events; the list is new each time, so
    // nothing carries over from earlier calls.
    HostMIDIEventList block()
    {
        player.processBlock();
        HostMIDIEventList out;
        player.takeEvents(out);
        return out;
    }
    // Declared before the player, so it is built first and destroyed last; init receives its
    // address.
    DSPInfo info;
    MIDIFilePlayer player;
    bool loaded = false;
};

// Checks the first 48 events: for each of the 16 channels in turn, sustain off (64), all notes off
// (123) and all sound off (120) at frame 0. Index 4 is thus controller 123 on channel 1. Note-offs
// for sounding notes may follow and are left to the caller.
bool isReleaseList(const HostMIDIEventList& events)
{
    if (events.size() < 48)
        return false;
    for (size_t i = 0; i < 48; ++i) {
        const int controllers[3] = {64, 123, 120};
        const HostMIDIEvent& e = events[i];
        if (e.status != 0xB0 + i / 3 || e.data1 != controllers[i % 3] || e.data2 != 0 || e.frame != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(MIDIFilePlayerTest, EventsLandAtTheirFrameOffsets)
{
    // 100 ticks per beat: one tick is 0.01 beats, 239.53 frames at 120 bpm.
    PlayerRig rig(header(0, 1, 100) + track(ev(1, {0x90, 60, 100}) + ev(3, {0xB0, 1, 2}) + eot(1596)));
    ASSERT_TRUE(rig.loaded);
    const HostMIDIEventList first = rig.block();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].frame, 240u);
    EXPECT_EQ(first[0].status, 0x90);
    EXPECT_EQ(first[0].data2, 100);
    const HostMIDIEventList second = rig.block();
    ASSERT_EQ(second.size(), 1u);
    // The offset is the event's share of the block scaled to the last frame, 511, then rounded.
    // Tick 4 is beat 0.04; the block starts at 0.021333, so the share is 0.875 and the frame 447.
    EXPECT_EQ(second[0].frame, uint32_t(std::nearbyint(511 * (0.04 - 512 / 24000.0) / (512 / 24000.0))));
    // The position is a fraction of the length: two blocks of 512 / 24000 beats out of 16, since
    // the track ends at tick 1 + 3 + 1596 = 1600.
    EXPECT_NEAR(rig.player.getPosition(), 2 * (512 / 24000.0) / 16.0, 1e-12);
}

TEST(MIDIFilePlayerTest, StopSeekAndEndReleaseOnce)
{
    // Three notes at beat 0 on channels 0, 1 and 9; 16 beats in all.
    const Bytes notes = ev(0, {0x90, 60, 90}) + ev(0, {0x91, 62, 90}) + ev(0, {0x99, 36, 90}) +
                        ev(0, {0x90, 60, 90}) + eot(1600);
    {
        PlayerRig rig(header(0, 1, 100) + track(notes));
        EXPECT_EQ(rig.block().size(), 4u);
        rig.player.stopPlayback();
        const HostMIDIEventList released = rig.block();
        ASSERT_TRUE(isReleaseList(released));
        // 48 controller events plus one note-off for each of the three sounding notes.
        ASSERT_EQ(released.size(), 51u) << "a note started twice sounds once";
        EXPECT_EQ(released[48].status, 0x90);
        EXPECT_EQ(released[48].data1, 60);
        EXPECT_EQ(released[49].status, 0x91);
        EXPECT_EQ(released[50].status, 0x99);
        for (size_t i = 48; i < 51; ++i) {
            EXPECT_EQ(released[i].data2, 0);
            EXPECT_EQ(released[i].frame, 0u);
        }
        // The release must have cleared the record of sounding notes, or it would be sent again
        // here.
        EXPECT_TRUE(rig.block().empty());
    }
    {
        PlayerRig rig(header(0, 1, 100) + track(notes + ev(0, {0x90, 70, 1})));
        rig.block();
        // Halfway is beat 8, where the file has no events, so the next block holds nothing but the
        // 51 release events. The new position is visible before that block runs.
        rig.player.seek(0.5);
        EXPECT_DOUBLE_EQ(rig.player.getPosition(), 0.5);
        EXPECT_TRUE(rig.player.isPlaying());
        const HostMIDIEventList after = rig.block();
        ASSERT_TRUE(isReleaseList(after));
        EXPECT_EQ(after.size(), 51u);
        EXPECT_EQ(rig.block().size(), 0u);
    }
    {
        // The end: one release, then nothing; the position stays at 1.
        PlayerRig rig(header(0, 1, 100) + track(notes));
        int releases = 0, blocks = 0;
        // The block count is capped so that a player that fails to end makes the test fail instead
        // of hang.
        while (rig.player.isPlaying() && blocks < 1000) {
            releases += isReleaseList(rig.block()) ? 1 : 0;
            ++blocks;
        }
        // 16 beats are 750 blocks; the block past the last bar ends it.
        EXPECT_GE(blocks, 751);
        EXPECT_LE(blocks, 752);
        // Blocks are counted while the player runs, so the release has to arrive no later than the
        // block that ends playback.
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(rig.player.getPosition(), 1.0);
        EXPECT_TRUE(rig.block().empty());
        EXPECT_EQ(rig.player.getPosition(), 1.0);
    }
}

TEST(MIDIFilePlayerTest, FullBlocksCarryTheRestWithoutAllocating)
{
    // 5000 controller events at beat 0.5: a block carries 4096, the next the rest.
    Bytes body = ev(50, {0xB0, 1, 0});
    for (int i = 1; i < 5000; ++i)
        body += ev(0, {0xB0, 1, i & 0x7F});
    // These notes share the controllers' tick and come after them, so they end up in the second of
    // the two full blocks, bringing the total to 5128.
    for (int key = 0; key < 128; ++key)
        body += ev(0, {0x93, key, 1});
    PlayerRig rig(header(0, 1, 100) + track(body + eot(400)));
    std::vector<size_t> sizes;
    // Both vectors get their room before counting starts, so any allocation counted comes from the
    // player or from copying out its events.
    sizes.reserve(30);
    HostMIDIEventList out;
    out.reserve(16384);
    uint64_t allocations = 0;
    {
        test::AllocationCounter counter(true);
        for (int b = 0; b < 30; ++b) {
            // By now all 128 notes are sounding. The jump to the start makes this block a pure
            // release, and the four remaining blocks end near beat 0.085, well before the events
            // at 0.5.
            if (b == 26)
                rig.player.seek(0.0);
            rig.player.processBlock();
            out.clear();
            rig.player.takeEvents(out);
            sizes.push_back(out.size());
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Beat 0.5 falls in block 23 (0.021333 beats per block).
    EXPECT_EQ(sizes[23], MIDIFilePlayer::kMaxBlockEvents);
    // 5128 - 4096 = 1032 events are carried over; none may be lost or sent twice.
    EXPECT_EQ(sizes[24], 5000 + 128 - MIDIFilePlayer::kMaxBlockEvents);
    EXPECT_EQ(sizes[25], 0u);
    EXPECT_EQ(sizes[26], 48u + 128u) << "the seek releases all 128 notes of channel 3";
}

TEST(MIDIFilePlayerTest, TempoChangeCoversItsWholeBlock)
{
    // 240 bpm from beat 4.01 (1000 ticks per beat).
    PlayerRig rig(header(0, 1, 1000) + track(tempo(0, 500000) + tempo(4010, 250000) + ev(0, {0x90, 60, 1}) + eot(8000)));
    double before = rig.player.getPosition();
    int block = 0;
    const double span120 = 512.0 / 48000.0 * 2.0;
    // Plays on while the next block, at 120 bpm, would end by beat 4.01. The position is a
    // fraction of 12.01 beats, hence the factor. It stops after 187 blocks, at about 3.98933, so
    // the next block contains the change.
    while (before * 12.01 + span120 <= 4.01) {
        rig.block();
        before = rig.player.getPosition();
        ++block;
    }
    const HostMIDIEventList hit = rig.block();
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(rig.player.getTempo(), 240.0f);
    EXPECT_NEAR((rig.player.getPosition() - before) * 12.01, span120 * 2, 1e-9) << "the whole block at 240 bpm";
}

TEST(MIDIFilePlayerTest, LoadFailuresLeaveNoFile)
{
    test::LogCapture log;
    DSPInfo info(48000, 512);
    MIDIFilePlayer player;
    player.init(nullptr, &info);
    const std::string missing = test::testDir() + "/none.mid";
    EXPECT_FALSE(player.load(missing));
    EXPECT_EQ(log.count("Cannot open MIDI file " + missing + ": No such file or directory"), 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.getPosition(), 0.0);
    // The file can be opened here but its division of 0 is refused, so this covers a failure after
    // opening.
    EXPECT_FALSE(player.load(writeMidi("div0.mid", header(0, 1, 0) + track(eot()))));
    // Playing without a file must be harmless: the block gives no events and the position stays at
    // 0.
    player.play();
    player.processBlock();
    HostMIDIEventList out;
    player.takeEvents(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(player.getPosition(), 0.0);
}

TEST(MIDIFilePlayerTest, LoadsAndSeeksWhileABlockThreadPlays)
{
    // The block thread only tries the player's lock and reads the length through
    // an atomic, so loads that replace the file under it are safe.
    const std::string a = writeMidi("a.mid", header(0, 1, 96) + track(ev(0, {0x90, 60, 1}) + eot(96 * 8)));
    const std::string b = writeMidi("b.mid", header(0, 1, 96) + track(ev(0, {0x91, 61, 1}) + eot(96 * 2)));
    DSPInfo info(48000, 64);
    MIDIFilePlayer player;
    player.init(nullptr, &info);
    std::atomic<bool> done{false};
    std::atomic<bool> sane{true};
    std::thread block([&] {
        HostMIDIEventList out;
        out.reserve(8192);
        while (!done.load()) {
            player.processBlock();
            out.clear();
            player.takeEvents(out);
            const double p = player.getPosition();
            // Written as a negated range check so that NaN, which fails both comparisons, counts
            // as an error as well.
            if (!(p >= 0.0 && p <= 1.0 + 1e-9))
                sane = false;
        }
    });
    // The periods of 2, 4 and 3 for file, seek target and stop mix the combinations.
    for (int i = 0; i < 200; ++i) {
        player.load(i % 2 ? a : b);
        player.play();
        player.seek(0.25 * (i % 4));
        if (i % 3 == 0)
            player.stopPlayback();
    }
    // The thread uses the player and both flags by reference, so it must be joined before they go
    // out of scope.
    done = true;
    block.join();
    EXPECT_TRUE(sane.load());
}

TEST(MIDINoteMonitorTest, TracksPairsPerChannel)
{
    MIDINoteMonitor monitor(true);
    auto e = [](int status, int key, int vel, float tag = 0.0f) {
        HostMIDIEvent x;
        x.status = uint8_t(status);
        x.data1 = uint8_t(key);
        x.data2 = uint8_t(vel);
        x.annex = tag;
        return x;
    };
    // Notes pair by channel, key and annex. Both note-offs for key 60 have annex 0: the first ends
    // the first note, the second matches nothing, and the note with annex 2 goes on. With key 61
    // on channel 3 that leaves two; the controller is ignored.
    monitor.track({e(0x90, 60, 1), e(0x90, 60, 1, 2.0f), e(0x93, 61, 1), e(0x80, 60, 0), e(0x80, 60, 0),
                   e(0x93, 62, 1), e(0x93, 62, 0), e(0xB0, 60, 1)});
    EXPECT_EQ(monitor.sounding(), 2u);
    HostMIDIEventList out;
    monitor.releaseAll(out, 7);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].status, 0x90);
    EXPECT_EQ(out[0].annex, 2.0f);
    EXPECT_EQ(out[1].status, 0x93);
    EXPECT_EQ(out[1].frame, 7u);
    EXPECT_EQ(monitor.sounding(), 0u);

    // Fixed room: 128 pairs per channel, the rest are not tracked.
    HostMIDIEventList many;
    // Two annex values for each of 128 keys make 256 distinct pairs on one channel, twice the room
    // there is.
    for (int tag = 0; tag < 2; ++tag)
        for (int key = 0; key < 128; ++key)
            many.push_back(e(0x95, key, 1, float(tag)));
    monitor.track(many);
    EXPECT_EQ(monitor.sounding(), MIDINoteMonitor::kPairsPerSet);
}
