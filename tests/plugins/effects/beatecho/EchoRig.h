// Drives one delay instance through its C entries as the engine does: op 19, op 2,
// then blocks with parameter events and a transport record carrying the tempo.
#pragma once

#include "Beatecho.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace echotest {

using namespace tessiv::Vexa;

// Holds the stereo audio, the driver and the measuring helpers shared by the delay tests.
// Parameter changes are queued and go out as events with the next block, while the tempo is
// written into a transport record that stays in force for later blocks. Audio is processed in
// place, so after a run the same object holds the output, which echoes then reduces to the frame
// and level of each echo.
struct Stereo {
    std::vector<float> left, right;
};

class Rig {
public:
    explicit Rig(double rate = 48000.0, PluginHostCallback* host = nullptr)
        : m_echo(std::make_unique<rira::Beatecho>(host)), m_in(std::make_unique<PluginEventBlock>()),
          m_out(std::make_unique<PluginEventBlock>())
    {
        setTempo(120.0);
        // The result is kept and not checked here, so that a test with an older host can look at
        // it.
        m_initResult = op19();
        setRate(rate);
        m_handle->dispatcher(m_handle, 8, nullptr, nullptr);
    }

    uint64_t op19()
    {
        uint8_t record[64];
        // The slot at byte 8 starts as a pattern that equals none of the expected results, so a
        // call that writes nothing is noticed.
        std::memset(record, 0xA5, sizeof record);
        std::memset(record + 16, 0, 16);
        m_handle->dispatcher(m_handle, 19, record, nullptr);
        uint64_t result;
        std::memcpy(&result, record + 8, 8);
        return result;
    }

    void setRate(double rate)
    {
        PluginProcessInfo info{};
        info.sampleRate = rate;
        info.sampleRateInt = int32_t(rate);
        info.samplePeriod = 1.0 / rate;
        info.blockSize = 1024;
        m_handle->dispatcher(m_handle, 2, &info, nullptr);
    }

    void set(int parameter, float value) { m_pending.push_back({parameter, value}); }
    // The tempo is a double at byte 32 of a plain byte array, hence the copy instead of a cast.
    void setTempo(double bpm) { std::memcpy(m_time + 32, &bpm, 8); }
    void dropTransport(bool drop) { m_noTransport = drop; }

    // Runs `input` through in blocks of `block` frames (in place).
    void run(Stereo& audio, int block = 256)
    {
        const int total = int(audio.left.size());
        // Empty audio still gets one block of zero frames, which delivers the queued events.
        // Otherwise the last block takes the rest: 600 frames in blocks of 256 run as 256, 256 and
        // 88.
        for (int at = 0; at < total || (total == 0 && at == 0); at += block) {
            const int frames = std::min(block, total - at);
            runBlock(audio.left.data() + at, audio.right.data() + at, frames);
            if (total == 0)
                break;
        }
    }

    void runBlock(float* left, float* right, int frames)
    {
        // Overwrites any count a test has put there. The queue must not hold more than kMaxEvents
        // entries.
        m_in->count = m_pending.size();
        for (size_t i = 0; i < m_pending.size(); ++i) {
            m_in->events[i] = PluginEvent{};
            m_in->events[i].type = 0xB0;
            m_in->events[i].number = m_pending[i].first;
            m_in->events[i].value = m_pending[i].second;
        }
        // Each change is sent once, with the first block after it was queued.
        m_pending.clear();
        float* channels[2] = {left, right};
        m_handle->process(m_handle, channels, frames, m_in.get(), m_out.get(), m_noTransport ? nullptr : m_time);
    }

    PluginEventBlock& events() { return *m_in; }
    rira::Beatecho& echo() { return *m_echo; }
    PluginHandle* handle() { return m_handle; }
    uint64_t initResult() const { return m_initResult; }

private:
    std::unique_ptr<rira::Beatecho> m_echo;
    // Must stay below m_echo, because members are initialised in the order they are declared.
    PluginHandle* m_handle = m_echo->handle();
    std::unique_ptr<PluginEventBlock> m_in, m_out;
    std::vector<std::pair<int, float>> m_pending;
    uint8_t m_time[128] = {};
    bool m_noTransport = false;
    uint64_t m_initResult = 0;
};

// The position must be less than the number of frames.
inline Stereo impulse(size_t frames, size_t at, float level = 1.0f)
{
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    s.left[at] = s.right[at] = level;
    return s;
}

struct Echo {
    size_t frame; // the group's largest sample
    float left, right;
};

// One entry per run of samples above the threshold (gaps under `gap` frames join).
inline std::vector<Echo> echoes(const Stereo& s, float threshold, size_t gap = 16)
{
    std::vector<Echo> found;
    size_t last = 0;
    float peak = 0;
    for (size_t i = 0; i < s.left.size(); ++i) {
        const float m = std::max(std::fabs(s.left[i]), std::fabs(s.right[i]));
        if (m <= threshold)
            continue;
        // The gap is counted from the last loud sample, not from the peak. With a gap of 16,
        // samples at 100 and 116 join, while 100 and 117 are two echoes.
        if (found.empty() || i - last > gap) {
            found.push_back({i, s.left[i], s.right[i]});
            peak = m;
        } else if (m > peak) {
            // Only a larger sample moves the echo, so among equal peaks the earliest frame stays.
            found.back() = {i, s.left[i], s.right[i]};
            peak = m;
        }
        last = i;
    }
    return found;
}

} // namespace echotest
