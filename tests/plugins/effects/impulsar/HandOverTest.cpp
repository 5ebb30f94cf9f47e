// The Room's worker: hand-over of rebuilt convolvers to the audio thread without a
// wait, commits while a worker rebuilds, stops, and workers that cannot be built.
#include "ConvolverRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace convtest;

namespace {

double energy(const float* v, size_t n)
{
    double e = 0.0;
    for (size_t i = 0; i < n; ++i)
        e += double(v[i]) * double(v[i]);
    return e;
}

void waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// A size change in every block for 2 s of audio: every block is convolved, rebuilds
// complete, and with the last values in service the output is a fresh Room's.
TEST(ImpulsarHandOver, ChangesInEveryBlockNeverGoDry)
{
    FastPoll poll;
    FakeHost host;
    host.files["ir"] = decayingResponse(2, 4800, 81);
    Rig<rira::RoomConvolverPost> rig(host);
    rig.init("ir|0|1");
    rig.setRate(48000, 256);
    const rira::ConvolverHelper* helper = rig.effect().activeHelper();
    ASSERT_NE(helper, nullptr);
    std::vector<float> left = noise(256, 1), right = noise(256, 2);
    size_t dry = 0;
    // At least 2 s of audio, and on until rebuilt sets came into service (the worker
    // is late on a loaded machine).
    const int blocks = 2 * 48000 / 256;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int played = 0;
    for (; played < blocks || (helper->setsTaken() <= 2 && std::chrono::steady_clock::now() < deadline); ++played) {
        std::vector<float> l = left, r = right;
        float* ch[2] = {l.data(), r.data()};
        rig.set(4, float(played % 50) / 49.0f);
        rig.runBlock(ch, 256);
        dry += energy(l.data(), 256) == 0.0 ? 1 : 0;
        // The worker runs on real time; give it some while the audio runs on.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_EQ(dry, 0u);
    EXPECT_GT(helper->setsTaken(), 2u) << "no rebuilt set came into service";

    // Settle on the last value: blocks go on until the set built from it is in service
    // (the last change may have met a busy worker and been passed on only later).
    std::vector<float> scratch(256), s2(256);
    float* ch[2] = {scratch.data(), s2.data()};
    waitUntil([&] {
        rig.runBlock(ch, 256);
        return helper->latestInService();
    });
    ASSERT_TRUE(helper->latestInService());

    Rig<rira::RoomConvolverPost> fresh(host);
    fresh.init("ir|0|1");
    fresh.setRate(48000, 256);
    fresh.set(4, float((played - 1) % 50) / 49.0f);
    // The fresh Room also needs one rebuild for its changed size (none when it is its default).
    float* f[2] = {scratch.data(), s2.data()};
    const rira::ConvolverHelper* freshHelper = fresh.effect().activeHelper();
    waitUntil([&] {
        fresh.runBlock(f, 1);
        return freshHelper->latestInService();
    });
    ASSERT_TRUE(freshHelper->latestInService());
    EXPECT_LE(freshHelper->setsTaken(), 1u);

    rig.op(9, nullptr);
    fresh.op(9, nullptr);
    std::vector<std::vector<float>> a = {noise(6000, 5), noise(6000, 6)};
    auto b = a;
    rig.run(a, {256});
    fresh.run(b, {256});
    EXPECT_EQ(a, b);
}

// A commit while the old worker rebuilds a long response costs at most one dry block:
// the old worker is stopped only after the state mutex is free again.
TEST(ImpulsarHandOver, CommitDuringALongRebuild)
{
    FastPoll poll;
    FakeHost host;
    host.files["/long.wav"] = decayingResponse(2, 480000, 91);
    host.files["/short.wav"] = decayingResponse(2, 480, 92);
    Rig<rira::RoomConvolverPost> rig(host);
    rig.init("/long.wav|0|1");
    rig.setRate(48000, 256);
    std::atomic<bool> running{true};
    std::atomic<int> dryBlocks{0}, blocks{0};
    rig.set(4, 0.9f); // starts a rebuild of the long response
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        while (running.load()) {
            l = noise(256, 3);
            r = l;
            float* ch[2] = {l.data(), r.data()};
            rig.runBlock(ch, 256);
            dryBlocks += energy(l.data(), 256) == 0.0 ? 1 : 0;
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int before = blocks.load();
    rig.fileReference("/short.wav");
    waitUntil([&] { return blocks.load() > before + 20; });
    running = false;
    audio.join();
    EXPECT_GT(blocks.load(), before);
    EXPECT_LE(dryBlocks.load(), 1);
}

// Stopping while the worker rebuilds returns after the rebuild; the set it built goes
// with the worker (the leak checker sees the rest).
TEST(ImpulsarHandOver, StopDuringARebuildWaitsForIt)
{
    FastPoll poll;
    const std::vector<std::vector<float>> ir = decayingResponse(2, 96000, 93);
    const float* channels[2] = {ir[0].data(), ir[1].data()};
    auto* helper = new rira::ConvolverHelper(256, channels, 2, ir[0].size(), 0, 0.5f, 1.0f, 48000.0);
    std::vector<float> in(256, 0.1f), o0(256), o1(256);
    const rira::ConvolverHelper::Pair outs[1] = {{o0.data(), o1.data()}};
    const rira::ConvolverHelper::InputPair ins[1] = {{in.data(), in.data()}};
    helper->process(outs, ins, 256, 0, 1.0f, 1.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = std::chrono::steady_clock::now();
    rira::ConvolverHelper::stop(helper);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// A worker that cannot start or has no channels leaves prepare without a worker: after
// a set-up the Room is dry, after a file reference it keeps what it had.
TEST(ImpulsarHandOver, WorkersThatCannotBeBuilt)
{
    FastPoll poll;
    FakeHost host;
    host.files["/good.wav"] = {{1.0f}, {1.0f}};
    host.files["/other.wav"] = {{0.5f}, {0.5f}};
    host.files["/empty.wav"] = {};
    Rig<rira::RoomConvolverPost> rig(host);
    rig.init("/good.wav|0|2");
    rig.setRate(48000, 64);
    const rira::ConvolverHelper* first = rig.effect().activeHelper();
    ASSERT_NE(first, nullptr);

    rig.fileReference("/empty.wav");
    EXPECT_EQ(rig.effect().activeHelper(), first);
    // Refused before any worker is built from it.
    EXPECT_TRUE(host.logged("impulse response /empty.wav: empty: dry"));
    rira::ConvolverHelper::s_failThreadStart = true;
    rig.fileReference("/other.wav");
    EXPECT_EQ(rig.effect().activeHelper(), first);
    std::vector<std::vector<float>> x = {{0.25f, 0.5f}, {1.0f, -1.0f}};
    rig.run(x, {2});
    EXPECT_TRUE(near(x, {{0.25f, 0.5f}, {1.0f, -1.0f}}));

    rig.setRate(48000, 64);
    rira::ConvolverHelper::s_failThreadStart = false;
    EXPECT_EQ(rig.effect().activeHelper(), nullptr);
    x = {{0.25f, 0.5f}, {1.0f, -1.0f}};
    rig.run(x, {2});
    EXPECT_EQ(x, (std::vector<std::vector<float>>{{0.0f, 0.0f}, {0.0f, 0.0f}}));
}
