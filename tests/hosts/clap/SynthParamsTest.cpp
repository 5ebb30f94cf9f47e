// The synthesizer's parameters as a CLAP host meets them on the staged quorvella
// Daskell product: listed by name, range and default, automated during playback,
// kept in the host's saved state and moved by a MIDI controller mapped to one.
#include "ClapFixture.h"
#include "ClapStream.h"
#include "DaskellParameters.h"
#include "RealEngineStage.h"

#include <TestEnv.h>

#include <cmath>
#include <functional>

using namespace clapharness;
using tessiv::test::Expected;
using tessiv::test::mapControllerSeven;
using tessiv::test::synthesizerParameters;

namespace {

// Plays instances of the CLAP module in a test host and checks their parameter answers and
// rendered samples. A test stages a copy of the product first, because start() then brings up a
// Player that takes its program from that copy. Parameter, note and MIDI events go into render()
// block by block, with times counted from the block's first sample, so an event at offset t of
// block b belongs to index b * 512 + t of the result. Sound is judged by comparing renders of
// separate players, each fresh at its first block. The fixture owns the players and reads their
// hosts' recorded violations before destroying them.
constexpr uint32_t kBlock = 512;

// Builds a value change for the whole plug-in: CLAP reads -1 in note_id, port_index, channel and
// key as a wildcard, whereas the zeros left by e{} would address note 0 on channel 0. The time is
// a sample offset inside the block the event is added to.
clap_event_param_value_t paramEvent(clap_id id, double value, uint32_t time)
{
    clap_event_param_value_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

// One instance of the module on the staged engine, active and processing.
struct Player {
    // A constructor cannot return a result, so success goes out through ok, which stays false on
    // every early return. Those returns also leave params null, which tells the destructor that
    // there is nothing to stop.
    explicit Player(bool *ok)
    {
        host = std::make_unique<TestHost>();
        *ok = false;
        if (!host->create())
            return;
        {
            // The inner scope ends this object right after init(), so it does not cover activation
            // or processing.
            tessiv::test::EngineStartLeaksIgnored ignored;
            if (!plugin()->init(plugin()))
                return;
        }
        if (!plugin()->activate(plugin(), 48000.0, 32, kBlock))
            return;
        bool started = false;
        // CLAP requires start_processing and stop_processing on the audio thread, while init,
        // activate and deactivate belong to the main thread.
        host->onAudioThread([&] { started = plugin()->start_processing(plugin()); });
        params = host->ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state = host->ext<clap_plugin_state_t>(CLAP_EXT_STATE);
        *ok = started && params && state;
    }
    // Undoes the start in reverse order, stop before deactivate. The body runs before the members
    // are destroyed, so the host and its plug-in still exist here.
    ~Player()
    {
        if (params) {
            host->onAudioThread([&] { plugin()->stop_processing(plugin()); });
            plugin()->deactivate(plugin());
        }
    }
    const clap_plugin_t* plugin() const { return host->plugin(); }

    // Looks the id up by its listed name, so tests need not fix the numbering. An unknown name
    // records a failure but does not end the test, which goes on with CLAP_INVALID_ID.
    clap_id idOf(const std::string& name) const
    {
        for (uint32_t i = 0; i < params->count(plugin()); ++i) {
            clap_param_info_t info{};
            if (params->get_info(plugin(), i, &info) && name == info.name)
                return info.id;
        }
        ADD_FAILURE() << "no parameter " << name;
        return CLAP_INVALID_ID;
    }
    double value(clap_id id) const
    {
        // NAN equals nothing, so a call that writes no value also fails the caller's comparison.
        double v = NAN;
        EXPECT_TRUE(params->get_value(plugin(), id, &v));
        return v;
    }
    std::string text(clap_id id, double v) const
    {
        // Zeroed so that a call that writes nothing yields an empty string rather than stray
        // bytes.
        char buffer[64] = {};
        EXPECT_TRUE(params->value_to_text(plugin(), id, v, buffer, sizeof buffer));
        return buffer;
    }

    // Renders `blocks` blocks; `events` fills each block's input list.
    std::vector<float> render(int blocks, const std::function<void(int, InputEvents&)>& events = {})
    {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b) {
            // A new list for each block, otherwise events of earlier blocks would be played again.
            InputEvents in;
            if (events)
                events(b, in);
            host->process(kBlock, &in);
            left.insert(left.end(), host->left.begin(), host->left.end());
        }
        return left;
    }

    std::unique_ptr<TestHost> host;
    // Both tables are fetched once activation has succeeded and are null until then.
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

class ClapSynthParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs and finds no
        // players.
        if (tessiv::test::realEngineStage().empty())
            GTEST_SKIP() << "no staged engine in this build";
        ASSERT_NE(module().factory, nullptr) << "module not loaded: " << modulePath();
    }
    void TearDown() override
    {
        // The violations live in the hosts, so they are read before clear() destroys them. The
        // message with front() is evaluated only when the expectation fails, so an empty list is
        // never accessed.
        for (auto& p : players)
            EXPECT_TRUE(p->host->violations().empty()) << p->host->violations().front();
        players.clear();
    }

    // Stages the product with `program` in slot 0 (the same copy for later players).
    std::string stage(const std::string& program)
    {
        const std::string product = tessiv::test::stageRealEngine(program);
        EXPECT_FALSE(product.empty());
        return product;
    }
    // The reference stays valid while later calls grow the vector, because the vector holds
    // pointers and the Player itself does not move. It ends with players.clear().
    Player& start()
    {
        bool ok = false;
        players.push_back(std::make_unique<Player>(&ok));
        EXPECT_TRUE(ok);
        return *players.back();
    }
    // Takes effect for players started afterwards, so tests call it before start(). A failed
    // ASSERT leaves only this helper, not the calling test.
    void setProgram(const std::string& product, const std::string& program)
    {
        ASSERT_TRUE(tessiv::test::stageProgram(product, program));
    }

    std::vector<std::unique_ptr<Player>> players;
};

// The end is clamped to the length, so the default reaches the last sample. An empty range gives
// 0.
double peakOf(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double peak = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        peak = std::max(peak, double(std::fabs(x[i])));
    return peak;
}

// Compares only the length both renders share; a start beyond it gives 0, which reads as equal.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from)
{
    double d = 0.0;
    for (size_t i = from; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, double(std::fabs(a[i] - b[i])));
    return d;
}

// First sample from which the two renders differ audibly.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // The threshold 1e-4 is 80 dB below full scale. SIZE_MAX means no such sample, so callers must
    // rule it out before doing arithmetic with the result.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-4f)
            return i;
    return SIZE_MAX;
}

TEST_F(ClapSynthParams, EveryProgramListsTheSynthesizersParametersUnderTheSameIds)
{
    const std::map<int, Expected> expected = synthesizerParameters();
    // Two entries with the same number would overwrite each other in the map, and this count would
    // show it.
    ASSERT_EQ(expected.size(), 113u);
    const std::string product = stage("User");
    for (const char* program : {"User", "Clarinet"}) {
        setProgram(product, program);
        Player& p = start();
        ASSERT_EQ(p.params->count(p.plugin()), expected.size()) << program;
        uint32_t index = 0;
        // The map iterates by ascending number, which gives the host order with the gaps closed:
        // number 28 comes after 0 to 25 and so has index and id 26.
        for (const auto& [number, want] : expected) {
            clap_param_info_t info{};
            ASSERT_TRUE(p.params->get_info(p.plugin(), index, &info)) << program << " " << want.name;
            EXPECT_EQ(info.id, index) << want.name;
            EXPECT_EQ(std::string(info.name), want.name) << program << " host number " << index;
            EXPECT_EQ(info.min_value, want.min) << want.name;
            EXPECT_EQ(info.max_value, want.max) << want.name;
            EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, want.stepped) << want.name;
            EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE) << want.name;
            // A program may set its own default; "Clarinet" sets the instrument.
            const double def = std::string(program) == "Clarinet" && number == 28 ? 5.0 : want.def;
            EXPECT_EQ(info.default_value, def) << program << " " << want.name;
            EXPECT_EQ(p.value(info.id), def) << program << " " << want.name;
            ++index;
        }
        // Destroys this program's instance before the next is staged and started; p is dangling
        // from here on.
        players.clear();
    }
}

// The cases cover a whole number, rounding (62.6 gives 63), a named choice, a switch and a
// continuous value. Volume exists only because the bank is edited before the player starts.
TEST_F(ClapSynthParams, ValueTextsOfEachKind)
{
    ASSERT_TRUE(mapControllerSeven(stage("User")));
    Player& p = start();
    struct Case {
        const char* name;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"L01 Instrument", 5.0, "5"},  {"Mod Level", 62.6, "63"},    {"Mod Wave", 1.0, "Half-Sine"},
        {"Mod Tremolo", 1.0, "True"},  {"Mod Tremolo", 0.0, "False"}, {"Volume", 0.5, "0.500000"},
    };
    for (const Case& c : cases) {
        const clap_id id = p.idOf(c.name);
        EXPECT_EQ(p.text(id, c.value), c.text) << c.name;
        // Hosts fall back to their own entry: the module parses no text.
        double parsed = -1.0;
        EXPECT_FALSE(p.params->text_to_value(p.plugin(), id, c.text, &parsed)) << c.name;
    }
    // Filled with x so that a zero in the last place must come from the call: three bytes hold two
    // characters of "Half-Sine" and the terminator.
    char tiny[3] = {'x', 'x', 'x'};
    EXPECT_TRUE(p.params->value_to_text(p.plugin(), p.idOf("Mod Wave"), 1.0, tiny, sizeof tiny));
    EXPECT_EQ(tiny[2], '\0') << "the text overran the host's buffer";
    // The published ids are 0 to 112 and 113 for Volume, so 127 belongs to none.
    EXPECT_FALSE(p.params->value_to_text(p.plugin(), 127, 0.0, tiny, sizeof tiny)) << "an unpublished id";
}

TEST_F(ClapSynthParams, WritingTheInstrumentDuringPlaybackSoundsLikeThatProgram)
{
    const std::string product = stage("User");
    Player& user = start();
    const clap_id instrument = user.idOf("L01 Instrument");
    // The write falls at sample 2 * 512 + 100 = 1124 and the note in block 4, from sample 2048, so
    // the instrument has changed before the note begins.
    auto note60 = [&](int block, InputEvents& in, bool write) {
        if (write && block == 2)
            in.add(paramEvent(instrument, 5.0, 100));
        if (block == 4)
            in.add(noteEvent(CLAP_EVENT_NOTE_ON, 1, 60));
    };
    const std::vector<float> written = user.render(40, [&](int b, InputEvents& in) { note60(b, in, true); });
    EXPECT_EQ(user.value(instrument), 5.0);
    Player& plain = start();
    const std::vector<float> unchanged = plain.render(40, [&](int b, InputEvents& in) { note60(b, in, false); });
    setProgram(product, "Clarinet");
    Player& clarinet = start();
    const std::vector<float> reference = clarinet.render(40, [&](int b, InputEvents& in) { note60(b, in, false); });

    // Comparison starts at sample 4096, four blocks after the one with the note-on, which leaves
    // the onset out.
    const size_t from = 8 * kBlock;
    const double level = peakOf(reference, from);
    // Both limits below scale with this level, so a silent reference would make them meaningless.
    ASSERT_GT(level, 0.01) << "instrument 5 is silent";
    EXPECT_LT(largestDifference(written, reference, from), 0.01 * level);
    // The counterpart to the match above: without the write the render must differ clearly, or the
    // match would prove nothing.
    EXPECT_GT(largestDifference(unchanged, reference, from), 0.1 * level) << "instruments 0 and 5 sound alike";
}

TEST_F(ClapSynthParams, AChangeWithinABlockLandsAtItsSampleOffset)
{
    stage("User");
    // Each call plays the same note on a new instance; a negative offset leaves the change out and
    // gives the baseline. The note starts in block 2, so it is already sounding when the change
    // comes in block 12.
    auto playWith = [&](int offset) {
        Player& p = start();
        const clap_id instrument = p.idOf("L01 Instrument");
        return p.render(24, [&](int b, InputEvents& in) {
            if (b == 2)
                in.add(noteEvent(CLAP_EVENT_NOTE_ON, 1, 60));
            if (b == 12 && offset >= 0)
                in.add(paramEvent(instrument, 5.0, uint32_t(offset)));
        });
    };
    const std::vector<float> none = playWith(-1);
    const size_t early = firstDifference(none, playWith(64));
    const size_t late = firstDifference(none, playWith(448));
    ASSERT_NE(early, SIZE_MAX) << "the change made no difference";
    ASSERT_NE(late, SIZE_MAX);
    // Offset 64 of block 12 is sample 6208, so the first difference must lie from 6208 to 6223.
    EXPECT_GE(early, 12 * kBlock + 64) << "heard before it was sent";
    EXPECT_LT(early, 12 * kBlock + 64 + 16) << "not heard where it was sent";
    // The offsets are 448 - 64 = 384 samples apart. A module that applied changes only at block
    // starts would give 0 here.
    EXPECT_NEAR(double(late) - double(early), 384.0, 4.0) << "early " << early << ", late " << late;
}

TEST_F(ClapSynthParams, TheHostsSavedStateKeepsAWrittenValue)
{
    stage("User");
    Player& a = start();
    const clap_id instrument = a.idOf("L01 Instrument");
    const clap_id level = a.idOf("Car Level");
    a.render(4, [&](int b, InputEvents& in) {
        if (b == 1) {
            in.add(paramEvent(instrument, 5.0, 0));
            // CLAP wants a block's events in time order, so offset 10 is added after offset 0.
            in.add(paramEvent(level, 40.0, 10));
        }
    });
    ASSERT_EQ(a.value(instrument), 5.0);
    ASSERT_EQ(a.value(level), 40.0);
    Stream saved;
    saved.step = 1 << 20;
    ASSERT_TRUE(a.state->save(a.plugin(), &saved.out));

    Player& b = start();
    // The second instance starts at the default, so the 5 read after loading can only have come
    // from the state.
    EXPECT_EQ(b.value(instrument), 0.0);
    Stream load;
    load.bytes = saved.bytes;
    load.step = 1 << 20;
    ASSERT_TRUE(b.state->load(b.plugin(), &load.in));
    EXPECT_EQ(b.value(instrument), 5.0);
    EXPECT_EQ(b.value(level), 40.0);
}

TEST_F(ClapSynthParams, AMappedMidiControllerMovesTheHostsValue)
{
    ASSERT_TRUE(mapControllerSeven(stage("User")));
    Player& p = start();
    const clap_id volume = p.idOf("Volume");
    // The ids 0 to 112 are taken by the synthesizer's parameters, and the mapped one follows them.
    EXPECT_EQ(volume, 113u);
    EXPECT_EQ(p.value(volume), 1.0);
    clap_event_midi_t cc{};
    cc.header = {sizeof(cc), 30, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    // Control change on the first MIDI channel, controller 7, value 64 of 127.
    cc.data[0] = 0xB0;
    cc.data[1] = 7;
    cc.data[2] = 64;
    p.render(3, [&](int b, InputEvents& in) {
        if (b == 1)
            in.add(cc);
    });
    // The seven-bit value is spread over the range 0 to 1, so 64 gives about 0.504, well away from
    // the initial 1.0.
    EXPECT_NEAR(p.value(volume), 64.0 / 127.0, 1e-6);
}

} // namespace
