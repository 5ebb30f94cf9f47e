/*
 * Shapes an impulse response and swaps rebuilt convolvers into a running audio stream. A changed
 * value travels from process() through the shared atomics and m_reshapeRequested to entry(), which
 * reshapes the source, builds m_new and raises m_newSetReady. A later process() call moves that
 * set into service and leaves the old one in m_retired for the worker to free. Each hand-over
 * happens under m_wake, so a set belongs to one side at a time.
 */
#include "ConvolverHelper.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace rira {

using namespace kestrovan::convolution;
using tessiv::VEXAPluginSDK::sdkSleep;

namespace {

constexpr size_t kAlignment = 64;
// Stretch factor pieces: about 0.7071 at size 0, exactly 1 at 0.5, about 1.4142 at 1.
constexpr double kStretchA = 2.0 - 1.4142;
constexpr double kStretchB = 1.4142 / 2.0;
constexpr double kStretchC = 2.0 * 1.4142 - 2.0;
// ln 10 / 20: the fade reaches -200 * (1 - decay) dB at the end of the source.
constexpr double kDbToNeper = 0.11512925464970228;
constexpr double kFadeStartSeconds = 0.035;

// Zero frames still allocate one float, so the result is a real pointer even for an empty
// response.
AlignedFloatsPtr copyOf(const float* source, size_t frames)
{
    AlignedFloatsPtr copy = makeAlignedFloats(frames ? frames : 1, kAlignment);
    if (frames)
        std::memcpy(copy.get(), source, frames * sizeof(float));
    return copy;
}

} // namespace

// The reshaped copy starts out equal to the source, so a usable shape exists even if the first
// reshape() finds nothing to do.
ImpulseResponse::ImpulseResponse(const float* const* channels, size_t channelCount, size_t frames,
                                 double sampleRate)
    : m_channelCount(channelCount), m_sourceLength(frames), m_sampleRate(sampleRate), m_length(frames)
{
    m_source.reserve(channelCount);
    m_reshaped.reserve(channelCount);
    for (size_t c = 0; c < channelCount; ++c) {
        m_source.push_back(copyOf(channels[c], frames));
        m_reshaped.push_back(copyOf(channels[c], frames));
    }
}

// Works from m_source each time, so repeated calls do not pile up fades or stretches. The new
// shape is built in local buffers and replaces the members only at the end, which is what keeps
// the previous one intact on an early return.
ImpulseResponse::ReshapeResult ImpulseResponse::reshape(int64_t preDelay, float size, float decay)
{
    const double stretch = size < 0.5f ? double(size) * kStretchA + kStretchB : double(size) * kStretchC + kStretchA;
    const float f = float(stretch);
    const int64_t g = int64_t(m_sourceLength);
    // Truncates to whole samples: 48000 source samples at size 1 become 67881, and a pre-delay of
    // 480 makes the total 68361, one of -480 makes it 67401.
    const int64_t m = int64_t(float(g) * f);
    const int64_t l = preDelay + m;
    if (l < 1 || m < 1)
        return kNothingToDo;

    // Everything that can run out of memory is allocated here, before any member changes.
    std::vector<AlignedFloatsPtr> shaped;
    AlignedFloatsPtr work, stretched;
    try {
        shaped.reserve(m_channelCount);
        for (size_t c = 0; c < m_channelCount; ++c)
            shaped.push_back(makeAlignedFloats(size_t(l), kAlignment));
        work = makeAlignedFloats(size_t(g ? g : 1), kAlignment);
        stretched = makeAlignedFloats(size_t(m), kAlignment);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }

    const int64_t fadeStart = m_sampleRate > 0 ? int64_t(kFadeStartSeconds * m_sampleRate) : 0;
    // Requiring fadeStart < g also keeps the divisor in the next line positive.
    const bool fade = decay >= 0.0f && decay < 1.0f && fadeStart < g;
    // Gain per sample, multiplied up from fadeStart: decay 0.9 means -20 dB over the tail, so the
    // gain falls from 1 to about 0.1 at the end.
    const double k = fade ? std::exp(-200.0 * (1.0 - double(decay)) * kDbToNeper / double(g - fadeStart)) : 1.0;
    // Output sample j reads the source at j / f. The fade is applied before the stretch, so its
    // starting point moves too: 35 ms become about 49.5 ms at size 1.
    const double step = 1.0 / double(f);
    float* w = work.get();
    float* s = stretched.get();
    for (size_t c = 0; c < m_channelCount; ++c) {
        std::memcpy(w, m_source[c].get(), size_t(g) * sizeof(float));
        if (fade) {
            double power = 1.0;
            for (int64_t i = fadeStart; i < g; ++i) {
                w[i] *= float(power);
                power *= k;
            }
        }
        // Positions outside the source read as silence, which the four-point interpolation needs
        // at both ends.
        const auto at = [&](int64_t i) { return i >= 0 && i < g ? w[i] : 0.0f; };
        for (int64_t j = 0; j < m; ++j) {
            const double p = double(j) * step;
            const int64_t n = int64_t(p);
            const float t = float(p - double(n));
            const float y0 = at(n - 1), y1 = at(n), y2 = at(n + 1), y3 = at(n + 2);
            // Catmull-Rom, evaluated in this order so that whole positions give y1 exactly.
            const float e = y1 - y2;
            const float c1 = (y2 - y0) * 0.5f;
            const float c3 = (y3 - y1) * 0.5f + e + (c1 + e);
            s[j] = ((t * c3 - (c1 + e + c3)) * t + c1) * t + y1;
        }
        float* out = shaped[c].get();
        if (preDelay >= 0) {
            std::memset(out, 0, size_t(preDelay) * sizeof(float));
            std::memcpy(out + preDelay, s, size_t(m) * sizeof(float));
        } else {
            // With a negative pre-delay, s - preDelay points past the trimmed start. The l samples
            // from there end exactly at s + m, and l >= 1 was checked above.
            std::memcpy(out, s - preDelay, size_t(l) * sizeof(float));
        }
    }
    m_length = size_t(l);
    m_reshaped = std::move(shaped);
    return kReshaped;
}

std::atomic<bool> ConvolverHelper::s_failThreadStart{false};

namespace {

// A stopped worker still runs a little of this library's code after it acknowledged
// (deleting itself, returning from its thread routine), and the host may unload the
// library as soon as the effect is gone. Once a worker has run, the library stays.
void keepLibraryLoaded()
{
    // dladdr finds the library's file from this function's own address. RTLD_NOLOAD only looks up
    // the copy already loaded and RTLD_NODELETE pins it; the handle is not needed again.
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &self) && self.dli_fname)
            dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

} // namespace

ConvolverHelper::ConvolverHelper(size_t blockSize, const float* const* channels, size_t channelCount,
                                 size_t frames, int64_t preDelay, float size, float decay, double sampleRate)
    : ThreadDetached(false), m_response(channels, channelCount, frames, sampleRate), m_blockSize(blockSize),
      m_preDelay(preDelay), m_size(size), m_decay(decay), m_pairCount(channelCount / 2 + channelCount % 2)
{
    if (m_pairCount == 0 || m_pairCount > kMaxPairs || blockSize == 0)
        throw ConvolverHelper_init_error();
    // kNothingToDo is no error here: the set is then built from the unshaped copy.
    if (m_response.reshape(preDelay, size, decay) == ImpulseResponse::kOutOfMemory)
        throw std::bad_alloc();
    m_sink = makeAlignedFloats(blockSize, kAlignment);
    int code = 0;
    if (!buildSet(m_active, &code)) {
        if (code == kConvolverOutOfMemory)
            throw std::bad_alloc();
        throw ConvolverHelper_init_error();
    }
    keepLibraryLoaded();
    // Without a thread nobody would ever acknowledge a stop.
    if (s_failThreadStart.load() || !start()) {
        // The destructor does not run for an object whose constructor throws, so the finished set
        // has to be freed by hand.
        destroySet(m_active);
        throw ConvolverHelper_init_error();
    }
}

// All three arrays can hold masters, because a stop may come before a ready set was taken or a
// retired one freed.
ConvolverHelper::~ConvolverHelper()
{
    destroySet(m_active);
    destroySet(m_new);
    destroySet(m_retired);
}

// Five channels give the pairs (0,1), (2,3) and (4,4). Reads the reshaped copies, so it must not
// overlap with reshape(); the constructor and entry() call the two in sequence.
bool ConvolverHelper::buildSet(Master** target, int* code)
{
    const size_t channels = m_response.channelCount();
    const size_t length = m_response.length();
    for (size_t i = 0; i < m_pairCount; ++i) {
        // An odd last channel is convolved alone, on both sides.
        const bool alone = channels % 2 == 1 && i + 1 == m_pairCount;
        const float* left = m_response.reshaped(2 * i);
        const float* right = alone ? left : m_response.reshaped(2 * i + 1);
        *code = createConvolver(left, right, length, m_blockSize, &target[i]);
        if (*code != kConvolverOk) {
            destroySet(target);
            return false;
        }
    }
    return true;
}

void ConvolverHelper::destroySet(Master** set)
{
    // Goes through the whole array, so a partly filled set is cleared too, and the nulls keep a
    // later call from freeing a master twice.
    for (size_t i = 0; i < kMaxPairs; ++i) {
        destroyConvolver(set[i]);
        set[i] = nullptr;
    }
}

void ConvolverHelper::process(const Pair* outputs, const InputPair* inputs, size_t frames, int64_t preDelay,
                              float size, float decay)
{
    const bool changed = m_preDelay.load(std::memory_order_relaxed) != preDelay
                         || m_size.load(std::memory_order_relaxed) != size
                         || m_decay.load(std::memory_order_relaxed) != decay;
    // A failed tryLock loses nothing: the stored values stay old, so the next block sees the same
    // difference and tries again.
    if ((m_newSetReady.load(std::memory_order_relaxed) || changed) && m_wake.tryLock()) {
        if (m_newSetReady.load(std::memory_order_relaxed)) {
            for (size_t i = 0; i < m_pairCount; ++i) {
                // m_retired is empty at this point, since the worker frees it before it builds and
                // announces the next set.
                m_retired[i] = m_active[i];
                m_active[i] = m_new[i];
                m_new[i] = nullptr;
            }
            m_newSetReady.store(false, std::memory_order_relaxed);
            m_activeRequest.store(m_newRequest, std::memory_order_relaxed);
            m_freeRetired = true;
            m_setsTaken.fetch_add(1, std::memory_order_relaxed);
        }
        // Comes after the swap on purpose: a ready set is taken in the same locked section that
        // raises a request, so the worker finds m_new empty when it rebuilds.
        if (changed) {
            m_preDelay.store(preDelay, std::memory_order_relaxed);
            m_size.store(size, std::memory_order_relaxed);
            m_decay.store(decay, std::memory_order_relaxed);
            m_reshapeRequested = true;
            m_requests.fetch_add(1, std::memory_order_relaxed);
        }
        m_wake.unlock();
    }

    const size_t channels = m_response.channelCount();
    for (size_t i = 0; i < m_pairCount; ++i) {
        Master* master = m_active[i];
        // The right result of an odd last channel goes to m_sink, as it has no output of its own.
        // A mono response takes the other branch instead and serves both sides of its pair.
        if (channels % 2 == 1 && i + 1 == m_pairCount && channels > 1)
            processConvolver(outputs[i].left, m_sink.get(), inputs[i].left, inputs[i].left, frames, master);
        else
            processConvolver(outputs[i].left, outputs[i].right, inputs[i].left, inputs[i].right, frames, master);
    }
}

void ConvolverHelper::resetConvolvers()
{
    for (size_t i = 0; i < m_pairCount; ++i)
        if (m_active[i])
            resetConvolver(m_active[i]);
}

void ConvolverHelper::stop(ConvolverHelper* helper)
{
    if (!helper)
        return;
    // Lives on this stack frame, so the function must not return before the worker has written to
    // it.
    std::atomic<int32_t> acknowledged{0};
    // May wait for a complete rebuild, as the worker holds the mutex throughout.
    helper->m_wake.lock();
    helper->m_stopAck = &acknowledged;
    helper->m_stopRequested = true;
    helper->m_wake.unlock();
    while (acknowledged.load() == 0)
        sdkSleep(kStopPollMilliseconds);
}

void* ConvolverHelper::entry()
{
    m_wake.lock();
    for (;;) {
        if (m_stopRequested) {
            // The last use of m_stopAck: once the value is stored, stop() may return and its
            // variable is gone.
            m_stopAck->store(1);
            m_wake.unlock();
            return nullptr;
        }
        // The one window in which the audio side can get the mutex. Changes arriving during the
        // sleep collapse into one rebuild with the latest values.
        m_wake.unlock();
        sdkSleep(kPollMilliseconds);
        m_wake.lock();
        if (m_freeRetired) {
            // Masters are freed here so that the audio thread does not spend time releasing
            // memory.
            destroySet(m_retired);
            m_freeRetired = false;
        }
        if (m_reshapeRequested) {
            // On failure the previous shape is built again.
            m_response.reshape(m_preDelay.load(std::memory_order_relaxed), m_size.load(std::memory_order_relaxed),
                               m_decay.load(std::memory_order_relaxed));
            m_reshapeRequested = false;
            // Cannot move during the build, because process() counts under the mutex. If three
            // changes took it from 4 to 7, this one set answers request 7.
            const uint64_t request = m_requests.load(std::memory_order_relaxed);
            destroySet(m_new);
            int code = 0;
            // If the build fails, m_activeRequest stays behind m_requests and the set in service
            // goes on until another value changes.
            if (buildSet(m_new, &code)) {
                m_newRequest = request;
                m_newSetReady.store(true, std::memory_order_relaxed);
                m_setsBuilt.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
}

} // namespace rira
