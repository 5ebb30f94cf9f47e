// Drives one reverb instance through its C entries as the engine does: op 19, op 2,
// op 8, then blocks with controller events.
#pragma once

#include "Hallmere.h"
#include "Mappings.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace reverbtest {

using namespace tessiv::Vexa;

// Both vectors must have the same length, since the code that walks them takes the frame count
// from the left one.
struct Stereo {
    std::vector<float> left, right;
};

inline Stereo impulse(size_t frames, size_t at)
{
    // The vectors start at zero, so a position at or past the end gives plain silence. Tests use
    // that, as in impulse(4800, 4800).
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    if (at < frames)
        s.left[at] = s.right[at] = 1.0f;
    return s;
}

// Owns the reverb and both event blocks. Parameter changes collect in a queue and go out with the
// next block, so a getter on the reverb shows the old value until then.
class Rig {
public:
    // Passing false for prepare stops short of op 8, for tests of what the reverb does or keeps
    // before it is prepared.
    explicit Rig(double rate = 48000.0, bool prepare = true)
        : m_reverb(std::make_unique<hallmere::Hallmere>(nullptr)), m_in(std::make_unique<PluginEventBlock>()),
          m_out(std::make_unique<PluginEventBlock>())
    {
        m_pending.reserve(64); // setting a parameter allocates nothing in the rig itself
        uint8_t record[64] = {};
        m_handle->dispatcher(m_handle, 19, record, nullptr);
        setRate(rate);
        if (prepare)
            m_handle->dispatcher(m_handle, 8, nullptr, nullptr);
    }

    void setRate(double rate)
    {
        PluginProcessInfo info{};
        info.sampleRate = rate;
        info.sampleRateInt = int32_t(rate);
        info.blockSize = 1024;
        m_handle->dispatcher(m_handle, 2, &info, nullptr);
    }

    void prepare() { m_handle->dispatcher(m_handle, 8, nullptr, nullptr); }
    void set(int32_t parameter, float value) { m_pending.push_back({parameter, value}); }
    // A physical value through the parameter's mapping.
    void setPhysical(int32_t parameter, float x) { set(parameter, hallmere::unmapParameter(parameter, x)); }

    // The measuring setup: dry 0, wet 1, width 1, gate 0, shelves 0 dB, pre-delay 0.
    void flat()
    {
        // These two gains go through the mapping, while the values below are already normalised.
        // 0.75 is where a shelf gain of 0 dB sits.
        setPhysical(hallmere::kDry, 0.0f);
        setPhysical(hallmere::kWet, 1.0f);
        set(hallmere::kWidth, 1.0f);
        set(hallmere::kGateAmount, 0.0f);
        set(hallmere::kLowShelfGain, 0.75f);
        set(hallmere::kHighShelfGain, 0.75f);
        set(hallmere::kPreDelay, 0.0f);
    }

    void run(Stereo& audio, int block = 256)
    {
        const int total = int(audio.left.size());
        // Queued changes all go out with the first block, as runBlock empties the queue. The last
        // block is shortened to what is left of the signal.
        for (int at = 0; at < total; at += block)
            runBlock(audio.left.data() + at, audio.right.data() + at, std::min(block, total - at));
    }

    void runBlock(float* left, float* right, int frames)
    {
        m_in->count = m_pending.size();
        for (size_t i = 0; i < m_pending.size(); ++i) {
            m_in->events[i] = PluginEvent{};
            m_in->events[i].type = 0xB0;
            m_in->events[i].number = m_pending[i].first;
            m_in->events[i].value = m_pending[i].second;
        }
        // Each change is sent once. Clearing keeps the reserved capacity, so later changes still
        // need no allocation.
        m_pending.clear();
        // Reset for each call, so output() shows the events of the last block only.
        m_out->count = 0;
        // Processing is in place: the output overwrites the caller's input. A test that needs the
        // input afterwards has to copy it first.
        float* channels[2] = {left, right};
        m_handle->process(m_handle, channels, frames, m_in.get(), m_out.get(), nullptr);
    }

    PluginEventBlock& output() { return *m_out; }
    hallmere::Hallmere& reverb() { return *m_reverb; }
    PluginHandle* handle() { return m_handle; }

private:
    std::unique_ptr<hallmere::Hallmere> m_reverb;
    // This initialiser calls into m_reverb, so m_reverb has to stay declared above it. Members are
    // initialised in declaration order.
    PluginHandle* m_handle = m_reverb->handle();
    std::unique_ptr<PluginEventBlock> m_in, m_out;
    std::vector<std::pair<int32_t, float>> m_pending;
};

} // namespace reverbtest
