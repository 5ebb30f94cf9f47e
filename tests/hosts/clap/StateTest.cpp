// State, ports and voice information against the fake engine.
#include "ClapFixture.h"
#include "ClapStream.h"

#include <clap/stream.h>

#include <algorithm>
#include <cstring>

using namespace clapharness;

class ClapState : public ClapTest {
protected:
    void SetUp() override
    {
        ClapTest::SetUp();
        startPlugin(false);
        state = host->ext<clap_plugin_state_t>(CLAP_EXT_STATE);
        ASSERT_NE(state, nullptr);
    }
    const clap_plugin_state_t* state = nullptr;
};

TEST_F(ClapState, SavesAndLoadsInSmallParts)
{
    Stream saved;
    saved.step = 1000;
    ASSERT_TRUE(state->save(plugin(), &saved.out));
    ASSERT_GT(saved.bytes.size(), 1000u);
    EXPECT_GT(saved.calls, 1);
    EXPECT_EQ(std::string(saved.bytes.begin(), saved.bytes.begin() + 4), "FKCH");

    fake->reset();
    Stream load;
    load.bytes = saved.bytes;
    load.step = 100;
    EXPECT_TRUE(state->load(plugin(), &load.in));
    EXPECT_EQ(fake->lines("19 ").at(0), "19 length=" + std::to_string(saved.bytes.size()) + " accepted");

    Stream again;
    again.step = 1 << 20;
    ASSERT_TRUE(state->save(plugin(), &again.out));
    EXPECT_EQ(again.bytes, saved.bytes);
}

TEST_F(ClapState, BadStatesAreRefused)
{
    Stream good;
    good.step = 1 << 20;
    ASSERT_TRUE(state->save(plugin(), &good.out));
    const std::vector<uint8_t>& chunk = good.bytes;

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t failAt;
        bool endless;
    };
    std::vector<uint8_t> foreign(1 << 20);
    for (size_t i = 0; i < foreign.size(); ++i)
        foreign[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const Case cases[] = {
        {"3 bytes", {chunk.begin(), chunk.begin() + 3}, SIZE_MAX, false},
        {"half a chunk", {chunk.begin(), chunk.begin() + chunk.size() / 2}, SIZE_MAX, false},
        {"1 MiB random", foreign, SIZE_MAX, false},
        {"read error", chunk, 200, false},
        {"over the cap", {}, SIZE_MAX, true},
    };
    for (const Case& c : cases) {
        Stream s;
        s.bytes = c.bytes;
        s.step = 64 * 1024;
        s.failAt = c.failAt;
        s.endless = c.endless;
        EXPECT_FALSE(state->load(plugin(), &s.in)) << c.what;
    }
    EXPECT_FALSE(state->load(plugin(), nullptr));
    EXPECT_FALSE(state->save(plugin(), nullptr));

    // An engine that gives no chunk fails the save rather than storing nothing.
    fake->setResult(18, -1, 1);
    Stream none;
    none.step = 1 << 20;
    EXPECT_FALSE(state->save(plugin(), &none.out));
    EXPECT_TRUE(none.bytes.empty());
    fake->setResult(18, -1, -1);

    // A stream that stops taking bytes fails the save.
    Stream full;
    full.step = 1000;
    full.failAt = 2500;
    EXPECT_FALSE(state->save(plugin(), &full.out));
    Stream stuck;
    stuck.step = 0;
    EXPECT_FALSE(state->save(plugin(), &stuck.out));
}

TEST_F(ClapState, AnEmptyStreamLoadsNothingAndIsRefused)
{
    fake->clearLog();
    Stream empty;
    empty.step = 64 * 1024;
    EXPECT_FALSE(state->load(plugin(), &empty.in));
    EXPECT_TRUE(fake->lines("19 ").empty()) << "the engine was handed an empty chunk";
}

TEST_F(ClapState, PortsAndLatency)
{
    const auto* audio = host->ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    const auto* notes = host->ext<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    const auto* latency = host->ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    EXPECT_EQ(audio->count(plugin(), true), 0u);
    EXPECT_EQ(audio->count(plugin(), false), 1u);
    clap_audio_port_info_t a{};
    EXPECT_FALSE(audio->get(plugin(), 0, true, &a));
    EXPECT_FALSE(audio->get(plugin(), 1, false, &a));
    ASSERT_TRUE(audio->get(plugin(), 0, false, &a));
    EXPECT_EQ(a.channel_count, 2u);
    EXPECT_STREQ(a.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(a.flags, static_cast<uint32_t>(CLAP_AUDIO_PORT_IS_MAIN));
    EXPECT_EQ(a.in_place_pair, CLAP_INVALID_ID);

    EXPECT_EQ(notes->count(plugin(), true), 1u);
    EXPECT_EQ(notes->count(plugin(), false), 0u);
    clap_note_port_info_t n{};
    EXPECT_FALSE(notes->get(plugin(), 0, false, &n));
    ASSERT_TRUE(notes->get(plugin(), 0, true, &n));
    EXPECT_EQ(n.supported_dialects,
              static_cast<uint32_t>(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE));
    EXPECT_EQ(n.preferred_dialect, static_cast<uint32_t>(CLAP_NOTE_DIALECT_CLAP));
    EXPECT_EQ(latency->get(plugin()), 0u);
}

TEST_F(ClapState, VoiceCountFollowsThePolyphonyWithinCapacity)
{
    const auto* voices = host->ext<clap_plugin_voice_info_t>(CLAP_EXT_VOICE_INFO);
    struct Case {
        int32_t polyphony;
        uint32_t count;
    };
    for (const Case& c : {Case{6, 6}, Case{40, 9}, Case{0, 1}}) {
        host->clearCalls();
        fake->raise(nullptr, 0x2009, nullptr, nullptr, 0, c.polyphony, 0, 0.0f);
        clap_voice_info_t info{};
        ASSERT_TRUE(voices->get(plugin(), &info));
        EXPECT_EQ(info.voice_count, c.count) << c.polyphony;
        EXPECT_EQ(info.voice_capacity, 9u);
        EXPECT_EQ(info.flags, static_cast<uint64_t>(CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES));
        EXPECT_EQ(host->count("voice_changed"), 1);
    }
}
