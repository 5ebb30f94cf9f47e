// The voice-block subcommands of sfz-dsp: envelopes, LFOs, variables, filters,
// width and bit reduction, and the instrument volume stages.
#include "DspTool.h"

#include "EngineSettings.h"
#include "ProbeManager.h"
#include "SFZCurves.h"
#include "SFZFile.h"
#include "SFZLayerEG.h"
#include "SFZLayerEffect.h"
#include "SFZLayerFilter.h"
#include "SFZLayerLFO.h"
#include "SFZLayerVAR.h"
#include "SFZLoadContext.h"
#include "SharedTables.h"
#include "SourceManager.h"
#include "VolModulator.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace tessiv::Vexa;

namespace sfzdsp {

// The output is written even when the result is false, so callers must not use it before checking
// the result.
bool number(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The conversion has to stop at the terminator, which refuses "12x". Empty text needs its own
    // test, because there the conversion stops at the terminator without having read a digit.
    return !text.empty() && end && *end == '\0';
}

void readOptions(int argc, char** argv, Options& opts)
{
    // Arguments are taken strictly in twos. A last key without a value is dropped, a repeated key
    // keeps its last value, and unknown keys are stored without complaint.
    for (int i = 2; i + 1 < argc; i += 2)
        opts[argv[i]] = argv[i + 1];
}

bool numbers(const Options& opts, std::initializer_list<std::pair<const char*, double*>> wanted)
{
    // Stops at the first option that fails, by which time the earlier outputs have already been
    // overwritten.
    for (const auto& [name, out] : wanted) {
        auto it = opts.find(name);
        if (it == opts.end() || !number(it->second, *out))
            return false;
    }
    return true;
}

bool readEvents(const std::string& path, std::vector<ScriptEvent>& events, bool bend)
{
    if (path.empty())
        return true;
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ScriptEvent e{};
        // Lines that do not begin with a number are skipped, which covers blank lines and remarks
        // such as "# attack". Once a frame has been read, the rest of the line must be valid.
        if (!(words >> e.frame))
            continue;
        if (!(words >> e.what))
            return false;
        if (e.what == "cc" && !(words >> e.a >> e.b))
            return false;
        if (bend && e.what == "bend" && !(words >> e.a))
            return false;
        // A bend line is accepted only when the caller asked for bends; otherwise it fails the
        // whole script like any unknown word.
        if (e.what != "cc" && e.what != "release" && e.what != "cut" && !(bend && e.what == "bend"))
            return false;
        // Events keep the order of the file and are not sorted. EventQueue stops at the first
        // event that is not yet due, so scripts should list their frames in ascending order.
        events.push_back(e);
    }
    return true;
}

bool openRegion(const std::string& opcodes, double rate, SFZFile& file)
{
    const std::string path = makeTempFilePath(".sfz");
    {
        // The inner scope closes the stream, which flushes the text to disk before the reader
        // opens the same path.
        std::ofstream sfz(path);
        sfz << "<region> sample=*silence " << opcodes << "\n";
        if (path.empty() || !sfz)
            return false;
    }
    EngineSettings settings;
    settings.setSampleRate(rate);
    EngineLoadContext context(&settings, 0);
    SourceRefList refs;
    std::string log;
    file.path = path;
    // A file that loads but holds no region counts as a failure, which is what lets callers take
    // regions[0] without a check.
    const bool loaded = file.open(refs, context, log) && !file.regions.empty();
    // The temporary file is deleted whether or not it loaded; from here on the region lives only
    // in the SFZFile object.
    std::remove(path.c_str());
    if (!loaded)
        std::fprintf(stderr, "sfz-dsp: the region did not load: %s\n", log.c_str());
    return loaded;
}

namespace {

// Controller events due before the block starting at frame at; the ones at frame 0
// are due before the note starts, so they set the starting values.
class EventQueue {
public:
    // Keeps references to both arguments, so the event list and the manager must outlive the
    // queue.
    EventQueue(const std::vector<ScriptEvent>& events, ProbeManager& manager) : m_events(events), m_manager(manager) {}

    // Applies the controller events due; hands release and cut to onState.
    template <typename F>
    void due(long at, F&& onState)
    {
        // Events take effect at block starts: with blocks of 64, one at frame 100 is applied by
        // the call for frame 128. The position only moves forward, so each event is handed out
        // once, and events on the same frame keep their script order.
        for (; m_next < m_events.size() && m_events[m_next].frame <= at; ++m_next) {
            const ScriptEvent& e = m_events[m_next];
            if (e.what != "cc") {
                onState(e.what);
                continue;
            }
            // The value is stored first and dispatched second, so that whatever reacts to the
            // dispatch can find the new value. It is passed on unscaled; runVolume starts its
            // controllers on a 0 to 1 scale.
            m_manager.setController(uint32_t(e.a), float(e.b));
            m_manager.dispatchController(uint16_t(e.a));
        }
    }
    void due(long at)
    {
        // Release and cut events are consumed here without effect, for modulators that are only
        // driven by controllers.
        due(at, [](const std::string&) {});
    }

private:
    const std::vector<ScriptEvent>& m_events;
    ProbeManager& m_manager;
    size_t m_next = 0;
};

// One "%.9g" value per block of a modulator evaluated once per block.
void printBlocks(SFZIntMod& mod, EventQueue& queue, long blocks, long block)
{
    for (long b = 0; b < blocks; ++b) {
        // Events go in ahead of the evaluation, so a change due at this block already counts in
        // the value printed for it.
        queue.due(b * block);
        std::printf("%.9g\n", double(mod.process(int32_t(block))));
    }
}

bool loadScript(const Options& opts, std::vector<ScriptEvent>& events)
{
    auto it = opts.find("--script");
    // Without --script the path is empty, which readEvents accepts as a script with no events.
    if (readEvents(it == opts.end() ? std::string() : it->second, events))
        return true;
    std::fprintf(stderr, "sfz-dsp: cannot read the script\n");
    return false;
}

bool writeChannels(const std::string& path, const std::vector<std::vector<float>>& channels, size_t frames)
{
    std::ofstream f(path, std::ios::binary);
    // Channels are written one after the other, not interleaved, in the layout readChannels
    // expects. Only the given number of frames goes out, so padding at the end of the buffers
    // stays behind.
    for (const std::vector<float>& c : channels)
        f.write(reinterpret_cast<const char*>(c.data()), std::streamsize(frames * sizeof(float)));
    return bool(f);
}

// Raw float32 channels, one after the other; false when the size does not split evenly.
bool readChannels(const std::string& path, size_t count, size_t pad, std::vector<std::vector<float>>& channels,
                  size_t& frames)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size must be a whole number of frames across the channels: for two channels 16 bytes
    // give 2 frames, while 12 bytes are refused. An empty file is refused as well.
    if (!in.is_open() || bytes.empty() || bytes.size() % (count * sizeof(float)) != 0) {
        std::fprintf(stderr, "sfz-dsp: the input is not %zu-channel float32\n", count);
        return false;
    }
    frames = bytes.size() / (count * sizeof(float));
    // The padding is zeroed and not counted in frames. Callers pass one block, so a block that
    // starts inside the data also ends inside the buffer.
    channels.assign(count, std::vector<float>(frames + pad, 0.0f));
    for (size_t c = 0; c < count; ++c)
        std::memcpy(channels[c].data(), bytes.data() + c * frames * sizeof(float), frames * sizeof(float));
    return true;
}

// Routes the log into a string while it lives, then prints it as "log LINE" lines.
class LogCapture {
public:
    LogCapture() { tvklog::setStream(&m_text); }
    ~LogCapture()
    {
        // The stream is detached before the text is read and before the member is destroyed, so
        // the logger is not left holding a pointer to it.
        tvklog::setStream(nullptr);
        std::istringstream lines(m_text.str());
        for (std::string line; std::getline(lines, line);)
            std::printf("log %s\n", line.c_str());
    }

private:
    std::ostringstream m_text;
};

} // namespace

int runEnvelope(int argc, char** argv)
{
    Options opts{{"--rate", "44100"}, {"--block", "64"}, {"--eg", "ampeg"}, {"--seconds", "1"}};
    readOptions(argc, argv, opts);
    double rate = 0, block = 0, seconds = 0;
    // The upper limit is the largest block SFZLayerEG declares, since each render call below asks
    // for a full block.
    if (!numbers(opts, {{"--rate", &rate}, {"--block", &block}, {"--seconds", &seconds}}) || !opts.count("--region") ||
        !opts.count("--out") || block < 4 || block > SFZLayerEG::kMaxBlock)
        return usage();
    std::vector<ScriptEvent> events;
    if (!loadScript(opts, events))
        return 1;

    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    const SFZRegion& region = *file.regions[0];
    const SFZEGDef* def = nullptr;
    const std::string& which = opts["--eg"];
    if (which == "ampeg")
        def = &region.ampeg;
    else {
        // The pitch and filter envelopes sit in the same map as the numbered ones, under 8192 and
        // 16384. Other text goes through atoi, so "3" looks up envelope 3 and a word without
        // leading digits looks up 0.
        const uint16_t n = which == "pitcheg" ? 8192 : which == "fileg" ? 16384 : uint16_t(std::atoi(which.c_str()));
        auto it = region.egs.find(n);
        if (it == region.egs.end()) {
            std::fprintf(stderr, "sfz-dsp: the region has no envelope %s\n", which.c_str());
            return 1;
        }
        // The definition is borrowed from the region, so the file object has to stay alive for as
        // long as the envelope is rendered.
        def = &it->second;
    }

    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    EventQueue queue(events, manager);
    // Controller events at frame 0 are applied before the segments are built, so the build sees
    // their values. A release or cut at frame 0 is used up here, as there is no envelope yet to
    // receive it.
    queue.due(0, [](const std::string&) {});
    // Declared ahead of the envelope, so the pool is destroyed after the envelope that was built
    // from it.
    SegmentVectorPool pool(300);
    SFZLayerEG eg;
    eg.setContext(&manager);
    eg.setDefinition(def);
    const SFZEGOff off{region.off_time, region.off_shape, region.off_curve};
    // A definition with points is built from those points; one without any is built from its ADSR
    // values.
    const bool points = !def->points.empty();
    if (!(points ? eg.buildPoints(off, pool) : eg.buildADSR(off, pool))) {
        std::fprintf(stderr, "sfz-dsp: the envelope could not be built\n");
        return 1;
    }
    const long total = long(seconds * rate);
    const long step = long(block);
    // One spare block takes the overrun of the last render call. At 44100 frames and blocks of 64
    // the last block starts at 44096 and ends at 44160; only the first 44100 frames are written
    // out.
    std::vector<std::vector<float>> out(1, std::vector<float>(size_t(total + step), 0.0f));
    int32_t last = -1;
    for (long at = 0; at < total; at += step) {
        // What reaches this handler is either a release or a cut, so everything but "release"
        // selects the fast release.
        queue.due(at, [&](const std::string& what) {
            eg.setState(what == "release" ? SFZLayerEG::Releasing : SFZLayerEG::FastRelease);
        });
        eg.render(out[0].data() + at, int32_t(step));
        // The state is read after rendering but printed with the block's start frame, and only
        // when it differs from the one before. Starting from -1 lets the first block's state be
        // printed.
        if (eg.state != last) {
            std::printf("state %d at %ld\n", eg.state, at);
            last = eg.state;
        }
    }
    // The modulators are let go while the manager they were given still exists.
    eg.timeDyn.releaseMods();
    return writeChannels(opts["--out"], out, size_t(total)) ? 0 : 1;
}

int runLFO(int argc, char** argv)
{
    Options opts{{"--rate", "44100"}, {"--block", "64"}, {"--lfo", "1"}, {"--blocks", "10"}, {"--table", "0"}};
    readOptions(argc, argv, opts);
    double rate = 0, block = 0, blocks = 0, n = 0, table = 0;
    if (!numbers(opts, {{"--rate", &rate}, {"--block", &block}, {"--blocks", &blocks}, {"--lfo", &n},
                        {"--table", &table}}) ||
        !opts.count("--region"))
        return usage();
    std::vector<ScriptEvent> events;
    if (!loadScript(opts, events))
        return 1;
    // The shared tables are filled before the table is printed and before the LFO starts.
    initSharedTables();
    if (table != 0)
        for (size_t i = 0; i < randomTable.size(); ++i)
            std::printf("random %zu %.9g\n", i, double(randomTable[i]));
    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    auto it = file.regions[0]->lfos.find(uint16_t(n));
    if (it == file.regions[0]->lfos.end()) {
        std::fprintf(stderr, "sfz-dsp: the region has no LFO %g\n", n);
        return 1;
    }
    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    // The length of 1024 frames in seconds: at 44100 this is about 0.0232.
    manager.renderAudio.blockScale = 1024.0 / rate;
    EventQueue queue(events, manager);
    queue.due(0);
    SFZLayerLFO lfo;
    lfo.setContext(&manager);
    lfo.setDefinition(&it->second);
    lfo.start();
    // Bounded by both the definition's count and the size of the phase array. The loop runs
    // between start and the first process call, so these are the starting phases.
    for (uint16_t k = 0; k < it->second.subCount && k < lfo.phases.size(); ++k)
        std::printf("phase %u %.9g\n", unsigned(k), double(lfo.phases[k]));
    printBlocks(lfo, queue, long(blocks), long(block));
    // Reset comes before the function returns, while the manager and the file's definition are
    // still alive.
    lfo.reset();
    return 0;
}

int runVariable(int argc, char** argv)
{
    Options opts{{"--rate", "44100"}, {"--block", "64"}, {"--var", "1"}, {"--blocks", "10"}};
    readOptions(argc, argv, opts);
    double rate = 0, block = 0, blocks = 0, n = 0;
    if (!numbers(opts, {{"--rate", &rate}, {"--block", &block}, {"--blocks", &blocks}, {"--var", &n}}) ||
        !opts.count("--region"))
        return usage();
    std::vector<ScriptEvent> events;
    if (!loadScript(opts, events))
        return 1;
    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    // A variable named by no opcode of the region starts from the default definition.
    static const SFZVARDef kDefault{};
    auto it = file.regions[0]->vars.find(uint16_t(n));
    // A reference either into the loaded file or to the static default, so both outlast the
    // variable that uses it. Unlike a missing LFO, a missing variable is not an error.
    const SFZVARDef& def = it == file.regions[0]->vars.end() ? kDefault : it->second;
    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    EventQueue queue(events, manager);
    queue.due(0);
    SFZLayerVAR var;
    var.setContext(&manager);
    var.setDefinition(&def);
    var.start();
    // The value is printed before any block is processed, so it shows what frame 0 controllers and
    // the definition give on their own.
    std::printf("start %.9g\n", double(var.value));
    printBlocks(var, queue, long(blocks), long(block));
    var.reset();
    return 0;
}

int runFilter(int argc, char** argv)
{
    Options opts{{"--rate", "44100"}, {"--block", "64"}, {"--filter", "0"}, {"--key", "60"},
                 {"--vel", "100"},    {"--channels", "1"}, {"--impulse", "1024"}, {"--words", "0"}};
    readOptions(argc, argv, opts);
    double rate = 0, block = 0, index = 0, key = 0, vel = 0, channels = 0, frames = 0, words = 0;
    // Only filter 0 or 1 can be chosen, and only one, two or four channels, matching the three
    // processing calls below.
    if (!numbers(opts, {{"--rate", &rate}, {"--block", &block}, {"--filter", &index}, {"--key", &key},
                        {"--vel", &vel}, {"--channels", &channels}, {"--impulse", &frames}, {"--words", &words}}) ||
        !opts.count("--region") || !opts.count("--out") || (index != 0 && index != 1) ||
        (channels != 1 && channels != 2 && channels != 4) || block < 4 || frames < 1)
        return usage();
    std::vector<ScriptEvent> events;
    if (!loadScript(opts, events))
        return 1;
    const size_t b = size_t(block), count = size_t(channels);
    std::vector<std::vector<float>> buffers;
    size_t n = size_t(frames);
    if (opts.count("--in")) {
        // An input file replaces the frame count from --impulse with its own length.
        if (!readChannels(opts["--in"], count, b, buffers, n))
            return 1;
    } else {
        buffers.assign(count, std::vector<float>(n + b, 0.0f));
        // A single 1 followed by zeros in every channel, so the written output is the filter's
        // impulse response.
        for (std::vector<float>& c : buffers)
            c[0] = 1.0f;
    }
    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    const SFZRegion& region = *file.regions[0];
    // Created after the region has loaded, so loading messages are not captured. Being declared
    // ahead of the manager and filter it is destroyed after them, and its lines therefore come
    // last in the printed output.
    LogCapture log;
    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    manager.renderAudio.inverseSampleRate = 1.0 / rate;
    // Fifteen milliseconds in frames, rounded down to a multiple of 4: at 44100 the product 661.5
    // is cut to 661 and then masked to 660.
    manager.renderAudio.frames15ms = int32_t(0.015 * rate) & ~3;
    EventQueue queue(events, manager);
    queue.due(0);
    SFZLayerFilter filter;
    filter.bindContext(&manager);
    filter.setParams(&region.filter[size_t(index)]);
    // MIDI velocity is scaled to 0 to 1, so the default of 100 becomes about 0.787.
    filter.velocity = float(vel / 127.0);
    filter.setup(region, int32_t(key), nullptr);
    std::vector<float*> pointers;
    for (std::vector<float>& c : buffers)
        pointers.push_back(c.data());
    for (size_t at = 0; at < n; at += b) {
        queue.due(long(at));
        // The last block may be shorter: 1024 frames in blocks of 100 end with one of 24.
        const int32_t len = int32_t(std::min(b, n - at));
        // Filtering happens in place, so the buffers hold the output afterwards. Four channels are
        // handed over as two pairs, through pointers moved to the start of this block.
        if (count == 4) {
            float* moved[4] = {pointers[0] + at, pointers[1] + at, pointers[2] + at, pointers[3] + at};
            filter.processPairs(moved, 2, len, nullptr);
        } else if (count == 2)
            filter.processStereo(pointers[0] + at, pointers[1] + at, len, nullptr);
        else
            filter.processMono(pointers[0] + at, len, nullptr);
        if (words == 0)
            continue;
        for (int64_t s = 0; s < filter.sectionCount; ++s) {
            const FilterSection& sec = filter.sections[size_t(s)];
            std::printf("words %zu %lld %d %d %d %d %d %d\n", at, (long long)s, sec.words[0], sec.words[1],
                        sec.words[2], sec.words[3], sec.words[4], sec.ramp);
        }
        int32_t design[5];
        // The bytes are copied as they are, without numeric conversion, so that the printed
        // integers can be compared exactly.
        std::memcpy(design, filter.design.v, sizeof design);
        std::printf("design %zu %d %d %d %d %d\n", at, design[0], design[1], design[2], design[3], design[4]);
    }
    // The filter is released while the manager bound to it still exists.
    filter.release();
    return writeChannels(opts["--out"], buffers, n) ? 0 : 1;
}

int runEffect(int argc, char** argv)
{
    Options opts{{"--rate", "44100"}, {"--block", "64"}};
    readOptions(argc, argv, opts);
    double rate = 0, block = 0;
    // A missing option becomes an empty string here, which the name test below refuses together
    // with any effect other than "width" and "bitred".
    const std::string effect = opts["--effect"];
    if (!numbers(opts, {{"--rate", &rate}, {"--block", &block}}) || block < 4 || !opts.count("--region") ||
        !opts.count("--in") || !opts.count("--out") || (effect != "width" && effect != "bitred"))
        return usage();
    const size_t b = size_t(block);
    std::vector<std::vector<float>> io;
    size_t n = 0;
    // The effects are only driven through their stereo call, so the input always has to hold two
    // channels.
    if (!readChannels(opts["--in"], 2, b, io, n))
        return 1;
    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    // The two dynamics belong to this run and are passed to both setup and every processing call,
    // while the effect objects themselves are shared. They need their modulation context before
    // setup.
    SFZDynamic targets[2];
    for (SFZDynamic& t : targets)
        t.setModContext(&manager);
    SFZLayerEffect& fx = effect == "width" ? static_cast<SFZLayerEffect&>(sfzLayerWidth) : sfzLayerBRD;
    fx.setup(*file.regions[0], 60, targets);
    // Works in place on the input buffers, with a shorter last block when the length is not a
    // multiple of the block.
    for (size_t at = 0; at < n; at += b)
        fx.processStereo(io[0].data() + at, io[1].data() + at, int32_t(std::min(b, n - at)), targets);
    for (SFZDynamic& t : targets)
        t.releaseMods();
    return writeChannels(opts["--out"], io, n) ? 0 : 1;
}

int runVolume(int argc, char** argv)
{
    Options opts{{"--rate", "44100"}, {"--block", "64"}, {"--blocks", "10"}, {"--pan", "0"}, {"--channels", "2"}};
    readOptions(argc, argv, opts);
    double rate = 0, block = 0, blocks = 0, pan = 0, channels = 0;
    if (!numbers(opts, {{"--rate", &rate}, {"--block", &block}, {"--blocks", &blocks}, {"--pan", &pan},
                        {"--channels", &channels}}) ||
        !opts.count("--out") || block < 1 || blocks < 1 || (channels != 1 && channels != 2))
        return usage();
    std::vector<ScriptEvent> events;
    if (!loadScript(opts, events))
        return 1;
    // The curve tables are filled before either volume stage is set up.
    initSFZCurveTables();
    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    VolModulator plain;
    VolPanModulator panned;
    // The reference selects the stage once, so the loop is the same for both. Only the setup calls
    // differ, because panning takes two more pointers.
    VolModulator& stage = pan != 0 ? static_cast<VolModulator&>(panned) : plain;
    stage.setModContext(&manager);
    // The instrument hands over its own controller entries, which setup starts at
    // 100 and 64; the probe keeps its table private, so it starts them itself.
    manager.setController(7, float(100.0 / 127.0));
    manager.setController(10, float(64.0 / 127.0));
    float live7 = 0, default7 = 0, live10 = 0, default10 = 0;
    if (pan != 0)
        panned.setup(&live7, &default7, &live10, &default10);
    else
        plain.setup(&live7, &default7, 1.0);

    // Input channel c holds 1/(c+1), so the outputs show the gains and the channel mapping.
    const size_t b = size_t(block), total = b * size_t(blocks);
    std::vector<std::vector<float>> in(static_cast<size_t>(channels));
    std::vector<std::vector<float>> out(2, std::vector<float>(total, 0.0f));
    for (size_t c = 0; c < in.size(); ++c)
        in[c].assign(b, float(1.0 / double(c + 1)));
    // With one channel the front and back entries are the same buffer, so both pointers stay
    // valid.
    float* inputs[2] = {in[0].data(), in.back().data()};
    // The queue starts after the defaults above are in place, so a script line for controller 7 or
    // 10 at frame 0 replaces them before the first update.
    EventQueue queue(events, manager);
    for (size_t at = 0; at < total; at += b) {
        queue.due(long(at));
        // The update comes before apply, which needs its result. The same flag is printed, showing
        // for each block whether the stage reported a change.
        const bool moved = stage.update(int32_t(b));
        std::printf("update %zu %d\n", at, moved ? 1 : 0);
        float* outputs[2] = {out[0].data() + at, out[1].data() + at};
        stage.apply(outputs, inputs, int32_t(b), int32_t(channels), moved);
    }
    stage.release();
    // Two channels are written even for a mono input, as apply is given two outputs in either
    // case.
    return writeChannels(opts["--out"], out, total) ? 0 : 1;
}

} // namespace sfzdsp
