/*
 * Plays a sample file for many voices at once, from planes in memory or through a streaming
 * reader. open comes first and settles the residency, the largest step and the seam length;
 * checkRegion then corrects a region's end and loop points and attaches a prepared loop;
 * startVoice picks the kernels and copies the loop into the voice. From there render cuts the call
 * into pieces, and renderPiece sends each to the seam, memory or streamed path. Position, planes
 * and remaining loops live in the voice's SFZSourceState, so voices share the file without sharing
 * progress.
 */
#include "SFZFileSource.h"

#include "AudioFileException.h"
#include "AudioFileFactory.h"
#include "EngineSettings.h"
#include "MixKernels.h"
#include "SFZRegion.h"
#include "StreamedAudioFileRead.h"
#include "Streamer.h"
#include "StreamingCounters.h"

#include <TVK/Log.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace tessiv::Vexa {

namespace {

// Meant for differences only: open logs the ticks an in-memory load took. On other processors both
// readings are 0, and so is the logged time.
uint64_t timeStamp()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

// Loop seams are not prepared while the machine is this short of memory.
constexpr uint64_t kSeamMemoryFloor = uint64_t{32} << 20;

uint32_t openFlagsFor(int32_t loadMode, const std::string& name)
{
    switch (loadMode) {
    case 0:
        return OPEN_STREAM | OPEN_CHECK_EXISTS;
    case 1:
        return OPEN_IN_MEMORY | OPEN_CHECK_EXISTS;
    case 2:
        return OPEN_MAPPED | OPEN_CHECK_EXISTS;
    case 3:
        // The text may stand anywhere in the name, not just at its end; open repeats the same test
        // when it chooses the reader's flags, so the two must agree.
        return name.find(".audio") != std::string::npos ? OPEN_RAW_NO_READER | OPEN_STREAM | OPEN_CHECK_EXISTS
                                                        : OPEN_STREAM | OPEN_CHECK_EXISTS;
    default:
        logError("bad mode chosen for:", name);
        return OPEN_CHECK_EXISTS;
    }
}

// Truncation to a frame index that stays defined for negative, huge and NaN values.
uint64_t framePosition(double position)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also lands on 0.
    if (!(position > 0.0))
        return 0;
    // 1.8e19 lies just below 2^64 (about 1.845e19); converting a double beyond the integer's range
    // would be undefined.
    return position >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(position);
}

void zeroOutputs(SFZSourceState& state, int channels, int from, int to)
{
    // A null output is a channel nobody listens to and is skipped. The to > from test keeps a
    // negative length from becoming a huge size_t.
    for (int c = 0; c < channels; ++c)
        if (state.outputs[c] && to > from)
            std::memset(state.outputs[c] + from, 0, sizeof(float) * static_cast<size_t>(to - from));
}

int stateChannels(const SFZSourceState& state) { return std::min<int>(state.channels, kSFZMaxChannels); }

// Kernel call for n frames of one plane from a fractional position.
void renderPlane(const SFZSourceState& state, const void* plane, float* out, int n, double position)
{
    // At a step of exactly 1 no interpolation is needed: frames are copied from the nearest whole
    // position, so 10.4 starts at frame 10 and 10.5 at frame 11.
    if (state.step == 1.0f)
        state.copyFrames(plane, out, n, static_cast<int>(std::floor(position + 0.5)));
    else
        state.interpolate(plane, out, n, position, state.step);
}

// All channels of a voice from one set of planes; a two-channel voice reads both
// planes in one pass.
void renderPlanes(const SFZSourceState& state, const void* const* planes, int channels, int n, double position)
{
    // The pair kernel writes both outputs unconditionally as far as this call can tell, so a
    // missing output, like a step of 1, takes the channel-by-channel way below.
    if (channels == 2 && state.step != 1.0f && state.interpolatePair && state.outputs[0] && state.outputs[1]) {
        state.interpolatePair(planes[0], planes[1], state.outputs[0], state.outputs[1], n, position, state.step);
        return;
    }
    for (int c = 0; c < channels; ++c)
        if (state.outputs[c])
            renderPlane(state, planes[c], state.outputs[c], n, position);
}

} // namespace

SFZAudioFile::SFZAudioFile(std::string path, std::string argument, bool reverse)
    : SFZSource(std::move(path), std::move(argument)), m_mutex(std::make_unique<Mutex>("SFZAudioFile", true)),
      m_reverse(reverse)
{
}

SFZAudioFile::~SFZAudioFile()
{
    // The global totals lose exactly what this file added in open and prepareLoop. The seam
    // buffers go here, so no region or voice may still hold a PreparedLoop of this file.
    m_preparedLoops.clear();
    loopMemoryBytes.fetch_sub(m_loopBytes, std::memory_order_relaxed);
    sampleMemoryBytes.fetch_sub(m_memoryBytes, std::memory_order_relaxed);
    // Reader and handle are never both set: open clears m_handle when it passes the handle to the
    // reader, so one release covers the file.
    if (m_reader)
        Streamer::instance()->requestClose(m_reader);
    else if (m_handle)
        QUDA::Factory::instance()->close(m_handle);
}

Mutex& SFZAudioFile::getMutex() { return *m_mutex; }

int SFZAudioFile::open(const SourceOpenParams& params, int)
{
    QUDA::Factory* factory = QUDA::Factory::existing();
    if (!factory) {
        QUDA::Factory::instance();
        return 6;
    }
    if (!factory->internalAvailable() && !factory->sndfileAttached())
        return 6;

    m_info = AudioFileInfo{};
    m_handle = factory->open(name().c_str(), m_info, openFlagsFor(params.loadMode, name()));
    if (!m_handle)
        return 3;
    // Clears m_handle after closing it, because the destructor would otherwise close the same
    // handle a second time.
    const auto refuse = [&](int status, const auto&... cause) {
        logError("SFZAudioFile: ", name(), cause..., "; not played");
        factory->close(m_handle);
        m_handle = nullptr;
        return status;
    };
    if (m_info.frames <= 0)
        return refuse(3, " holds no sample frames");
    if (m_info.channels <= 0)
        return refuse(3, " has no channels");
    // The wave editor's rule: a rate outside it is a damaged header, and the step
    // from it to any output rate would be out of reach.
    if (!isPlayableSampleRate(m_info.samplerate))
        return refuse(3, " has a sample rate of ", m_info.samplerate, " Hz, outside ", kMinSampleFileRate, " to ",
                      kMaxSampleFileRate, " Hz");
    // A file that lost the end of its data would play a fragment where the region
    // expects the whole sample: refuse it, listed as corrupted, so that only the
    // regions naming it are dropped.
    if (m_info.cutShort)
        return refuse(5, " lost the end of its sample data");
    // A first figure taken from the header. It fixes the sample width for an in-memory load and
    // the preload size below; a streamed file replaces it with the reader's own width at the end.
    m_bytesPerSample = (m_info.format & 0xFFFF) == 2 ? 2 : 4;

    const AudioFileInstrument& inst = m_info.instrument;
    m_instrument.gain = inst.gain;
    m_instrument.unityNote = static_cast<uint8_t>(inst.unityNote);
    m_instrument.hasLoop = inst.loopCount > 0;
    if (m_instrument.hasLoop) {
        m_instrument.loopMode = inst.loops[0].mode;
        m_instrument.loopStart = static_cast<int64_t>(std::min<uint64_t>(inst.loops[0].start, INT64_MAX));
        m_instrument.loopEnd = static_cast<int64_t>(std::min<uint64_t>(inst.loops[0].end, INT64_MAX));
    }

    // L: one 256-frame block at the largest step, plus the cubic kernel's reach
    // (a frame before, two after) and the truncation of the position.
    const double ratio = params.sampleRate > 0.0 ? m_info.samplerate * params.maxPitch / params.sampleRate : 0.0;
    // A 48000 Hz file with a maxPitch of 4 at 48000 Hz output gives step 4, a reach of 256 * 4 =
    // 1024 and a seam of 1028 frames. An output rate of 0 leaves the limit at 0, and render then
    // refuses any step.
    m_maxStep = ratio > 0.0 ? std::min(ratio, kMaxStepCap) : 0.0;
    const auto reach = static_cast<uint64_t>(std::ceil(kPieceFrames * m_maxStep));
    m_seamLength = reach + 4;

    const int64_t frames = m_info.frames;
    bool inMemory;
    m_residency = 1;
    if (params.streaming <= 0 || params.loadMode == 1) {
        inMemory = true;
    } else if (params.loadMode == 2) {
        inMemory = true;
        m_residency = 2;
    } else if (params.loadMode == 0 || params.loadMode == 3) {
        // Frames that fit a preload of params.streaming KiB: 64 KiB of stereo at 4 bytes a sample
        // is 65536 / 8 = 8192. A file of up to that many frames would be wholly preloaded anyway,
        // so it is kept in memory. The channel check above keeps the divisor above zero.
        const int64_t q = int64_t{params.streaming} * 1024 / (int64_t{m_bytesPerSample} * m_info.channels);
        // A preload must hold one block at the largest step; the kernel's few extra
        // frames live in the reader's overlap, so 32 KiB of stereo 24-bit still streams.
        inMemory = frames <= 44099 || q < static_cast<int64_t>(reach) || frames <= q;
    } else {
        inMemory = false;
    }

    if (inMemory) {
        const uint64_t start = timeStamp();
        const uint64_t bytes = factory->internalize(m_handle, m_info, m_bytesPerSample, m_reverse);
        // Zero bytes means the load failed. The implausible flag lives in the handle, so the
        // status is taken before the handle is closed.
        if (bytes == 0) {
            // Values no recording holds: listed as corrupted, as a streamed one is.
            const int status = m_handle->implausible ? 5 : 3;
            factory->close(m_handle);
            m_handle = nullptr;
            return status;
        }
        m_memoryBytes = static_cast<int64_t>(bytes);
        sampleMemoryBytes.fetch_add(m_memoryBytes, std::memory_order_relaxed);
        logInfo(name(), " time to read:", timeStamp() - start, " ticks");
        m_mutex = std::make_unique<Mutex>("SFZAudioFile", true);
        return 1;
    }

    m_residency = 0;
    const bool raw = params.loadMode == 3 && name().find(".audio") != std::string::npos;
    StreamedAudioFileRead* reader = nullptr;
    // The reader takes the handle over, and closes it itself when it fails.
    AudioFileHandle* handle = m_handle;
    // Cleared before the reader is built: whatever fails from here on, the destructor must not
    // close a handle that now belongs to the reader.
    m_handle = nullptr;
    try {
        reader = new StreamedAudioFileRead(name().c_str(), handle, &m_info, static_cast<uint32_t>(params.streaming),
                                           m_seamLength, raw ? 0x25u : 0x21u);
        const int32_t error = reader->init();
        if (error != 0) {
            delete reader;
            switch (error) {
            case 1:
                return 3;
            case 2:
                return 8;
            case 3:
                return 12;
            case 4:
                return 0;
            default:
                return 5;
            }
        }
    } catch (const AudioFileException& e) {
        logError(name(), ": ", e.what());
        // Still null when the constructor threw, which delete accepts; a live object when init
        // threw.
        delete reader;
        return 5;
    } catch (...) {
        delete reader;
        return 2;
    }
    // Set only after init has succeeded, since the rest of the class takes a non-null reader to
    // mean that the file is streamed and ready.
    m_reader = reader;
    Streamer::instance()->addFile(reader);
    // prepareLoop sizes its buffers and startVoice picks its kernels by this width, so it has to
    // match what the reader's blocks hold before either runs.
    m_bytesPerSample = static_cast<int>(reader->getBytesPerSample());
    return 1;
}

uint8_t SFZAudioFile::channelCount() { return static_cast<uint8_t>(std::min(m_info.channels, kSFZMaxChannels)); }

void SFZAudioFile::checkRegion(SFZRegion* region, std::string& messages)
{
    if (!region)
        return;
    // The reader's own lock guards its block table and must not be held across
    // reads; checks of one file are kept apart by the file's mutex instead.
    Mutex& mutex = getMutex();
    mutex.lock();
    // Cleared first, so a region checked again cannot keep a loop that no longer fits its points;
    // the branches below set it only for a loop they accept.
    region->preparedLoop = nullptr;
    const double frames = static_cast<double>(m_info.frames);
    // An end beyond the file (or no number at all) would read past the planes' padding.
    if (!(region->end <= frames))
        region->end = frames;
    {
        // A start at or past the end plays nothing; the file should hear why.
        const double start = region->offset_mode == SFZ_OFFSET_PERCENT ? region->offset * region->end / 100.0
                                                                        : double(region->offset);
        if (start > 0.0 && start >= region->end) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "offset %.0f is at or past the sample's end (%.0f frames): the region is silent\n", start,
                          region->end);
            messages += name() + ": " + line;
        }
    }

    // Controllers can shift the start, so the reachable range is worked out: negative depths lower
    // the minimum, positive ones raise the maximum. Offset 1000 with depths -1500 and +500 gives
    // -500 to 1500. Only streamed files need this, as prefetching means nothing for planes in
    // memory.
    if (m_reader && (region->offset > 0.0 || !region->offsetCC.empty())) {
        double minOffset = region->offset, maxOffset = region->offset;
        for (const auto& [cc, mod] : region->offsetCC)
            (mod.depth < 0.0f ? minOffset : maxOffset) += mod.depth;
        char line[96];
        if (minOffset < 0.0) {
            std::snprintf(line, sizeof line, "offset can be negative (%f)\n", minOffset);
            messages += line;
        }
        if (maxOffset < 0.0) {
            std::snprintf(line, sizeof line, "offset always starts negative! (%f)\n", maxOffset);
            messages += line;
        } else if (region->offset_mode == SFZ_OFFSET_SAMPLES) {
            m_reader->prefetchRange(framePosition(region->offset), framePosition(maxOffset));
        } else if (region->offset_mode == SFZ_OFFSET_PERCENT) {
            m_reader->prefetchRange(framePosition(frames * region->offset / 100.0),
                                    framePosition(frames * maxOffset / 100.0));
        }
    }

    // Held at -1 or above before the conversion to a whole frame; the fraction is dropped.
    const auto wholeEnd = static_cast<int64_t>(std::max(region->end, -1.0));
    // A single play gets continuous mode but no prepared loop, and without one startVoice arms no
    // looping: the voice runs once to its end.
    if (region->count == 1) {
        region->playsToEnd = 1;
        region->loop_mode = SFZ_LOOP_CONTINUOUS;
        region->loop_count = 1;
    } else if (region->count > 1) {
        region->playsToEnd = 1;
        // The first pass is not a repeat: a count of 3 crosses the seam twice. The loop spans the
        // whole region and replaces any loop points it had.
        region->loop_count = region->count - 1;
        region->loop_mode = SFZ_LOOP_CONTINUOUS;
        region->loop_start = 0;
        region->loop_end = wholeEnd;
        if (wholeEnd > 0)
            region->preparedLoop = prepareLoop(0, wholeEnd);
    } else if (region->loop_mode == SFZ_LOOP_ONE_SHOT) {
        region->playsToEnd = 1;
    } else if (region->loop_mode != SFZ_LOOP_NO_LOOP) {
        // -1 stands for a point that was not given: the start falls back to frame 0 and the end to
        // the region's end.
        if (region->loop_start == -1)
            region->loop_start = 0;
        if (region->loop_end == -1)
            region->loop_end = wholeEnd;
        const int64_t start = region->loop_start, end = region->loop_end;
        // The end is exclusive, so it may equal the frame count, while an empty loop (start equal
        // to end) is refused. The message prints end - 1, the last frame inside the loop.
        if (start < 0 || start >= end || end < 0 || std::max(start, end) > m_info.frames) {
            char line[96];
            messages += "loop points for sample:" + name();
            std::snprintf(line, sizeof line, " (%lu samples) are invalid!: [%ld;%ld] region disabled!\n",
                          static_cast<unsigned long>(m_info.frames), static_cast<long>(start),
                          static_cast<long>(end - 1));
            messages += line;
            // An end of -1 is what disables the region; its preparedLoop stays null.
            region->end = -1.0;
        } else {
            region->preparedLoop = prepareLoop(start, end);
        }
    }
    mutex.unlock();
}

PreparedLoop* SFZAudioFile::prepareLoop(int64_t start, int64_t end)
{
    if (availableMemoryBytes.load(std::memory_order_relaxed) < kSeamMemoryFloor) {
        logError("SFZAudioFile::prepareLoop not enough RAM!");
        return nullptr;
    }
    if (start < 0 || end <= start || end > m_info.frames)
        return nullptr;
    // Several loops may share a start, so the end decides. Regions with equal points receive the
    // same block, which the file owns and keeps until it is destroyed, so the pointer stays good
    // as the table grows.
    for (auto [it, last] = m_preparedLoops.equal_range(start); it != last; ++it)
        if (it->second->end == end)
            return it->second.get();

    const int channels = channelCount();
    const uint64_t L = m_seamLength;
    // One allocation holds the planes one after another, 2L frames per channel. It starts zeroed,
    // so frames that are never written play as silence.
    const size_t planeBytes = static_cast<size_t>(2 * L) * static_cast<size_t>(m_bytesPerSample);
    auto loop = std::make_unique<PreparedLoop>();
    loop->storage.reset(new (std::nothrow) uint8_t[planeBytes * static_cast<size_t>(channels)]());
    if (!loop->storage)
        return nullptr;
    loop->seamLength = L;
    loop->loopLength = static_cast<double>(static_cast<uint32_t>(end - start));
    loop->start = start;
    loop->end = end;
    const int64_t bytes = static_cast<int64_t>(planeBytes) * channels;
    // Counted per file as well as globally, so that the destructor can take the same amount back.
    m_loopBytes += bytes;
    loopMemoryBytes.fetch_add(bytes, std::memory_order_relaxed);

    const auto seam = static_cast<int64_t>(L);
    const int64_t length = end - start;
    const size_t bps = static_cast<size_t>(m_bytesPerSample);
    for (int c = 0; c < channels; ++c) {
        uint8_t* plane = loop->storage.get() + planeBytes * static_cast<size_t>(c);
        loop->channelBuffers[c] = plane;
        // First half: the L frames that end at the loop end, right-aligned when the
        // file has fewer before it.
        const int64_t from = std::max<int64_t>(0, end - seam);
        // With L = 1028 and a loop end at 500, the 500 available frames go to places 528 to 1027.
        // The loop end therefore sits at frame L of the plane whatever the file's length, and
        // renderSeam relies on that.
        readFrames(plane + static_cast<size_t>(seam - (end - from)) * bps, from, end - from, c);
        // Second half: what follows the loop end when playing on from its start.
        for (int64_t at = 0; at < seam;) {
            // A loop shorter than L is laid down repeatedly: 300 frames against L = 1028 are
            // copied as 300, 300, 300 and 128.
            const int64_t n = std::min(length, seam - at);
            readFrames(plane + static_cast<size_t>(seam + at) * bps, start, n, c);
            at += n;
        }
    }
    PreparedLoop* result = loop.get();
    m_preparedLoops.emplace(start, std::move(loop));
    return result;
}

// The range is checked whole before anything is copied, so a request running past the file's end
// fails instead of being shortened. A streamed read can still fail midway, leaving the earlier
// frames written.
bool SFZAudioFile::readFrames(void* destination, int64_t first, int64_t count, int channel)
{
    if (count <= 0 || first < 0 || first + count > m_info.frames || channel < 0 || channel >= channelCount())
        return false;
    const size_t bps = static_cast<size_t>(m_bytesPerSample);
    auto* out = static_cast<uint8_t*>(destination);
    if (!m_reader) {
        if (!m_handle || !m_handle->planes[channel])
            return false;
        std::memcpy(out, static_cast<const uint8_t*>(m_handle->planes[channel]) + static_cast<size_t>(first) * bps,
                    static_cast<size_t>(count) * bps);
        return true;
    }
    const uint64_t blockFrames = m_reader->getBlockFrames();
    const uint64_t overlap = m_reader->getOverlapFrames();
    while (count > 0) {
        int32_t error = 0;
        SampleBuffer* block = m_reader->readBuffer(static_cast<uint64_t>(first), true, false, &error);
        if (!block) {
            logError("Can't prep loop serr:", error, " on", name());
            return false;
        }
        const uint64_t inBlock = static_cast<uint64_t>(first) - block->blockStart;
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(blockFrames - inBlock));
        // A block begins with its overlap, so the frame at blockStart lies `overlap` frames into
        // the plane. The copy stops at the block's own frames, and the next turn fetches the block
        // after it.
        std::memcpy(out, block->plane(static_cast<uint32_t>(channel)) + (overlap + inBlock) * bps,
                    static_cast<size_t>(n) * bps);
        // Handed back as soon as its frames are copied, so at most one block is held at a time.
        m_reader->returnBuffer(block, true);
        out += static_cast<size_t>(n) * bps;
        first += n;
        count -= n;
    }
    return true;
}

void SFZAudioFile::startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                              float* const*)
{
    state.channels = channelCount();
    state.startCleared = 0;
    state.loop = region ? const_cast<SFZRegion*>(region)->loopBlock() : nullptr;
    // Any quality above 0 shares the second set of kernels, and a voice without engine settings
    // gets that set too.
    const int quality = engine ? engine->quality : 1;
    const SampleLayout layout = m_bytesPerSample == 2 ? Int16Mono : FloatMono;
    state.interpolate = SampleInterpolators[quality > 0 ? 1 : 0][layout];
    state.interpolatePair = SamplePairInterpolators[quality > 0 ? 1 : 0][layout];
    state.copyFrames = SampleCopiers[layout];
    if (m_reader)
        m_reader->attachFirstBlock(state);
    else
        state.sourcePlanes[0] = nullptr;
    state.preparedLoop = nullptr;
    state.loopsLeft = 0;
    if (region && (region->loop_mode == SFZ_LOOP_CONTINUOUS || region->loop_mode == SFZ_LOOP_SUSTAIN)) {
        PreparedLoop* loop = region->preparedLoop;
        // The seam buffer holds the audio of the points it was built for. If the region's points
        // have changed since checkRegion, the loop is left out and the voice plays straight
        // through.
        if (loop && loop->start == region->loop_start && loop->end == region->loop_end) {
            state.preparedLoop = loop;
            // The voice counts down in a signed integer; without the clamp a very large loop_count
            // would turn negative and never loop.
            state.loopsLeft = static_cast<int32_t>(std::min<uint32_t>(region->loop_count, INT32_MAX));
        }
    }
}

void SFZAudioFile::releaseVoice(SFZSourceState& state)
{
    // Only a streamed voice holds a block that has to go back; planes in memory belong to the
    // file.
    if (m_reader)
        m_reader->returnVoiceBuffer(state);
}

bool SFZAudioFile::render(SFZSourceState& state, int frames)
{
    const int channels = stateChannels(state);
    if (frames <= 0)
        return true;
    // Source frames per output frame: a 44100 Hz file at 48000 Hz output with a pitch ratio of 2
    // steps 1.8375.
    const double wide = state.outputRate > 0.0 ? m_info.samplerate / state.outputRate * state.pitchRatio : 0.0;
    state.step = static_cast<float>(wide);
    // The negated test also stops a NaN step. A step above m_maxStep could read past the seam
    // buffers and the blocks' overlap, both sized for that limit in open, so the voice is silenced
    // and ended instead.
    if (!(state.step > 0.0f) || state.step > m_maxStep || !state.interpolate || !state.copyFrames) {
        zeroOutputs(state, channels, 0, frames);
        return false;
    }
    if (frames <= kPieceFrames)
        return renderPiece(state, frames);
    // Longer calls are served in pieces, so a seam pass always fits its buffer.
    float* outputs[kSFZMaxChannels];
    // The pieces are rendered by moving the state's own output pointers forward, so the originals
    // are saved here and put back before returning. A call for 600 frames runs as 256, 256 and 88.
    std::copy(std::begin(state.outputs), std::end(state.outputs), outputs);
    bool sounding = true;
    int at = 0;
    while (at < frames && sounding) {
        const int n = std::min(kPieceFrames, frames - at);
        for (int c = 0; c < channels; ++c)
            state.outputs[c] = outputs[c] ? outputs[c] + at : nullptr;
        sounding = renderPiece(state, n);
        at += n;
    }
    std::copy(std::begin(outputs), std::end(outputs), state.outputs);
    // The piece that ended has dealt with its own frames, and `at` already points past it; what is
    // left of the call would otherwise keep old data.
    if (!sounding)
        zeroOutputs(state, channels, at, frames);
    return sounding;
}

bool SFZAudioFile::renderPiece(SFZSourceState& state, int frames)
{
    if (state.preparedLoop) {
        const int32_t mode = state.loop ? state.loop->loop_mode : SFZ_LOOP_CONTINUOUS;
        // A sustain loop turns back only while the amplitude state is 0 or 1; later the voice runs
        // past the loop end towards the end position. Without an ampState the note counts as held.
        const bool held = !state.ampState || *state.ampState <= 1;
        if (mode != SFZ_LOOP_CONTINUOUS && mode != SFZ_LOOP_SUSTAIN)
            logError("SFZAudioFile::render Bad Loop mode!:", mode);
        else if ((mode == SFZ_LOOP_CONTINUOUS || held) && state.loopsLeft > 0) {
            const double end = static_cast<double>(state.preparedLoop->end);
            // True when this piece touches or crosses the loop end: from 900 at step 1, 256 frames
            // reach 1156, past an end of 1000. A voice already beyond the end never turns back.
            if (state.readPosition <= end && state.readPosition + static_cast<double>(state.step) * frames >= end)
                return renderSeam(state, frames);
        }
    }
    return m_reader ? renderStreamed(state, frames) : renderMemory(state, frames);
}

bool SFZAudioFile::renderSeam(SFZSourceState& state, int frames)
{
    const PreparedLoop& loop = *state.preparedLoop;
    const auto L = static_cast<double>(loop.seamLength);
    // Moves the file position into the seam buffer, where the loop end sits at L. With L = 1028,
    // end 1000 and position 900 the piece runs from 928 to 1184.
    const double seamPos = L - (static_cast<double>(loop.end) - state.readPosition);
    const double seamEnd = seamPos + static_cast<double>(state.step) * frames;
    const int channels = stateChannels(state);
    if (seamPos < 0.0 || seamEnd > 2.0 * L) {
        zeroOutputs(state, channels, 0, frames);
        return false;
    }
    renderPlanes(state, loop.channelBuffers, channels, frames, seamPos);
    --state.loopsLeft;
    double over = seamEnd - L;
    // What lies past L is carried into the loop: 1184 - 1028 = 156 frames beyond its start. In a
    // loop of 100 frames that is one more full turn, leaving 56. Such turns can push loopsLeft
    // below zero, which is why renderPiece tests for more than zero.
    while (over > loop.loopLength) {
        over -= loop.loopLength;
        --state.loopsLeft;
    }
    state.readPosition = static_cast<double>(loop.start) + over;
    // The position has jumped, so a streamed block fetched for the old one need not hold the new
    // one. Memory voices lose nothing, as renderMemory sets its planes on every call.
    state.sourcePlanes[0] = nullptr;
    return true;
}

bool SFZAudioFile::renderMemory(SFZSourceState& state, int frames)
{
    const int channels = stateChannels(state);
    for (int c = 0; c < channels; ++c)
        state.sourcePlanes[c] = m_handle->planes[c];
    // The planes are padded, not open-ended: positions stay inside the file.
    const double end = std::min(state.endPosition, static_cast<double>(m_info.frames));
    const double position = std::max(state.readPosition, 0.0);
    const double step = state.step;
    const double next = position + step * frames;
    int count = frames;
    // The whole piece is silenced first and the remaining frames are then rendered over it, so the
    // part after the end stays at zero.
    if (!(next <= end)) {
        zeroOutputs(state, channels, 0, frames);
        // Adding 2 and clearing the low two bits rounds the tail to the nearest multiple of four:
        // 100 frames left give 102, then 100. Fewer than two frames left give none.
        const double left = (end - position) / step + 2.0;
        count = left > 0.0 ? static_cast<int>(std::min<double>(left, frames)) & ~3 : 0;
        if (count == 0) {
            state.readPosition = std::max(state.endPosition, 0.0);
            return true;
        }
    }
    renderPlanes(state, state.sourcePlanes, channels, count, position);
    state.readPosition = next;
    // False on the piece that passes the end, although its first frames did sound; render then
    // clears the rest of the call.
    return next <= end;
}

bool SFZAudioFile::renderStreamed(SFZSourceState& state, int frames)
{
    const int channels = stateChannels(state);
    if (state.readPosition < 0.0)
        state.readPosition = 0.0;
    // The region may end before the file: render only up to its end, as a
    // memory-resident file does.
    const double end = state.endPosition;
    const double next = state.readPosition + static_cast<double>(state.step) * frames;
    int count = frames;
    // Applies when the region stops before the file does. Otherwise the full count goes to the
    // reader, even if the piece passes the end of the file.
    if (!(next <= end) && end < static_cast<double>(m_info.frames)) {
        zeroOutputs(state, channels, 0, frames);
        const double left = (end - state.readPosition) / state.step + 2.0;
        count = left > 0.0 ? static_cast<int>(std::min<double>(left, frames)) & ~3 : 0;
        if (count == 0) {
            state.readPosition = std::max(end, 0.0);
            return true;
        }
    }
    // A false result can mean the end of the data or a block that was not there in time. A raised
    // underrun count marks the second case, where the outputs hold nothing usable; otherwise what
    // the reader wrote is kept.
    const uint32_t underruns = streamUnderrunCount.load(std::memory_order_relaxed);
    const bool more = m_reader->prepareVoiceBlock(state, count);
    if (!more && streamUnderrunCount.load(std::memory_order_relaxed) != underruns)
        zeroOutputs(state, channels, 0, frames); // nothing was rendered
    // A shortened count means the region's end fell inside this piece, so it was the last.
    // readPosition is read after the reader's call, as this method does not advance it on the
    // normal path.
    return more && count == frames && end > state.readPosition;
}

} // namespace tessiv::Vexa
