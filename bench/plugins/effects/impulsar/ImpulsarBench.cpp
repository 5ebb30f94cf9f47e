// Cost of the convolution effects as the engine calls them: one instance set up through
// its dispatcher (op 19, op 17, op 2) with a 3 s stereo response (decaying noise, unit
// energy per channel) served from memory, then stereo noise in calls of one block size
// with flush-to-zero and denormals-are-zero on. One key=value line per effect, rate and
// block:
//   effect rate block rtf (thread CPU seconds per second of audio) call_ns_median call_ns_p999
// then the Room's hand-over time from a size change to the new set in service (the real
// 100 ms poll), and the time to reshape and build a worker for 3 s and 10 s responses.
//
//   impulsar_bench [--seconds 10]
#include "ConvolverHelper.h"
#include "ImpulsarPost.h"
#include "RoomConvolverPost.h"

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tessiv::Vexa;

namespace {

std::vector<std::vector<float>> g_response;

void serve(PluginHostCallback*, int32_t request, int64_t, void* pointer)
{
    if (request != host_open_audiofile)
        return;
    auto* r = static_cast<PluginAudioFileRequest*>(pointer);
    r->channelCount = g_response.size();
    r->frames = g_response[0].size();
    for (size_t c = 0; c < g_response.size(); ++c)
        r->channels[c] = g_response[c].data();
    r->result = 1;
}

std::vector<std::vector<float>> response(size_t frames, double rate)
{
    std::mt19937 random(7);
    std::normal_distribution<float> gauss;
    std::vector<std::vector<float>> r(2, std::vector<float>(frames));
    for (auto& channel : r) {
        double energy = 0.0;
        for (size_t i = 0; i < frames; ++i) {
            channel[i] = gauss(random) * float(std::pow(10.0, -3.0 * double(i) / rate / 1.5));
            energy += double(channel[i]) * channel[i];
        }
        for (float& v : channel)
            v = float(v / std::sqrt(energy));
    }
    return r;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

template <typename Effect>
std::unique_ptr<Effect> setUp(PluginHostCallback* host, const char* settings, double rate, int32_t block)
{
    auto effect = std::make_unique<Effect>(host);
    PluginHandle* h = effect->handle();
    uint8_t record[64] = {};
    std::memcpy(record + 16, &settings, sizeof settings);
    h->dispatcher(h, 19, record, nullptr);
    PluginIOConfigQuery io{2, 2};
    int32_t result = 0;
    h->dispatcher(h, 17, &io, &result);
    PluginProcessInfo info{};
    info.sampleRate = rate;
    info.sampleRateInt = int32_t(rate);
    info.blockSize = block;
    h->dispatcher(h, 2, &info, nullptr);
    return effect;
}

template <typename Effect>
void measure(const char* name, double rate, int32_t block, double seconds)
{
    PluginHostCallback host{&serve, nullptr};
    auto effect = setUp<Effect>(&host, "ir|0.5|1", rate, block);
    PluginHandle* h = effect->handle();
    auto in = std::make_unique<PluginEventBlock>();
    auto out = std::make_unique<PluginEventBlock>();
    in->count = 0;
    std::mt19937 random(1);
    std::uniform_real_distribution<float> white(-0.5f, 0.5f);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    const long calls = long(seconds * rate / block);
    std::vector<double> times;
    times.reserve(size_t(calls));
    const unsigned int csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8040);
    double cpu = 0.0;
    for (long k = 0; k < calls; ++k) {
        for (int32_t i = 0; i < block; ++i) {
            left[size_t(i)] = white(random);
            right[size_t(i)] = white(random);
        }
        float* channels[2] = {left.data(), right.data()};
        const double c0 = threadSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        h->process(h, channels, block, in.get(), out.get(), nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        cpu += threadSeconds() - c0;
        times.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    _mm_setcsr(csr);
    std::sort(times.begin(), times.end());
    std::printf("effect=%s rate=%.0f block=%d rtf=%.5f call_ns_median=%.0f call_ns_p999=%.0f\n", name, rate, block,
                cpu / (double(calls) * block / rate), times[times.size() / 2],
                times[std::min(times.size() - 1, times.size() * 999 / 1000)]);
}

// From a size change in one block to the first block convolved by the rebuilt set, with
// the worker's real poll; blocks follow in real time.
void handOver()
{
    PluginHostCallback host{&serve, nullptr};
    auto room = setUp<rira::RoomConvolverPost>(&host, "ir|0.5|1", 48000, 256);
    PluginHandle* h = room->handle();
    auto in = std::make_unique<PluginEventBlock>();
    auto out = std::make_unique<PluginEventBlock>();
    std::vector<float> left(256, 0.1f), right(256, 0.1f);
    float* channels[2] = {left.data(), right.data()};
    in->count = 1;
    in->events[0] = PluginEvent{};
    in->events[0].type = 0xB0;
    in->events[0].number = 4;
    in->events[0].value = 0.8f;
    const rira::ConvolverHelper* helper = room->activeHelper();
    const auto start = std::chrono::steady_clock::now();
    h->process(h, channels, 256, in.get(), out.get(), nullptr);
    in->count = 0;
    while (helper->setsTaken() == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(5333));
        h->process(h, channels, 256, in.get(), out.get(), nullptr);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("room_handover_ms=%.1f\n", ms);
}

void rebuild(double responseSeconds)
{
    const auto r = response(size_t(responseSeconds * 48000), 48000);
    const float* channels[2] = {r[0].data(), r[1].data()};
    const auto start = std::chrono::steady_clock::now();
    auto* helper = new rira::ConvolverHelper(256, channels, 2, r[0].size(), 100, 0.8f, 0.5f, 48000.0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rira::ConvolverHelper::stop(helper);
    std::printf("room_rebuild_seconds=%.0f rebuild_ms=%.1f\n", responseSeconds, ms);
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10.0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--seconds")
            seconds = std::atof(argv[++i]);
    for (double rate : {48000.0, 96000.0}) {
        g_response = response(size_t(3.0 * rate), rate);
        for (int32_t block : {64, 256, 1024}) {
            measure<rira::ImpulsarPost>("Simple", rate, block, seconds);
            measure<rira::RoomConvolverPost>("Room", rate, block, seconds);
        }
    }
    g_response = response(144000, 48000);
    handOver();
    rebuild(3.0);
    rebuild(10.0);
    return 0;
}
