// Processing against the fake engine: what reaches the engine for the host's
// events and transport, and what the host hears back about ended notes.
#include "ClapFixture.h"

#include "AllocationCounter.h"

#include <cmath>
#include <tuple>

using namespace clapharness;

namespace {

// The text after "key=" up to the next space in a fake log line.
std::string field(const std::string& line, const std::string& key)
{
    // The leading space keeps a key from matching the tail of a longer one.
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "";
    // Skips the space, the key and the equals sign. In " id=7 ch=2" the key "id" is found at 0, so
    // the value starts at 4 and ends before the space at 5, giving "7". For the last field find()
    // returns npos and substr() stops at the end of the line.
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

std::vector<std::string> engineEvents(FakeCastine& fake) { return fake.lines("ev "); }

std::vector<clap_event_note_t> noteEnds(const OutputEvents& out)
{
    std::vector<clap_event_note_t> ends;
    for (const OutEvent& e : out.events)
        if (e.header()->type == CLAP_EVENT_NOTE_END)
            ends.push_back(e.as<clap_event_note_t>());
    return ends;
}

clap_event_transport_t transport(uint32_t flags)
{
    // Fields start at zero, so a test sets just the ones its flags announce.
    clap_event_transport_t t{};
    t.header.size = sizeof(t);
    t.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    t.header.type = CLAP_EVENT_TRANSPORT;
    t.flags = flags;
    return t;
}

} // namespace

class ClapEvents : public ClapTest {
protected:
    void SetUp() override
    {
        ClapTest::SetUp();
        startPlugin();
        // Comes after startPlugin(), so that the tests, which count lines and read the first block
        // with at(0), start from their own blocks.
        fake->reset();
    }
    void TearDown() override
    {
        // Stops the plug-in before the base class tears down, and only if there is one: a test may
        // have lost it or never got it.
        if (host && plugin())
            stopPlugin();
        ClapTest::TearDown();
    }
};

// Follows one note through four blocks: the first starts it, the second releases it, the third
// reports its end to the host and the fourth must stay silent about it.
TEST_F(ClapEvents, NoteIdTravelsBothWaysAndEndsAreReportedNextBlock)
{
    InputEvents on;
    on.add(noteEvent(CLAP_EVENT_NOTE_ON, 7, 60, 2, 0, 0.8, 5));
    host->process(512, &on);
    InputEvents off;
    off.add(noteEvent(CLAP_EVENT_NOTE_OFF, 7, 60, 2, 0, 0.0, 9));
    host->process(512, &off);
    // The fake was not reset between the blocks, so its log holds both: ev[0] is the note-on of
    // the first and ev[1] the note-off of the second.
    const std::vector<std::string> ev = engineEvents(*fake);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(field(ev[0], "type"), "0x390");
    EXPECT_EQ(field(ev[0], "id"), "7");
    EXPECT_EQ(field(ev[0], "number"), "60");
    EXPECT_EQ(field(ev[0], "ch"), "2");
    EXPECT_EQ(field(ev[0], "offset"), "5");
    EXPECT_EQ(field(ev[1], "type"), "0x480");
    EXPECT_EQ(field(ev[1], "id"), "7");
    EXPECT_TRUE(noteEnds(host->out).empty()) << "ends are reported at the start of the next block";

    host->process(512);
    const auto ends = noteEnds(host->out);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].note_id, 7);
    EXPECT_EQ(ends[0].key, 60);
    EXPECT_EQ(ends[0].channel, 2);
    // The end is stamped with the start of the block that reports it, not with offset 9 of the
    // note-off.
    EXPECT_EQ(ends[0].header.time, 0u);
    // The host's event list grows over the blocks; without clearing it, the end already seen would
    // be found again.
    host->out.events.clear();
    host->process(512);
    EXPECT_TRUE(noteEnds(host->out).empty());
}

TEST_F(ClapEvents, IdLessChordEndsEveryNote)
{
    InputEvents on;
    for (int16_t key : {60, 64, 67})
        on.add(noteEvent(CLAP_EVENT_NOTE_ON, -1, key));
    host->process(256, &on);
    InputEvents off;
    for (int16_t key : {60, 64, 67})
        off.add(noteEvent(CLAP_EVENT_NOTE_OFF, -1, key));
    host->process(256, &off);
    // With note id -1 the engine gets the key as the id, so key 60 arrives with id 60, for the
    // note-on and the note-off alike.
    for (const std::string& line : engineEvents(*fake))
        EXPECT_EQ(field(line, "id"), field(line, "number")) << "an id-less note is addressed by its key";
    host->process(256);
    const auto ends = noteEnds(host->out);
    const int16_t kChord[] = {60, 64, 67};
    ASSERT_EQ(ends.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The host must get its own -1 back and not the key that served as id towards the engine.
        // The ends come in the order of the note-offs.
        EXPECT_EQ(ends[i].note_id, -1);
        EXPECT_EQ(ends[i].key, kChord[i]);
    }
}

// Hosts that give note-ons ids may still end notes with -1: each note held on the key
// is ended by the id it started with, so instruments that release by id let go.
TEST_F(ClapEvents, IdLessNoteOffEndsTheKeysNotesByTheirIds)
{
    // Ids 7 and 8 share key 60, while 9 is held on key 64 and must survive the release of the
    // other key.
    InputEvents on;
    on.add(noteEvent(CLAP_EVENT_NOTE_ON, 7, 60, 0, 0, 0.8, 0));
    on.add(noteEvent(CLAP_EVENT_NOTE_ON, 8, 60, 0, 0, 0.8, 4));
    on.add(noteEvent(CLAP_EVENT_NOTE_ON, 9, 64, 0, 0, 0.8, 8));
    host->process(256, &on);
    InputEvents off;
    off.add(noteEvent(CLAP_EVENT_NOTE_OFF, -1, 60));
    off.add(noteEvent(CLAP_EVENT_NOTE_OFF, -1, 62)); // nothing held there: addressed by its key
    host->process(256, &off);
    std::vector<std::string> ends;
    for (const std::string& line : engineEvents(*fake))
        if (field(line, "type") == "0x480")
            ends.push_back(field(line, "number") + ":" + field(line, "id"));
    // Two note-offs become three engine events: the one for key 60 yields ids 7 and 8 in the order
    // they started, and the one for key 62 falls back to the key. Note 9 must not appear.
    EXPECT_EQ(ends, (std::vector<std::string>{"60:7", "60:8", "62:62"}));
}

TEST_F(ClapEvents, EventKindsReachTheEngineTranslated)
{
    clap_event_note_expression_t tuning{};
    // The header's fields are size, time, space, type and flags, so the 3 is the offset in the
    // block.
    tuning.header = {sizeof(tuning), 3, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0};
    tuning.expression_id = CLAP_NOTE_EXPRESSION_TUNING;
    tuning.note_id = 11;
    tuning.key = 60;
    tuning.value = 0.5;

    clap_event_midi_t midi{};
    midi.header = {sizeof(midi), 4, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    midi.data[0] = 0xB1;
    midi.data[1] = 7;
    midi.data[2] = 99;

    clap_event_param_value_t value{};
    value.header = {sizeof(value), 6, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    value.param_id = 12;
    value.note_id = -1;
    value.value = 0.25;

    clap_event_note_t foreign = noteEvent(CLAP_EVENT_NOTE_ON, 1, 61);
    // Still carries the note-on type, but types have a meaning only within their space, so the
    // plug-in has to look at the space first.
    foreign.header.space_id = 0x4242;
    clap_event_note_t shortNote = noteEvent(CLAP_EVENT_NOTE_ON, 2, 62);
    // Only the size field shrinks; add() still stores the whole struct. The plug-in has to go by
    // the field and must not read a key the event does not claim to have.
    shortNote.header.size = sizeof(clap_event_header_t);

    InputEvents in;
    // The two events to be skipped stand between valid ones, which shows that a skip does not end
    // the block.
    in.add(tuning);
    in.add(foreign);
    in.add(midi);
    in.add(shortNote);
    in.add(value);
    host->process(128, &in);
    const std::vector<std::string> ev = engineEvents(*fake);
    ASSERT_EQ(ev.size(), 3u) << "events of another space and short events are skipped";
    EXPECT_EQ(field(ev[0], "type"), "0x500");
    // Tuning is given in semitones and reaches the engine a hundredfold, in cents: 0.5 becomes 50.
    EXPECT_EQ(field(ev[0], "value"), "50");
    EXPECT_EQ(field(ev[0], "id"), "11");
    EXPECT_EQ(field(ev[1], "type"), "0x0");
    // The three bytes pass through unchanged and are logged in hex, so the 99 set above reads 63.
    EXPECT_NE(ev[1].find("raw=B1 07 63 flags=1"), std::string::npos) << ev[1];
    EXPECT_EQ(field(ev[2], "type"), "0x100");
    EXPECT_EQ(field(ev[2], "number"), "12");
    EXPECT_EQ(field(ev[2], "value"), "0.25");
    EXPECT_EQ(field(ev[2], "offset"), "6");
}

TEST_F(ClapEvents, AFullBlockTakesTheFirst2048EventsAndTheRestInTheNext)
{
    // 4,200 host parameters, each its own stream's last point: nothing folds. A flush
    // between the blocks comes behind what waits.
    InputEvents in;
    for (int i = 0; i < 4200; ++i) {
        clap_event_param_value_t v{};
        v.header = {sizeof(v), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        // A different id for each event, equal to its index, so that the number in a log line
        // tells which event of the 4,200 it is.
        v.param_id = static_cast<clap_id>(i);
        in.add(v);
    }
    host->process(64, &in);
    const std::vector<std::string> blocks = fake->lines("42 ");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(field(blocks[0], "events"), "2048");
    const std::vector<std::string> ev = engineEvents(*fake);
    ASSERT_EQ(ev.size(), 2048u);
    // Ids count from 0, so the 2,048th event is number 2047.
    EXPECT_EQ(field(ev.back(), "number"), "2047");
    InputEvents flushed;
    OutputEvents none;
    clap_event_param_value_t late{};
    late.header = {sizeof(late), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    // Parameter 99 was already delivered in the first block, so a 99 at the very end of the queue
    // can only be the flushed one.
    late.param_id = 99;
    late.value = 0.25;
    flushed.add(late);
    const auto* params = host->ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    params->flush(plugin(), flushed.list(), none.list());
    // The next blocks start with the rest, in order, then the flush's.
    for (const auto& [count, first, last] :
         {std::tuple{"2048", "2048", "4095"}, std::tuple{"105", "4096", "99"}, std::tuple{"0", "", ""}}) {
        // Emptied before each block, so that at(0) and the event list belong to this block alone.
        // Of the 4,200 events 2,152 are left: 2,048 go out first (2048 to 4095), then 104 (4096 to
        // 4199) plus the flushed one, which makes 105, and then none.
        fake->reset();
        host->process(64);
        EXPECT_EQ(field(fake->lines("42 ").at(0), "events"), count);
        const std::vector<std::string> rest = engineEvents(*fake);
        // The last block has no events, and front() or back() on an empty vector would be
        // undefined.
        if (rest.empty())
            continue;
        EXPECT_EQ(field(rest.front(), "number"), first);
        EXPECT_EQ(field(rest.back(), "number"), last);
    }
}

TEST_F(ClapEvents, TransportFieldsKeepTheirLastValues)
{
    clap_event_transport_t full = transport(CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                                            CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING);
    full.tempo = 90.0;
    // CLAP gives beats as fixed-point integers, so the position is scaled by the factor; the
    // engine must see 4.5 again.
    full.song_pos_beats = static_cast<clap_beattime>(4.5 * CLAP_BEATTIME_FACTOR);
    full.tsig_num = 3;
    full.tsig_denom = 8;
    host->process(256, nullptr, &full);
    std::string block = fake->lines("42 ").at(0);
    EXPECT_EQ(field(block, "ppq"), "4.5");
    EXPECT_EQ(field(block, "tempo"), "90");
    EXPECT_EQ(field(block, "sig"), "3/8");
    EXPECT_EQ(field(block, "play"), "1");

    fake->reset();
    // Position and signature are zero in this record and their flags are unset. A plug-in that
    // read them anyway would show 0 and 0/0 instead of the values kept from the block before.
    clap_event_transport_t tempoOnly = transport(CLAP_TRANSPORT_HAS_TEMPO);
    tempoOnly.tempo = 140.0;
    host->process(256, nullptr, &tempoOnly);
    block = fake->lines("42 ").at(0);
    EXPECT_EQ(field(block, "tempo"), "140");
    EXPECT_EQ(field(block, "sig"), "3/8");
    EXPECT_EQ(field(block, "ppq"), "4.5");
    // Playing is not kept like the other fields: the flag is itself the state, so its absence
    // means stopped.
    EXPECT_EQ(field(block, "play"), "0");
}

TEST_F(ClapEvents, NotesSoundAndABlockWithoutOutputsRendersNothing)
{
    InputEvents on;
    on.add(noteEvent(CLAP_EVENT_NOTE_ON, 1, 69));
    host->process(512, &on);
    float peak = 0.0f;
    // process() fills the buffer with silence beforehand, so a peak above zero was written by the
    // plug-in.
    for (float s : host->left)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f);

    fake->reset();
    InputEvents off;
    off.add(noteEvent(CLAP_EVENT_NOTE_OFF, 1, 69));
    // The final false passes no output bus. The host still asks for 512 frames, but the engine
    // must be told 0.
    host->process(512, &off, nullptr, false);
    const std::string block = fake->lines("42 ").at(0);
    EXPECT_EQ(field(block, "frames"), "0");
    EXPECT_EQ(field(block, "events"), "1") << "the events still reach the engine";
}

TEST_F(ClapEvents, ProcessAllocatesNothing)
{
    fake->setQuiet(true);
    InputEvents in;
    // Each note starts and ends within the same block, so every block leaves 64 ends to report in
    // the next. The keys run from 40 to 79 and then repeat, so some are used by two ids.
    for (int i = 0; i < 64; ++i) {
        in.add(noteEvent(CLAP_EVENT_NOTE_ON, i, static_cast<int16_t>(40 + i % 40)));
        in.add(noteEvent(CLAP_EVENT_NOTE_OFF, i, static_cast<int16_t>(40 + i % 40)));
    }
    clap_event_transport_t t = transport(CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING);
    t.tempo = 100.0;
    fake->raise(nullptr, 0x2003, nullptr, nullptr, 0, 3, 2, 1.0f); // something queued for the host
    host->out.events.reserve(4096);
    // It also leaves 64 ended notes waiting, so the first counted block has ends to report like
    // the others.
    host->process(256, &in, &t); // warm-up: the host's buffers grow here

    // Counted around the plug-in call alone, on the audio thread.
    const clap_plugin_t* p = plugin();
    std::vector<float> l(256), r(256);
    float* planes[2] = {l.data(), r.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = planes;
    buffer.channel_count = 2;
    // A sink that only counts, so the host side allocates nothing either.
    uint32_t pushed = 0;
    clap_output_events_t sink{&pushed, [](const clap_output_events_t* list, const clap_event_header_t*) {
                                  ++*static_cast<uint32_t*>(list->ctx);
                                  return true;
                              }};
    // Built by hand because host->process() refills its buffers and stores copies of the events,
    // which would allocate while counting.
    clap_process_t proc{};
    proc.frames_count = 256;
    proc.transport = &t;
    proc.audio_outputs = &buffer;
    proc.audio_outputs_count = 1;
    proc.in_events = in.list();
    proc.out_events = &sink;
    // Starts at 1, so the check fails if the lambda never stores a count.
    uint64_t allocations = 1;
    host->onAudioThread([&] {
        // The audio thread's own: a box poller of an earlier case may still run.
        tessiv::test::AllocationCounter counter(true);
        for (int block = 0; block < 4; ++block)
            p->process(p, &proc);
        allocations = counter.count();
    });
    EXPECT_EQ(allocations, 0u);
    // Four blocks with 64 ends each, the first 64 coming from the warm-up block.
    EXPECT_EQ(pushed, 4u * 64u) << "each block reports the notes the one before ended";

    // A block over the room is thinned in place, again without allocating.
    InputEvents dense;
    for (int i = 0; i < 3000; ++i) {
        clap_event_midi_t m{};
        // The offsets rise from 0 to 255 over the 3,000 events, about twelve per frame, so they
        // stay sorted and within the 256 frames.
        m.header = {sizeof m, uint32_t(i * 256 / 3000), CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        // All are pitch bends on one channel, a single stream that can be thinned, unlike the
        // 4,200 separate parameters above. The low byte changes from each event to the next, so
        // neighbours are never equal.
        m.data[0] = 0xE0;
        m.data[1] = uint8_t(i & 0x7F);
        m.data[2] = 0x40;
        dense.add(m);
    }
    // Only the input changes; buffers, transport and the counting sink are used again.
    proc.in_events = dense.list();
    host->onAudioThread([&] {
        // The audio thread's own: a box poller of an earlier case may still run.
        tessiv::test::AllocationCounter counter(true);
        for (int block = 0; block < 4; ++block)
            p->process(p, &proc);
        allocations = counter.count();
    });
    EXPECT_EQ(allocations, 0u) << "thinning a block";
    fake->setQuiet(false);
}
