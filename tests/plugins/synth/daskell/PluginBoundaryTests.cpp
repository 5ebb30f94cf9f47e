// TessivOPLLEmu.so loaded the way the engine loads it: dlopen, the four exports,
// the handle's dispatcher and process entry, and a host callback that answers like
// the engine. The plug-in object is reached directly only to hold its lock and to
// read the synth's held keys.
#include "ChipWrap.h"
#include "Daskell_ctrl.h"
#include "Screen.h"

#include <TVK/Mutex.h>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tessiv::Vexa;

namespace {

constexpr int kRate = 48000;
constexpr int kOutputs = 4;

struct Host {
    PluginHostCallback record{&Host::callback, nullptr};
    std::vector<std::pair<int32_t, int64_t>> requests;

    static void callback(PluginHostCallback* self, int32_t request, int64_t value, void* pointer)
    {
        // The record is the first member.
        auto* host = reinterpret_cast<Host*>(self);
        host->requests.push_back({request, value});
        if (request == host_get_version && pointer) {
            const int32_t version = 2123;
            std::memcpy(pointer, &version, sizeof version);
        } else if (request == host_note_frequency && pointer) {
            const double hz = 440.0 * std::exp2((double(value & 0x7F) - 69.0) / 12.0);
            std::memcpy(pointer, &hz, sizeof hz);
        } else if (request == host_should_filter_note && pointer) {
            *static_cast<uint8_t*>(pointer) = 0;
        }
    }
    size_t count(int32_t request) const
    {
        return size_t(std::count_if(requests.begin(), requests.end(),
                                    [&](const auto& r) { return r.first == request; }));
    }
};

class Library {
public:
    Library()
    {
        m_library = dlopen(DASKELL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!m_library)
            return;
        count = reinterpret_cast<GetNumVexaPluginsFn>(dlsym(m_library, "getNumVexaPlugins"));
        fill = reinterpret_cast<FillVexaPluginInfoFn>(dlsym(m_library, "fillVexaPluginInfo"));
        create = reinterpret_cast<NewInstanceFn>(dlsym(m_library, "newInstance"));
        destroy = reinterpret_cast<DeleteInstanceFn>(dlsym(m_library, "deleteInstance"));
    }
    ~Library()
    {
        if (m_library)
            dlclose(m_library);
    }
    bool loaded() const { return m_library && count && fill && create && destroy; }

    GetNumVexaPluginsFn count = nullptr;
    FillVexaPluginInfoFn fill = nullptr;
    NewInstanceFn create = nullptr;
    DeleteInstanceFn destroy = nullptr;

private:
    void* m_library = nullptr;
};

PluginEvent midiEvent(uint32_t type, int note, float value, int32_t at, uint16_t channel = 0)
{
    PluginEvent e{};
    e.type = type;
    e.number = note;
    e.value = value;
    e.channel = channel;
    e.sampleOffset = at;
    return e;
}

PluginEvent valueEvent(int number, float value, int32_t at = 0) { return midiEvent(0xB0, number, value, at); }

// One instance, initialised and set up at 48 kHz like the engine does it.
class Instance {
public:
    explicit Instance(Library& library) : m_library(library)
    {
        handle = library.create("com.Tessiv.Emulator.OPLL", &host.record);
        if (!handle)
            return;
        PluginInitRecord init{};
        init.version = 2123;
        init.instanceName = "OPLL";
        init.folder = "/nonexistent";
        init.initValue = 7;
        op(plugin_init, &init);
        initResult = init.result;
        PluginProcessInfo info{};
        info.sampleRate = kRate;
        info.sampleRateInt = kRate;
        info.samplePeriod = 1.0 / kRate;
        info.blockSize = 256;
        info.blockDuration = 256.0 / kRate;
        info.blockPeriod = 1.0 / 256;
        op(plugin_set_process_info, &info);
        in = std::make_unique<PluginEventBlock>();
        out = std::make_unique<PluginEventBlock>();
    }
    ~Instance()
    {
        if (handle)
            m_library.destroy(handle);
    }
    void op(int32_t opcode, void* ptr, int32_t* value = nullptr) { handle->dispatcher(handle, opcode, ptr, value); }
    rira::ChipWrap* object() const { return static_cast<rira::ChipWrap*>(handle->object); }

    // Renders frames with the events; appends every channel's samples to audio[c].
    void run(int32_t frames, std::vector<PluginEvent> events = {})
    {
        in->count = events.size();
        std::copy(events.begin(), events.end(), in->events);
        out->count = 0;
        std::vector<float> block[kOutputs];
        float* channels[kOutputs];
        for (int c = 0; c < kOutputs; ++c) {
            block[c].assign(size_t(std::max(frames, 0)), 7.0f); // in-place buffers hold garbage
            channels[c] = block[c].data();
        }
        handle->process(handle, channels, frames, in.get(), out.get(), nullptr);
        for (int c = 0; c < kOutputs; ++c)
            audio[c].insert(audio[c].end(), block[c].begin(), block[c].end());
    }
    void runFor(int32_t frames, int32_t blockSize = 256)
    {
        for (int32_t done = 0; done < frames; done += blockSize)
            run(std::min(blockSize, frames - done));
    }
    std::vector<PluginEvent> echoed() const { return {out->events, out->events + out->count}; }
    std::vector<float> mix() const
    {
        std::vector<float> m(audio[0].size());
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = audio[0][i] + audio[1][i] + audio[2][i] + audio[3][i];
        return m;
    }

    Host host;
    PluginHandle* handle = nullptr;
    int64_t initResult = 0;
    std::unique_ptr<PluginEventBlock> in;
    std::unique_ptr<PluginEventBlock> out;
    std::vector<float> audio[kOutputs];

private:
    Library& m_library;
};

double rms(const std::vector<float>& s, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min(to, s.size());
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

bool allFinite(const Instance& p)
{
    for (const auto& channel : p.audio)
        for (float f : channel)
            if (!std::isfinite(f))
                return false;
    return true;
}

class daskell_plugin_boundary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.loaded()) << dlerror(); }
    Library library;
};

TEST_F(daskell_plugin_boundary, describesOnePluginAndRefusesOtherIdentifiers)
{
    EXPECT_EQ(library.count(), 1);

    auto untouched = std::make_unique<PluginInfoRecord>();
    std::memset(untouched.get(), 0x5A, sizeof(PluginInfoRecord));
    auto record = std::make_unique<PluginInfoRecord>(*untouched);
    EXPECT_EQ(library.fill(1, record.get()), 1);
    EXPECT_EQ(std::memcmp(record.get(), untouched.get(), sizeof(PluginInfoRecord)), 0);

    std::memset(record.get(), 0, sizeof(PluginInfoRecord));
    record->category = -1;
    ASSERT_EQ(library.fill(0, record.get()), 0);
    EXPECT_STREQ(record->id, "com.Tessiv.Emulator.OPLL");
    EXPECT_STREQ(record->name, "OPLL");
    EXPECT_STREQ(record->menuPath, "Emulator\tOPLL");
    EXPECT_EQ(record->category, 2);
    EXPECT_EQ(record->version, 2123u);
    EXPECT_EQ(record->ioConfigs[0].inputs, 0);
    EXPECT_EQ(record->ioConfigs[0].outputs, 4);
    ASSERT_EQ(record->numChunkTypes, 7u);
    const uint32_t types[7] = {0x8B17, 0xF113, 0x575A, 0xC665, 0x7E87, 0x30D1, 0x30D3};
    const uint32_t counts[7] = {1, 3, 15, 4, 2, 1, 1};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(record->chunkTypes[i], types[i]);
        EXPECT_EQ(record->chunkCounts[i], counts[i]);
    }

    Host host;
    for (const char* id : {"com.Tessiv.Emulator", "com.Tessiv.Emulator.OPLX", "org.Tessiv.Emulator.OPLL", ""})
        EXPECT_EQ(library.create(id, &host.record), nullptr) << id;
    library.destroy(nullptr);

    PluginHandle* handle = library.create(record->id, &host.record);
    ASSERT_NE(handle, nullptr);
    // Packed fields: read by value.
    const int32_t version = handle->version;
    const void* object = handle->object;
    const bool noSourceRender = handle->sourceRender == nullptr;
    EXPECT_EQ(version, 2123);
    EXPECT_EQ(object, reinterpret_cast<uint8_t*>(handle) - 16);
    EXPECT_TRUE(noSourceRender);
    library.destroy(handle);
}

TEST_F(daskell_plugin_boundary, answersTheEngineOpcodes)
{
    Instance p(library);
    ASSERT_NE(p.handle, nullptr);
    EXPECT_EQ(p.initResult, 1);
    // The host version comes from the engine, not from the record's owner value.
    EXPECT_EQ(p.object()->hostVersion(), 2123);
    EXPECT_GE(p.host.count(host_get_version), 1u);

    struct ConfigCase {
        int32_t inputs, outputs;
        bool accepted;
    };
    for (const ConfigCase& c : {ConfigCase{2, 4, true}, ConfigCase{0, 4, true}, ConfigCase{0, 2, false},
                                ConfigCase{2, 2, false}, ConfigCase{0, 8, false}}) {
        PluginIOConfigQuery query{c.inputs, c.outputs};
        int32_t answer = 0;
        p.op(plugin_check_io_config, &query, &answer);
        // 0 would let the engine fall back to 2 in / 2 out.
        EXPECT_NE(answer, 0) << c.inputs << "/" << c.outputs;
        EXPECT_EQ(answer == 1, c.accepted) << c.inputs << "/" << c.outputs;
    }

    void* array = nullptr;
    int32_t count = 0;
    p.op(plugin_get_parameters, &array, &count);
    ASSERT_EQ(count, 1792);
    ASSERT_NE(array, nullptr);
    auto* infos = static_cast<const ParameterInfo*>(array);
    const uint16_t unused = infos[300].index;
    const uint16_t instrument = infos[796].index;
    EXPECT_EQ(unused, 0xFFFF);
    EXPECT_EQ(instrument, 796);

    // Op 10 copies the whole 2048-slot block: the pad after the block must survive.
    std::vector<uint8_t> guarded(sizeof(PluginEventBlock) + 64, 0xCD);
    p.op(plugin_get_parameter_events, guarded.data());
    PluginEventBlock values;
    std::memcpy(&values, guarded.data(), sizeof values);
    EXPECT_EQ(values.count, 1792u);
    EXPECT_EQ(values.events[796].type, 0xB0u);
    EXPECT_EQ(values.events[796].number, 796);
    EXPECT_TRUE(std::all_of(guarded.end() - 64, guarded.end(), [](uint8_t b) { return b == 0xCD; }));
    // The voice targets read as they stand, at their base: the volume at its top, so that
    // the editor starts a link to it with a math that moves it.
    for (uint32_t n = 416; n < 419; ++n) {
        const float base = infos[n].defaultValue;
        EXPECT_EQ(values.events[n].value, base) << infos[n].name;
    }
    EXPECT_EQ(values.events[416].value, float(infos[416].maxValue));

    PluginLatencyInfo latency{1, 9, 9, 0};
    int32_t handled = 0;
    p.op(plugin_get_latency, &latency, &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(latency.latency, 0);
    EXPECT_EQ(latency.tail, 0);

    int32_t flags = -1;
    p.op(plugin_get_flags, nullptr, &flags);
    EXPECT_EQ(flags, 4);
    int32_t rest = 42;
    p.op(plugin_query_rest, nullptr, &rest);
    EXPECT_EQ(rest, 0) << "nothing processed yet, so nothing is known to rest";
    int32_t untouched = 42;
    p.op(30, &untouched, &untouched);
    EXPECT_EQ(untouched, 42);
}

TEST_F(daskell_plugin_boundary, aNoteSoundsAndTheSameScriptRendersBitIdentically)
{
    Instance a(library), b(library);
    ASSERT_TRUE(a.handle && b.handle);
    for (Instance* p : {&a, &b}) {
        p->run(256, {midiEvent(0x90, 69, 100 / 127.0f, 17)});
        p->runFor(kRate / 2);
        p->run(100, {midiEvent(0x80, 69, 0.0f, 0)});
        p->runFor(kRate / 4);
    }
    ASSERT_TRUE(allFinite(a));
    const auto mix = a.mix();
    EXPECT_GT(rms(mix, 2000, 12000), 1e-3) << "the note is audible";
    for (int c = 0; c < kOutputs; ++c)
        EXPECT_EQ(a.audio[c], b.audio[c]) << "channel " << c;
}

TEST_F(daskell_plugin_boundary, cutsTheBlockAtTheEventsOwnFrames)
{
    // 130 frames with a note at 129: the same as a 129-frame block followed by one
    // frame with the note at its start; a frame earlier sounds otherwise.
    Instance cut(library), split(library), early(library);
    ASSERT_TRUE(cut.handle && split.handle && early.handle);
    cut.run(130, {midiEvent(0x90, 60, 1.0f, 129)});
    split.run(129);
    split.run(1, {midiEvent(0x90, 60, 1.0f, 0)});
    early.run(130, {midiEvent(0x90, 60, 1.0f, 128)});
    for (Instance* p : {&cut, &split, &early})
        p->runFor(4800);
    EXPECT_EQ(cut.mix(), split.mix());
    EXPECT_NE(cut.mix(), early.mix());
    ASSERT_EQ(cut.audio[0].size(), split.audio[0].size());
}

TEST_F(daskell_plugin_boundary, appliesOutOfOrderEventsInFrameOrder)
{
    Instance shuffled(library), sorted(library);
    ASSERT_TRUE(shuffled.handle && sorted.handle);
    shuffled.run(256, {midiEvent(0x90, 60, 1.0f, 100), midiEvent(0x90, 64, 1.0f, 50)});
    sorted.run(256, {midiEvent(0x90, 64, 1.0f, 50), midiEvent(0x90, 60, 1.0f, 100)});
    std::vector<PluginEvent> echo;
    for (const PluginEvent& e : shuffled.echoed())
        if (e.type == 0x90)
            echo.push_back(e);
    ASSERT_EQ(echo.size(), 2u);
    EXPECT_EQ(echo[0].number, 64);
    EXPECT_EQ(echo[1].number, 60);
    EXPECT_EQ(shuffled.object()->controller()->heldKeyCount(0), 2);
    // Positions beyond the block count as its end, negative ones as its start.
    shuffled.run(64, {midiEvent(0x80, 64, 0.0f, -5), midiEvent(0x80, 60, 0.0f, 5000)});
    sorted.run(64, {midiEvent(0x80, 64, 0.0f, 0), midiEvent(0x80, 60, 0.0f, 64)});
    shuffled.runFor(2400);
    sorted.runFor(2400);
    EXPECT_EQ(shuffled.object()->controller()->heldKeyCount(0), 0);
    EXPECT_EQ(shuffled.mix(), sorted.mix());
}

TEST_F(daskell_plugin_boundary, keepsTheEventsOfABusyBlockForTheNextCall)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    p.run(256, {midiEvent(0x90, 69, 1.0f, 0)});
    p.runFor(4800);
    Daskell_ctrl* synth = p.object()->controller();
    ASSERT_EQ(synth->heldKeyCount(0), 1);

    tessiv::Mutex& lock = p.object()->mutex();
    ASSERT_TRUE(lock.lock());
    const size_t before = p.audio[0].size();
    p.run(256, {midiEvent(0x80, 69, 0.0f, 30)});
    lock.unlock();
    EXPECT_EQ(p.out->count, 0u);
    EXPECT_LT(rms(p.mix(), before, before + 256), 1e-3) << "a busy block is silent";
    EXPECT_EQ(synth->heldKeyCount(0), 1);

    p.run(256);
    const auto echo = p.echoed();
    EXPECT_EQ(std::count_if(echo.begin(), echo.end(), [](const PluginEvent& e) { return e.type == 0x80; }), 1);
    EXPECT_EQ(synth->heldKeyCount(0), 0);
}

TEST_F(daskell_plugin_boundary, decodedEventsKeepTheirChannel)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    InstrumentMessage mode{2123, 0, 7, 3, nullptr, 0.0}; // one channel per part
    int32_t size = 36;
    p.op(plugin_instrument_message, &mode, &size);
    p.run(64, {midiEvent(0x90, 60, 1.0f, 0, 3)});
    Daskell_ctrl* synth = p.object()->controller();
    EXPECT_EQ(synth->heldKeyCount(3), 1);
    EXPECT_EQ(synth->heldKeyCount(0), 0);
}

// Reported chip rate (value 262) of the last block.
double reportedChipRate(const Instance& p)
{
    double rate = -1.0;
    for (const PluginEvent& e : p.echoed())
        if (e.type == 0xB0 && e.number == 262)
            rate = e.value;
    return rate;
}

TEST_F(daskell_plugin_boundary, ownSettingsOutOfRangeAreClampedAndSoundStaysFinite)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    constexpr double kBase = 3579545.0 / 4.0;
    struct Case {
        int number;
        float value;
        double chipRate; // expected report, < 0: none
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {256, 99.0f, 4000000.0 / 4.0}, // past the clock table: its last clock
        {256, nan, kBase},             // not a number: the default clock
        {259, 1e5f, 2.0 * kBase},      // an octave at most
        {259, -1e9f, 0.5 * kBase},
        {261, 50.0f, 0.5 * kBase},     // quality 10: forced update
        {261, nan, 0.5 * kBase},       // back to quality 0
        {259, nan, kBase},
    };
    for (const Case& c : cases) {
        p.run(64, {valueEvent(c.number, c.value)});
        EXPECT_NEAR(reportedChipRate(p), c.chipRate, 1.0) << c.number << " = " << c.value;
    }
    p.run(64, {valueEvent(259, 1e5f), valueEvent(128, nan), valueEvent(796, nan), valueEvent(774, 1e30f),
               valueEvent(1024 + 5, nan), valueEvent(1300, nan), midiEvent(0x90, 60, nan, 0),
               midiEvent(0x90, 64, 1e30f, 4)});
    PluginEvent tuned = midiEvent(0x390, 67, 1.0f, 8);
    tuned.auxValue = nan;
    p.run(64, {tuned});
    p.runFor(9600);
    EXPECT_TRUE(allFinite(p));
    EXPECT_GT(rms(p.mix(), p.audio[0].size() - 4800, p.audio[0].size()), 1e-4);
}

// Custom-data blocks as the engine hands them over: exactly their capacity, so an
// overread is an ASan report.
struct Block {
    Block(int32_t type, size_t capacity, int32_t size) : bytes(capacity, 0)
    {
        std::memcpy(bytes.data(), &type, 4);
        std::memcpy(bytes.data() + 4, &size, 4);
    }
    int32_t send(Instance& p, uint64_t index, uint64_t mode)
    {
        PluginCustomDataMessage m{};
        m.version = 2123;
        m.block = bytes.data();
        m.chunkIndex = index;
        m.reason = mode;
        int32_t result = 99;
        p.op(plugin_custom_data, &m, &result);
        return result;
    }
    template <typename T>
    T at(size_t offset) const
    {
        T v;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    std::vector<uint8_t> bytes;
};

TEST_F(daskell_plugin_boundary, customDataByType)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    Block ignored(0x5158, 32768, 32768), unknown(0x1234, 32768, 32768);
    EXPECT_EQ(ignored.send(p, 0, 1), 0);
    EXPECT_EQ(unknown.send(p, 0, 1), -1);
    int32_t result = 99;
    p.op(plugin_custom_data, nullptr, &result);
    EXPECT_EQ(result, -1);

    Block screen(0x8B17, 524288, 0);
    EXPECT_EQ(screen.send(p, 0, 0), 1);
    EXPECT_EQ(screen.at<int32_t>(4), 308012);
    EXPECT_EQ(screen.at<uint16_t>(40), 320);
    EXPECT_EQ(screen.at<uint16_t>(42), 224);

    Block live(0x30D1, 32768, 32768);
    EXPECT_EQ(live.send(p, 0, 0), 1);
    EXPECT_EQ(live.at<int32_t>(8), 1000);
}

TEST_F(daskell_plugin_boundary, blockContentIsReadWithinTheBlock)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    // Texts without a terminator, one with a size field past the block.
    for (int32_t size : {32768, 40000, 0x7FFFFFFF}) {
        Block text(0x7E87, 32768, size);
        std::memset(text.bytes.data() + 32, 'A', 32768 - 32);
        EXPECT_EQ(text.send(p, 0, 1), 1) << size;
        Block patch(0x30D3, 32768, size);
        std::memset(patch.bytes.data() + 32, 'A', 32768 - 32);
        EXPECT_EQ(patch.send(p, 0, 1), 1) << size;
    }

    // A live-value list whose length field is past its 2048 slots stays untouched.
    Block live(0x30D1, 32768, 32768);
    ASSERT_EQ(live.send(p, 0, 0), 1);
    const int32_t bogus = 100000;
    std::memcpy(live.bytes.data() + 12320, &bogus, 4);
    p.object()->reportSynthValue(5, 2, 0.0f);
    EXPECT_EQ(live.at<int32_t>(12320), bogus);
    const int32_t empty = 0;
    std::memcpy(live.bytes.data() + 12320, &empty, 4);
    p.object()->reportSynthValue(5, 2, 0.0f);
    p.object()->reportSynthValue(5, 2, 0.0f);
    EXPECT_EQ(live.at<int32_t>(12320), 1);
    EXPECT_EQ(live.at<uint16_t>(32), 768 + 5);
    EXPECT_EQ(live.at<float>(4128 + 4 * (768 + 5)), 8388608.0f);
}

// The track title block: a client reads a text block up to its size, as text only with
// the text flags; a shorter title after a longer one leaves nothing of the first.
TEST_F(daskell_plugin_boundary, trackTitleBlockGetsItsSizeAndFlags)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    Block title(0x7E87, 32768, 32768);
    ASSERT_EQ(title.send(p, 1, 0), 1);
    EXPECT_EQ(title.bytes[12] & 0x30, 0) << "an empty title block is no text yet";
    for (const std::string text : {"Checks - a longer first track", "Game - Two"}) {
        p.object()->setTextB(text.c_str());
        EXPECT_EQ(title.at<int32_t>(4), int32_t(32 + text.size())) << text;
        EXPECT_EQ(title.bytes[12] & 0x30, 0x30) << text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(title.bytes.data() + 32)), text);
    }
}

TEST_F(daskell_plugin_boundary, fileReferencesOpenOnlyRegularFiles)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    const std::string fifo = tessiv::test::testDir() + "/session.pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = tessiv::test::testDir() + "/gone.sbi";

    // Opening a FIFO for reading would wait for a writer forever.
    for (const std::string& path : {fifo, missing, std::string()}) {
        Block reference(0xF113, 32768, 32768);
        std::memcpy(reference.bytes.data() + 544, path.c_str(), path.size() + 1);
        EXPECT_EQ(reference.send(p, 0, 1), -1) << path;
    }
    int32_t index = 0;
    p.op(plugin_send_text, const_cast<char*>(fifo.c_str()), &index);

    Block image(0xF113, 32768, 32768);
    EXPECT_EQ(image.send(p, 2, 0), 0);
}

} // namespace

namespace {

TEST_F(daskell_plugin_boundary, drumLayersSoundOnTheirKeys)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    // A program load as the engine makes it: every value, the plug-in's own defaults
    // overridden by the drum kit's (melodic layer off, five drum layers with key ranges).
    auto values = std::make_unique<PluginEventBlock>();
    p.op(plugin_get_parameter_events, values.get());
    auto set = [&](int number, float value) { values->events[number].value = value; };
    set(512, 0.0f);
    set(768 + 64, 0.0f);
    const int ranges[5][2] = {{35, 36}, {37, 40}, {47, 50}, {51, 59}, {42, 46}};
    for (int d = 0; d < 5; ++d) {
        const int base = 512 + 16 * (d + 2);
        set(base, 1.0f);
        set(base + 2, float(ranges[d][0]));
        set(base + 3, float(ranges[d][1]));
    }
    p.run(64, {values->events, values->events + values->count});
    const size_t start = p.audio[0].size();
    p.run(256, {midiEvent(0x90, 36, 1.0f, 0)});
    p.runFor(9600);
    EXPECT_GT(rms(p.mix(), start, start + 9600), 1e-3);
}

} // namespace

// ---- chip-music files through the file reference ----

namespace {

constexpr uint32_t kPlayerControls = 384;
enum : uint32_t { ControlStop = 3, ControlSpeed = 5, ControlNext = 8, ControlRestart = 9, ControlAutoOff = 19 };

// The chip-music script written as a file of that name; its path.
std::string writeSong(const std::string& name, const std::string& script)
{
    const std::string dir = tessiv::test::testDir() + "/media/";
    EXPECT_TRUE(tessiv::test::writeWholeFile(dir + name + ".txt", script));
    const std::string command = "python3 " TESSIV_CHIPMUSIC_PY " " + dir + name + ".txt " + dir + name;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir + name;
}

// A YM2413 user instrument (modulator silent) keyed on at 0 s, released after
// `keyed` ticks (44,100 a second); the file ends half that later.
std::string opllTune(const std::string& name, int fnum, int keyed = 44100)
{
    std::string s = "format vgm\nheader ym2413=3579545\n";
    const int regs[][2] = {{0x00, 0x21}, {0x01, 0x21}, {0x02, 0x3F}, {0x03, 0x00}, {0x04, 0xF0}, {0x05, 0xF0},
                           {0x06, 0x0F}, {0x07, 0x0F}, {0x30, 0x00}, {0x10, fnum & 0xFF}, {0x20, 0x18 | fnum >> 8}};
    for (const auto& r : regs)
        s += "w ym2413 " + std::to_string(r[0]) + " " + std::to_string(r[1]) + "\n";
    s += "wait " + std::to_string(keyed) + "\nw ym2413 0x20 " + std::to_string(0x08 | fnum >> 8) + "\nwait " +
         std::to_string(keyed / 2) + "\nend\n";
    return writeSong(name, s);
}

// Goertzel power of one frequency in [from, to) seconds of the mix.
double powerAt(const std::vector<float>& s, double hz, double from, double to)
{
    const size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / kRate);
    double p1 = 0.0, p2 = 0.0;
    for (size_t i = a; i < b; ++i) {
        const double p0 = s[i] + k * p1 - p2;
        p2 = p1;
        p1 = p0;
    }
    return (p1 * p1 + p2 * p2 - k * p1 * p2) / double(std::max<size_t>(b - a, 1));
}

class daskell_plugin_media : public daskell_plugin_boundary {
protected:
    // Hands the file over as the engine does: file reference 0, reason 1.
    void open(Instance& p, const std::string& path)
    {
        Block reference(0xF113, 32768, 32768);
        std::memcpy(reference.bytes.data() + 544, path.c_str(), path.size() + 1);
        reference.send(p, 0, 1);
    }
    static double level(const Instance& p, double from, double to)
    {
        const std::vector<float> m = p.mix();
        return rms(m, size_t(from * kRate), size_t(to * kRate));
    }
};

TEST_F(daskell_plugin_media, speedMovesTheRelease)
{
    // Released at 1 s of song time: 0.5 s at double speed (the song ends at 0.75 s).
    Instance p(library);
    ASSERT_TRUE(p.handle);
    open(p, opllTune("a440.vgm", 290));
    p.run(256, {valueEvent(kPlayerControls + ControlSpeed, 2.0f)});
    p.runFor(int32_t(0.7 * kRate));
    const double keyed = level(p, 0.3, 0.4);
    EXPECT_GT(keyed, 0.01);
    EXPECT_LT(level(p, 0.6, 0.7), keyed * 0.01);
    EXPECT_GT(powerAt(p.mix(), 440.0, 0.1, 0.4), 100.0 * powerAt(p.mix(), 660.0, 0.1, 0.4));
}

// The square tones of the PSG are unipolar; a note-off must still not leave a
// low-frequency thump behind: what lies below 60 Hz in the half second after it stays
// 40 dB under the note's energy over as long.
TEST_F(daskell_plugin_media, psgNoteOffLeavesNoThump)
{
    struct Case {
        const char* name;
        int period;      // tone 0: 3,579,545 / (32 x period) Hz
        int attenuation; // while keyed
    };
    const Case cases[] = {{"a440", 254, 0}, {"low", 500, 0}, {"quiet", 254, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything silent, tone 0 keyed for 0.5 s (22,050 ticks), then silenced.
        char script[512];
        std::snprintf(script, sizeof script,
                      "format vgm\nheader sn76489=3579545\n"
                      "w sn76489 0 0x9F\nw sn76489 0 0xBF\nw sn76489 0 0xDF\nw sn76489 0 0xFF\n"
                      "w sn76489 0 0x%02X\nw sn76489 0 0x%02X\nw sn76489 0 0x%02X\n"
                      "wait 22050\nw sn76489 0 0x9F\nwait 33075\nend\n",
                      0x80 | (c.period & 15), c.period >> 4, 0x90 | c.attenuation);
        Instance p(library);
        ASSERT_TRUE(p.handle);
        open(p, writeSong(std::string("psg-") + c.name + ".vgm", script));
        p.runFor(int32_t(1.2 * kRate));
        const std::vector<float> m = p.mix();
        // Where the note ends: the last sample near its peak.
        float peak = 0.0f;
        size_t last = 0;
        for (size_t i = 0; i < size_t(0.45 * kRate); ++i)
            peak = std::max(peak, std::fabs(m[i]));
        for (size_t i = 0; i < m.size(); ++i)
            if (std::fabs(m[i]) > 0.5f * peak)
                last = i;
        ASSERT_GT(peak, 0.001f);
        ASSERT_GT(last, size_t(0.45 * kRate));
        ASSERT_LT(last, size_t(0.6 * kRate));
        const double off = double(last + 1) / kRate, length = 0.5;
        // The note's energy over half a second, from its steady last 0.4 s.
        double note = 0.0;
        for (size_t i = last + 1 - size_t(0.4 * kRate); i <= last; ++i)
            note += double(m[i]) * m[i];
        note *= length / 0.4;
        // Energy in the bins below 60 Hz (2 Hz apart) of the half second after the
        // note-off; bins above 0 Hz stand for their mirror too.
        double low = powerAt(m, 0.0, off, off + length);
        for (double hz = 2.0; hz < 60.0; hz += 2.0)
            low += 2.0 * powerAt(m, hz, off, off + length);
        const double db = 10.0 * std::log10(std::max(low, 1e-30) / note);
        EXPECT_LT(db, -40.0) << "note-off at " << off << " s";
        std::printf("%s: below 60 Hz after the note-off %.1f dB\n", c.name, db);
    }
}

// Sample players hold a tone at period 1 (ultrasonic) and write its volume: that
// level is their signal and must not be taken off with the tones' mean.
TEST_F(daskell_plugin_media, psgLevelWritesStillSound)
{
    // 100 Hz: attenuation 0 and 15 in turns of 5 ms, 0.5 s long.
    std::string script = "format vgm\nheader sn76489=3579545\n"
                         "w sn76489 0 0x9F\nw sn76489 0 0xBF\nw sn76489 0 0xDF\nw sn76489 0 0xFF\n"
                         "w sn76489 0 0x81\nw sn76489 0 0x00\n";
    for (int k = 0; k < 50; ++k)
        script += "w sn76489 0 0x90\nwait 220\nw sn76489 0 0x9F\nwait 221\n";
    script += "end\n";
    Instance p(library);
    ASSERT_TRUE(p.handle);
    open(p, writeSong("psg-level.vgm", script));
    p.runFor(int32_t(0.5 * kRate));
    // Full scale the level swings by half the amplitude a keyed tone swings by.
    EXPECT_GT(level(p, 0.1, 0.4), 0.01);
    EXPECT_GT(powerAt(p.mix(), 100.0, 0.1, 0.4), 100.0 * powerAt(p.mix(), 440.0, 0.1, 0.4));
}

TEST_F(daskell_plugin_media, stopSilencesWithinTwentyMilliseconds)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    open(p, opllTune("a440.vgm", 290));
    p.runFor(int32_t(0.3 * kRate));
    p.run(256, {valueEvent(kPlayerControls + ControlStop, 1.0f)});
    p.runFor(int32_t(0.05 * kRate));
    const double before = level(p, 0.2, 0.3);
    EXPECT_GT(before, 0.01);
    const double after = level(p, 0.3 + 256.0 / kRate + 0.02, 0.35);
    EXPECT_LT(after, before * 0.01);
}

TEST_F(daskell_plugin_media, packSongsByNextByThemselvesAndRestart)
{
    // Songs of 0.3 s keyed, 0.45 s in all.
    opllTune("a440.vgm", 290, 13230);
    opllTune("a660.vgm", 435, 13230);
    const std::string dir = tessiv::test::testDir() + "/media";
    ASSERT_EQ(std::system(("cd " + dir + " && zip -q pack.zip a440.vgm a660.vgm").c_str()), 0);
    const std::string pack = dir + "/pack.zip";
    {
        Instance p(library);
        ASSERT_TRUE(p.handle);
        open(p, pack);
        p.run(256, {valueEvent(kPlayerControls + ControlNext, 1.0f)});
        p.runFor(int32_t(0.25 * kRate));
        EXPECT_GT(powerAt(p.mix(), 660.0, 0.05, 0.25), 100.0 * powerAt(p.mix(), 440.0, 0.05, 0.25));
    }
    {
        Instance p(library);
        ASSERT_TRUE(p.handle);
        open(p, pack);
        p.run(256, {valueEvent(kPlayerControls + ControlAutoOff, 0.0f)});
        p.runFor(int32_t(0.7 * kRate));
        EXPECT_GT(powerAt(p.mix(), 440.0, 0.05, 0.25), 100.0 * powerAt(p.mix(), 660.0, 0.05, 0.25));
        EXPECT_GT(powerAt(p.mix(), 660.0, 0.5, 0.7), 100.0 * powerAt(p.mix(), 440.0, 0.5, 0.7));
    }
    {
        // Restarting in the release plays the first song's note again.
        Instance p(library);
        ASSERT_TRUE(p.handle);
        open(p, pack);
        p.runFor(int32_t(0.4 * kRate));
        EXPECT_LT(level(p, 0.35, 0.4), 0.001);
        p.run(256, {valueEvent(kPlayerControls + ControlRestart, 0.0f)});
        p.runFor(int32_t(0.2 * kRate));
        EXPECT_GT(level(p, 0.45, 0.6), 0.01);
        EXPECT_GT(powerAt(p.mix(), 440.0, 0.45, 0.6), 100.0 * powerAt(p.mix(), 660.0, 0.45, 0.6));
    }
}

TEST_F(daskell_plugin_media, screenBlockShowsTheInformationPage)
{
    Instance p(library);
    ASSERT_TRUE(p.handle);
    Block screen(0x8B17, 524288, 0);
    ASSERT_EQ(screen.send(p, 0, 0), 1);
    open(p, opllTune("a440.vgm", 290));
    p.runFor(4096);

    constexpr size_t kPixels = 812, kColumns = 320, kRows = 224;
    std::vector<uint8_t> expected(kColumns * kRows, 0);
    const char* banner = "Tessiv VGM Player v1.123";
    EmuScreenFont::builtIn().drawText(true, expected.data(), kColumns, kRows, banner, std::strlen(banner), 8, 8, 1,
                                      2, 15);
    int differing = 0, lit = 0;
    for (size_t y = 8; y < 24; ++y)
        for (size_t x = 8; x < 8 + 8 * std::strlen(banner); ++x) {
            const uint8_t got = screen.bytes[kPixels + y * kColumns + x];
            differing += got != expected[y * kColumns + x];
            lit += got == 15;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 100);
    EXPECT_EQ(screen.at<uint8_t>(44 + 15), 0xFF); // palette red of colour 15
}

} // namespace
