// Renders audio through one engine plug-in exactly as a graph drives it: the host's
// ProcessorPlugin with its set-up sequence, blocks of chosen sizes, events split in
// at their frames, a transport record and, unless --no-ftz, the flush-to-zero and
// denormals-are-zero modes an engine audio thread runs with.
#include "ProbeCommands.h"

#include "Factory.h"
#include "Plugin.h"
#include "PluginDLLCache.h"
#include "VexaPluginAbi.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <CustomData.h>
#include <EngineManager.h>
#include <HostTimeInfo.h>

#include <TVK/Paths.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace tessiv::Vexa;

namespace {

// Bit 15 of MXCSR is flush-to-zero and bit 6 is denormals-are-zero.
constexpr unsigned int kFlushModes = 0x8040u;
// Ordinary arithmetic sets the exception flags in the low six bits. Comparing them as well would
// report a changed mode after blocks that only rounded a result.
constexpr unsigned int kControlBits = ~0x3Fu; // MXCSR without its sticky exception flags
constexpr size_t kFileRefPathOffset = 544;

unsigned int readCsr()
{
#if defined(__SSE__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void writeCsr(unsigned int value)
{
#if defined(__SSE__)
    _mm_setcsr(value);
#else
    (void)value;
#endif
}

// number is read for param and cc, value for param, cc and rate. suspend and resume use the frame
// alone.
struct ScriptEvent {
    long frame;
    std::string kind; // param, cc, suspend, resume, rate
    int number = 0;
    double value = 0;
};

struct Options {
    std::string id;
    std::string folder;
    std::string settings;
    double rate = 48000.0;
    int maxBlock = 1024;
    std::vector<int> blocks{256};
    bool randomBlocks = false;
    unsigned seed = 0;
    std::string in;
    // Negative means not given, because frame 0 is a valid place for the impulse. seconds uses the
    // same convention, so --seconds 0 is a real length.
    long impulse = -1;
    double noise = 0.0;
    double seconds = -1.0;
    double tempo = 0.0;
    // Kept apart from tempo so that --tempo 0 still hands the plug-in a transport record.
    bool transport = false;
    std::string events;
    bool gate = false;
    bool ftz = true;
    std::string out;
    int ins = 2;
    int outs = 2;
    // Set-up calls between blocks: a file-reference block, a reset.
    std::vector<std::pair<long, std::string>> fileRefs;
    std::vector<long> resets;
};

// Takes either random:SEED or a comma-separated list that render cycles through. A size of 0 is
// allowed, so "64,0,256" puts an empty block between the other two.
bool parseBlocks(const std::string& text, Options& o)
{
    if (text.rfind("random:", 0) == 0) {
        o.randomBlocks = true;
        o.seed = unsigned(std::strtoul(text.c_str() + 7, nullptr, 10));
        return true;
    }
    // Drops the default of 256, or the list from an earlier --block, so that the new sizes replace
    // it instead of extending it.
    o.blocks.clear();
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        char* end = nullptr;
        const long n = std::strtol(item.c_str(), &end, 10);
        // end still at the start means no digits, as for the empty item in "64,,256". A character
        // left at end means trailing text, as in "64x".
        if (end == item.c_str() || *end || n < 0)
            return false;
        o.blocks.push_back(int(n));
    }
    return !o.blocks.empty();
}

bool parseOptions(int argc, char** argv, Options& o)
{
    if (argc < 3)
        return false;
    o.id = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Moves i on to the value, so a branch must call it exactly once. The hasValue test guards
        // the read, and the two flags without a value are checked before it so that they may stand
        // last.
        const auto value = [&]() { return std::string(argv[++i]); };
        if (a == "--gate")
            o.gate = true;
        else if (a == "--no-ftz")
            o.ftz = false;
        else if (!hasValue)
            return false;
        else if (a == "--folder")
            o.folder = value();
        else if (a == "--settings")
            o.settings = value();
        else if (a == "--rate")
            o.rate = std::atof(value().c_str());
        else if (a == "--max-block")
            o.maxBlock = std::atoi(value().c_str());
        else if (a == "--block") {
            if (!parseBlocks(value(), o))
                return false;
        } else if (a == "--in")
            o.in = value();
        else if (a == "--impulse")
            o.impulse = std::atol(value().c_str());
        else if (a == "--noise")
            o.noise = std::atof(value().c_str());
        else if (a == "--seconds")
            o.seconds = std::atof(value().c_str());
        else if (a == "--tempo") {
            o.tempo = std::atof(value().c_str());
            o.transport = true;
        } else if (a == "--events")
            o.events = value();
        else if (a == "--out")
            o.out = value();
        else if (a == "--ins")
            o.ins = std::atoi(value().c_str());
        else if (a == "--outs")
            o.outs = std::atoi(value().c_str());
        else if (a == "--reset-at")
            o.resets.push_back(std::atol(value().c_str()));
        else if (a == "--file-ref") {
            const std::string ref = value();
            const size_t at = ref.rfind('@');
            if (at == std::string::npos)
                return false;
            o.fileRefs.emplace_back(std::atol(ref.c_str() + at + 1), ref.substr(0, at));
        }
        else
            return false;
    }
    // The channel limits protect the audio array in render, which has kMaxChannels entries, of
    // which the first two are filled in any case.
    return o.rate > 0 && o.maxBlock > 0 && o.ins >= 1 && o.ins <= int(kMaxChannels) && o.outs >= 1
           && o.outs <= int(kMaxChannels);
}

// Hands the unit a file-reference block naming path, as a slot does when the user
// picks a file.
void sendFileReference(ProcessorPlugin* unit, const std::string& path)
{
    std::vector<uint8_t> block(kCustomDataSize, 0);
    auto* header = reinterpret_cast<CustomData*>(block.data());
    header->type = FILEREF_TYPE;
    header->size = int32_t(kCustomDataSize);
    // The copy is cut one byte short of the block's end, and the block was zero-filled, so the
    // path is terminated at any length.
    std::memcpy(block.data() + kFileRefPathOffset, path.data(),
                std::min(path.size(), kCustomDataSize - kFileRefPathOffset - 1));
    CustomDataKey key;
    key.type = FILEREF_TYPE;
    // Points into the local vector, so the block is valid only until this function returns.
    key.block = header;
    unit->onCustomData(key, 1, 0);
}

bool readEvents(const std::string& path, std::vector<ScriptEvent>& events)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        ScriptEvent e;
        // A line that does not start with a number is skipped whole, which is how "# note" passes.
        // Once a frame has been read, an unknown kind or a lacking operand rejects the whole file.
        if (!(words >> e.frame))
            continue; // blank lines and comments
        if (!(words >> e.kind))
            return false;
        if (e.kind == "param" || e.kind == "cc") {
            if (!(words >> e.number >> e.value))
                return false;
        } else if (e.kind == "rate") {
            if (!(words >> e.value))
                return false;
        } else if (e.kind != "suspend" && e.kind != "resume") {
            return false;
        }
        events.push_back(e);
    }
    // Stable, so that lines for one frame run in file order: suspend, rate, resume, all at frame
    // 100, must not change places. render takes events from the front and needs ascending frames.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    return true;
}

// The first two channels (mono is doubled).
bool readWav(const std::string& path, std::vector<float>& left, std::vector<float>& right)
{
    std::vector<std::vector<float>> channels;
    // The file's own rate is read but not used: samples are taken one for one as frames at --rate,
    // without resampling.
    int rate = 0;
    if (!readWavFile(path, channels, rate))
        return false;
    left = channels[0];
    right = channels.size() > 1 ? channels[1] : channels[0];
    return true;
}

// Event frames count from the start of their block, so the block's position is added: frame 10 in
// a block that starts at 512 prints as 522.
void printOutEvents(const EngineEventList& out, long frame)
{
    for (const EngineEvent& e : out)
        std::printf("out_event=%ld %d %d %g\n", frame + e.frame, e.type, e.number, double(e.value));
}

int render(const Options& o)
{
    std::vector<float> left, right;
    if (!o.in.empty()) {
        if (!readWav(o.in, left, right)) {
            std::fprintf(stderr, "cannot read %s\n", o.in.c_str());
            return 1;
        }
    }
    // The length comes from the first of these that applies: --seconds, --noise, an impulse
    // without input, the input file. An impulse at frame 100 leaves one second after it, so at
    // 48000 the total is 48100.
    size_t total = left.size();
    if (o.seconds >= 0)
        total = size_t(o.seconds * o.rate);
    else if (o.noise > 0)
        total = size_t(o.noise * o.rate);
    else if (o.impulse >= 0 && o.in.empty())
        total = size_t(o.impulse) + size_t(o.rate);
    // Cuts a longer input or pads a shorter one with silence, so both channels hold exactly total
    // frames and the block loop can index them by position.
    left.resize(total, 0.0f);
    right.resize(total, 0.0f);
    if (o.impulse >= 0 && size_t(o.impulse) < total)
        left[size_t(o.impulse)] = right[size_t(o.impulse)] = 1.0f;
    if (o.noise > 0) {
        // The fixed seed gives the same noise on each run, so outputs can be compared. The noise
        // replaces whatever input or impulse lies in its stretch.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> white(-0.5f, 0.5f);
        // --seconds may have made the buffers shorter than the noise, so the smaller length wins.
        const size_t end = std::min(total, size_t(o.noise * o.rate));
        for (size_t i = 0; i < end; ++i) {
            left[i] = white(random);
            right[i] = white(random);
        }
    }
    std::vector<ScriptEvent> script;
    if (!o.events.empty() && !readEvents(o.events, script)) {
        std::fprintf(stderr, "bad event file %s\n", o.events.c_str());
        return 2;
    }

    Factory::instance().addPluginFolder(o.folder.empty() ? getSystemFolder() + "/Plugins" : o.folder);
    std::unique_ptr<Plugin> plugin(Factory::instance().createPlugin(o.id));
    // Gives null both when no plug-in was created and when it is of another kind, so one test
    // handles the two cases.
    auto* unit = dynamic_cast<ProcessorPlugin*>(plugin.get());
    if (!unit) {
        std::fprintf(stderr, "%s is not a processor plug-in here\n", o.id.c_str());
        plugin.reset();
        Factory::destroy();
        return 1;
    }
    EngineSettings settings;
    settings.setSampleRate(o.rate);
    settings.setMaxBlockSize(uint32_t(o.maxBlock));
    unit->setParameterOffset(0);
    unit->setInstanceName(o.settings);
    unit->setParameterGate(o.gate);
    const int rcInit = unit->initEx(1);
    IOConfig io;
    io.inputs = uint8_t(o.ins);
    io.outputs = uint8_t(o.outs);
    uint64_t latency = 0, tail = 0;
    long calls = 0, frames = 0, csrChanged = 0;
    int channelsOut = 2;
    std::vector<std::vector<float>> extraOut;
    if (rcInit == 1 && unit->setIOChannels(&io)) {
        unit->setSettings(&settings);
        unit->resume();
        EngineEventList values;
        unit->getParameterEvents(values);
        for (const EngineEvent& v : values)
            std::printf("param%d=%g\n", int(v.number), double(v.value));
        unit->getLatency(latency, tail);
        // Every output channel reads input channel c % 2 (the file's left or right).
        std::vector<std::vector<float>> extra;
        // Inputs and outputs share the same buffers, so the larger count decides: 2 in and 6 out
        // need four extra channels beside left and right.
        for (int c = 2; c < std::max(o.ins, o.outs); ++c)
            extra.push_back(c % 2 ? right : left);
        size_t nextRef = 0, nextReset = 0;
        // The options are const, so sorted copies are made. File references for one frame keep
        // their command-line order, while equal reset frames cannot be told apart and need no
        // stable sort.
        std::vector<std::pair<long, std::string>> refs = o.fileRefs;
        std::vector<long> resets = o.resets;
        std::stable_sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(resets.begin(), resets.end());

        HostTimeInfo time;
        time.tempo = o.tempo;
        time.sampleRate = o.rate;
        time.playing = 1;
        EngineEventList in, out;
        in.reserve(kMaxEvents);
        out.reserve(kMaxEvents);
        std::mt19937 random(o.seed);
        // Both bounds are included, so empty blocks and full ones can occur. The seed makes a
        // sequence of sizes repeatable.
        std::uniform_int_distribution<int> randomBlock(0, o.maxBlock);
        size_t next = 0, blockIndex = 0;
        const unsigned int callerCsr = readCsr();
        // Without flush-to-zero the two bits are cleared, not left alone, so the result does not
        // depend on the mode the process started in.
        const unsigned int audioCsr = o.ftz ? (callerCsr | kFlushModes) : (callerCsr & ~kFlushModes);
        writeCsr(audioCsr);
        long at = 0;
        // The second condition keeps the loop alive for events at the very end: one at frame total
        // is still delivered, with an empty block.
        while (size_t(at) < total || next < script.size()) {
            in.clear();
            // Script events due now act before this block.
            while (next < script.size() && script[next].frame <= at) {
                const ScriptEvent& e = script[next++];
                if (e.kind == "param" || e.kind == "cc") {
                    EngineEvent ev = EngineEvent::parameter(e.number, float(e.value));
                    // A cc is the same event with MIDI control-change bytes filled in. A script
                    // value of 64 gives data2 64 and a value of about 0.504, while 127 gives 1.0.
                    if (e.kind == "cc") {
                        ev.status = 0xB0;
                        ev.data1 = uint8_t(e.number);
                        ev.data2 = uint8_t(std::clamp(e.value, 0.0, 127.0));
                        ev.value = float(e.value / 127.0);
                    }
                    in.push_back(ev);
                } else if (e.kind == "suspend") {
                    unit->suspend();
                } else if (e.kind == "resume") {
                    unit->resume();
                } else {
                    settings.setSampleRate(e.value);
                    unit->setSettings(&settings);
                }
            }
            while (nextRef < refs.size() && refs[nextRef].first <= at)
                sendFileReference(unit, refs[nextRef++].second);
            // A reset is a suspend and resume pair between blocks. The block before it was cut to
            // end on this frame, so the reset falls exactly where it was asked for.
            while (nextReset < resets.size() && resets[nextReset] <= at) {
                unit->suspend();
                unit->resume();
                ++nextReset;
            }
            // The list moves on by one entry per block, even if the block is then cut short; the
            // rest of a cut block is not made up.
            int size = o.randomBlocks ? randomBlock(random) : o.blocks[blockIndex++ % o.blocks.size()];
            size = std::min(size, o.maxBlock);
            // Cuts the block at the next pending event, and the two tests below do the same for
            // file references and resets. At frame 1000 with a size of 256 and an event at 1100,
            // 100 frames run and the event is handled before the next block.
            if (next < script.size())
                size = int(std::min<long>(size, script[next].frame - at));
            if (nextRef < refs.size())
                size = int(std::min<long>(size, refs[nextRef].first - at));
            if (nextReset < resets.size())
                size = int(std::min<long>(size, resets[nextReset] - at));
            size = int(std::min<long>(size, long(total) - at));
            size = std::max(size, 0);
            // process gets pointers into the signal buffers and works in place, so its output
            // overwrites the input there and is what gets written to the WAV at the end. Entries
            // beyond the used channels stay null.
            float* audio[kMaxChannels] = {left.data() + at, right.data() + at};
            for (size_t c = 0; c < extra.size(); ++c)
                audio[c + 2] = extra[c].data() + at;
            time.samplePosition = double(at);
            unit->process(in, out, audio, size, o.transport ? &time : nullptr);
            csrChanged += (readCsr() & kControlBits) != (audioCsr & kControlBits) ? 1 : 0;
            // Put back after the comparison, so that one change by the plug-in counts once and
            // does not carry over into the blocks that follow.
            writeCsr(audioCsr);
            printOutEvents(out, at);
            ++calls;
            frames += size;
            at += size;
            if (size == 0 && next >= script.size() && size_t(at) >= total)
                break;
            if (size == 0 && calls > long(total) + long(script.size()) + 1000000)
                break; // only zero-sized blocks: give up rather than spin
        }
        // Restores the caller's floating-point modes before the remaining work, which is not part
        // of the audio thread's job.
        writeCsr(callerCsr);
        unit->suspend();
        if (o.outs > 2) {
            channelsOut = o.outs;
            // extra ends with this scope but the file is written after it, so the processed
            // channels are moved out. left and right already live outside.
            for (auto& e : extra)
                extraOut.push_back(std::move(e));
        }
    }
    // The instance goes first, then the factory, then the library cache, so nothing it was made
    // from is torn down while it still exists.
    plugin.reset();
    Factory::destroy();
    tessiv::PluginDLLCache::destroy();
    std::printf("rc_init=%d rc=%d latency=%llu tail=%llu calls=%ld frames=%ld mxcsr_changed=%ld\n", rcInit,
                rcInit == 1 ? 0 : 1, (unsigned long long)latency, (unsigned long long)tail, calls, frames, csrChanged);
    if (rcInit == 1 && !o.out.empty()) {
        const size_t width = size_t(channelsOut);
        // Channel c of frame i lands at width * i + c: with six channels, channel 2 of frame 10 is
        // sample 62. The width stays 2 unless --outs asks for more, so --outs 1 still writes a
        // two-channel file.
        std::vector<float> interleaved(total * width);
        for (size_t i = 0; i < total; ++i) {
            interleaved[width * i] = left[i];
            interleaved[width * i + 1] = right[i];
            for (size_t c = 2; c < width; ++c)
                interleaved[width * i + c] = extraOut[c - 2][i];
        }
        if (!writeFloatWav(o.out, int(width), int(o.rate), interleaved)) {
            std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
            return 1;
        }
    }
    return rcInit == 1 ? 0 : 1;
}

} // namespace

int probeRender(int argc, char** argv)
{
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: plugin-probe render ID [--folder DIR] [--settings TEXT] [--rate R] [--max-block M]\n"
                     "       [--block N|N1,N2,...|random:SEED] [--in WAV | --impulse FRAME | --noise SECONDS]\n"
                     "       [--seconds S] [--tempo BPM] [--events FILE] [--gate] [--no-ftz] [--out WAV]\n"
                     "       [--ins N --outs N] [--file-ref PATH@FRAME] [--reset-at FRAME]\n");
        return 2;
    }
    return render(o);
}
