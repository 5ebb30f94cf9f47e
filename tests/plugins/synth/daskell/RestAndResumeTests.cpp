// A resting synth holds still and a resume starts it afresh: silent blocks before a
// note, or after the last sound has died away, change nothing of that note; after
// notes on other keys (held through the resume, released, or long over) a resume
// gives the same bits as a new plug-in object, with the same parameter values.
#include "ChipWrapRig.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessiv::Vexa;

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;
constexpr int kOutputs = 4;

// Flush-to-zero and denormals-are-zero, as the engine sets them around processing.
struct HostFloatMode {
    unsigned saved = _mm_getcsr();
    HostFloatMode() { _mm_setcsr(saved | 0x8040); }
    ~HostFloatMode() { _mm_setcsr(saved); }
};

struct Note {
    int32_t frame; // from the start of the script
    int key;
    int velocity; // 0: note off
};

PluginEvent noteEvent(const Note& n, int32_t offset)
{
    PluginEvent e{};
    e.type = n.velocity > 0 ? 0x90 : 0x80;
    e.number = n.key;
    e.value = float(n.velocity) / 127.0f;
    e.sampleOffset = offset;
    return e;
}

// Chip families of the first melodic layer (synth parameter 43).
constexpr int kOpll = 0;
constexpr int kOpk = 6;

class Synth {
public:
    explicit Synth(int family = kOpll)
    {
        plugin = daskell_rig::startChipWrap(host, kRate, kBlock);
        in = std::make_unique<PluginEventBlock>();
        out = std::make_unique<PluginEventBlock>();
        for (int c = 0; c < kOutputs; ++c) {
            buffers[c].assign(kBlock, 0.0f);
            channels[c] = buffers[c].data();
        }
        if (family != kOpll) {
            in->count = 1;
            in->events[0] = PluginEvent{};
            in->events[0].type = 0xB0;
            in->events[0].number = 768 + 43;
            in->events[0].value = float(family);
            PluginHandle* h = plugin->handle();
            h->process(h, channels, 0, in.get(), out.get(), nullptr);
        }
    }

    // Renders the notes over `frames` in blocks of up to `block` frames (of 1..block
    // frames cut at random from `seed` when it is not 0); the four channels one after
    // another.
    std::vector<float> play(const std::vector<Note>& notes, int32_t frames, int32_t block = kBlock,
                            uint32_t seed = 0)
    {
        std::vector<float> all(size_t(frames) * kOutputs, 0.0f);
        std::mt19937 cuts(seed);
        for (int32_t start = 0; start < frames;) {
            const int32_t size = seed ? 1 + int32_t(cuts() % uint32_t(block)) : block;
            const int32_t n = std::min(size, frames - start);
            in->count = 0;
            for (const Note& note : notes)
                if (note.frame >= start && note.frame < start + n)
                    in->events[in->count++] = noteEvent(note, note.frame - start);
            PluginHandle* h = plugin->handle();
            h->process(h, channels, n, in.get(), out.get(), nullptr);
            for (int c = 0; c < kOutputs; ++c)
                std::memcpy(&all[size_t(c) * frames + size_t(start)], channels[c], sizeof(float) * size_t(n));
            start += n;
        }
        return all;
    }

    void silence(int blocks, int32_t block = kBlock) { play({}, blocks * block, block); }

    void reset()
    {
        PluginHandle* h = plugin->handle();
        h->dispatcher(h, plugin_suspend, nullptr, nullptr);
        h->dispatcher(h, plugin_resume, nullptr, nullptr);
    }

    std::vector<float> values()
    {
        auto block = std::make_unique<PluginEventBlock>();
        plugin->getParameterValues(block.get());
        std::vector<float> v;
        for (uint64_t i = 0; i < block->count; ++i)
            v.push_back(block->events[i].value);
        return v;
    }

    PluginHostCallback host{&daskell_rig::hostCallback, nullptr};
    std::unique_ptr<rira::ChipWrap> plugin;

private:
    std::unique_ptr<PluginEventBlock> in;
    std::unique_ptr<PluginEventBlock> out;
    std::vector<float> buffers[kOutputs];
    float* channels[kOutputs] = {};
};

// The first sample where two renders differ, or -1.
int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return int64_t(i);
    return -1;
}

// A4, then a chord on other channels, within 0.5 s.
const std::vector<Note> kPhrase = {{0, 69, 100},     {9600, 69, 0},  {12000, 60, 100}, {12000, 64, 90},
                                   {12000, 67, 80},  {19200, 60, 0}, {19200, 64, 0},   {19200, 67, 0}};
constexpr int32_t kPhraseFrames = 24000;

TEST(RestingSynth, SilenceBeforeTheFirstNoteChangesNothing)
{
    HostFloatMode mode;
    for (int family : {kOpll, kOpk}) {
        Synth fresh(family);
        const std::vector<float> reference = fresh.play(kPhrase, kPhraseFrames);
        ASSERT_NE(firstDifference(reference, std::vector<float>(reference.size(), 0.0f)), -1) << "the phrase sounds";
        struct Case {
            int blocks;
            int32_t block;
        };
        for (const Case& c : {Case{1, kBlock}, Case{7, kBlock}, Case{333, kBlock}, Case{13, 100}, Case{1, 4}}) {
            Synth synth(family);
            synth.silence(c.blocks, c.block);
            EXPECT_EQ(firstDifference(synth.play(kPhrase, kPhraseFrames), reference), -1)
                << "family " << family << ", " << c.blocks << " blocks of " << c.block;
        }
    }
}

// Silent blocks until ready() holds, for at most a minute; the blocks played.
template <typename Ready>
int silenceUntil(Synth& synth, Ready ready, int32_t block = kBlock)
{
    int blocks = 0;
    while (!ready() && blocks < 60 * kRate / block) {
        synth.silence(1, block);
        ++blocks;
    }
    return blocks;
}

TEST(RestingSynth, OnceTheSoundHasDiedAwayNeitherThePauseNorTheBlocksMatter)
{
    HostFloatMode mode;
    // The same history, then the silence cut into blocks of different sizes and
    // pauses of different lengths before the same phrase.
    struct Case {
        int pause;
        int32_t block;
    };
    std::vector<std::vector<float>> after;
    for (const Case& c : {Case{0, kBlock}, Case{1, kBlock}, Case{50, kBlock}, Case{0, 128}, Case{3, 64}}) {
        Synth synth;
        synth.play({{0, 62, 110}, {23000, 62, 0}}, 24000);
        // The release, the filters and the resampler come to rest within seconds.
        const int blocks = silenceUntil(synth, [&] { return synth.plugin->heldStill(); }, c.block);
        ASSERT_TRUE(synth.plugin->heldStill()) << "still not at rest after " << blocks << " blocks of " << c.block;
        synth.silence(c.pause, c.block);
        after.push_back(synth.play(kPhrase, kPhraseFrames));
        EXPECT_EQ(firstDifference(after.back(), after.front()), -1) << c.pause << " blocks of " << c.block;
    }
}

TEST(RestingSynth, SaysItRestsOnlyWhereASkippedCallChangesNothing)
{
    // The engine skips the calls of a synth that says it rests: the phrase after such
    // skipped blocks must be the phrase after blocks that all ran.
    HostFloatMode mode;
    std::vector<std::vector<float>> after;
    for (int played : {0, 40}) {
        Synth synth;
        synth.play({{0, 62, 110}, {23000, 62, 0}}, 24000);
        EXPECT_FALSE(synth.plugin->resting()) << "the release still sounds";
        const int blocks = silenceUntil(synth, [&] { return synth.plugin->resting(); });
        ASSERT_TRUE(synth.plugin->resting()) << "still not at rest after " << blocks << " blocks";
        synth.silence(played);
        EXPECT_TRUE(synth.plugin->resting());
        after.push_back(synth.play({{0, 64, 100}}, 4096));
        EXPECT_FALSE(synth.plugin->resting()) << "a held note";
    }
    EXPECT_EQ(firstDifference(after[0], after[1]), -1);
}

TEST(RestingSynth, ChipsHoldStillThroughATailAndWakeOnANote)
{
    HostFloatMode mode;
    Synth synth;
    synth.play({{0, 62, 110}, {23000, 62, 0}}, 24064);
    EXPECT_FALSE(synth.plugin->chipsAtRest()) << "the release still sounds";
    int blocks = 0;
    while (!synth.plugin->chipsAtRest() && blocks < 20 * kRate / kBlock) {
        synth.silence(1);
        ++blocks;
    }
    ASSERT_TRUE(synth.plugin->chipsAtRest());
    synth.play({{0, 64, 100}}, 64);
    EXPECT_FALSE(synth.plugin->chipsAtRest()) << "a held note";
}

// Where the host cuts its blocks moves nothing: the notes act at their own frames and
// the chips stand at the same chip frame for them whatever came before.
TEST(HostBlocks, GiveTheSameBitsForEverySizeAndCut)
{
    HostFloatMode mode;
    // A4 again on the same key while its release still sounds, at odd frames.
    std::vector<Note> notes = kPhrase;
    notes.insert(notes.end(), {{20001, 69, 110}, {22999, 69, 0}});
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.frame < b.frame; });
    struct Case {
        int32_t block;
        uint32_t seed;
    };
    for (int family : {kOpll, kOpk}) {
        Synth fresh(family);
        const std::vector<float> reference = fresh.play(notes, kPhraseFrames, 256);
        for (const Case& c : {Case{7, 0}, Case{100, 0}, Case{128, 0}, Case{512, 0}, Case{512, 11}, Case{64, 3}}) {
            Synth synth(family);
            EXPECT_EQ(firstDifference(synth.play(notes, kPhraseFrames, c.block, c.seed), reference), -1)
                << "family " << family << ", blocks of " << c.block << (c.seed ? " cut at random" : "");
        }
        // Single frames over the first notes.
        Synth single(family);
        const std::vector<float> head = single.play(notes, 2400, 1);
        Synth whole(family);
        EXPECT_EQ(firstDifference(head, whole.play(notes, 2400, 256)), -1) << "family " << family << ", single frames";
    }
}

// What the notes before the reset leave must not reach the notes after it.
TEST(ResumedSynth, SoundsAsANewOneWhateverPlayedBefore)
{
    HostFloatMode mode;
    struct Case {
        const char* name;
        std::vector<Note> before;
        int32_t frames;
    };
    const std::vector<Case> cases = {
        {"a note on another key, long over", {{0, 50, 100}, {480, 50, 0}}, 48000},
        {"notes held through the reset", {{0, 50, 90}, {14400, 60, 90}, {16000, 74, 90}}, 24000},
        {"a note released just before", {{0, 57, 110}, {23000, 57, 0}}, 24000},
        {"the same phrase", kPhrase, kPhraseFrames},
    };
    for (int family : {kOpll, kOpk}) {
        Synth fresh(family);
        const std::vector<float> reference = fresh.play(kPhrase, kPhraseFrames);
        for (const Case& c : cases) {
            for (int silent : {0, 7}) {
                Synth synth(family);
                synth.play(c.before, c.frames);
                const std::vector<float> values = synth.values();
                synth.reset();
                EXPECT_EQ(synth.values(), values) << c.name;
                synth.silence(silent);
                EXPECT_EQ(firstDifference(synth.play(kPhrase, kPhraseFrames), reference), -1)
                    << "family " << family << ", " << c.name << ", " << silent << " silent blocks";
            }
        }
    }
}

// The engine's restart comes on the audio thread: a reset while another thread holds
// the synth (the editor's calls) returns at once, and the next block that takes the
// synth does it first, so that it sounds as a new one all the same.
TEST(ResumedSynth, AResetWhileTheSynthIsHeldWaitsForNothingAndIsDoneByTheNextBlock)
{
    HostFloatMode mode;
    Synth fresh;
    const std::vector<float> reference = fresh.play(kPhrase, kPhraseFrames);
    Synth synth;
    synth.play({{0, 50, 90}, {14400, 60, 90}}, 24000); // held through the reset

    std::mutex m;
    std::condition_variable changed;
    bool held = false, release = false;
    std::thread holder([&] {
        synth.plugin->mutex().lock();
        std::unique_lock<std::mutex> lock(m);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        synth.plugin->mutex().unlock();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        changed.wait(lock, [&] { return held; });
    }
    auto reset = std::async(std::launch::async, [&] { synth.reset(); });
    const bool returned = reset.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the reset waited for the synth's mutex";
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    changed.notify_all();
    holder.join();
    reset.wait();
    EXPECT_EQ(firstDifference(synth.play(kPhrase, kPhraseFrames), reference), -1);
}

} // namespace
