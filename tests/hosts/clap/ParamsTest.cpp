// Parameters against the fake engine: which engine parameters a host sees and
// how, and the engine's own changes reported back as closed gestures.
#include "ClapFixture.h"

#include <TVK/ParameterInfo.h>

using namespace clapharness;

namespace {

// Describes one engine parameter with a range of 0 to 10. Calling it again for the same index
// gives that parameter a new description, which is how the program change test renames one.
void script(FakeCastine& fake, int32_t index, const char* name, uint32_t type, uint8_t flags, float def = 0.5f)
{
    ParameterInfo info(name, type, 0, 0, 0.0f, 10.0f, def);
    // The flags are set on the finished object, as they are not among the constructor arguments
    // used here.
    info.flags = flags;
    fake.setParameter(index, &info);
}

// One outgoing parameter event in comparable form. Gesture events carry neither value nor cookie,
// so theirs stay 0.0 and null.
struct Seen {
    uint16_t type;
    clap_id param;
    double value;
    void* cookie;
};

// Keeps the order in which the plugin sent the events and skips those of other types, so the tests
// can compare whole gesture sequences.
std::vector<Seen> paramEvents(const OutputEvents& out)
{
    std::vector<Seen> seen;
    for (const OutEvent& e : out.events) {
        const uint16_t type = e.header()->type;
        if (type == CLAP_EVENT_PARAM_VALUE) {
            const auto& v = e.as<clap_event_param_value_t>();
            seen.push_back({type, v.param_id, v.value, v.cookie});
        } else if (type == CLAP_EVENT_PARAM_GESTURE_BEGIN || type == CLAP_EVENT_PARAM_GESTURE_END) {
            seen.push_back({type, e.as<clap_event_param_gesture_t>().param_id, 0.0, nullptr});
        }
    }
    return seen;
}

// Leaves out value and cookie, so a sequence compares in one step; the tests check those two
// fields separately where they matter.
std::vector<std::pair<uint16_t, clap_id>> kinds(const std::vector<Seen>& seen)
{
    std::vector<std::pair<uint16_t, clap_id>> k;
    for (const Seen& s : seen)
        k.emplace_back(s.type, s.param);
    return k;
}

constexpr uint16_t kBegin = CLAP_EVENT_PARAM_GESTURE_BEGIN;
constexpr uint16_t kEnd = CLAP_EVENT_PARAM_GESTURE_END;
constexpr uint16_t kValue = CLAP_EVENT_PARAM_VALUE;

} // namespace

// Scripts parameters with gaps in their indices before the plugin starts, then runs it active.
// "Hidden" has no flags at all and must not reach the host.
class ClapParams : public ClapTest {
protected:
    void SetUp() override
    {
        ClapTest::SetUp();
        script(*fake, 0, "Volume", ParameterInfo::TypeFloat, ParameterInfo::FlagHostVisible);
        script(*fake, 1, "Cutoff", ParameterInfo::TypeFloat, ParameterInfo::FlagHostVisible | 0x10);
        script(*fake, 2, "Wave", ParameterInfo::TypeList, ParameterInfo::FlagFromDescription | 0x10);
        script(*fake, 3, "Octave", ParameterInfo::TypeInt, ParameterInfo::FlagHostVisible);
        script(*fake, 5, "Hidden", ParameterInfo::TypeFloat, 0);
        script(*fake, 12, "Detune", ParameterInfo::TypeFloat, ParameterInfo::FlagHostVisible);
        startPlugin();
        params = host->ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        ASSERT_NE(params, nullptr);
    }
    void TearDown() override
    {
        // The host is tested first because a test may already have let it go with host.reset().
        if (host && plugin())
            stopPlugin();
        ClapTest::TearDown();
    }
    const clap_plugin_params_t* params = nullptr;
};

TEST_F(ClapParams, VisibleNamedParametersWithTheirFlags)
{
    ASSERT_EQ(params->count(plugin()), 5u); // 0, 1, 2, 3 and 12
    // Host indices run without gaps while ids keep the engine's numbers, so index 4 is id 12.
    struct Case {
        uint32_t index;
        clap_id id;
        // CLAP flags: 0x8020 is requires-process (0x8000) with automatable (0x20). The engine's
        // 0x10 adds 0xC00, modulatable also per note id, as in 0x8C20; list and int types add 1
        // for stepped, as in 0x8C21.
        uint32_t flags;
    };
    const Case cases[] = {
        {0, 0, 0x8020}, {1, 1, 0x8C20}, {2, 2, 0x8C21}, {3, 3, 0x8021}, {4, 12, 0x8020},
    };
    for (const Case& c : cases) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(plugin(), c.index, &info)) << c.index;
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(info.flags, c.flags) << c.index;
        // The cookie is the engine's own description pointer, the same one events for this
        // parameter carry back.
        EXPECT_EQ(info.cookie, fake->parameterInfo(static_cast<int32_t>(c.id)));
        EXPECT_EQ(info.max_value, 10.0);
    }
    clap_param_info_t info{};
    // Five parameters take indices 0 to 4, so 5 is the first out of range.
    EXPECT_FALSE(params->get_info(plugin(), 5, &info));
    double text = -1.0;
    EXPECT_FALSE(params->text_to_value(plugin(), 0, "3", &text));
    char buffer[64] = {};
    EXPECT_TRUE(params->value_to_text(plugin(), 0, 2.0, buffer, sizeof(buffer)));
    // 40 is no parameter's id, so there is nothing to format.
    EXPECT_FALSE(params->value_to_text(plugin(), 40, 2.0, buffer, sizeof(buffer)));
}

TEST_F(ClapParams, AnEditorChangeIsOneClosedGesture)
{
    const ParameterInfo* detune = fake->parameterInfo(12);
    EXPECT_EQ(fake->raise(nullptr, 0x2003, detune, nullptr, 0, 12, 2, 3.5f), 1);
    EXPECT_EQ(host->count("request_flush"), 1);
    host->process(32);
    const std::vector<Seen> seen = paramEvents(host->out);
    // The engine raised a lone change; the module adds the begin and end around it, so the host
    // does not see a gesture left open.
    ASSERT_EQ(kinds(seen), (std::vector<std::pair<uint16_t, clap_id>>{{kBegin, 12}, {kValue, 12}, {kEnd, 12}}));
    // 3.5 is exact as float and as double, so plain equality holds.
    EXPECT_EQ(seen[1].value, 3.5);
    EXPECT_EQ(seen[1].cookie, detune);
}

TEST_F(ClapParams, HostAppliedChangesSendNothingAndKeepTheOpenGesture)
{
    // 0x2007 opens a gesture on parameter 3 and 0x2008 closes it. Of the two changes between, the
    // one raised with 1 is the host's own and sends nothing; the one raised with 2 is sent inside
    // the open gesture, without a second begin and end.
    fake->raise(nullptr, 0x2007, nullptr, nullptr, 0, 3, 0, 0.0f);
    fake->raise(nullptr, 0x2003, fake->parameterInfo(3), nullptr, 0, 3, 1, 4.0f);
    fake->raise(nullptr, 0x2003, fake->parameterInfo(3), nullptr, 0, 3, 2, 5.0f);
    fake->raise(nullptr, 0x2008, nullptr, nullptr, 0, 3, 0, 0.0f);
    host->process(32);
    EXPECT_EQ(kinds(paramEvents(host->out)),
              (std::vector<std::pair<uint16_t, clap_id>>{{kBegin, 3}, {kValue, 3}, {kEnd, 3}}));

    // The same from the audio thread, where the module must not wait or ask to flush.
    host->out.events.clear();
    host->clearCalls();
    host->onAudioThread([&] { fake->raise(nullptr, 0x2003, fake->parameterInfo(0), nullptr, 0, 0, 1, 1.0f); });
    host->process(32);
    EXPECT_TRUE(paramEvents(host->out).empty());
    // The change raised with 1 leaves no event and no request behind, so the audio thread makes no
    // call to the host for it.
    EXPECT_EQ(host->count("request_flush"), 0);
}

TEST_F(ClapParams, FlushCalledFromRequestFlushDoesNotDeadlock)
{
    OutputEvents flushed;
    // The host answers request_flush by calling flush at once, on the same thread, while the
    // module is still handling the engine's event. A plain mutex held across request_flush would
    // hang here.
    host->onRequestFlush = [&] { params->flush(plugin(), InputEvents().list(), flushed.list()); };
    fake->raise(nullptr, 0x2003, fake->parameterInfo(1), nullptr, 0, 1, 2, 2.0f);
    // The whole gesture arrives within that nested flush, with no process call needed.
    EXPECT_EQ(kinds(paramEvents(flushed)),
              (std::vector<std::pair<uint16_t, clap_id>>{{kBegin, 1}, {kValue, 1}, {kEnd, 1}}));
}

TEST_F(ClapParams, ProgramChangeMarksDirtyAndRescansOnlyWhatChanged)
{
    // The engine reports only loads the host has not heard of: each marks the project
    // modified. A restart is never asked for (latency and ports do not follow
    // programs); a rescan only when a description changed, one of all waiting for
    // deactivate while active.
    struct Case {
        const char* what;
        bool rename;
        bool active;
        // `calls` is what the program change causes at once, `atDeactivate` what stopPlugin adds
        // afterwards. In CLAP's rescan flags 7 is values, text and info (1 + 2 + 4), and 9 is
        // values and all (1 + 8); "all" is allowed only while the plugin is inactive.
        std::vector<std::string> calls;
        std::vector<std::string> atDeactivate;
    };
    const Case cases[] = {
        {"nothing changed, active", false, true, {"mark_dirty"}, {}},
        {"nothing changed, inactive", false, false, {"mark_dirty"}, {}},
        {"a name changed, active", true, true, {"mark_dirty", "rescan 7"}, {"rescan 9"}},
        {"a name changed, inactive", true, false, {"mark_dirty", "rescan 9"}, {}},
    };
    // Lets go of the plugin the fixture started, so that each case makes its own, active or not.
    stopPlugin();
    host.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the old name back before the start, as an earlier case may have renamed the
        // parameter.
        script(*fake, 3, "Octave", ParameterInfo::TypeInt, ParameterInfo::FlagHostVisible);
        startPlugin(c.active);
        params = host->ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        ASSERT_EQ(params->count(plugin()), 5u);
        host->clearCalls();
        if (c.rename)
            script(*fake, 3, "Transpose", ParameterInfo::TypeInt, ParameterInfo::FlagHostVisible);
        fake->raise(nullptr, 0x2002, nullptr, nullptr, 4, 0, 0, 0.0f);
        // The whole call list is compared, so an unexpected request_restart would fail here as
        // well.
        EXPECT_EQ(host->calls(), c.calls);
        host->clearCalls();
        if (c.active)
            stopPlugin();
        EXPECT_EQ(host->calls(), c.atDeactivate);
        host->destroy();
        host.reset();
    }

    // From the engine's audio thread the main-thread work waits for on_main_thread.
    startPlugin();
    host->clearCalls();
    host->onAudioThread([&] { fake->raise(nullptr, 0x2002, nullptr, nullptr, 4, 0, 0, 0.0f); });
    EXPECT_EQ(host->count("mark_dirty"), 0);
    // mark_dirty belongs to the main thread in CLAP, so the audio thread asks for a callback and
    // the project is marked when that callback runs.
    EXPECT_EQ(host->count("request_callback"), 1);
    host->runMainThreadCallbacks();
    EXPECT_EQ(host->count("mark_dirty"), 1);
    EXPECT_EQ(host->count("request_restart"), 0);
}
