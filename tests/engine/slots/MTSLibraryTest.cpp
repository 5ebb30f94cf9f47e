// The MTS-ESP client kit against client libraries built for the tests: one whose
// master puts A4 at 432 Hz, one that lacks an entry point, and none at all.
#include "MTSClient.h"
#include "SlotTestSupport.h"

#include <LogCapture.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>

using namespace tessiv::Vexa;
using tessiv::test::Block;
using tessiv::test::midiEvent;
using tessiv::test::testDir;

namespace {

// The two paths differ in folder alone, so each test picks which library a kit opens by full path
// and the loader's own search plays no part.
const std::string kMaster = std::string(SLOTS_MTS_DIR) + "/master/libMTS.so";
const std::string kIncomplete = std::string(SLOTS_MTS_DIR) + "/incomplete/libMTS.so";

// Clients the master library counts now; -1 when it is not loaded.
int clientsOfMaster()
{
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking never
    // loads the master. A handle still adds a reference, which the dlclose below gives back.
    void* library = ::dlopen(kMaster.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return -1;
    auto count = reinterpret_cast<int (*)()>(::dlsym(library, "testMTSClientCount"));
    const int n = count ? count() : -1;
    ::dlclose(library);
    return n;
}

// Measures what a slot really plays under a given client kit. The kit stays set after playNote69()
// returns, so a test can go on to use it without a slot.
class MTSLibrary : public tessiv::test::SlotCase {
protected:
    void SetUp() override
    {
        SlotCase::SetUp();
        installBank();
    }
    void TearDown() override
    {
        // The kits passed in are locals of the test bodies and are gone by now, so the pointer is
        // dropped before the base class tears down.
        setMTSClientKit(nullptr);
        SlotCase::TearDown();
    }

    // Loads the sine program, switches MTS-ESP on and measures note 69 over 40 blocks.
    double playNote69(MTSClientKit& kit)
    {
        // The kit has to be in place before the slot switches MTS-ESP on.
        setMTSClientKit(&kit);
        auto slot = makeSlot();
        EXPECT_TRUE(load(*slot, "Minimal", 1009));
        slot->setMTSActive(true);
        Block block;
        std::vector<float> left;
        for (int i = 0; i < 40; ++i) {
            EngineEventList events;
            if (i == 0)
                events.push_back(midiEvent(0x90, 69, 100));
            EXPECT_TRUE(render(*slot, block, events));
            // The first two blocks are left out to keep the note's onset away from the
            // measurement.
            if (i >= 2)
                left.insert(left.end(), block.left, block.left + Block::kFrames);
        }
        // Switched off while the slot still lives; the test reads the client count after this.
        slot->setMTSActive(false);
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t i = 1; i < left.size(); ++i)
            if (left[i - 1] < 0.0f && left[i] >= 0.0f) {
                // Places the crossing between two samples by linear interpolation: from -0.1 to
                // 0.3 it lies 0.25 samples after i - 1.
                const double at = double(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
                if (first < 0.0)
                    first = at;
                last = at;
                ++crossings;
            }
        // Crossings bound one period fewer than their number: 96 of them 9697.9 samples apart give
        // 44100 * 95 / 9697.9, or 432 Hz. With fewer than two the result is 0, which fails either
        // expected pitch.
        return crossings > 1 ? 44100.0 * (crossings - 1) / (last - first) : 0.0;
    }
};

TEST_F(MTSLibrary, TheMastersTuningReachesTheSlot)
{
    tessiv::test::LogCapture log;
    auto kit = makeMTSLibraryKit({kMaster});
    EXPECT_NEAR(playNote69(*kit), 432.0, 0.5);
    EXPECT_EQ(log.count("MTS-ESP client library " + kMaster + " loaded"), 1);
    // Zero rather than -1 also shows that the library is still loaded while the kit lives.
    EXPECT_EQ(clientsOfMaster(), 0) << "the slot's client was not deregistered";

    ISlotTuningData tuning;
    tuning.setMTSActive(true);
    EXPECT_EQ(clientsOfMaster(), 1);
    // About -31.77 cents, the way from 440 down to 432 Hz.
    EXPECT_NEAR(tuning.retuningCents(69), 1200.0 * std::log2(432.0 / 440.0), 1e-9);
    // Note 209 must answer as note 81, an octave above 69 and so twice 432 Hz.
    EXPECT_NEAR(tuning.noteToFrequency(128 + 81), 864.0, 1e-9);
    EXPECT_TRUE(tuning.shouldFilterNote(121));
    EXPECT_FALSE(tuning.shouldFilterNote(120));
    tuning.setMTSActive(false);
    EXPECT_EQ(clientsOfMaster(), 0);
    EXPECT_EQ(log.count("MTS-ESP"), 1) << "loaded more than once";
}

TEST_F(MTSLibrary, WithoutAUsableLibraryTheSlotPlaysEqualTemperament)
{
    struct Case {
        const char* what;
        std::string path;
        std::string logged;
    };
    const Case cases[] = {
        {"absent", testDir() + "/nowhere/libMTS.so", "MTS-ESP client library not found (" + testDir()
                                                        + "/nowhere/libMTS.so): no master"},
        {"incomplete", kIncomplete, "MTS-ESP client library " + kIncomplete + " lacks MTS_GetNoteTuning: no master"},
    };
    for (const Case& c : cases) {
        tessiv::test::LogCapture log;
        auto kit = makeMTSLibraryKit({c.path});
        EXPECT_NEAR(playNote69(*kit), 440.0, 0.5) << c.what;
        // The second run uses the same kit, yet the message below may stand in the log just once.
        EXPECT_NEAR(playNote69(*kit), 440.0, 0.5) << c.what;
        EXPECT_EQ(log.count(c.logged), 1) << c.what << "\n" << log.text();
        EXPECT_EQ(log.count("no master"), 1) << c.what;

        {
            ISlotTuningData tuning;
            tuning.setMTSActive(true);
            EXPECT_EQ(tuning.retuningCents(69), 0.0) << c.what;
            // Note 121 is one that the test master does filter.
            EXPECT_FALSE(tuning.shouldFilterNote(121)) << c.what;
        }
        // This round's kit ends with the loop body, so the pointer must not outlive it.
        setMTSClientKit(nullptr);
    }
}

// Run by the "mts_library_on_path" test with the master library on the loader's
// path; skipped elsewhere.
TEST_F(MTSLibrary, TheBuiltInKitFindsTheLibraryOnTheLoadersPath)
{
    const char* path = std::getenv("LD_LIBRARY_PATH");
    if (!path || std::string(path).find(std::string(SLOTS_MTS_DIR) + "/master") == std::string::npos)
        GTEST_SKIP() << "the master library is not on the loader's path";
    // A named library would replace the usual places, and the bare libMTS.so would not be tried.
    unsetenv("TESSIV_MTS_LIBRARY");
    tessiv::test::LogCapture log;
    EXPECT_NEAR(playNote69(mtsClientKit()), 432.0, 0.5);
    EXPECT_EQ(log.count("MTS-ESP client library libMTS.so loaded"), 1) << log.text();
}

TEST(MTSLibraryPlaces, TheUsualPlacesUnlessOneIsNamed)
{
    unsetenv("TESSIV_MTS_LIBRARY");
    EXPECT_EQ(mtsLibraryCandidates(), (std::vector<std::string>{"libMTS.so", "/usr/local/lib/libMTS.so"}));
    setenv("TESSIV_MTS_LIBRARY", kMaster.c_str(), 1);
    // The named library stands alone; the usual places are not kept behind it.
    EXPECT_EQ(mtsLibraryCandidates(), std::vector<std::string>{kMaster});
    unsetenv("TESSIV_MTS_LIBRARY");
}

} // namespace
