/*
 * Reads a sample file whole into padded float planes and plays it through copy or interpolation
 * kernels. open has to succeed first, since it fills the planes, the file rate and the step limit
 * that the rest relies on. checkRegion fits a region to the file's length, startVoice writes plane
 * pointers and a FileVoice into the voice's state, and render loads that FileVoice, moves it along
 * and stores it back. The position lives in the voice and not in the source, so several voices can
 * read the same planes.
 */
#include "SFZAudioFile.h"

#include "AudioFileFactory.h"
#include "MixKernels.h"
#include "SFZRegion.h"

#include <TVK/Log.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace tessiv::Vexa {

namespace {

// Only the last of these, frame -1, receives a sample; the other three stay zero.
constexpr int64_t kLeadFrames = 4;

// What a file voice keeps beyond the named fields of the playback state, stored in
// the state's spare bytes. Copied in and out whole, so its alignment there does not
// matter.
struct FileVoice {
    double position = 0.0; // fractional read position, frames
    double loopStart = 0.0;
    double loopEnd = 0.0; // exclusive; looping only when above loopStart
    SampleInterpolator interpolate = nullptr;
    SampleCopier copy = nullptr;
    uint32_t looping = 0;
};
// loadVoice and storeVoice copy the whole struct, so a field added to FileVoice must still fit the
// spare bytes.
static_assert(sizeof(FileVoice) <= sizeof(VoicePlaybackState::reserved));

FileVoice loadVoice(const VoicePlaybackState& state)
{
    FileVoice v;
    std::memcpy(&v, state.reserved, sizeof v);
    return v;
}

void storeVoice(VoicePlaybackState& state, const FileVoice& v) { std::memcpy(state.reserved, &v, sizeof v); }

uint32_t openFlagsFor(int32_t loadMode, const std::string& name)
{
    switch (loadMode) {
    case 0:
    case 3:
        return OPEN_STREAM | OPEN_CHECK_EXISTS;
    case 1:
        return OPEN_IN_MEMORY | OPEN_CHECK_EXISTS;
    case 2:
        return OPEN_MAPPED | OPEN_CHECK_EXISTS;
    default:
        logError("bad mode chosen for:", name);
        return OPEN_CHECK_EXISTS;
    }
}

} // namespace

SFZAudioFile::SFZAudioFile(std::string path, std::string argument, int32_t mode)
    : SFZSource(path, path), m_argument(std::move(argument)), m_reverse(mode == 1)
{
}

SFZAudioFile::~SFZAudioFile() = default;

// Index of a channel's frame 0 in m_planes. With 100 frames a plane takes 4 + 100 + 68 = 172
// floats, so channel 1 starts at 172 + 4 = 176.
size_t SFZAudioFile::planeOffset(int channel) const
{
    const auto stride = static_cast<size_t>(kLeadFrames + m_frames + kGuardFrames);
    return stride * static_cast<size_t>(channel) + static_cast<size_t>(kLeadFrames);
}

int SFZAudioFile::open(const SourceOpenParams& params, int)
{
    QUDA::Factory* factory = QUDA::Factory::instance();
    if (!factory || (!factory->internalAvailable() && !factory->sndfileAttached()))
        return 6;

    AudioFileInfo info;
    AudioFileHandle* handle = factory->open(name().c_str(), info, openFlagsFor(params.loadMode, name()));
    if (!handle)
        return 3;
    // From here on each failing return closes the handle itself; on success it is closed once the
    // samples are copied.
    if (info.frames <= 0 || info.channels <= 0 || info.channels > kMaxAudioFileChannels || info.samplerate <= 0) {
        factory->close(handle);
        return 3;
    }
    if (factory->internalize(handle, info, 4, m_reverse) == 0) {
        factory->close(handle);
        return 3;
    }

    // Own padded copy: the factory's planes may be the reader's bare data, with no
    // room for guard frames.
    m_channels = info.channels;
    m_frames = info.frames;
    m_fileRate = info.samplerate;
    try {
        m_planes.assign(static_cast<size_t>(kLeadFrames + m_frames + kGuardFrames) * static_cast<size_t>(m_channels),
                        0.0f);
    } catch (const std::exception&) {
        logError("SFZAudioFile: no memory for ", name());
        factory->close(handle);
        // The counts go back to zero so that they do not describe planes that were never
        // allocated.
        m_channels = 0;
        m_frames = 0;
        return 3;
    }
    for (int c = 0; c < m_channels; ++c) {
        float* dst = m_planes.data() + planeOffset(c);
        std::memcpy(dst, handle->planes[c], static_cast<size_t>(m_frames) * sizeof(float));
        dst[-1] = dst[m_frames - 1];
        // The modulo lets a file shorter than the guard repeat itself: with 10 frames, k = 25
        // copies frame 5.
        for (int64_t k = 0; k < kGuardFrames; ++k)
            dst[m_frames + k] = dst[k % m_frames];
    }
    factory->close(handle);

    const AudioFileInstrument& inst = info.instrument;
    m_instrument.gain = inst.gain;
    m_instrument.unityNote = static_cast<uint8_t>(inst.unityNote);
    m_instrument.hasLoop = inst.loopCount > 0;
    if (m_instrument.hasLoop) {
        m_instrument.loopMode = inst.loops[0].mode;
        // The cap is applied as unsigned 64-bit before the cast, so a huge loop point cannot turn
        // negative.
        m_instrument.loopStart = static_cast<int64_t>(std::min<uint64_t>(inst.loops[0].start, INT64_MAX));
        m_instrument.loopEnd = static_cast<int64_t>(std::min<uint64_t>(inst.loops[0].end, INT64_MAX));
    }

    // A 44100 Hz file opened with maxPitch 4 for 48000 Hz allows steps up to 3.675. Without a
    // sample rate the limit is 0, and render then refuses any positive step.
    const double ratio = params.sampleRate > 0.0 ? m_fileRate * params.maxPitch / params.sampleRate : 0.0;
    m_maxStep = std::min(ratio, kMaxStepCap);
    return 1;
}

uint8_t SFZAudioFile::channelCount() { return static_cast<uint8_t>(std::min(m_channels, 16)); }

void SFZAudioFile::checkRegion(SFZRegion* region, std::string& errors)
{
    if (!region)
        return;
    const auto frames = static_cast<double>(m_frames);
    // A negative end keeps the region disabled.
    if (region->end > frames)
        region->end = frames;
    const bool loops = region->loop_mode == SFZ_LOOP_CONTINUOUS || region->loop_mode == SFZ_LOOP_SUSTAIN;
    if (!loops)
        return;
    region->loop_start = std::clamp<int64_t>(region->loop_start < 0 ? 0 : region->loop_start, 0, m_frames);
    region->loop_end = std::clamp<int64_t>(region->loop_end < 0 ? m_frames : region->loop_end, 0, m_frames);
    // Both ends are already clamped, so this also catches a loop wholly behind the file: with 1000
    // frames, 1200 to 1500 becomes 1000 to 1000.
    if (region->loop_start >= region->loop_end) {
        errors += "loop points for sample:" + name() + " are empty, looping off\n";
        region->loop_mode = SFZ_LOOP_NO_LOOP;
    }
}

void SFZAudioFile::startVoice(VoicePlaybackState& state, const SFZRegion* region, const VoiceBlockContext&)
{
    startVoiceWith(state, region, 1);
}

void SFZAudioFile::startVoice(VoicePlaybackState& state, const SFZRegion* region, const EngineSettings* settings)
{
    startVoiceWith(state, region, settings ? settings->quality : 1);
}

void SFZAudioFile::startVoiceWith(VoicePlaybackState& state, const SFZRegion* region, int32_t quality)
{
    // The voice has two outputs; a wider file plays its first two channels.
    state.channelCount = static_cast<uint8_t>(std::min(m_channels, 2));
    for (int c = 0; c < 16; ++c)
        state.planes[c] = c < m_channels ? plane(c) : nullptr;
    state.readPosition = 0;

    FileVoice v;
    v.interpolate = SampleInterpolators[quality > 0 ? 1 : 0][FloatMono];
    v.copy = SampleCopiers[FloatMono];
    // A loop that is empty or reaches past the file leaves looping at 0, and the voice then plays
    // once to its end.
    if (region && region->loop_mode == SFZ_LOOP_CONTINUOUS && region->loop_start >= 0 &&
        region->loop_end > region->loop_start && region->loop_end <= m_frames) {
        v.looping = 1;
        v.loopStart = static_cast<double>(region->loop_start);
        v.loopEnd = static_cast<double>(region->loop_end);
    }
    state.loop = v.looping != 0;
    // A negative region end passes through the minimum, so the first render finds position 0
    // already past it and returns 0.
    state.end = region ? std::min(region->end, static_cast<double>(m_frames)) : static_cast<double>(m_frames);
    storeVoice(state, v);
}

double SFZAudioFile::playPosition(const VoicePlaybackState& state) { return loadVoice(state).position; }

int SFZAudioFile::render(VoicePlaybackState& state, int frames)
{
    if (frames <= 0)
        return 0;
    const int channels = std::min<int>(state.channelCount, 2);
    FileVoice v = loadVoice(state);
    if (channels <= 0 || m_planes.empty() || !v.interpolate || !v.copy)
        return 0;

    auto silence = [&](int from, int count) {
        for (int c = 0; c < channels; ++c)
            if (state.outputs[c])
                std::memset(state.outputs[c] + from, 0, static_cast<size_t>(count) * sizeof(float));
    };

    // File frames per output frame: a 44100 Hz file at 48000 Hz with rateRatio 2 steps by 1.8375.
    const double stepWide = state.outputRate > 0.0 ? m_fileRate / state.outputRate * state.rateRatio : 0.0;
    const auto step = static_cast<float>(stepWide);
    // Written as a negation so that a NaN step is refused too. The stored position is left
    // untouched.
    if (!(step > 0.0f) || step > m_maxStep) {
        silence(0, frames);
        return 0;
    }
    // At a step of exactly 1 frames are copied from the nearest whole position, with no
    // interpolation.
    const bool exact = step == 1.0f;
    const bool looping = v.looping != 0;
    const double loopLength = v.loopEnd - v.loopStart;
    const double end = looping ? v.loopEnd : std::min(state.end, static_cast<double>(m_frames));

    double pos = v.position;
    // Uses fmod because one step may span the loop more than once: in a loop from 100 to 110,
    // position 133 becomes 100 + 33 mod 10 = 103.
    auto wrap = [&] {
        if (looping && pos >= v.loopEnd)
            pos = v.loopStart + std::fmod(pos - v.loopStart, loopLength);
    };
    wrap();

    // A run of whole 4-frame groups whose positions all lie before the end.
    auto run = [&](int at, int count) {
        for (int c = 0; c < channels; ++c) {
            if (!state.outputs[c])
                continue;
            if (exact)
                v.copy(state.planes[c], state.outputs[c] + at, count, static_cast<int>(std::floor(pos + 0.5)));
            else
                v.interpolate(state.planes[c], state.outputs[c] + at, count, pos, step);
        }
    };
    // One frame at pos, through a 4-frame kernel call into scratch (the kernels
    // work in aligned groups of four).
    auto single = [&](int at) {
        alignas(16) float scratch[4];
        for (int c = 0; c < channels; ++c) {
            if (!state.outputs[c])
                continue;
            if (exact) {
                state.outputs[c][at] = state.planes[c][static_cast<int64_t>(std::floor(pos + 0.5))];
            } else {
                v.interpolate(state.planes[c], scratch, 4, pos, step);
                state.outputs[c][at] = scratch[0];
            }
        }
    };

    // Stays 1 when the end falls in the last group of the block; the next call finds the position
    // past the end and returns 0.
    int sounding = 1;
    int at = 0;
    while (at < frames) {
        if (!looping && pos >= end) {
            silence(at, frames - at);
            sounding = 0;
            break;
        }
        const int remaining = frames - at;
        // Counts the frames that still start before the end: from 10 to 21 in steps of 2 that is
        // ceil(5.5) = 6, which the mask below cuts to 4. The minimum is taken in double because
        // this count can exceed an int.
        const double before = std::ceil((end - pos) / static_cast<double>(step));
        const int direct = static_cast<int>(std::min<double>(remaining, before)) & ~3;
        if (direct > 0) {
            run(at, direct);
            // Advances by the same float step the kernel was given, so the next run starts where
            // this one stopped.
            pos += static_cast<double>(step) * direct;
            wrap();
            at += direct;
            continue;
        }
        // The group around the seam (or a tail shorter than four frames).
        const int group = std::min(4, remaining);
        // Position and wrap are handled per frame here, so a loop shorter than four frames can
        // wrap several times within one group.
        for (int j = 0; j < group; ++j) {
            if (!looping && pos >= end) {
                silence(at + j, 1);
                continue;
            }
            single(at + j);
            pos += step;
            wrap();
        }
        at += group;
    }
    if (looping)
        wrap();
    v.position = pos;
    // This copy drops the fraction and is capped to 32 bits; the next block continues from the
    // position in FileVoice.
    state.readPosition = static_cast<uint32_t>(std::min(pos, 4294967295.0));
    storeVoice(state, v);
    return sounding;
}

} // namespace tessiv::Vexa
