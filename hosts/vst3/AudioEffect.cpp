/*
 * Fills the bus lists inherited from Component and answers the host's questions about them by
 * index. Arrangements live in the bus objects themselves, while the process setup is one stored
 * struct that setupProcessing() replaces once canProcessSampleSize() has agreed to its sample
 * format.
 */
#include "AudioEffect.h"

namespace Steinberg {
namespace Vst {

AudioEffect::AudioEffect()
{
    // Gives processSetup usable values until the host's first accepted setupProcessing() replaces
    // them whole.
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.processMode = kRealtime;
    processSetup.sampleRate = 44100.0;
    processSetup.symbolicSampleSize = kSample32;
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags)
{
    // The list takes over the reference that new created (false: no addRef), so the returned
    // pointer is borrowed and valid while the list holds the bus.
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioInputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioOutputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

AudioBus* AudioEffect::getAudioInput(int32 index)
{
    if (index < 0 || index >= static_cast<int32>(audioInputs.size()))
        return nullptr;
    // FCast gives null when the entry is not an AudioBus, so callers check the result even for an
    // index in range.
    return FCast<AudioBus>(audioInputs.at(index));
}

AudioBus* AudioEffect::getAudioOutput(int32 index)
{
    if (index < 0 || index >= static_cast<int32>(audioOutputs.size()))
        return nullptr;
    return FCast<AudioBus>(audioOutputs.at(index));
}

// Takes the arrangements only when the counts match the declared buses.
tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts)
{
    // Every refusal comes before the first setArrangement(), so a refused call changes no bus.
    // Counts below the declared ones pass: with two outputs and numOuts 1, the second keeps its
    // arrangement.
    if (numIns < 0 || numOuts < 0)
        return kInvalidArgument;
    if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return kInvalidArgument;
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = FCast<AudioBus>(audioInputs.at(i)))
            bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = FCast<AudioBus>(audioOutputs.at(i)))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    BusList* list = getBusList(kAudio, dir);
    if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    // `arr` is written only on success; an entry that is no audio bus gives kResultFalse.
    if (auto* bus = FCast<AudioBus>(list->at(index))) {
        arr = bus->getArrangement();
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& newSetup)
{
    // The virtual call lets a subclass that accepts other sample sizes be followed here. A refused
    // setup leaves the stored one in place.
    if (canProcessSampleSize(newSetup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = newSetup;
    return kResultOk;
}

} // namespace Vst
} // namespace Steinberg
