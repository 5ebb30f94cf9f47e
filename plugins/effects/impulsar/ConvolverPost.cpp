/*
 * Connects the host's calls to a convolution: settings and events set the levels, a file request
 * brings in the response, and process() mixes dry and wet in place. A response passes through
 * requestImpulseResponse(), loadedResponseUsable(), prepareImpulse() and commitImpulse(), in that
 * order. m_state guards the buffers and the commit; the set-up calls wait for it, while process()
 * only tries it and plays dry when it is taken. Convolution needs a successful setProcessInfo()
 * first, because that sets m_ready and allocates the wet buffers.
 */
#include "ConvolverPost.h"

#include <InputGuard.h>
#include <RecordBytes.h>

#include <convolution/Aligned.h>
#include <convolution/ResponseCheck.h>

#include <TVK/OutsideValue.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace rira {

using namespace tessiv::Vexa;
using kestrovan::convolution::alignedAlloc;
using kestrovan::convolution::alignedFree;

namespace {

constexpr uint32_t kControllerStatus = 0xB0;
constexpr int32_t kRequestVersion = 1979;

} // namespace

ConvolverPost::ConvolverPost(PluginHostCallback* host) : EffectPlugin(host)
{
    std::memset(&m_events, 0, sizeof m_events);
    m_channelMask = 0;
    m_inputs = 2;
    m_outputs = 2;
    m_thirdCount = 0;
    m_fourthCount = 0;
}

ConvolverPost::~ConvolverPost()
{
    releaseImpulseRequest();
    freeWetBuffers();
}

void ConvolverPost::hostError(const std::string& text)
{
    hostLog(text.c_str());
}

// The text is split at "|": the first field is the response's name, and settingsField() maps each
// later position to a parameter number, a negative one meaning the field is skipped.
int ConvolverPost::init(const char* settings, const char*)
{
    if (settings && *settings) {
        std::vector<std::string_view> fields;
        splitString(std::string_view(settings), "|", fields);
        m_impulseName.assign(fields[0]);
        // Each field through the one reader of outside numbers: one that is no number
        // leaves its parameter as it is, one past the parameter's range is held to it,
        // each with a line.
        for (size_t i = 1; i < fields.size(); ++i) {
            const int32_t number = settingsField(i);
            if (number < 0)
                continue;
            const std::string field(fields[i]);
            const float current =
                number == 0 ? m_dryLevel : number == 1 ? m_wetLevel : number == 2 ? m_wetGain : extraParameter(number);
            tessiv::ValueRange range = parameterRange(number);
            // The value in force serves as fallback, so the setParameter() call below can run for
            // unreadable text as well.
            range.fallback = current;
            const tessiv::OutsideValue read = tessiv::readOutsideValue(field.c_str(), range);
            if (read.taken == tessiv::ValueTaken::NotANumber)
                hostError("settings text field " + std::to_string(i) + " \"" + field + "\" is not a number, left out");
            else if (read.taken == tessiv::ValueTaken::Held)
                hostError("settings text field " + std::to_string(i) + " " + field + " held to " +
                          std::to_string(read.value));
            setParameter(number, float(read.value));
        }
    }
    // Runs after the fields are applied, so the list reports the resulting values and not the
    // defaults.
    writeParameterList();
    return 1;
}

tessiv::ValueRange ConvolverPost::parameterRange(int32_t number) const
{
    // The levels reach +12 dB, as an instrument slot's sends do; the Room's shape
    // parameters are fractions.
    return number <= 2 ? tessiv::ValueRange{0.0, kMaxLevel, 0.0} : tessiv::ValueRange{0.0, 1.0, 0.0};
}

// Values that are not finite are dropped and the parameter keeps its setting; others are held to
// the range, so 1.7 for a shape parameter becomes 1.0.
void ConvolverPost::setParameter(int32_t number, float value)
{
    if (!finiteSample(value))
        return;
    // Held on every road, the audio thread's events included: nothing is logged here.
    value = float(tessiv::holdOutsideValue(value, parameterRange(number)).value);
    switch (number) {
    case 0: m_dryLevel = value; break;
    case 1: m_wetLevel = value; break;
    case 2: m_wetGain = value; break;
    default: setExtraParameter(number, value); break;
    }
}

// Writes the same event form that handleEvents() accepts, with the parameter number as index. It
// is a snapshot: a later change of a level shows up only after another call. parameterCount() must
// not exceed the slots of m_events.
void ConvolverPost::writeParameterList()
{
    const int32_t count = parameterCount();
    std::memset(&m_events, 0, sizeof m_events);
    m_events.count = uint64_t(count);
    for (int32_t i = 0; i < count; ++i) {
        PluginEvent& e = m_events.events[i];
        e.type = kControllerStatus;
        e.number = i;
        e.value = i == 0 ? m_dryLevel : i == 1 ? m_wetLevel : i == 2 ? m_wetGain : extraParameter(i);
    }
}

void ConvolverPost::getOutputEvents(PluginEventBlock* block)
{
    std::memcpy(block, &m_events, sizeof m_events);
}

void ConvolverPost::handleEvents(const PluginEventBlock* events)
{
    if (!events)
        return;
    // The count comes from outside, so it is capped before it is used as a loop bound.
    const uint64_t count = std::min<uint64_t>(events->count, kMaxEvents);
    for (uint64_t i = 0; i < count; ++i) {
        const PluginEvent& e = events->events[i];
        // Other event types and unknown numbers are skipped without a message, as this runs on the
        // audio thread.
        if (e.type == kControllerStatus && e.number >= 0 && e.number < parameterCount())
            setParameter(e.number, e.value);
    }
}

// For example, with 48000 requested and a 44100 file this returns 48000. With no rate requested it
// is the rate in the request, or 0 without one.
double ConvolverPost::impulseRate() const
{
    // After a converted load the host reports the file's own rate, but the samples are
    // at the rate that was asked for.
    if (m_requestedRate != 0)
        return double(m_requestedRate);
    return m_request ? m_request->sampleRate : 0.0;
}

void ConvolverPost::releaseImpulseRequest()
{
    if (!m_request)
        return;
    // A non-zero result marks a response the host has opened, and only that is closed. The record
    // itself is deleted in either case, and the null pointer makes a repeated call harmless.
    if (m_request->result != 0 && m_host && m_host->callback)
        m_host->callback(m_host, host_close_audiofile, 0, m_request);
    delete m_request;
    m_request = nullptr;
}

void ConvolverPost::requestImpulseResponse()
{
    if (m_impulseName.empty())
        return;
    // The old response is closed before the new one is opened, so the effect holds at most one.
    releaseImpulseRequest();
    m_request = new PluginAudioFileRequest{};
    m_request->version = kRequestVersion;
    m_request->path = m_impulseName.c_str();
    m_requestedRate = getImpulseSampleRate();
    m_request->sampleRate = double(m_requestedRate);
    if (m_host && m_host->callback)
        m_host->callback(m_host, host_open_audiofile, 0, m_request);
}

// True means that m_request is loaded and passed the check. A rejected response is released here
// already, so m_request is then null; the messages are logged for both verdicts.
bool ConvolverPost::loadedResponseUsable()
{
    if (!requestLoaded())
        return false;
    const PluginAudioFileRequest& r = *m_request;
    const size_t count = size_t(std::min<uint64_t>(r.channelCount, kMaxChannels));
    // The fifth argument is the number of frames when the file was cut short, and -1 otherwise.
    const kestrovan::convolution::ResponseVerdict verdict = kestrovan::convolution::checkResponse(
        m_impulseName, r.channels, count, r.frames, r.cutShort ? int64_t(r.frames) : -1, impulseRate());
    for (const std::string& line : verdict.lines)
        hostError(line);
    if (!verdict.usable)
        releaseImpulseRequest();
    return verdict.usable;
}

// Expects the slots to be empty, so freeWetBuffers() comes first. m_wetCount is set only after
// every allocation succeeded; on failure all buffers go and it is 0.
bool ConvolverPost::allocateWetBuffers()
{
    const int32_t count = std::clamp(int32_t(m_inputs), 0, kMaxChannels);
    for (int32_t c = 0; c < count; ++c) {
        m_wet[c] = static_cast<float*>(alignedAlloc(size_t(m_info.blockSize) * sizeof(float), 64, 0));
        if (!m_wet[c]) {
            freeWetBuffers();
            return false;
        }
    }
    m_wetCount = count;
    return true;
}

void ConvolverPost::freeWetBuffers()
{
    for (float*& w : m_wet) {
        alignedFree(w);
        w = nullptr;
    }
    m_wetCount = 0;
}

void ConvolverPost::setProcessInfo(const PluginProcessInfo* info)
{
    if (!info)
        return;
    PluginProcessInfo next;
    // Checking and using a private copy means that both see the same values.
    std::memcpy(&next, info, sizeof next);
    // A refused record changes nothing. The lower limit on the block size matters to process(),
    // whose loop advances by it and would not end with 0.
    if (!std::isfinite(next.sampleRate) || next.sampleRate <= 0.0 || next.blockSize <= 0
        || next.blockSize > kMaxBlock) {
        hostError("Convolver: refused sample rate " + std::to_string(next.sampleRate) + " with block size "
                  + std::to_string(next.blockSize) + "; the previous set-up stays");
        return;
    }
    EffectPlugin::setProcessInfo(&next);
    // Held across the file load as well, so the audio thread plays dry until the new set-up is
    // complete.
    m_state.lock();
    freeWetBuffers();
    std::fill(std::begin(m_lastGood), std::end(m_lastGood), 0.0f);
    m_ready = setRates() && allocateWetBuffers();
    if (!m_ready) {
        hostError("Convolver: out of memory for the buffers; the effect stays dry");
        freeWetBuffers();
    } else {
        requestImpulseResponse();
        if (loadedResponseUsable())
            prepareImpulse(m_request);
        else
            releaseImpulseRequest();
    }
    // With nothing prepared this leaves the effect without convolution.
    commitImpulse();
    m_state.unlock();
    // Called after the unlock, so its work does not keep the audio thread on the dry path.
    afterCommit();
}

void ConvolverPost::setCustomData(void* record)
{
    if (!record)
        return;
    // The pointer sits at byte offset 4 of the record, and the block starts with two 32-bit
    // fields, type and size. readAt() is used instead of a struct for these packed positions.
    auto* block = readAt<uint8_t*>(record, 4);
    if (!block || readAt<int32_t>(block, 0) != kFileRefType)
        return;
    // The path is read only inside the block as its header sizes it.
    const int32_t size = std::min(readAt<int32_t>(block, 4), kCustomDataLimit);
    const char* path = reinterpret_cast<const char*>(block + kFileRefPathOffset);
    // The search covers size - kFileRefPathOffset bytes: with ten bytes after the offset, the zero
    // must be among those ten. A negative or too small size skips the search.
    const void* end = size > kFileRefPathOffset ? std::memchr(path, 0, size_t(size - kFileRefPathOffset)) : nullptr;
    if (!end) {
        // An empty block (no path reached) is the slot's fresh one, nothing to report.
        if (size > kFileRefPathOffset)
            hostError("Convolver: file reference without a terminated path, ignored");
    } else {
        m_impulseName.assign(path);
        requestImpulseResponse();
        if (loadedResponseUsable()) {
            // The running convolution goes on until the commit.
            if (prepareImpulse(m_request)) {
                m_state.lock();
                std::fill(std::begin(m_lastGood), std::end(m_lastGood), 0.0f);
                commitImpulse();
                m_state.unlock();
                afterCommit();
            }
        } else {
            releaseImpulseRequest();
        }
    }
    block[kFileRefFlagOffset] = 0;
}

void ConvolverPost::resetState(void*, void*)
{
    m_state.lock();
    resetConvolvers();
    // The remembered samples belong to the past input too; otherwise one could stand in for a bad
    // sample after the reset.
    std::fill(std::begin(m_lastGood), std::end(m_lastGood), 0.0f);
    m_state.unlock();
}

// Scales in place by the dry level alone; process() uses it wherever there is no wet signal.
void ConvolverPost::mix(float** channels, int32_t frames, int32_t count)
{
    const float dry = m_dryLevel;
    for (int32_t c = 0; c < count; ++c) {
        float* x = channels[c];
        for (int32_t i = 0; i < frames; ++i)
            x[i] *= dry;
    }
}

void ConvolverPost::process(float** channels, int32_t frames, PluginEventBlock* in, PluginEventBlock*, void*)
{
    // Comes before the early returns, so parameter changes count even in a call without frames,
    // and they apply to the whole call.
    handleEvents(in);
    if (frames <= 0 || !channels)
        return;
    const int32_t count = std::clamp(int32_t(m_inputs), 0, kMaxChannels);
    // Waiting here could stall the audio for as long as a response takes to load.
    if (!m_state.tryLock()) {
        mix(channels, frames, count);
        return;
    }
    // m_wetCount dates from the last allocation, so more inputs than that would index buffers that
    // do not exist.
    if (!m_ready || count > m_wetCount) {
        mix(channels, frames, count);
        m_state.unlock();
        return;
    }
    const float wetGain = m_wetGain * m_wetLevel;
    const float dry = m_dryLevel;
    const int32_t block = m_info.blockSize;
    float* piece[kMaxChannels];
    // The wet buffers hold one block, so longer calls are cut up: 1000 frames with a block of 512
    // run as 512 and 488.
    for (int32_t at = 0; at < frames; at += block) {
        const int32_t n = std::min(block, frames - at);
        for (int32_t c = 0; c < count; ++c) {
            float* x = channels[c] + at;
            piece[c] = x;
            float good = m_lastGood[c];
            // An unusable sample repeats the last good one: 0.2, bad, 0.3 becomes 0.2, 0.2, 0.3.
            // The repair is written back before convolve(), so dry and wet both use it.
            for (int32_t i = 0; i < n; ++i) {
                if (!usableInput(x[i]))
                    x[i] = good;
                else
                    good = x[i];
            }
            // Kept across pieces and calls, so a bad first sample continues from the end of the
            // previous piece.
            m_lastGood[c] = good;
        }
        if (convolve(piece, n, m_wet)) {
            for (int32_t c = 0; c < count; ++c) {
                float* x = piece[c];
                const float* w = m_wet[c];
                // The wet signal is in its own buffer, so x still holds the dry input when the two
                // are summed.
                for (int32_t i = 0; i < n; ++i)
                    x[i] = w[i] * wetGain + x[i] * dry;
            }
        } else {
            mix(piece, n, count);
        }
    }
    m_state.unlock();
}

} // namespace rira
