// The instrument slot's numbered settings, its 24 sends with mute and solo, the
// restoring of send levels from preset targets, and the mixing into the busses.
//
// A send change never touches a SlotDynamic from the thread that makes it: it is
// published as one 64-bit request (level bits, fade in samples) that mixToBus takes
// and applies at the start of the next block, on the audio thread, which alone owns
// the dynamics once the slot is running.
#include "ISlotDetails.h"

#include "HostCallbackManager.h"
#include "MixKernels.h"

#include <SerialTarget.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessiv::Vexa {

namespace {

// Every fade of the settings, mute and solo.
constexpr float kSendFadeSeconds = 0.05f;
// About -90 dB: a steady gain at or below adds nothing.
constexpr double kSilentGain = 3.2e-5;

int32_t fadeSamples(double sampleRate)
{
    const double n = std::floor(double(kSendFadeSeconds) * sampleRate + 0.5);
    if (!(n >= 1.0))
        return 0;
    return n > 2147483647.0 ? 2147483647 : int32_t(n);
}

// Truncates toward zero like a cast, but a NaN or out-of-range value from an editor
// or a session cannot make the conversion undefined.
int32_t toInt(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return int32_t(-2147483647 - 1);
    return int32_t(value);
}

} // namespace

bool ISlotDetails::isSet(uint16_t number) const
{
    const float v = settingValue(number);
    return v != 0.0f; // NaN counts as set
}

void ISlotDetails::requestSend(size_t send, float value, int32_t samples)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint64_t request = (uint64_t(uint32_t(samples)) << 32) | bits;
    m_sendRequests[send].store(request, std::memory_order_release);
    noteWake();
}

void ISlotDetails::applySendRequest(size_t send)
{
    const uint64_t request = m_sendRequests[send].exchange(kNoSendRequest, std::memory_order_acq_rel);
    if (request == kNoSendRequest)
        return;
    const auto bits = uint32_t(request);
    const auto samples = int32_t(uint32_t(request >> 32));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    SlotDynamic& d = sends[send];
    if (samples == kSendInit)
        d.init(SlotDynamic::Identity, value, 1.0f);
    else if (samples <= 0)
        d.setTarget(value, 0.0f, 0.0);
    else
        d.setTarget(value, float(samples), 1.0); // samples at a rate of 1: exactly that many
}

void ISlotDetails::feedBusses(double sampleRate)
{
    const int32_t samples = fadeSamples(sampleRate);
    for (size_t k = 0; k < kSlotSendCount; ++k)
        requestSend(k, settingValue(uint16_t(k)), samples);
}

void ISlotDetails::starveBusses(double sampleRate)
{
    const int32_t samples = fadeSamples(sampleRate);
    for (size_t k = 0; k < kSlotSendCount; ++k)
        requestSend(k, 0.0f, samples);
}

bool ISlotDetails::sendsAudible() const
{
    return !isSet(SettingMute) && (isSet(SettingSolo) || !isSet(SettingSoloOther));
}

void ISlotDetails::setSetting(uint16_t number, float value, double sampleRate)
{
    applySetting(number, value, sampleRate, true);
}

void ISlotDetails::applySetting(uint16_t number, float value, double sampleRate, bool lockSlot)
{
    if (number >= kSlotSettingCount)
        return;
    // The three flags hold exactly 1 or 0: only 1.0 switches a state on, and a value
    // that switched it off must not count as set afterwards.
    if (number == SettingMute || number == SettingSolo || number == SettingSoloOther)
        value = value == 1.0f ? 1.0f : 0.0f;
    storeSetting(number, value);

    if (number < kSlotSendCount) {
        if (sendsAudible())
            requestSend(number, value, fadeSamples(sampleRate));
        return;
    }
    switch (number) {
    case SettingMute:
        if (value == 1.0f)
            starveBusses(sampleRate);
        else if (!(!isSet(SettingSolo) && isSet(SettingSoloOther)))
            feedBusses(sampleRate);
        return;
    case SettingSolo:
        if (value == 1.0f) {
            if (!isSet(SettingMute))
                feedBusses(sampleRate);
        } else if (isSet(SettingSoloOther)) {
            starveBusses(sampleRate);
        }
        return;
    case SettingSoloOther:
        if (value == 1.0f) {
            if (!isSet(SettingSolo))
                starveBusses(sampleRate);
        } else if (!isSet(SettingMute)) {
            feedBusses(sampleRate);
        }
        return;
    case SettingChannel:
        return;
    case SettingPolyphony:
        polyphony = uint32_t(toInt(value));
        invokeHost(0x2009, nullptr, index, int32_t(polyphony), 1, 0.0f);
        break;
    default:
        break;
    }

    // Everything below reaches the instrument or the tuning, which a load (possibly
    // the watcher's reload on the worker thread) replaces under the slot mutex.
    const bool reachesInstrument = number == SettingMidiMode || number == SettingPolyphony ||
                                   (number >= SettingTuning && number <= SettingTimbreShift) ||
                                   (number >= SettingFirstProgram && number < 144);
    if (!reachesInstrument || (lockSlot && !mutex->lock()))
        return;
    switch (number) {
    case SettingMidiMode:
        std::atomic_ref<int32_t>(midiMode).store(toInt(value), std::memory_order_relaxed);
        if (instrument)
            instrument->setMidiMode(midiMode);
        break;
    case SettingPolyphony:
        if (instrument)
            instrument->setPoly(polyphony);
        break;
    case SettingTuning:
        tuning.tuneCents = value;
        if (instrument)
            instrument->setTuning(value);
        break;
    case SettingPitchBendRange:
        pitchBendRange = value;
        if (instrument)
            instrument->setPbRange(value);
        break;
    case SettingPitchTranspose:
        tuning.pitchTranspose = toInt(value);
        break;
    case SettingMidiTranspose:
        // Beyond these every note leaves the key range anyway; the sums cannot overflow.
        tuning.setMidiTranspose(std::clamp(toInt(value), -256, 256));
        break;
    case SettingMidiOctave:
        tuning.setMidiOctave(std::clamp(toInt(value), -24, 24));
        break;
    case SettingVelocityTracking:
        velocityTracking = value;
        if (instrument)
            instrument->setVelTrack(value);
        break;
    case SettingMonoRetrigger:
        monoRetrigger = toInt(value) != 0;
        if (instrument)
            instrument->setMonoRegate(monoRetrigger);
        break;
    case SettingMonoReleaseVelocity:
        monoReleaseVelocity = toInt(value) != 0;
        if (instrument)
            instrument->setMonoRevel(monoReleaseVelocity);
        break;
    case SettingFixedRoot:
        fixedRoot = uint8_t(toInt(value));
        if (instrument)
            instrument->setFixedRoot(fixedRoot);
        break;
    case SettingTimbreShift:
        timbreShift = toInt(value);
        tuning.setTimbreShift(timbreShift);
        break;
    default:
        if (instrument && number >= SettingFirstProgram && number < SettingFirstVolatile)
            instrument->setProgramSetting(number - SettingFirstProgram, value);
        else if (instrument && number >= SettingFirstVolatile && number < 144)
            instrument->setExtraProgramSetting(number - SettingFirstVolatile, value);
        break;
    }
    if (lockSlot)
        mutex->unlock();
}

void ISlotDetails::setDefaultPolyphony(uint32_t value)
{
    defaultPolyphony = value;
    setSetting(SettingPolyphony, float(value), 0.0);
}

void ISlotDetails::setDefaultChannel(int32_t channel)
{
    defaultChannel = channel;
    setSetting(SettingChannel, float(channel), 0.0);
}

void ISlotDetails::setDefaultMidiMode(uint32_t mode)
{
    defaultMidiMode = mode;
    setSetting(SettingMidiMode, float(mode), 0.0);
}

void ISlotDetails::mixToBus(const float* left, const float* right, double* busLeft, double* busRight, int frames,
                            uint64_t send)
{
    if (frames <= 0 || send >= kSlotSendCount)
        return;
    applySendRequest(send);
    if (!m_mixed.load(std::memory_order_relaxed))
        m_mixed.store(true, std::memory_order_relaxed);
    SlotDynamic& d = sends[send];
    d.update(frames);
    if (d.value == d.previous) {
        const float g = d.gainLeft();
        if (double(g) > kSilentGain)
            MixKernels.mixAddStereo(left, right, busLeft, busRight, frames, g);
        return;
    }
    float g = d.gainLeft();
    const auto step = float((1.0 / frames) * (d.value - double(g)));
    for (int i = 0; i < frames; ++i) {
        busLeft[i] += double(left[i] * g);
        busRight[i] += double(right[i] * g);
        g += step;
    }
    // The ramp ends on the block's value, not on a sum of rounded steps: otherwise a
    // gain a few ulps short of it would stay for good once the ramp is over.
    g = float(d.value);
    // Never past the target on the far side of the ramp, never negative.
    if (step > 0.0f)
        g = std::min(g, d.target);
    else if (step < 0.0f)
        g = std::max(g, d.target);
    d.gainLeft() = std::max(g, 0.0f);
}

SessionRange ISlotDetails::sessionRange(uint16_t number) const
{
    // A send reaches +12 dB, past anything a controller (0 to 1) or the editor sets.
    if (number < kSlotSendCount)
        return {0.0, 4.0, 0.0};
    switch (number) {
    case SettingChannel:
        return {-1.0, 15.0, -1.0};
    case SettingPolyphony: {
        // Without an engine maximum, the most a session writes back.
        const uint32_t most = engineSettings && engineSettings->maxPolyphony > 0
                                  ? std::min<uint32_t>(engineSettings->maxPolyphony, 2147483647u)
                                  : 2147483647u;
        return {1.0, double(most), double(std::min(defaultPolyphony, most))};
    }
    case SettingTuning:
        return {-1200.0, 1200.0, 0.0};
    case SettingPitchBendRange:
        // -1 leaves the instrument its own; otherwise up to eight octaves in cents.
        return {-1.0, 9600.0, -1.0};
    case SettingPitchTranspose:
        return {-127.0, 127.0, 0.0};
    case SettingMidiTranspose:
        return {-256.0, 256.0, 0.0};
    case SettingMidiOctave:
        return {-24.0, 24.0, 0.0};
    case SettingVelocityTracking:
        return {0.0, 1.0, 1.0};
    case SettingMonoRetrigger:
    case SettingMonoReleaseVelocity:
        return {0.0, 1.0, 0.0};
    case SettingFixedRoot:
        return {0.0, 255.0, 36.0};
    case SettingTimbreShift:
        return {-12.0, 12.0, 0.0};
    default:
        return kAnyFiniteFloat;
    }
}

float ISlotDetails::heldSetting(uint16_t number, const std::string& name, double value) const
{
    return float(heldSessionValue("slot " + std::to_string(index) + " " + name, value, sessionRange(number)));
}

bool ISlotDetails::applyPresetTarget(const SerialTarget& target)
{
    if (target.name == "Root") {
        programState.restoredValues = target.values;
        return true;
    }
    if (target.name == "Aux" || target.name == "Main") {
        const bool aux = target.name == "Aux";
        const uint16_t first = aux ? 0 : 8;
        const uint16_t count = aux ? 8 : 16;
        for (const auto& [k, v] : target.values)
            if (k < count)
                storeSetting(uint16_t(first + k), heldSetting(uint16_t(first + k),
                                                              target.name + " " + std::to_string(k), v));
        for (uint16_t k = first; k < first + count; ++k)
            requestSend(k, settingValue(k), 0);
        return true;
    }
    const CustomData* block = nullptr;
    CustomDataKey address;
    bool accepted = true;
    for (size_t i = 0; target.getCustomData(i, block, address); ++i)
        accepted = setCustomData(block, address, true) && accepted;
    return accepted;
}

} // namespace tessiv::Vexa
