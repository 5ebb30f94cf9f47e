// Drives one convolution effect through its C entries as the engine does, with a
// host callback that serves impulse requests from responses held in memory and keeps
// every log line the effect sends.
#pragma once

#include "ImpulsarPost.h"
#include "RoomConvolverPost.h"

#include <older/VexaThreads.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace convtest {

using namespace tessiv::Vexa;

// channels[c][frame]
using Response = std::vector<std::vector<float>>;

// One lock covers the log, the opened paths and the count, so requests may come from another
// thread while a test waits. The files are read under the same lock but filled by the test
// directly, so they have to be in place before the effect asks for them.
struct FakeHost {
    // The callback holds the address of this object, which has to stay put and outlive the effect.
    // The mutex member already rules out copies and moves.
    PluginHostCallback callback{&FakeHost::serve, this};
    std::map<std::string, Response> files;
    std::vector<std::string> log;
    std::vector<std::string> opened;
    // Rises with each file served and falls with each close, so 0 at the end means that the effect
    // gave back everything it opened.
    int open = 0;
    std::mutex lock;

    static void serve(PluginHostCallback* self, int32_t request, int64_t, void* pointer)
    {
        auto* host = static_cast<FakeHost*>(self->owner);
        std::lock_guard<std::mutex> guard(host->lock);
        // The cast comes before the request is known. For a log request the pointer is text, and r
        // is not touched.
        auto* r = static_cast<PluginAudioFileRequest*>(pointer);
        if (request == host_log) {
            host->log.emplace_back(static_cast<const char*>(pointer));
        } else if (request == host_open_audiofile) {
            // Recorded before the lookup, so attempts on missing files show up too. Such a request
            // returns with its result field as the caller left it.
            host->opened.emplace_back(r->path);
            auto found = host->files.find(r->path);
            if (found == host->files.end())
                return;
            const Response& data = found->second;
            r->channelCount = data.size();
            // A response without channels has no data[0] to measure, so it reports 1 frame with 0
            // channels. That lets a test serve a file that opens but holds nothing.
            r->frames = data.empty() ? 1 : data[0].size();
            for (size_t c = 0; c < data.size(); ++c)
                r->channels[c] = const_cast<float*>(data[c].data());
            // The channel pointers lead straight into the stored response, with no copy. It must
            // not be changed or removed while the effect may still read it.
            r->result = 1;
            ++host->open;
        } else if (request == host_close_audiofile) {
            --host->open;
        }
    }

    bool logged(const std::string& part)
    {
        // The effect may be writing a line from its own thread, so the search takes the same lock
        // as serve.
        std::lock_guard<std::mutex> guard(lock);
        for (const std::string& line : log)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

inline std::vector<float> noise(size_t frames, unsigned seed, float level = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> white(-level, level);
    std::vector<float> v(frames);
    for (float& x : v)
        x = white(random);
    return v;
}

// A decaying noise response per channel.
inline Response decayingResponse(size_t channels, size_t frames, unsigned seed)
{
    Response r;
    for (size_t c = 0; c < channels; ++c) {
        // Each channel has its own seed, so the channels differ and a swap between them shows up
        // in a comparison.
        std::vector<float> v = noise(frames, seed + unsigned(c), 1.0f);
        for (size_t i = 0; i < frames; ++i)
            v[i] *= float(std::exp(-5.0 * double(i) / double(frames)));
        r.push_back(std::move(v));
    }
    return r;
}

// Exact convolution in double.
inline std::vector<double> convolve(const std::vector<float>& x, const std::vector<float>& h)
{
    // The result is as long as the input, so the tail past its end is dropped, just as in a block
    // run of the same length.
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n) {
        // Skipping zero samples makes sparse inputs cheap: a single impulse costs one pass over h
        // instead of one for each frame.
        if (x[n] == 0.0f)
            continue;
        for (size_t k = 0; k < h.size() && n + k < x.size(); ++k)
            y[n + k] += double(x[n]) * double(h[k]);
    }
    return y;
}

// Works with any effect that is constructed from a host callback and offers handle(). The host is
// held by address only and must outlive the rig.
template <typename Effect>
class Rig {
public:
    explicit Rig(FakeHost& host) : m_effect(std::make_unique<Effect>(&host.callback))
    {
        m_in = std::make_unique<PluginEventBlock>();
        m_out = std::make_unique<PluginEventBlock>();
        std::memset(m_in.get(), 0, sizeof(PluginEventBlock));
    }

    // The record holds the address of the settings text at byte 16 and the effect's 64-bit answer
    // at byte 8. The record starts at zero, so an effect that writes no answer yields 0.
    int init(const char* settings)
    {
        uint8_t record[64] = {};
        std::memcpy(record + 16, &settings, sizeof settings);
        op(19, record);
        int64_t result;
        std::memcpy(&result, record + 8, sizeof result);
        return int(result);
    }

    void op(int32_t opcode, void* a, int32_t* b = nullptr) { m_handle->dispatcher(m_handle, opcode, a, b); }

    int32_t channels(int32_t inputs, int32_t outputs)
    {
        PluginIOConfigQuery q{inputs, outputs};
        // 99 is set beforehand, so a query that the effect leaves unanswered can be told from a
        // real result.
        int32_t result = 99;
        op(17, &q, &result);
        return result;
    }

    void setRate(double rate, int32_t block)
    {
        PluginProcessInfo info{};
        info.sampleRate = rate;
        // Converting NaN, infinity or any value out of range to an integer is undefined in C++.
        // Non-finite rates are therefore sent with 0 here and keep their real value in the double
        // field.
        info.sampleRateInt = std::isfinite(rate) ? int32_t(rate) : 0;
        info.blockSize = block;
        op(2, &info);
    }

    // Sends a file reference block; returns its byte 17 afterwards.
    uint8_t fileReference(const std::string& path, int32_t size = 32768)
    {
        std::vector<uint8_t> block(32768, 0);
        const int32_t type = 0xF113;
        std::memcpy(block.data(), &type, 4);
        // The stated size is the caller's choice, while the buffer always has 32768 bytes. A test
        // can thus announce a wrong size without any read past the end.
        std::memcpy(block.data() + 4, &size, 4);
        block[17] = 1;
        // The path starts at byte 544 and is cut to the 32224 bytes that remain. The zero fill
        // ends any shorter path.
        std::memcpy(block.data() + 544, path.data(), std::min<size_t>(path.size(), block.size() - 544));
        uint8_t message[64] = {};
        void* pointer = block.data();
        // The message carries the block's address at byte 4, which is not aligned for a pointer,
        // so it is copied in bytewise. The block lives only until this function returns.
        std::memcpy(message + 4, &pointer, sizeof pointer);
        op(20, message);
        return block[17];
    }

    // Parameter list through op 10.
    std::vector<std::pair<int32_t, float>> parameters()
    {
        auto block = std::make_unique<PluginEventBlock>();
        op(10, block.get());
        std::vector<std::pair<int32_t, float>> list;
        for (uint64_t i = 0; i < block->count; ++i)
            list.emplace_back(block->events[i].number, block->events[i].value);
        return list;
    }

    void set(int32_t number, float value) { m_pending.emplace_back(number, value); }

    // In-place on the given channel buffers.
    void runBlock(float** channels, int32_t frames)
    {
        m_in->count = m_pending.size();
        for (size_t i = 0; i < m_pending.size(); ++i) {
            m_in->events[i] = PluginEvent{};
            m_in->events[i].type = 0xB0;
            m_in->events[i].number = m_pending[i].first;
            m_in->events[i].value = m_pending[i].second;
        }
        m_pending.clear();
        // The count is cleared so that old output events are not mistaken for new ones.
        m_out->count = 0;
        m_handle->process(m_handle, channels, frames, m_in.get(), m_out.get(), nullptr);
    }

    // Stereo (or more) signal cut into calls of the listed sizes, cycled.
    void run(std::vector<std::vector<float>>& signal, const std::vector<int32_t>& calls)
    {
        const size_t total = signal[0].size();
        std::vector<float*> pointers(signal.size());
        size_t k = 0;
        for (size_t at = 0; at < total;) {
            // The list must not be empty and its sizes must be positive, or the loop could not
            // advance. 1000 frames with {256, 100} run as 256, 100, 256, 100, 256 and a last call
            // cut to 32.
            const int32_t n = int32_t(std::min<size_t>(size_t(calls[k++ % calls.size()]), total - at));
            for (size_t c = 0; c < signal.size(); ++c)
                pointers[c] = signal[c].data() + at;
            runBlock(pointers.data(), n);
            at += size_t(n);
        }
    }

    Effect& effect() { return *m_effect; }
    // Destroys the effect while the rig lives on, so a test can look at the host afterwards.
    // m_handle is dead from here on, and nothing that uses it may be called.
    void destroy() { m_effect.reset(); }

private:
    std::unique_ptr<Effect> m_effect;
    // Reads m_effect, so it must stay declared below it. The constructor sets m_effect first and
    // this initialiser follows.
    PluginHandle* m_handle = m_effect->handle();
    std::unique_ptr<PluginEventBlock> m_in, m_out;
    std::vector<std::pair<int32_t, float>> m_pending;
};

inline double maxError(const std::vector<float>& got, const std::vector<double>& want)
{
    double worst = 0.0;
    // Runs over the rendered signal, so the reference must be at least as long.
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::fabs(double(got[i]) - want[i]));
    return worst;
}

inline bool near(const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& want,
                 double tolerance = 1e-6)
{
    if (got.size() != want.size())
        return false;
    for (size_t c = 0; c < got.size(); ++c) {
        if (got[c].size() != want[c].size())
            return false;
        // Written as a negated comparison so that a NaN on either side counts as a mismatch. A
        // plain greater-than test would let it through.
        for (size_t i = 0; i < got[c].size(); ++i)
            if (!(std::fabs(double(got[c][i]) - double(want[c][i])) <= tolerance))
                return false;
    }
    return true;
}

// Polls every millisecond in place of every 100 ms while it lives.
struct FastPoll {
    // Swaps a sleep function shared by the whole SDK and keeps the old one for the destructor.
    // Nested instances restore correctly because they end in reverse order.
    FastPoll() : m_previous(tessiv::VEXAPluginSDK::setSdkSleep(&FastPoll::oneMillisecond)) {}
    ~FastPoll() { tessiv::VEXAPluginSDK::setSdkSleep(m_previous); }
    // The requested time is ignored, so waits of any length take about a millisecond.
    static void oneMillisecond(uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    tessiv::VEXAPluginSDK::SleepFunction m_previous;
};

} // namespace convtest
