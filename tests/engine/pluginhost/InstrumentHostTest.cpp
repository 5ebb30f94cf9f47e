/*
 * Plays the part of a loaded plug-in: each request goes straight into the static
 * Plugin::host_dispatch1 through a callback record that names an InstrumentPlugin. That object is
 * built from an empty description and is never initialised, so what answers is the host side
 * alone. A tuning source or keyboard block has to be set on the object before requests that use it
 * have an effect, and the tests send one request before that point to show it does nothing.
 * Results come back through the pointer passed with the request.
 */
#include "NoteTuningSource.h"
#include "Plugin.h"

#include "LogCapture.h"
#include "TestEnv.h"

#include <TVK/Container.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// Answers depend on both the source and the note, so a result shows which source replied and which
// note number reached it.
struct FixedTuning : QSB::NoteTuningSource {
    double hz;
    explicit FixedTuning(double h) : hz(h) {}
    double noteFrequency(uint32_t note) override { return hz + note; }
    double retuningCents(uint32_t note) override { return note * 0.5; }
    bool shouldFilterNote(uint32_t note) override { return note == 61; }
};

class InstrumentHost : public ::testing::Test {
protected:
    InstrumentHost() : instrument(PluginDescription(), "", "")
    {
        cb = PluginHostCallback{&Plugin::host_dispatch1, static_cast<Plugin*>(&instrument)};
    }
    void call(int32_t request, int64_t argument, void* pointer)
    {
        Plugin::host_dispatch1(&cb, request, argument, pointer);
    }
    InstrumentPlugin instrument;
    PluginHostCallback cb{};
};

} // namespace

TEST_F(InstrumentHost, TuningRequestsFollowTheLatestSource)
{
    double value = -1.0;
    call(host_note_frequency, 60, &value);
    EXPECT_EQ(value, -1.0); // no source yet: answer untouched

    FixedTuning a(400.0), b(800.0);
    // Both sources are sent one after the other. Note 60 then answers 800 + 60 = 860; had the
    // first source stayed in place it would be 460.
    for (FixedTuning* source : {&a, &b}) {
        InstrumentMessage m{};
        m.version = PLUGIN_INTERFACE_VERSION;
        m.type = 10;
        m.pointerValue = source;
        instrument.sendInstrumentMessage(&m); // no instance: the plug-in never sees it
    }
    // 0x100 + 60 is 316, which would give 1116 if the upper bits were kept.
    call(host_note_frequency, 0x100 + 60, &value); // only the low 8 bits name the note
    EXPECT_EQ(value, 860.0);
    call(host_retuning_cents, 10, &value);
    EXPECT_EQ(value, 5.0);
    // Starts at 9 so that neither of the expected answers, 1 or 0, can be there by chance.
    uint8_t filtered = 9;
    call(host_should_filter_note, 61, &filtered);
    EXPECT_EQ(filtered, 1);
    call(host_should_filter_note, 62, &filtered);
    EXPECT_EQ(filtered, 0);
}

TEST_F(InstrumentHost, KeyInfoGoesToTheKeyboardBlock)
{
    // Byte i holds the value i, so a copy that starts at the wrong place shows up in the
    // comparison below.
    uint8_t record[132];
    for (int i = 0; i < 132; ++i)
        record[i] = uint8_t(i);
    call(host_set_key_info, 0, record); // no target: nothing happens

    std::vector<uint8_t> block(kKeyboardBlockSize, 0);
    instrument.setKeyInfoTarget(block.data());
    call(host_set_key_info, 0, record);
    call(host_set_key_info, 0, record);
    EXPECT_EQ(std::memcmp(block.data() + kKeyboardKeyKindsOffset, record + 4, 128), 0);
    // The bytes on both sides of the 128 copied ones must stay 0. Copying from the start of the
    // record or writing too many bytes would spoil the comparison or one of these.
    EXPECT_EQ(block[kKeyboardKeyKindsOffset - 1], 0);
    EXPECT_EQ(block[kKeyboardKeyKindsOffset + 128], 0);
    int32_t counter = 0;
    std::memcpy(&counter, block.data() + kKeyboardChangeCountOffset, 4);
    // Two, not three: the request sent before the target was set is not counted.
    EXPECT_EQ(counter, 2);
}

TEST_F(InstrumentHost, RamFileRequestsReadAndReleaseContainers)
{
    const std::string path = tessiv::test::testDir() + "/data.vkt";
    const std::string payload = "container payload";
    VKTContainerHeader header{};
    std::memcpy(header.kindText, "kind", 5);
    header.payloadPlain = 1;
    ASSERT_TRUE(writeContainer(path, payload.data(), uint32_t(payload.size()), header));

    PluginRamFileRequest r{};
    r.version = 1;
    r.path = path.c_str();
    call(host_open_ram_file, 0, &r);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.size, int32_t(payload.size()));
    EXPECT_EQ(std::memcmp(r.data, payload.data(), payload.size()), 0);
    // Closing clears the data pointer in the request, so the contents have to be compared before
    // this call.
    call(host_close_ram_file, 0, &r);
    EXPECT_EQ(r.data, nullptr);

    tessiv::test::LogCapture log;
    PluginRamFileRequest missing{};
    missing.version = 1;
    missing.path = "/no/file.vkt";
    call(host_open_ram_file, 0, &missing);
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(log.count("Plugin::host_dispatch1::host_open_ram_file file doesnt exist */no/file.vkt*"), 1);
    // A zeroed request carries version 0 and is refused for that, before its null path matters.
    PluginRamFileRequest zero{};
    call(host_open_ram_file, 0, &zero);
    EXPECT_EQ(log.count("Plugin::host_dispatch1::host_open_ram_file wrong version:0"), 1);
}
