// castine-probe: loads libCastine with the dynamic loader exactly as a host does
// and drives it through castineOpcode alone. Prints "key=value" lines.
//
//   castine-probe [--lib PATH] info|create|render|raw|view|vendor [options]
//   create and render also take --chunk, --load-chunk, --save-chunk FILE and
//   --import PATH [--import-slot N]; a refused import also prints the error lines
//   the call left in the engine's log, as import_error. render --in WAV feeds the
//   host inputs from a file at the --sr rate. render --pre-roll BLOCKS renders that
//   many blocks of --max-block frames first (empty, or playing the --pre-events FILE
//   script from their start) and drops them; --reset-after-pre-roll then suspends
//   and resumes the engine, as a host's reset does, and --silent-after-reset BLOCKS
//   renders that many empty blocks more before the events begin.
//
// Exit: 1 usage, 2 the library cannot be loaded, 3 a printed rc was not 0
// (create and render), else 0.
#include "EventScript.h"
#include "ProbeCommon.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <BoundaryRecords.h>
#include <EngineEvent.h>
#include <HostTimeInfo.h>

#include <TVK/Config.h>
#include <TVK/Files.h>
#include <TVK/Paths.h>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "ToolHelp.h"

namespace {

using namespace probe;

// Written over the output buffers before each counted process call, to tell whether the engine
// wrote to them. The value is exact in a float, so comparing with == is reliable.
constexpr float kCanary = 1234.5f;
// The probe renders as fast as it can, not in real time: it resumes engines as an
// offline host does, so sample voices read their blocks instead of racing the streamer.
constexpr int32_t kOfflineRender = 1;
// The bit pattern of positive infinity in a 32-bit float. It is kept as an integer and copied
// bytewise into an event's annex.
constexpr uint32_t kInfAnnex = 0x7F800000u;


// Needs no engine: both strings are asked for with a null handle. The result is 0 only when both
// calls succeed and the versioned symbol is found; whatever failed is printed as an empty value.
int runInfo()
{
    char version[32];
    char details[128];
    std::memset(version, 0, sizeof version);
    std::memset(details, 0, sizeof details);
    const int32_t a = call(nullptr, KSE_ENGINE_INFO_STRING, version, nullptr, 0, 0);
    const int32_t b = call(nullptr, KSE_ENGINE_INFO_STRING, details, nullptr, 0, 1);
    // Ends the text inside the buffer even if the engine filled all 32 bytes, since printf reads
    // up to a zero.
    version[31] = 0;
    details[127] = 0;
    std::printf("version=%s\n", a == 0 ? version : "");
    std::printf("details=%s\n", b == 0 ? details : "");
    // dlvsym matches the name together with its version, so an entry exported under another
    // version counts as absent.
    const bool versioned = dlvsym(g_library, "castineOpcode", "CASTINE_2.0") != nullptr;
    std::printf("symbol_version=%s\n", versioned ? "CASTINE_2.0" : "");
    return (a == 0 && b == 0 && versioned) ? 0 : 3;
}

// Each round creates all its engines, sets up and resumes them, then destroys them in the order
// they were made. Only one round is reported: the last, or an earlier one in which a create or
// destroy failed.
int runCreate(const Options& o, const char* self)
{
    EngineSetup setup(o, self);
    SessionOptions session(o);
    const long long repeat = o.integer("repeat", 1);
    const long long engines = o.integer("engines", 1);
    if (repeat < 1 || engines < 1 || engines > 64)
        usage("--repeat and --engines want positive counts (engines at most 64)");
    Report report;
    for (long long round = 0; round < repeat; ++round) {
        const bool last = round == repeat - 1;
        std::vector<void*> handles;
        int32_t rc9 = 0, rc11 = 0, rc13 = 0, rc10 = 0;
        EngineLatencyRecord latency;
        for (long long k = 0; k < engines; ++k) {
            void* handle = nullptr;
            const int32_t rc = call(nullptr, KSE_ENGINE_CREATE, &setup.record, &handle, session.chunkPointer(),
                                    session.chunkSize());
            // Keeps the first failing code while the remaining engines are still tried. With
            // answers 0, 7, 9 rc9 is 7, and only the first engine gets a handle entry.
            if (rc9 == 0)
                rc9 = rc;
            if (rc == 0 && handle)
                handles.push_back(handle);
        }
        for (size_t k = 0; k < handles.size(); ++k) {
            const int32_t a = call(handles[k], KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, setup.sampleRate, 0.0f,
                                   setup.maxBlock);
            EngineLatencyRecord record;
            const int32_t b = call(handles[k], KSE_ENGINE_RESUME, &record, nullptr, 0, kOfflineRender);
            // The latency lines describe the first engine only; the records of the others are
            // dropped.
            if (k == 0)
                latency = record;
            rc11 = rc11 ? rc11 : a;
            rc13 = rc13 ? rc13 : b;
        }
        // The state options act on the first engine of the last round.
        Report sessionReport;
        if (last && !handles.empty())
            session.afterResume(handles.front(), sessionReport);
        if (last && !handles.empty())
            session.beforeDestroy(handles.front(), sessionReport);
        // Piped output is buffered, so without this flush lines already printed would be lost if a
        // destroy call ended the process.
        std::fflush(stdout);
        // --destroy-twice destroys the first engine again while the others live on.
        int32_t again = 0;
        for (size_t k = 0; k < handles.size(); ++k) {
            const int32_t rc = call(handles[k], KSE_ENGINE_DESTROY);
            rc10 = rc10 ? rc10 : rc;
            if (k == 0 && o.has("destroy-twice"))
                again = call(handles[k], KSE_ENGINE_DESTROY);
        }
        // Good rounds print no report of their own. With --repeat 100, a failed create in round
        // 37, counted from 0, leaves the loop here and ends with failed_round=37.
        if (!last && rc9 == 0 && rc10 == 0)
            continue;
        report.rc("rc9", rc9);
        char text[32];
        // The engines are already destroyed here, so the handle serves only as a number to print
        // and must not be passed to a call.
        std::snprintf(text, sizeof text, "%p", handles.empty() ? nullptr : handles.front());
        report.line("handle", text);
        // With no engine the codes below would still hold their initial zeros and look like
        // successes, so they are left out.
        if (!handles.empty()) {
            report.rc("rc11", rc11);
            report.rc("rc13", rc13);
            report.integer("latency_frames", latency.frames);
            report.real("latency_ms", latency.milliseconds);
            // The state options ran on a report of their own before this one was started, so their
            // failure has to be carried over to reach the exit code.
            report.failed = report.failed || sessionReport.failed;
            report.rc("rc10", rc10);
            if (o.has("destroy-twice"))
                report.rc("rc10_again", again);
        }
        if (!last)
            report.line("failed_round", std::to_string(round));
        break;
    }
    return report.failed ? 3 : 0;
}

// Block sizes: one size, a cycled list, or "random:SEED" (1..max-block).
class BlockSizes {
public:
    // Leaves either random mode with a limit of at least 1 or a list with at least one size in it.
    // next() and largest() rely on that, as they index the list without checking.
    BlockSizes(const std::string& spec, int32_t maxBlock)
    {
        if (spec.rfind("random:", 0) == 0) {
            m_random = true;
            // The sequence of mt19937 is fixed by the C++ standard, so the same seed and limit
            // repeat the same block sizes on every run.
            m_rng.seed(uint32_t(std::strtoul(spec.c_str() + 7, nullptr, 10)));
            m_max = uint32_t(std::max(1, maxBlock));
            return;
        }
        size_t pos = 0;
        // The test is <= so that a trailing comma yields one more, empty item, which is refused.
        // For "64,128" pos goes 0, 3, 7 and stops, as 7 is past the length of 6.
        while (pos <= spec.size()) {
            const size_t comma = std::min(spec.find(',', pos), spec.size());
            const std::string item = spec.substr(pos, comma - pos);
            char* end = nullptr;
            const long v = std::strtol(item.c_str(), &end, 10);
            if (item.empty() || *end || v < 1 || v > 65536)
                usage("--block wants N, N1,N2,... or random:SEED");
            m_list.push_back(int32_t(v));
            pos = comma + 1;
        }
    }
    // Advances the state, so one call must stand for one block. The list "64,128" gives 64, 128,
    // 64 and so on; random mode gives 1 up to the limit.
    int32_t next()
    {
        if (m_random)
            return int32_t(1 + m_rng() % m_max);
        const int32_t v = m_list[m_index];
        m_index = (m_index + 1) % m_list.size();
        return v;
    }
    // Upper bound for next(), used to size the audio buffers. A listed size may be larger than
    // maxBlock, so the list itself has to be searched.
    int32_t largest(int32_t maxBlock) const
    {
        if (m_random)
            return maxBlock;
        return *std::max_element(m_list.begin(), m_list.end());
    }

private:
    bool m_random = false;
    std::mt19937 m_rng;
    uint32_t m_max = 1;
    std::vector<int32_t> m_list;
    size_t m_index = 0;
};

// Builds an event in the form used by --list-events. offset counts frames from the start of the
// block, not of the script.
void fillEngineEvent(const ScriptEvent& s, int32_t offset, EngineEvent& e)
{
    e = EngineEvent();
    e.status = s.status;
    e.data1 = s.data1;
    e.data2 = s.data2;
    e.flags = EngineEvent::RawFromHost; // the engine decodes the raw bytes
    // The low four bits of a channel message hold its channel: status 0x93 gives channel 3.
    e.channel = uint16_t(s.status & 15);
    e.frame = offset;
    // The annex is four raw bytes: either all zero or the infinity pattern. Copying them with
    // memcpy avoids any conversion of the value.
    uint32_t annex = s.infAnnex ? kInfAnnex : 0u;
    std::memcpy(&e.annex, &annex, 4);
}

// Checks options and reads the input files before an engine exists, so a mistake there costs no
// engine. It then plays the pre-roll, renders the script block by block, prints the figures,
// destroys the engine and writes the WAV last.
int runRender(const Options& o, const char* self)
{
    EngineSetup setup(o, self);
    SessionOptions session(o);
    const double seconds = o.number("seconds", 1.0);
    const long long opcode = o.integer("op", 42);
    if (opcode != 42 && opcode != 31 && opcode != 15)
        usage("--op is 42, 31 or 15");
    // Written as a negated >= so that a NaN is refused too: every comparison with NaN is false.
    // The tempo check below works the same way.
    if (!(seconds >= 0.0) || seconds > 600.0 || setup.outs < 0 || setup.outs > 64 || setup.ins < 0 ||
        setup.ins > 64)
        usage("--seconds 0..600, --ins/--outs 0..64");
    const bool listForm = o.has("list-events");
    // --tempo BPM: a playing transport at that tempo in every process record.
    const bool transport = o.has("tempo");
    const double tempo = o.number("tempo", 120.0);
    if (transport && !(tempo > 0.0 && tempo <= 999.0))
        usage("--tempo 0..999 beats per minute");
    // Opcode 15 gets its arguments without a process record, and the list form is offered only
    // with the two opcodes that take one.
    if (listForm && opcode == 15)
        usage("--list-events needs --op 42 or 31");
    const long long preRoll = o.integer("pre-roll", 0);
    if (preRoll < 0 || preRoll > 1000000)
        usage("--pre-roll 0..1000000 blocks");
    const bool resetAfterPreRoll = o.has("reset-after-pre-roll");
    const long long silentAfterReset = o.integer("silent-after-reset", 0);
    if (silentAfterReset < 0 || silentAfterReset > 1000000)
        usage("--silent-after-reset 0..1000000 blocks");
    // The default of -1 means no override: 0 is a usable value and announces an empty block even
    // when events are present.
    const long long countOverride = o.integer("count-override", -1);
    // Without --block every block has the engine's maximum size, or 1 if that is not positive.
    BlockSizes blocks(o.text("block", std::to_string(std::max(1, setup.maxBlock))), setup.maxBlock);
    // Used for the probe's own time arithmetic. The engine is still given setup.sampleRate as it
    // stands, even when this falls back to 48000.
    const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;

    std::vector<ScriptEvent> events;
    if (o.has("events")) {
        vktstring text;
        if (!readTextFile(o.text("events", ""), text))
            usage("cannot read " + o.text("events", ""));
        std::string error;
        if (!parseEventScript(text, rate, events, error))
            usage(error);
    }
    std::vector<ScriptEvent> preEvents;
    if (o.has("pre-events")) {
        vktstring text;
        if (!readTextFile(o.text("pre-events", ""), text))
            usage("cannot read " + o.text("pre-events", ""));
        std::string error;
        if (!parseEventScript(text, rate, preEvents, error))
            usage(error);
    }
    // Length of the kept audio in frames, rounded to the nearest: 0.5 seconds at 44100 gives
    // 22050.
    const int64_t total = int64_t(std::llround(seconds * rate));
    // --in WAV feeds the host inputs: a mono file every input, otherwise input c reads
    // channel c; zeros after the file's end.
    std::vector<std::vector<float>> source;
    if (o.has("in")) {
        int fileRate = 0;
        if (!readWavFile(o.text("in", ""), source, fileRate))
            usage("cannot read " + o.text("in", ""));
        // There is no resampling, so a file at another rate would play at the wrong speed and
        // pitch.
        if (fileRate != int(rate))
            usage("--in: the file's rate " + std::to_string(fileRate) + " is not --sr");
    }

    Report report;
    void* handle = nullptr;
    const int32_t rc9 =
        call(nullptr, KSE_ENGINE_CREATE, &setup.record, &handle, session.chunkPointer(), session.chunkSize());
    report.rc("rc9", rc9);
    // Nothing below can run without a handle, so the run ends with rc9 as its only result line.
    if (rc9 != 0 || !handle)
        return 3;
    report.rc("rc11", call(handle, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, setup.sampleRate, 0.0f,
                           setup.maxBlock));
    EngineLatencyRecord latency;
    report.rc("rc13", call(handle, KSE_ENGINE_RESUME, &latency, nullptr, 0, kOfflineRender));
    session.afterResume(handle, report);

    const int channels = int(setup.outs);
    // Must cover both the largest --block size and the pre-roll, which uses maxBlock. With --block
    // 64,1024 and a maximum of 512 the buffers hold 1024 frames.
    const int32_t bufferFrames = std::max(blocks.largest(setup.maxBlock), std::max(1, setup.maxBlock));
    std::vector<std::vector<float>> out(channels, std::vector<float>(bufferFrames));
    std::vector<std::vector<float>> in(size_t(setup.ins), std::vector<float>(bufferFrames, 0.0f));
    // At least one entry, so that even with no channels the engine is handed a real array, holding
    // one null pointer.
    std::vector<float*> outPtrs(std::max(channels, 1), nullptr);
    std::vector<float*> inPtrs(std::max<size_t>(in.size(), 1), nullptr);
    for (int c = 0; c < channels; ++c)
        outPtrs[c] = out[c].data();
    for (size_t c = 0; c < in.size(); ++c)
        inPtrs[c] = in[c].data();
    auto inBlock = std::make_unique<EngineEventBlock>();
    auto outBlock = std::make_unique<EngineEventBlock>();
    std::vector<unsigned char> listBytes;

    // Blocks before the events (the inputs are still silent), with the pre-roll
    // script's notes or none; what they render is not kept.
    const int32_t preBlock = std::max(1, setup.maxBlock);
    // Renders one block of fixed size. Its return code is ignored, so these blocks are absent from
    // calls and nonzero_rc.
    auto dropBlock = [&](long long b, bool withPreEvents) {
        inBlock->count = 0;
        for (const ScriptEvent& e : preEvents) {
            // Turns a script frame into an offset in block b. With blocks of 512, frame 1100 gives
            // 76 in block 2 and falls out of range in the others, so it is sent once. Parameter
            // events and events beyond the block's capacity are skipped.
            const int64_t at = e.frame - b * preBlock;
            if (!withPreEvents || e.isParam || at < 0 || at >= preBlock || inBlock->count >= kMaxBlockEvents)
                continue;
            HostMIDIEvent& h = inBlock->events[inBlock->count++];
            h = HostMIDIEvent();
            h.status = e.status;
            h.data1 = e.data1;
            h.data2 = e.data2;
            h.frame = uint32_t(at);
        }
        outBlock->count = 0;
        EngineProcessRecord record;
        record.version = 2;
        record.inEvents = inBlock.get();
        record.outEvents = outBlock.get();
        record.inputs = setup.ins > 0 ? inPtrs.data() : nullptr;
        record.outputs = outPtrs.data();
        record.frames = preBlock;
        call(handle, KSE_ENGINE_PROCESS2, &record);
    };
    for (long long b = 0; b < preRoll; ++b)
        dropBlock(b, true);
    report.integer("pre_roll_blocks", preRoll);
    // The same engine goes on after the suspend and resume, with its settings not sent again.
    if (resetAfterPreRoll) {
        report.rc("rc12_reset", call(handle, KSE_ENGINE_SUSPEND));
        report.rc("rc13_reset", call(handle, KSE_ENGINE_RESUME, nullptr, nullptr, 0, kOfflineRender));
    }
    // The block number has no effect here, because no pre-roll event is let through.
    for (long long b = 0; b < silentAfterReset; ++b)
        dropBlock(b, false);

    // Interleaved and zeroed at the start: frames the engine never wrote stay silent in the WAV
    // and the peaks.
    std::vector<float> rendered(size_t(total) * size_t(channels), 0.0f);
    // Sets flush-to-zero and denormals-are-zero for this thread. It comes after the pre-roll, and
    // before the first MXCSR reading below, so it is not counted as a change made by the engine.
    if (o.has("host-ftz"))
        _mm_setcsr(_mm_getcsr() | 0x8040);

    long long calls = 0, nonzero = 0, untouched = 0;
    int mxcsrChanged = 0;
    // --bench: this thread's CPU time inside the process calls alone, so that set-up
    // and the probe's own bookkeeping stay out of the figure.
    const bool bench = o.has("bench");
    double processSeconds = 0.0;
    // Where reading the clock is a system call, each reading adds microseconds to the
    // interval it closes or opens: a large part of a short call. What an empty pair of
    // readings measures is taken off every call (median of many pairs).
    double clockPair = 0.0;
    if (bench) {
        // An odd number of pairs has a true middle element, here index 1000. The median ignores
        // the few pairs that were interrupted, which would pull up a mean.
        std::vector<double> pairs(2001);
        for (double& d : pairs) {
            timespec a{}, b{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            // The nanosecond difference may be negative across a second, and the sum is still
            // right: from 1 s 999999000 ns to 2 s 500 ns is 1 - 0.9999985, or 1.5 microseconds.
            d = double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec);
        }
        std::nth_element(pairs.begin(), pairs.begin() + pairs.size() / 2, pairs.end());
        clockPair = pairs[pairs.size() / 2];
    }
    double rawSeconds = 0.0;
    size_t next = 0;
    // Each call gets the full block size, even past the end of the render; the excess is cut when
    // the output is copied. With --seconds 0 there is no call at all.
    for (int64_t start = 0; start < total;) {
        const int32_t frames = blocks.next();
        const int64_t end = start + frames;
        // Parameters of this block go out first, as a host's automation would.
        std::vector<const ScriptEvent*> midi;
        // Relies on events being in ascending frame order, as next only moves forward. For a block
        // of 256 from frame 512, an event at 700 is taken with offset 188, and one at 768 waits
        // for the next block.
        for (; next < events.size() && events[next].frame < end; ++next) {
            const ScriptEvent& e = events[next];
            // A parameter call carries no frame offset, so a change scripted for the middle of a
            // block is sent before that whole block.
            if (e.isParam)
                call(handle, KSE_PARAM_SET, nullptr, nullptr, 0, e.paramNumber, e.paramValue);
            else
                midi.push_back(&e);
        }
        void* inEvents = nullptr;
        if (listForm) {
            const size_t count = countOverride >= 0 ? size_t(countOverride) : midi.size();
            // Room for the announced count or the real events, whichever is larger. With 3 events
            // and --count-override 10 there are ten slots, seven of them zeroed; with an override
            // of 1 all three are stored but one is announced.
            listBytes.assign(sizeof(EngineEventListHeader) + std::max(count, midi.size()) * kEngineEventBytes, 0);
            EngineEventListHeader header;
            header.count = uint32_t(count);
            header.form = 1;
            std::memcpy(listBytes.data(), &header, sizeof header);
            for (size_t i = 0; i < midi.size(); ++i) {
                EngineEvent e;
                fillEngineEvent(*midi[i], int32_t(midi[i]->frame - start), e);
                // The target is a plain byte vector, so events are copied in as bytes at a fixed
                // stride after the header.
                std::memcpy(listBytes.data() + sizeof header + i * kEngineEventBytes, &e, sizeof e);
            }
            inEvents = listBytes.data();
        } else {
            // This form has a fixed array, so the limit must be checked before the loop writes to
            // it. The list form grows instead.
            if (midi.size() > kMaxBlockEvents)
                usage("more than 1024 events in one block");
            inBlock->count = countOverride >= 0 ? uint64_t(countOverride) : midi.size();
            for (size_t i = 0; i < midi.size(); ++i) {
                HostMIDIEvent& h = inBlock->events[i];
                h = HostMIDIEvent();
                h.status = midi[i]->status;
                h.data1 = midi[i]->data1;
                h.data2 = midi[i]->data2;
                h.frame = uint32_t(midi[i]->frame - start);
                const uint32_t annex = midi[i]->infAnnex ? kInfAnnex : 0u;
                std::memcpy(&h.annex, &annex, 4);
            }
            inEvents = inBlock.get();
        }
        // Without --in the source is empty and the input buffers keep the zeros they were created
        // with.
        for (size_t c = 0; c < in.size() && !source.empty(); ++c) {
            const std::vector<float>* plane = source.size() == 1 ? &source[0] : c < source.size() ? &source[c] : nullptr;
            for (int32_t f = 0; f < frames; ++f) {
                const int64_t at = start + f;
                in[c][size_t(f)] = plane && at < int64_t(plane->size()) ? (*plane)[size_t(at)] : 0.0f;
            }
        }
        // Only the frames of this call are marked and later checked; the rest of the buffer may
        // hold older output.
        for (auto& channel : out)
            std::fill(channel.begin(), channel.begin() + frames, kCanary);
        // The engine gets the same output block in each call, so the count of the call before has
        // to be cleared.
        outBlock->count = 0;

        // Read right before the call and again after it, so a control or status bit the engine
        // leaves different is noticed.
        const unsigned int before = _mm_getcsr();
        timespec cpuStart{};
        if (bench)
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
        int32_t rc;
        // This form has no process record: it passes the events, output pointers and frame count
        // directly, so the inputs and the transport do not reach the engine.
        if (opcode == 15) {
            rc = call(handle, KSE_ENGINE_PROCESS_ARGS, inEvents, outPtrs.data(), 0, frames);
        } else {
            EngineProcessRecord record;
            // Version 1 goes only with opcode 31 and the fixed event block; the list form and
            // opcode 42 use version 2.
            record.version = (opcode == 31 && !listForm) ? 1 : 2;
            record.inEvents = inEvents;
            record.outEvents = outBlock.get();
            record.inputs = setup.ins > 0 ? inPtrs.data() : nullptr;
            record.outputs = outPtrs.data();
            record.frames = frames;
            // Declared beside the record, because the record holds only a pointer to it and both
            // must live until the call returns.
            HostTimeInfo time;
            if (transport) {
                time.tempo = tempo;
                time.sampleRate = rate;
                time.samplePosition = double(start);
                // Position in quarter notes: at 48000 Hz and 120 BPM, frame 48000 is 1 second, or
                // 2 quarter notes.
                time.ppqPosition = double(start) / rate * tempo / 60.0;
                time.playing = 1;
                record.time = &time;
            }
            rc = call(handle, int32_t(opcode), &record);
        }
        // The clock is stopped before any checking or copying, so that none of that work is timed.
        if (bench) {
            timespec cpuEnd{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
            rawSeconds += double(cpuEnd.tv_sec - cpuStart.tv_sec) + 1e-9 * double(cpuEnd.tv_nsec - cpuStart.tv_nsec);
        }
        if (_mm_getcsr() != before)
            mxcsrChanged = 1;
        ++calls;
        if (rc != 0)
            ++nonzero;
        // One changed sample is enough to clear this. It starts false with no channels, since
        // there is then nothing the engine could have left untouched.
        bool allCanary = channels > 0;
        for (int c = 0; c < channels && allCanary; ++c)
            for (int32_t f = 0; f < frames && allCanary; ++f)
                allCanary = out[c][f] == kCanary;
        if (allCanary)
            ++untouched;
        // Trims the last block: with 1000 frames in blocks of 512, the second starts at 512 and
        // only 488 of its frames are kept.
        const int64_t keep = std::min<int64_t>(frames, total - start);
        // An untouched block is not copied, or the marker value would end up in the WAV and the
        // peaks as loud sound.
        for (int c = 0; c < channels && !allCanary; ++c)
            for (int64_t f = 0; f < keep; ++f)
                rendered[size_t(start + f) * channels + c] = out[c][f];
        start = end;
    }

    report.integer("calls", calls);
    report.integer("frames", total);
    report.integer("nonzero_rc", nonzero);
    report.integer("untouched_calls", untouched);
    report.integer("mxcsr_changed", mxcsrChanged);
    if (bench) {
        // Takes one clock pair off for each call. Very short calls can measure less than the pair,
        // so the result is held at zero, and realtime_x then prints 0 instead of dividing by it.
        processSeconds = std::max(rawSeconds - clockPair * double(calls), 0.0);
        report.real("clock_pair_us", clockPair * 1e6);
        report.real("process_cpu_raw_s", rawSeconds);
        report.real("process_cpu_s", processSeconds);
        // Seconds of audio per second of CPU time: 10 seconds rendered in 0.5 gives 20.
        report.real("realtime_x", processSeconds > 0.0 ? double(total) / rate / processSeconds : 0.0);
    }
    for (int c = 0; c < channels; ++c) {
        double peak = 0.0;
        // Stays -1 for a channel that is silent throughout, which sets it apart from sound
        // starting at frame 0.
        long long first = -1;
        for (int64_t f = 0; f < total; ++f) {
            const float v = rendered[size_t(f) * channels + c];
            if (v != 0.0f && first < 0)
                first = f;
            peak = std::max(peak, double(std::fabs(v)));
        }
        report.real("ch" + std::to_string(c) + "_peak", peak);
        report.integer("ch" + std::to_string(c) + "_first_nonzero", first);
    }
    // Read after the last block, so the value includes the changes made by the script, and printed
    // while the engine that supplied the name is still alive.
    if (o.has("get-param")) {
        const long long number = o.integer("get-param", 0);
        float value = 0.0f;
        call(handle, KSE_PARAM_GET, &value, nullptr, 0, int32_t(number));
        const char* name = nullptr;
        const int32_t rc35 = call(handle, KSE_PARAM_GET_NAME, &name, nullptr, 0, int32_t(number));
        report.real("param" + std::to_string(number), value);
        report.line("param" + std::to_string(number) + "_name", rc35 == 0 && name ? name : "");
    }
    session.beforeDestroy(handle, report);
    report.rc("rc10", call(handle, KSE_ENGINE_DESTROY));
    // Comes after the engine is destroyed and the results are printed, so a file that cannot be
    // written costs only the WAV and the exit code.
    if (o.has("out") && !writeFloatWav(o.text("out", ""), channels, int(rate), rendered)) {
        std::fprintf(stderr, "castine-probe: cannot write %s\n", o.text("out", "").c_str());
        return 3;
    }
    return report.failed ? 3 : 0;
}

// A raw pointer argument: null, a 0xA5-filled buffer, a text or the engine handle.
struct RawPointer {
    std::vector<unsigned char> buffer;
    std::string text;
    bool isBuffer = false;
    bool isHandle = false;
    void* pointer = nullptr;

    // pointer refers to this object's own buffer or text, so a RawPointer has to stay where it was
    // built; a copy would still point into the first one.
    RawPointer(const std::string& spec, bool allowHandle)
    {
        if (spec == "null")
            return;
        if (spec.rfind("buf:", 0) == 0) {
            char* end = nullptr;
            const long n = std::strtol(spec.c_str() + 4, &end, 10);
            // An empty number leaves n at 0 and is refused by the range check, and *end catches
            // trailing characters such as "16x".
            if (*end || n < 1 || n > (1 << 20))
                usage("buf:N wants 1..1048576 bytes");
            // The fill makes the engine's writes visible in the hex dump: bytes still printed as
            // a5 were most likely not written.
            buffer.assign(size_t(n), 0xA5);
            isBuffer = true;
            pointer = buffer.data();
        } else if (spec.rfind("str:", 0) == 0) {
            text = spec.substr(4);
            pointer = text.data();
        } else if (allowHandle && spec == "handle") {
            // No engine exists yet when the arguments are parsed, so only the wish is noted and
            // runRaw fills in the pointer later.
            isHandle = true;
        } else {
            usage("pointer argument: null, buf:N, str:TEXT" + std::string(allowHandle ? " or handle" : ""));
        }
    }
};

// Makes one call with arguments taken straight from the options. The engine's code is printed as
// rc but does not affect the exit code, so a call that is meant to be refused still ends with 0.
int runRaw(const Options& o, const char* self)
{
    if (o.positional().size() != 1)
        usage("raw OP [options]");
    // Base 0 accepts hexadecimal as well: 0x10 is opcode 16.
    const long long opcode = std::strtoll(o.positional()[0].c_str(), nullptr, 0);
    RawPointer ptr(o.text("ptr", "null"), false);
    RawPointer ptrB(o.text("ptrb", "null"), true);
    void* handle = nullptr;
    EngineSetup setup(o, self);
    // Without --engine the handle stays null, and the call is made with no engine.
    if (o.has("engine")) {
        if (call(nullptr, KSE_ENGINE_CREATE, &setup.record, &handle, 0, 0) != 0 || !handle) {
            std::fprintf(stderr, "castine-probe: the engine was not created\n");
            return 3;
        }
        call(handle, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, setup.sampleRate, 0.0f, setup.maxBlock);
    }
    // Has to wait until the engine was created; without --engine it passes null.
    if (ptrB.isHandle)
        ptrB.pointer = handle;
    const int32_t rc = call(handle, int32_t(opcode), ptr.pointer, ptrB.pointer, intptr_t(o.integer("value", 0)),
                            int32_t(o.integer("index", 0)), float(o.number("opt", 0.0)),
                            int32_t(o.integer("extra1", 0)), int32_t(o.integer("extra2", 0)));
    if (handle)
        call(handle, KSE_ENGINE_DESTROY);
    std::printf("rc=%d\n", rc);
    // Dumped after the call, so it shows what the engine left in the buffer. Pointers of the other
    // kinds print an empty value.
    std::printf("ptr_hex=%s\n", ptr.isBuffer ? hex(ptr.buffer.data(), ptr.buffer.size()).c_str() : "");
    std::printf("ptrb_hex=%s\n", ptrB.isBuffer ? hex(ptrB.buffer.data(), ptrB.buffer.size()).c_str() : "");
    return 0;
}

} // namespace

constexpr const char* kUsage =
    "usage: castine-probe [--lib PATH] info|create|render|raw|view|vendor [options]\n"
    "  info     the engine's version strings and the symbol version of its entry\n"
    "  create   creates and destroys engines (--engines N, --repeat N)\n"
    "  render   renders a MIDI event script (--events FILE) to a WAV (--out WAV) for --seconds S\n"
    "  raw      one opcode call (--op, --index, --value, --opt, --ptr)\n"
    "  view     the view records; vendor: the vendor requests (--do ACTION)\n"
    "  create and render take --chunk, --load-chunk FILE, --save-chunk FILE, --import PATH\n"
    "  [--import-slot N]; tools/castine-probe/README.md has every option.\n"
    "exit: 1 usage, 2 the library cannot be loaded, 3 a printed rc was not 0, else 0\n";

// Picks the command, loads the library and hands over to the matching run function, whose result
// becomes the exit code. The library is loaded before any of them runs, because they all call into
// it.
int main(int argc, char** argv)
{
    // Comes first, so help is available even where the library cannot be loaded.
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { std::fputs(kUsage, stderr); });
    int first = 1;
    std::string lib;
    // --lib is recognised only as the first argument; the command then sits at index 3 instead of
    // 1.
    if (argc > 2 && std::strcmp(argv[1], "--lib") == 0) {
        lib = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string command = argv[first];
    try {
        // These two get the raw argument list and the index after the command. For view the
        // options are read after the load, so a missing library gives 2 even if an option is wrong
        // as well.
        if (command == "view" || command == "vendor") {
            if (!load(libraryPath(lib)))
                return 2;
            // Zeroed and read one byte short, because readlink does not end the path with a zero.
            char self[4096] = {};
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n <= 0)
                std::strcpy(self, argv[0]);
            return command == "view" ? runView(argc, argv, first + 1, self) : runVendor(argc, argv, first + 1, self);
        }
        const Options options(argc, argv, first + 1,
                              {"destroy-twice", "list-events", "host-ftz", "engine", "bench", "reset-after-pre-roll"});
        // Command and arguments are checked before the load, so these mistakes return 1 whether or
        // not the library is there.
        if (command != "info" && command != "create" && command != "render" && command != "raw")
            usage("unknown command " + command);
        // Only raw takes an argument without a name, its opcode, and checks the count itself.
        if (command != "raw" && !options.positional().empty())
            usage("unexpected argument " + options.positional()[0]);
        if (!load(libraryPath(lib)))
            return 2;
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            std::strcpy(self, argv[0]);
        if (command == "info")
            return runInfo();
        if (command == "create")
            return runCreate(options, self);
        if (command == "render")
            return runRender(options, self);
        // The check above leaves raw as the only command that can get here, so a new command needs
        // its own branch before this line.
        return runRaw(options, self);
    } catch (const Usage& u) {
        std::fprintf(stderr, "castine-probe: %s\n", u.text.c_str());
        return 1;
    }
}
