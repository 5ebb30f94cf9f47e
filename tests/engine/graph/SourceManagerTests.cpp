/*
 * Checks the process-wide cache of audio sources: how a name becomes a source, how holders share
 * one entry, and what a failed open leaves behind. The tests describe the wanted names in a
 * SourceFileSet and pass it to addRefs or loadSource, which note what they obtained or failed to
 * obtain in a SourceRefList. The names in that list later go back through removeRefs. Because the
 * manager outlives each test, a reference left behind would show up in the next one. Openings and
 * closings are counted by their captured log lines.
 */
#include "../sfz/SoundFiles.h"
#include "EngineSettings.h"
#include "InputSource.h"
#include "LogCapture.h"
#include "SFZFileSource.h"
#include "SFZGenerators.h"
#include "SourceManager.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tessiv::Vexa;
using tessiv::test::testDir;

namespace {

class SourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessiv::test::initAudioFiles();
        manager = SourceManager::instance();
    }
    void TearDown() override
    {
        // Every test gives back what it took; the cache is process-wide.
        EXPECT_EQ(manager->size(), 0u);
    }

    // Writes a mono ramp in which frame i holds i / frames, so a sample's value tells its
    // position: with 16 frames, 15/16 can only be the last one. The write is checked with EXPECT
    // because ASSERT needs a function that returns void.
    std::string makeWav(const std::string& name, int frames = 64)
    {
        std::vector<float> samples(frames);
        for (int i = 0; i < frames; ++i)
            samples[i] = static_cast<float>(i) / frames;
        const std::string path = testDir() + "/" + name;
        EXPECT_TRUE(tessiv::test::writeFloatWav(path, 44100, 1, samples));
        return path;
    }

    SourceFileSet setOf(std::initializer_list<std::string> names, int32_t loadMode = 0, double maxPitch = 1.0)
    {
        SourceFileSet set;
        // The set points at the fixture's settings, so it must not outlive the fixture.
        set.settings = &settings;
        // Names are keys here, so a repeated name collapses into one entry, and all of them get
        // the same load mode and pitch ratio.
        for (const std::string& name : names)
            set.m_uniqueFiles[name] = SourceFileInfo{loadMode, maxPitch, ""};
        return set;
    }

    EngineSettings settings;
    tessiv::test::LogCapture log;
    SourceManager* manager = nullptr;
};

TEST_F(SourceManagerTest, HoldersShareOneOpenSourceUntilTheLastLetsGo)
{
    const std::string path = makeWav("shared.wav");
    SourceFileSet first = setOf({path});
    SourceFileSet second = setOf({path});
    SourceRefList a, b;
    EXPECT_EQ(manager->addRefs(first, a), 1);
    // The second holder also gets 1, though nothing is opened for it: the result speaks of
    // references held, not of files opened.
    EXPECT_EQ(manager->addRefs(second, b), 1);
    EXPECT_EQ(log.count("SourceManager add:" + path), 1);
    EXPECT_EQ(log.count("SourceManager: All files needed are already cached elsewhere"), 1);
    EXPECT_EQ(manager->referenceCount(path, 0), 2);

    // removeRefs empties the list it is given, so passing the same list again cannot release a
    // reference twice.
    manager->removeRefs(a.names);
    EXPECT_TRUE(a.names.empty());
    EXPECT_NE(manager->find(path), nullptr);
    EXPECT_EQ(log.count("SourceManager rem:"), 0);

    // A name nobody holds changes nothing.
    std::vector<SourceName> stranger{{testDir() + "/other.wav", 0}};
    manager->removeRefs(stranger);
    EXPECT_EQ(manager->referenceCount(path, 0), 1);

    manager->removeRefs(b.names);
    EXPECT_EQ(manager->find(path), nullptr);
    EXPECT_EQ(log.count("SourceManager rem:" + path), 1);
}

TEST_F(SourceManagerTest, ConcurrentLoadersOfOneNameOpenItOnce)
{
    const std::string path = makeWav("busy.wav", 48000);
    constexpr int kThreads = 8;
    std::vector<SourceFileSet> sets;
    for (int t = 0; t < kThreads; ++t)
        sets.push_back(setOf({path}));
    // Both vectors have their full size before a thread starts. Each thread then writes only its
    // own slot, and nothing is reallocated under it.
    std::vector<SourceRefList> refs(kThreads);
    std::vector<int> results(kThreads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value, since the loop goes on changing its own t while the
        // thread runs.
        threads.emplace_back([&, t] {
            ++ready;
            // A spinning start line: no thread passes until all eight have counted themselves in,
            // so that the loadSource calls overlap as closely as possible.
            while (ready.load() < kThreads) {
            }
            results[t] = manager->loadSource(path, sets[t], refs[t]);
        });
    }
    // The results may be read only after every thread has been joined.
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], 1) << t;
        EXPECT_EQ(refs[t].names.size(), 1u) << t;
        EXPECT_TRUE(refs[t].failures.empty()) << t;
    }
    // Eight successful loads but a single opening: the other seven joined the entry instead of
    // making their own.
    EXPECT_EQ(log.count("SourceManager add:"), 1);
    EXPECT_EQ(manager->referenceCount(path, 0), kThreads);
    for (auto& r : refs)
        manager->removeRefs(r.names);
    EXPECT_EQ(log.count("SourceManager rem:"), 1);
}

TEST_F(SourceManagerTest, NamesMakeTheirKindOfSource)
{
    const std::string path = makeWav("forward.wav", 16);
    const std::string reversed = "*reverse|" + path;
    const std::string table = testDir() + "/waves.tab";
    std::FILE* f = std::fopen(table.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("1\n0.5\n", f);
    // Closing flushes the buffered text, so the table is complete on disk before addRefs opens it.
    std::fclose(f);
    const std::string oscillator = "*oscillator|" + table;
    SourceFileSet set = setOf({"*sine|440", "*noise", "*silence", "*saw", "*tri|x", oscillator, "*in01",
                               reversed, path});
    SourceRefList refs;
    EXPECT_EQ(manager->addRefs(set, refs), 9);
    EXPECT_TRUE(refs.failures.empty());

    auto* sine = dynamic_cast<SFZSineSource*>(manager->find("*sine|440"));
    ASSERT_NE(sine, nullptr);
    // The name is split at the bar: the part before it names the generator, the rest becomes its
    // argument.
    EXPECT_EQ(sine->name(), "*sine");
    EXPECT_EQ(sine->argument(), "440");
    EXPECT_NE(dynamic_cast<SFZNoiseSource*>(manager->find("*noise")), nullptr);
    EXPECT_NE(dynamic_cast<SFZSilenceSource*>(manager->find("*silence")), nullptr);
    EXPECT_NE(dynamic_cast<SFZAsOSCSource*>(manager->find("*saw")), nullptr);
    EXPECT_EQ(dynamic_cast<SFZAsOSCSource*>(manager->find("*tri|x"))->argument(), "x");
    EXPECT_EQ(dynamic_cast<SFZAsOSCSource*>(manager->find(oscillator))->argument(), table);
    EXPECT_NE(dynamic_cast<InputSource*>(manager->find("*in01")), nullptr);

    // The reversed form is its own whole-memory entry of the file, played backwards.
    auto* backwards = dynamic_cast<SFZAudioFile*>(manager->find(reversed, 1));
    // The set asked for load mode 0 throughout. The plain file is found under 0, while the
    // reversed one was entered under 1.
    auto* forwards = dynamic_cast<SFZAudioFile*>(manager->find(path, 0));
    ASSERT_NE(backwards, nullptr);
    ASSERT_NE(forwards, nullptr);
    EXPECT_EQ(backwards->name(), path);
    SFZSourceState voice{};
    alignas(16) float out[4] = {};
    backwards->startVoice(voice, nullptr, nullptr);
    // Output rate equals file rate and the pitch ratio is 1, so each output frame advances one
    // file frame. Played from the end, the 16-frame ramp gives 15/16, 14/16, 13/16, 12/16.
    voice.outputRate = 44100.0;
    voice.pitchRatio = 1.0;
    voice.endPosition = double(backwards->frameCount());
    voice.outputs[0] = out;
    backwards->render(voice, 4);
    EXPECT_FLOAT_EQ(out[0], 15.0f / 16.0f);
    EXPECT_FLOAT_EQ(out[3], 12.0f / 16.0f);

    manager->removeRefs(refs.names);
}

TEST_F(SourceManagerTest, FailuresAreCodedLoggedAndLeaveNoEntry)
{
    const std::string missing = testDir() + "/later.wav";
    SourceFileSet set = setOf({"*x", "*nope|arg", missing});
    SourceRefList refs;
    EXPECT_EQ(manager->addRefs(set, refs), 0);
    // Failures are grouped by code: 5 for a name that is too short, 3 for a source that could not
    // be found or opened.
    EXPECT_EQ(refs.failures[5], std::vector<std::string>{"*x"});
    EXPECT_EQ(refs.failures[3], (std::vector<std::string>{"*nope|arg", missing}));
    EXPECT_EQ(log.count("source name too small: *x"), 1);
    EXPECT_EQ(log.count("*nope not found!"), 1);
    EXPECT_EQ(log.count("PROC_INIT_RESULT:3"), 2);
    EXPECT_EQ(manager->size(), 0u);

    // The name must be listed in the set. "*sine" is a valid generator, yet it yields 7 here
    // because this set does not contain it.
    EXPECT_EQ(manager->loadSource("*sine", set, refs), 7);
    EXPECT_EQ(log.count("missing file in m_uniqueFiles*sine"), 1);

    // Nothing stays behind, so the file loads once it exists.
    makeWav("later.wav");
    SourceRefList retry;
    // The same set serves again, as a failed load does not take the name out of it.
    EXPECT_EQ(manager->loadSource(missing, set, retry), 1);
    manager->removeRefs(retry.names);
}

TEST_F(SourceManagerTest, EntriesAreKeyedByLoadModeAndOpenedWithTheFullAllowance)
{
    const std::string path = makeWav("modes.wav");
    SourceFileSet streamed = setOf({path}, 0, 1.0);
    SourceFileSet whole = setOf({path}, 1, 8.0);
    SourceRefList a, b;
    manager->addRefs(streamed, a);
    manager->addRefs(whole, b);
    EXPECT_EQ(log.count("SourceManager add:" + path), 2);
    auto* first = dynamic_cast<SFZAudioFile*>(manager->find(path, 0));
    auto* second = dynamic_cast<SFZAudioFile*>(manager->find(path, 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The first holder asked for ratio 1 only; a later one needing 16 still plays.
    EXPECT_EQ(first->maxStep(), SFZAudioFile::kMaxStepCap);
    EXPECT_EQ(b.names, (std::vector<SourceName>{{path, 1}}));
    manager->removeRefs(a.names);
    manager->removeRefs(b.names);
}

TEST_F(SourceManagerTest, ReloadKeepsUnchangedNamesAndSwapsTheRest)
{
    const std::string kept = makeWav("kept.wav");
    const std::string dropped = makeWav("dropped.wav");
    const std::string added = makeWav("added.wav");
    SourceFileSet before = setOf({kept, dropped});
    SourceRefList refs;
    manager->addRefs(before, refs);
    // Planted so that the check below can show that old failures are cleared on reload.
    refs.failures[3].push_back("stale");

    SourceFileSet after = setOf({kept, added});
    std::vector<SourceName> release;
    // Sorts the held names against the new set without touching the cache. A name wanted again
    // stays in refs and leaves the set, so addRefs will not count it twice; the others move to the
    // release list, whose references stay held until removeRefs.
    SourceManager::releaseListedFiles(after, refs, release);
    EXPECT_EQ(refs.names, (std::vector<SourceName>{{kept, 0}}));
    EXPECT_TRUE(refs.failures.empty());
    EXPECT_EQ(release, (std::vector<SourceName>{{dropped, 0}}));
    EXPECT_EQ(after.m_uniqueFiles.count(kept), 0u);
    EXPECT_EQ(manager->referenceCount(kept, 0), 1);

    manager->removeRefs(release);
    // The result counts all names now in refs, the kept one included, although only one file was
    // opened.
    EXPECT_EQ(manager->addRefs(after, refs), 2);
    EXPECT_EQ(log.count("SourceManager rem:" + dropped), 1);
    EXPECT_EQ(log.count("SourceManager add:" + added), 1);
    EXPECT_EQ(log.count("SourceManager add:" + kept), 1);

    // A held name wanted in another load mode is released, not kept.
    SourceFileSet remode = setOf({kept}, 1);
    std::vector<SourceName> out;
    SourceManager::releaseListedFiles(remode, refs, out);
    EXPECT_EQ(remode.m_uniqueFiles.count(kept), 1u);
    // Both held names go: one because its mode differs, the other because the new set does not
    // list it.
    EXPECT_EQ(out.size(), 2u);
    manager->removeRefs(out);
}

} // namespace
