// Shared base of the two convolution effects: parameters and settings text, the
// impulse-response request to the host, the wet buffers and the audio-thread mix with
// its guard against bad input.
//
// Set-up calls (opcodes 2, 9, 11, 12, 17, 20) take the state mutex around every change
// of what process uses; process only tries it and passes the dry signal when it is
// busy. An effect without a loaded response outputs dryLevel times its input.
//
// Parameters (controller events, number = index): 0 dryLevel, 1 wetLevel, 2 wetGain;
// the Room adds 3 preDelay, 4 roomSize, 5 decay. Non-finite values are ignored; the
// others are held to the parameter's range (levels 0 to 4, the Room's three 0 to 1),
// from the settings text with a line.
#pragma once

#include <VexaPluginAbi.h>
#include <older/VexaPlugin.h>
#include <older/VexaThreads.h>

#include <TVK/OutsideValue.h>

#include <cstdint>
#include <string>

namespace rira {

class ConvolverPost : public tessiv::VEXAPluginSDK::EffectPlugin {
public:
    static constexpr int32_t kMaxChannels = 16;
    // Largest block a host may announce; the wet buffers hold one block.
    static constexpr int32_t kMaxBlock = 16384;
    static constexpr int32_t kFileRefType = 0xF113;
    static constexpr int32_t kFileRefPathOffset = 544;
    static constexpr int32_t kFileRefFlagOffset = 17;
    static constexpr int32_t kCustomDataLimit = 32768;
    // The highest dry, wet and wet-gain level: +12 dB.
    static constexpr double kMaxLevel = 4.0;

    explicit ConvolverPost(tessiv::Vexa::PluginHostCallback* host);
    ~ConvolverPost() override;

    int init(const char* settings, const char* second) override;
    void resetState(void* a = nullptr, void* b = nullptr) override;
    void setProcessInfo(const tessiv::Vexa::PluginProcessInfo* info) override;
    void getOutputEvents(tessiv::Vexa::PluginEventBlock* block) override;
    void process(float** channels, int32_t frames, tessiv::Vexa::PluginEventBlock* in,
                 tessiv::Vexa::PluginEventBlock* out, void* time) override;
    void setCustomData(void* record) override;

    float dryLevel() const { return m_dryLevel; }
    float wetLevel() const { return m_wetLevel; }
    float wetGain() const { return m_wetGain; }
    const std::string& impulseName() const { return m_impulseName; }
    // The record of the last request; null when none is held.
    const tessiv::Vexa::PluginAudioFileRequest* impulseRequest() const { return m_request; }

protected:
    // The rate at which the host is to deliver the response.
    virtual int64_t getImpulseSampleRate() = 0;
    // [state mutex held] Takes the stored process information; false when its buffers
    // cannot be had (the effect then stays dry).
    virtual bool setRates() = 0;
    virtual bool prepareImpulse(const tessiv::Vexa::PluginAudioFileRequest* record) = 0;
    // [state mutex held]
    virtual void commitImpulse() = 0;
    // [set-up thread, state mutex released] What commitImpulse put aside to end slowly.
    virtual void afterCommit() {}
    virtual void handleEvents(const tessiv::Vexa::PluginEventBlock* events);
    // [audio thread] n frames, at most one block; false when there is nothing to convolve.
    virtual bool convolve(float** inputs, int32_t frames, float** wet) = 0;
    virtual void resetConvolvers() = 0;
    // Parameters from 3 on; false for numbers the effect does not have.
    virtual bool setExtraParameter(int32_t number, float value) = 0;
    virtual float extraParameter(int32_t number) const = 0;
    virtual int32_t parameterCount() const = 0;
    // Field i (from 1) of the settings text: the parameter it sets, or -1.
    virtual int32_t settingsField(size_t field) const = 0;

    // Sends request 1 for the current name; a missing name keeps the current record.
    void requestImpulseResponse();
    void releaseImpulseRequest();
    bool requestLoaded() const { return m_request && m_request->result != 0; }
    // The rate the response was asked for, else the one the host reported.
    double impulseRate() const;
    void setParameter(int32_t number, float value);
    tessiv::ValueRange parameterRange(int32_t number) const;
    void writeParameterList();
    void hostError(const std::string& text);

    tessiv::VEXAPluginSDK::Mutex m_state{"VexaEffectConvMut"};
    int64_t m_requestedRate = 0;

private:
    // The shared response check on the loaded record, its findings logged; a refused
    // record is released, so nothing is built from it.
    bool loadedResponseUsable();
    bool allocateWetBuffers();
    void freeWetBuffers();
    void mix(float** channels, int32_t frames, int32_t count);

    tessiv::Vexa::PluginAudioFileRequest* m_request = nullptr;
    float* m_wet[kMaxChannels] = {};
    int32_t m_wetCount = 0;
    bool m_ready = false;
    float m_lastGood[kMaxChannels] = {};
    float m_wetGain = 0.5f;
    float m_wetLevel = 0.1f;
    float m_dryLevel = 0.0f;
    std::string m_impulseName;
    tessiv::Vexa::PluginEventBlock m_events;
};

} // namespace rira
