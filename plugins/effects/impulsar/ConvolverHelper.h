// The Room's impulse response and its worker thread.
//
// ImpulseResponse keeps the worker's own copies of a response: the source as loaded
// and the reshaped copy (pre-delay, time stretch, tail fade) that the convolvers are
// built from.
//
// ConvolverHelper is born running: its constructor builds the first set of master
// convolvers straight into the active array and starts the thread. From then on only
// the thread builds (into "new") and frees ("retired"); only the audio side moves sets
// between the arrays, and only while it holds the wake mutex, which it merely tries.
// The thread holds that mutex for a whole step (reshape and rebuild included) and
// releases it only while it sleeps, so the audio side never waits and never sees a
// master being freed while in use.
//
// Threads: constructor and stop on the set-up thread; process on the audio thread;
// entry on the worker's own thread, which deletes the object after stop.
#pragma once

#include <older/VexaThreads.h>

#include <convolution/Aligned.h>
#include <convolution/ConvolverMaster.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rira {

class ConvolverHelper_init_error : public std::runtime_error {
public:
    ConvolverHelper_init_error() : std::runtime_error("ConvolverHelper_init_error") {}
};

class ImpulseResponse {
public:
    // Copies every channel twice, so the caller's arrays may go at once; throws
    // std::bad_alloc and keeps nothing when memory runs out.
    ImpulseResponse(const float* const* channels, size_t channelCount, size_t frames, double sampleRate);
    virtual ~ImpulseResponse() = default;

    enum ReshapeResult { kReshaped = 0, kNothingToDo = 1, kOutOfMemory = 2 };
    // preDelay in samples (may be negative: the start is trimmed), size 0..1 (0.5 keeps
    // the length), decay 0..1 (1 keeps the tail). On failure the previous shape stays.
    ReshapeResult reshape(int64_t preDelay, float size, float decay);

    size_t channelCount() const { return m_channelCount; }
    size_t sourceLength() const { return m_sourceLength; }
    size_t length() const { return m_length; }
    double sampleRate() const { return m_sampleRate; }
    // Null past the channel count.
    const float* reshaped(size_t channel) const
    {
        return channel < m_reshaped.size() ? m_reshaped[channel].get() : nullptr;
    }

private:
    size_t m_channelCount;
    size_t m_sourceLength;
    double m_sampleRate;
    size_t m_length;
    std::vector<kestrovan::convolution::AlignedFloatsPtr> m_source;
    std::vector<kestrovan::convolution::AlignedFloatsPtr> m_reshaped;
};

class ConvolverHelper : public tessiv::VEXAPluginSDK::ThreadDetached {
public:
    static constexpr size_t kMaxPairs = 16;
    static constexpr uint32_t kPollMilliseconds = 100;
    static constexpr uint32_t kStopPollMilliseconds = 10;

    // One output or input pair of the audio-side call.
    struct Pair {
        float* left;
        float* right;
    };
    struct InputPair {
        const float* left;
        const float* right;
    };

    // Builds the first set and starts the thread. Throws std::bad_alloc when memory runs
    // out, ConvolverHelper_init_error for no channels, a build that fails otherwise or a
    // thread that cannot start; nothing is left behind in either case.
    ConvolverHelper(size_t blockSize, const float* const* channels, size_t channelCount, size_t frames,
                    int64_t preDelay, float size, float decay, double sampleRate);
    ~ConvolverHelper() override;

    // [audio thread] Convolves input pair i into output pair i for every pair; hands
    // over a finished set and passes changed values to the worker, both only when the
    // wake mutex is free. frames is at most the block size.
    void process(const Pair* outputs, const InputPair* inputs, size_t frames, int64_t preDelay, float size,
                 float decay);
    // [set-up thread, state mutex held] Forget all past input of the active set.
    void resetConvolvers();
    // [set-up thread] Asks the worker to stop and waits until it did; it then deletes
    // itself, so the pointer is dead on return.
    static void stop(ConvolverHelper* helper);

    size_t pairCount() const { return m_pairCount; }
    size_t channelCount() const { return m_response.channelCount(); }

    // Test seams: a thread start that fails, and a count of sets handed to the audio side.
    static std::atomic<bool> s_failThreadStart;
    uint64_t setsTaken() const { return m_setsTaken.load(std::memory_order_relaxed); }
    uint64_t setsBuilt() const { return m_setsBuilt.load(std::memory_order_relaxed); }
    // True once the set in service was built from the last values process() passed on.
    bool latestInService() const
    {
        return m_activeRequest.load(std::memory_order_relaxed) == m_requests.load(std::memory_order_relaxed);
    }

protected:
    void* entry() override;

private:
    using Master = kestrovan::convolution::ConvolverMaster;

    // Builds a master per pair from the reshaped copies into target; false (target
    // cleared) on failure, with the code of the failed build.
    bool buildSet(Master** target, int* code);
    void destroySet(Master** set);

    ImpulseResponse m_response;
    size_t m_blockSize;
    std::atomic<int32_t>* m_stopAck = nullptr;
    bool m_stopRequested = false;
    bool m_reshapeRequested = false;
    bool m_freeRetired = false;
    std::atomic<bool> m_newSetReady{false};
    // Read by the audio side without the lock; written under it.
    std::atomic<int64_t> m_preDelay;
    std::atomic<float> m_size;
    std::atomic<float> m_decay;
    tessiv::VEXAPluginSDK::Mutex m_wake{"ConvolverHelper Wakeup Mutex"};
    kestrovan::convolution::AlignedFloatsPtr m_sink;
    size_t m_pairCount;
    Master* m_new[kMaxPairs] = {};
    Master* m_retired[kMaxPairs] = {};
    Master* m_active[kMaxPairs] = {};
    std::atomic<uint64_t> m_setsTaken{0};
    std::atomic<uint64_t> m_setsBuilt{0};
    // Which passed-on change each set answers (0: the first set); written under the lock.
    std::atomic<uint64_t> m_requests{0};
    uint64_t m_newRequest = 0;
    std::atomic<uint64_t> m_activeRequest{0};
};

} // namespace rira
