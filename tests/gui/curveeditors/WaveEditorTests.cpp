// The wave editor's model: block fields and marker rules, frames and pixels, instances,
// loop mode, onset enabling, loading WAV files into instances, unloading and moving,
// and the panel's labels, roles and read-out keys.
#include "WaveTestSupport.h"

#include "AudioFileFactory.h"
#include "LogCapture.h"
#include "OnsetDetector.h"
#include "WaveformPeaks.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

using namespace wavemodel;
using namespace wavedata;

namespace {

// ---- block fields ----

TEST(WaveDataBlock, FrameCountIsBoundedByTheBlockItself)
{
    // A frame takes two bytes, so the readable count is the smaller of the stored count and (size
    // - kFramesOffset) / 2: 100 bytes behind the offset hold 50 frames although the header says
    // 100. A size that ends before the frames area, such as 500, has to give 0 and not a negative
    // or wrapped number.
    struct Case {
        uint32_t stored;
        int32_t size;
        uint32_t readable;
    } cases[] = {
        {0xFFFFFFFFu, 32, 0},                   // a bad header with no frames area
        {300000, 524288, kMaxFrames},           // more than the block holds
        {100, int32_t(kFramesOffset + 100), 50}, // the size holds only 50
        {44100, int32_t(kFramesOffset + 88200), 44100},
        {10, 500, 0},
    };
    for (const Case& c : cases) {
        Block b;
        writeU32(b.get(), kFrameCountOffset, c.stored);
        b.get()->size = c.size;
        EXPECT_EQ(frameCount(b.get()), c.readable) << c.stored << " " << c.size;
    }
    // Count and size would allow all 10 frames here, so the 0 can come only from the block's type.
    Block other(kInstanceStateType);
    writeU32(other.get(), kFrameCountOffset, 10);
    other.get()->size = 32768;
    EXPECT_EQ(frameCount(other.get()), 0u) << "only wave blocks have frames";
}

// Slots are searched from 0 upwards, by the writer for the first one that is free or already of
// the kind, by the reader for the first one of the kind. A kind can therefore stand in two slots,
// and the lower one counts.
TEST(WaveDataBlock, MarkerWritesTakeTheFirstFreeOrMatchingSlotAndAFullTableTakesNothing)
{
    Block b;
    b.fill(1000);
    // Slot 0 free, slot 1 holds the sample end: writing the end takes slot 0 first.
    reinterpret_cast<uint8_t*>(b.get())[kMarkerKindsOffset + 1] = MarkerSampleEnd;
    // Each marker value takes four bytes, so slot 1 has its value at +4. This 700 stays behind in
    // slot 1 after the write below and must not be what findMarker returns.
    writeU32(b.get(), kMarkerValuesOffset + 4, 700);
    ASSERT_TRUE(writeMarker(b.get(), MarkerSampleEnd, 500));
    uint32_t v = 0;
    ASSERT_TRUE(findMarker(b.get(), MarkerSampleEnd, v));
    EXPECT_EQ(v, 500u) << "reading finds the new slot";
    EXPECT_TRUE(writeMarker(b.get(), MarkerSampleEnd, 600));
    EXPECT_EQ(b.value(0), 600u) << "the slot of the kind takes the value";

    // With onsets in every slot there is neither a free one nor one of the loop start's kind, so
    // the write has to report false and must not push an onset out.
    for (uint32_t i = 0; i < kMarkerSlots; ++i)
        reinterpret_cast<uint8_t*>(b.get())[kMarkerKindsOffset + i] = MarkerOnset;
    EXPECT_FALSE(writeMarker(b.get(), MarkerLoopStart, 1));
    EXPECT_FALSE(hasMarker(b.get(), MarkerLoopStart));

    clearBlock(b.get());
    // Size 32 ends just before the frame count, which sits at byte 32. The checks below look
    // behind that end: the count, the marker kinds (slot 5 held an onset) and the frames have to
    // be zeroed as well, not merely cut off by the size.
    EXPECT_EQ(b.get()->size, 32);
    EXPECT_EQ(b.get()->type, kWaveBlockType);
    EXPECT_EQ(b.get()->flags & 0x11u, 0x10u);
    EXPECT_EQ(storedFrameCount(b.get()), 0u);
    EXPECT_EQ(b.kind(5), 0);
    EXPECT_EQ(b.frame(10), 0);
}

// ---- frames and pixels ----

// A view showing n frames at the given zoom.
struct Shown {
    // The order matters: the block is filled before it is delivered, since the view takes its
    // frame count on delivery, and relayout comes after setZoom so that the wave's width, on which
    // the pixel mapping rests, follows the new zoom.
    Shown(uint32_t n, double zoom) : f(0, 1)
    {
        f.waves[0].fill(n);
        f.deliverAll();
        f.view->setZoom(zoom);
        f.view->relayout(false);
    }
    OnFrame f;
};

TEST(WaveEditorPixels, SnappedEndAndStartFramesFollowTheBlockGrid)
{
    // Positions run over F - 1, the number of the last frame, and not over F; the right edge of
    // the wave is thus the last frame itself.
    const uint32_t F = 100000;
    // x for a position c * (F - 1) = frames along the wave.
    auto xAt = [&](Shown& s, double frames) { return frames / (F - 1) * s.f.view->getWaveWidth(); };
    // n is the number of whole units left of the position. At zoom 64 the unit is a block of 32
    // frames: 80 / 32 gives n = 2 and the end is 2 * 32 - 1 = 63. At zoom 4 it is a column: 14 / 4
    // gives n = 3. At zoom 0.5, 3.2 / 0.5 gives n = 6. Apart from the last frame, the positions
    // lie inside a unit, so rounding in the x conversion cannot tip them into a neighbour.
    struct Case {
        double zoom;
        double frames; // c * (F - 1)
        int64_t end;
    } cases[] = {
        {64, 2.5 * 32, 63},  // n = 2 at 32 frames a block
        {64, 10, 31},        // n = 0: the first block's last frame
        {4, 3.5 * 4, 12},    // n = 3: 4 + trunc(2 * 4)
        {4, 1, 4},           // n = 0: trunc(zoom)
        {0.5, 3.2, 6},       // zoom below 1: n itself
        {64, F - 1, F - 1},  // the last frame
    };
    for (const Case& c : cases) {
        Shown s(F, c.zoom);
        EXPECT_EQ(s.f.view->xToEndFrame(xAt(s, c.frames)), c.end) << c.zoom << " " << c.frames;
    }
    // The fixture's drag: 44,100 frames over 1,000 px, x = 100 is 137 blocks of 32.
    Shown a(44100, 44.1);
    // Frame 4,410 lies in block 137 (4,410 / 32 = 137.8), and a start snaps down to that block's
    // first frame, 137 * 32 = 4,384. The unsnapped xToFrame keeps 4,410.
    EXPECT_EQ(a.f.view->xToStartFrame(100), 4384);
    EXPECT_EQ(a.f.view->xToFrame(100), 4410);
    // Positions outside the wave are held at its first and last frame, so a drag past either edge
    // still gives a frame that exists.
    EXPECT_EQ(a.f.view->xToFrame(-3), 0);
    EXPECT_EQ(a.f.view->xToFrame(1e6), 44099);
    EXPECT_DOUBLE_EQ(a.f.view->frameToX(4410), 100);
    // Frames are counted from 0, so 44,100 is already one past the end; it maps to 0 and not to an
    // x beyond the wave.
    EXPECT_EQ(a.f.view->frameToX(44100), 0) << "past the frames";
}

TEST(WaveEditorPixels, DisplayLimitMapsOnlyTheShownFrames)
{
    KV01WaveEditorSettings s = viewSettings();
    s.fileMaxFramesToDisplay = 10000;
    OnFrame f(0, 1, s);
    f.waves[0].fill(50000);
    f.deliverAll();
    EXPECT_EQ(f.view->overviewFrames(), 10000u);
    // The far right gives the last shown frame, 9,999, although the block holds 50,000: the clamp
    // follows the display limit and not the block.
    EXPECT_EQ(f.view->xToFrame(1e9), 9999);
}

TEST(WaveEditorPixels, ZoomStepsStopAtOneFramePerPixelAndAtAFittingWave)
{
    Shown s(44100, 44.1);
    // Zoom counts frames per pixel, so true zooms out by doubling it and false zooms in by halving
    // it. The check is made on the width before the step: 44,100 / 44.1 fills the 1,000 px and may
    // still step, while 44,100 / 88.2 = 500 px may not.
    s.f.view->zoomStep(true);
    EXPECT_DOUBLE_EQ(s.f.view->getZoom(), 88.2) << "as wide as the area: one more step";
    s.f.view->zoomStep(true);
    EXPECT_DOUBLE_EQ(s.f.view->getZoom(), 88.2) << "narrower than the area: no step";
    s.f.view->setZoom(1);
    // zoomStep judges by the laid-out width, so the zoom set by hand needs a relayout before the
    // next step is tried.
    s.f.view->relayout(false);
    s.f.view->zoomStep(false);
    EXPECT_DOUBLE_EQ(s.f.view->getZoom(), 1) << "no step below one frame a pixel";
    s.f.view->zoomStep(true);
    EXPECT_DOUBLE_EQ(s.f.view->getZoom(), 2);
    s.f.view->fitZoom();
    // Together the two bounds put the fitted zoom from 44.1 up to, but not including, 88.2: the
    // whole wave fits, and at half that zoom it no longer would.
    EXPECT_LE(s.f.view->overviewFrames() / s.f.view->getZoom(), 1000.0);
    EXPECT_GT(s.f.view->overviewFrames() / s.f.view->getZoom(), 500.0);
}

// ---- instances and markers ----

TEST(WaveEditorInstances, SelectingReadsTheBlockAndAnnouncesTheInstance)
{
    OnFrame f;
    // The markers leave out the sample end and put the loop end far past the 5,000 frames, so both
    // ways of arriving at the last frame, 4,999, are covered.
    f.waves[2].fill(5000, {{MarkerSampleStart, 100}, {MarkerLoopStart, 200}, {MarkerLoopEnd, 90000}});
    f.deliverAll();
    f.view->selectInstance(7, true);
    EXPECT_EQ(f.view->getCurrentInstance(), 0) << "beyond the instance count nothing changes";
    f.view->selectInstance(2, true);
    EXPECT_EQ(f.container->getCurrentMulti(), 2);
    EXPECT_EQ(f.view->getShownBlock(), f.waves[2].get());
    EXPECT_EQ(f.view->getSampleStart(), 100);
    EXPECT_EQ(f.view->getSampleEnd(), 4999) << "no end marker: the last frame";
    EXPECT_EQ(f.view->getLoopStart(), 200);
    EXPECT_EQ(f.view->getLoopEnd(), 4999) << "a marker past the frames is held at the last one";
    ASSERT_FALSE(f.state.server.calls.empty());
    // The argument joins the instance number in its low bits with the bit 0x10000, here 2 |
    // 0x10000.
    EXPECT_EQ(f.state.server.calls.back().argument, 2 | 0x10000);
    // The cast turns the panel pointer into its CustomDataClient base, the type in which the panel
    // is known as a sender.
    EXPECT_EQ(f.state.server.calls.back().sender, static_cast<tessiv::Vexa::CustomDataClient*>(f.container));

    // The call count is taken after the loud selection, so the comparison below sees just what the
    // quiet one adds, which has to be nothing.
    const size_t before = f.state.server.calls.size();
    f.container->selectMulti(1, false);
    EXPECT_EQ(f.view->getCurrentInstance(), 1);
    EXPECT_EQ(f.state.server.calls.size(), before) << "quiet selection, and instance 1 is empty";
}

TEST(WaveEditorInstances, ABlockWithAnImpossibleHeaderShowsNothing)
{
    OnFrame f(0, 1);
    writeU32(f.waves[0].get(), kFrameCountOffset, 0xFFFFFFFFu);
    f.waves[0].get()->size = 32;
    // The marker carries a value near the top of 32 bits as well, so a view that trusted it in
    // spite of the missing frames would compute far outside the block.
    writeMarker(f.waves[0].get(), MarkerSampleEnd, 0xFFFFFFF0u);
    f.deliverAll();
    EXPECT_FALSE(f.view->hasFrames());
    EXPECT_EQ(f.view->getOverview(), nullptr);
    // Painting has to cope with the null overview; there is nothing to compare, the two calls only
    // have to return.
    f.frame->invalid();
    f.frame->paintDirtyRects();
}

TEST(WaveEditorInstances, LoopModeOffParksTheLoopAndOnBringsItBack)
{
    OnFrame f(0, 1);
    f.waves[0].fill(44100, {{MarkerLoopStart, 1000}, {MarkerLoopEnd, 30000}, {MarkerSampleStart, 0}});
    f.deliverAll();
    // Earlier announcements are dropped so that the mask list further down holds just those of the
    // two switches.
    f.waves[0].server.calls.clear();
    // Switching off hides the loop without losing it: the positions stay in the block under the
    // parked kinds, the normal kinds go, and the view reports -1. Switching on turns the kinds
    // back, so 1,000 and 30,000 return unchanged.
    f.view->setLoopModeOn(false);
    EXPECT_EQ(f.view->getLoopStart(), -1);
    EXPECT_FALSE(hasMarker(f.waves[0].get(), MarkerLoopStart));
    EXPECT_TRUE(hasMarker(f.waves[0].get(), MarkerLoopStartParked));
    EXPECT_TRUE(hasMarker(f.waves[0].get(), MarkerLoopEndParked));
    f.view->setLoopModeOn(true);
    EXPECT_EQ(f.view->getLoopStart(), 1000);
    EXPECT_EQ(f.view->getLoopEnd(), 30000);
    EXPECT_FALSE(hasMarker(f.waves[0].get(), MarkerLoopStartParked));
    uint32_t v = 0;
    ASSERT_TRUE(findMarker(f.waves[0].get(), MarkerLoopEnd, v));
    EXPECT_EQ(v, 30000u);
    // Each switch announces the block once, with loop start and end in a single mask: 24 is bits 3
    // and 4.
    EXPECT_EQ(f.waves[0].server.masks(), (std::vector<int32_t>{24, 24}));

    // Without parked markers the defaults of the element give the loop.
    KV01WaveEditorSettings s = viewSettings();
    s.defaultLoopStart = 100;
    s.defaultLoopLength = 50;
    OnFrame g(0, 1, s);
    g.waves[0].fill(1000);
    g.deliverAll();
    g.view->setLoopModeOn(true);
    EXPECT_EQ(g.view->getLoopStart(), 100);
    // The loop end is the last frame inside the loop, so a start of 100 and a length of 50 give
    // 100 + 50 - 1 = 149.
    EXPECT_EQ(g.view->getLoopEnd(), 149);
}

TEST(WaveEditorInstances, UserParametersWriteTheirKindAndBit)
{
    OnFrame f(0, 1);
    Plain knob(CRect(0, 0, 10, 10));
    knob.setMax(100);
    // The number after the underscore picks the marker kind and the announced bit: parameter 3 is
    // stored under kind 240 + 3 = 243 and reported as bit 16 + 3 = 19. Sixteen parameters, 0 to
    // 15, fill the bits from 16 to 31, which is why 16 has no place.
    f.container->bindRoleControl("userparam_3", &knob);
    Plain ignored(CRect(0, 0, 10, 10));
    f.container->bindRoleControl("userparam_16", &ignored);
    f.container->bindRoleControl("userparam_x", &ignored);
    EXPECT_EQ(f.container->getUserParamControls().size(), 1u) << "16 and up, and no number, bind nothing";
    f.waves[0].fill(100);
    f.deliverAll();
    f.waves[0].server.calls.clear();
    knob.setValue(42.7f);
    f.container->valueChanged(&knob);
    uint32_t v = 0;
    ASSERT_TRUE(findMarker(f.waves[0].get(), userParamKind(3), v));
    EXPECT_EQ(userParamKind(3), 243);
    // Marker values are whole numbers, and the control's 42.7 is cut to 42, not rounded to 43.
    EXPECT_EQ(v, 42u);
    EXPECT_EQ(f.waves[0].server.masks(), (std::vector<int32_t>{1 << 19}));
}

// ---- onsets ----

std::vector<Editor::Onset> onsetsOf(const std::vector<float>& strengths)
{
    std::vector<Editor::Onset> out;
    int64_t p = 0;
    for (float s : strengths) {
        Editor::Onset o;
        // The position grows by 100 before it is stored, so the onsets stand at 100, 200, 300 and
        // so on, in the order of the strengths given.
        o.position = p += 100;
        o.strength = s;
        out.push_back(o);
    }
    return out;
}

size_t enabledCount(const std::vector<Editor::Onset>& list)
{
    size_t n = 0;
    for (const auto& o : list)
        n += o.enabled;
    // A bool adds 1 when set and 0 otherwise.
    return n;
}

TEST(WaveEditorOnsets, SensitivityEnablesTheStrongestDistinctGrades)
{
    // Onsets of equal strength are switched together, so the list has three detected grades: 0.9
    // (twice), 0.5 and 0.2. Sensitivity 0.5 keeps the upper two, which makes three onsets, 0.2
    // keeps only the 0.9 pair, and 0.1 keeps none. The hand-placed onset adds one to each count.
    struct Case {
        float sensitivity;
        size_t enabled;
    } cases[] = {{0.5f, 4}, {0.0f, 1}, {1.0f, 5}, {0.2f, 3}, {0.1f, 1}};
    for (const Case& c : cases) {
        auto list = onsetsOf({0.9f, 0.9f, 0.5f, 0.2f, Editor::kUserStrength});
        Editor::enableBySensitivity(list, c.sensitivity);
        EXPECT_EQ(enabledCount(list), c.enabled) << c.sensitivity;
        EXPECT_TRUE(list.back().enabled) << "a hand-placed onset stays on";
    }
}

TEST(WaveEditorOnsets, TrimmingDropsWholeWeakestGroups)
{
    std::vector<float> strengths;
    for (int i = 0; i < 200; ++i)
        strengths.push_back(0.1f + 0.005f * float(i % 150)); // 150 grades, the 50 weakest twice
    strengths.push_back(Editor::kUserStrength);
    auto list = onsetsOf(strengths);
    Editor::trimWeakest(list, Editor::kMaxOnsets);
    EXPECT_LE(list.size(), Editor::kMaxOnsets);
    // Floats can serve as keys here because equal grades come from the same expression with the
    // same i % 150 and are therefore bit for bit the same.
    std::map<float, int> left, all;
    for (float s : strengths)
        ++all[s];
    for (const auto& o : list)
        ++left[o.strength];
    // 99 lies above all detected strengths, the highest of which is 0.1 + 0.005 * 149 = 0.845, so
    // the first grade looked at can lower it.
    float weakestLeft = 99;
    for (const auto& [s, n] : left) {
        EXPECT_EQ(n, all[s]) << "a grade goes whole or not at all";
        weakestLeft = std::min(weakestLeft, s);
    }
    for (const auto& [s, n] : all)
        if (s > weakestLeft) {
            EXPECT_TRUE(left.count(s)) << "only grades below the weakest kept one go";
        }
    EXPECT_TRUE(left.count(Editor::kUserStrength));
    // No grade occurs more than twice, so dropping one from a list that is too long by one leaves
    // it at the limit less one; the bound leaves room for one onset more.
    EXPECT_GT(list.size(), Editor::kMaxOnsets - 3) << "no more than needed is dropped";
}

// ---- loading ----

class WaveLoad : public ::testing::Test {
protected:
    // The factory is shared by the whole process. It needs the sound file library before a file
    // can be read, so each test sets it up first and takes it down again, and none inherits the
    // state of another.
    void SetUp() override { tessiv::QUDA::Factory::instance()->init("libsndfile.so.1"); }
    void TearDown() override { tessiv::QUDA::Factory::destroy(); }
    TempFolder folder;
};

TEST_F(WaveLoad, AFileFillsTheCurrentInstanceAndItsStateEntry)
{
    const std::vector<int16_t> samples = sine(44100);
    const std::string path = folder.path + "/s.wav";
    writeWav(path, samples);
    OnFrame f;
    f.deliverAll();
    f.container->assignmentCommand("load", 0, path, "pool");
    Block& b = f.waves[0];
    EXPECT_EQ(b.get()->type, kWaveBlockType);
    // 44,100 frames of two bytes are 88,200, and the 704 bytes in front of the frames make up the
    // rest.
    EXPECT_EQ(b.get()->size, 88904);
    EXPECT_EQ(b.u32(32), 44100u);
    EXPECT_EQ(b.u32(36), 44100u);
    EXPECT_EQ(b.u32(44), 0x00010002u);
    // Two start and end pairs are written, and both cover the whole file. The ends name the last
    // frame, 44,099, not the frame count.
    const uint8_t kinds[] = {3, 4, 1, 2};
    const uint32_t values[] = {0, 44099, 0, 44099};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(b.kind(i), kinds[i]) << i;
        EXPECT_EQ(b.value(i), values[i]) << i;
    }
    // Slot 4 stays free: a view made without slicing adds no onsets behind the four markers.
    EXPECT_EQ(b.kind(4), 0);
    EXPECT_EQ(std::memcmp(wavedata::frames(b.get()), samples.data(), samples.size() * 2), 0);
    // -1 has all bits set: the load announces the whole block in one call and not field by field.
    EXPECT_EQ(b.server.masks(), (std::vector<int32_t>{-1}));
    EXPECT_EQ(b.server.calls[0].sender, static_cast<tessiv::Vexa::CustomDataClient*>(f.container));
    const auto map = f.state.map();
    ASSERT_EQ(map.count(0), 1u);
    // The entry, keyed by instance number, splits the file's path: the name loses its ending, and
    // the folder is stored without a closing slash.
    EXPECT_EQ(map.at(0).at("filename"), "s");
    EXPECT_EQ(map.at(0).at("path"), folder.path);
    // rfind with position 0 can match only at the very start, so this checks that the text begins
    // with these two fields in this order.
    EXPECT_EQ(f.state.text().rfind("filename=s;path=" + folder.path, 0), 0u);
    EXPECT_TRUE(f.view->getLoadSucceeded());
    EXPECT_EQ(f.view->getOverview()->sampleCount(), 44100u);
}

TEST_F(WaveLoad, ALongFileIsCutToTheBlockAndAHugeOneIsRefused)
{
    const std::string longPath = folder.path + "/long.wav";
    writeWav(longPath, std::vector<int16_t>(300000, 1234));
    OnFrame f(0, 1);
    f.deliverAll();
    f.view->loadFiles({longPath});
    EXPECT_EQ(f.waves[0].u32(32), kMaxFrames);
    EXPECT_EQ(f.waves[0].get()->size, 524288);
    uint32_t end = 0;
    ASSERT_TRUE(findMarker(f.waves[0].get(), MarkerSampleEnd, end));
    // The end marker has to follow the cut length and not the file's 300,000 frames, or it would
    // point behind the block.
    EXPECT_EQ(end, kMaxFrames - 1);
    EXPECT_EQ(f.view->getSampleEnd(), int64_t(kMaxFrames) - 1);
    EXPECT_EQ(f.view->getOverview()->sampleCount(), kMaxFrames);

    // A header claiming 300 MB of samples over a sparse file.
    const std::string hugePath = folder.path + "/huge.wav";
    writeWav(hugePath, {1, 2, 3, 4});
    {
        // In a plain WAV header the RIFF size at byte 4 counts everything after the first 8 bytes,
        // 36 + the data size, and byte 40 holds the data size itself. The braces close the stream,
        // and so write both numbers out, before the file's length is changed.
        std::fstream patch(hugePath, std::ios::in | std::ios::out | std::ios::binary);
        const uint32_t bytes = 300u * 1000 * 1000;
        const uint32_t riff = 36 + bytes;
        patch.seekp(4);
        patch.write(reinterpret_cast<const char*>(&riff), 4);
        patch.seekp(40);
        patch.write(reinterpret_cast<const char*>(&bytes), 4);
    }
    // The file grows to the 44 header bytes plus the claimed data without the samples being
    // written. Its real length then agrees with the header, so the refusal rests on the size
    // alone: 300,000,000 bytes are more than 256 MiB, 268,435,456 bytes.
    ASSERT_EQ(truncate(hugePath.c_str(), 44 + 300l * 1000 * 1000), 0);
    tessiv::test::LogCapture log;
    f.view->loadFiles({hugePath});
    EXPECT_FALSE(f.view->getLoadSucceeded());
    EXPECT_EQ(f.waves[0].u32(32), kMaxFrames) << "the instance keeps its sample";
    EXPECT_EQ(f.waves[0].frame(5), 1234);
    EXPECT_GE(log.count("256 MiB"), 1);
}

TEST_F(WaveLoad, RatesTheEditorCannotUseAreRefusedWithOneErrorLine)
{
    // The low-rate pair would make the detector's 44.1 kHz copy 44,100 times the file.
    struct Case {
        const char* name;
        uint32_t rate;
        uint32_t frames;
        bool aiff;
    };
    // 999 and 384,001 lie one step outside the accepted range; the loop at the end loads 1,000 and
    // 384,000, so both limits belong to it.
    const Case cases[] = {{"rate1.aiff", 1, 8820, true},
                          {"rate1.wav", 1, 13230, false},
                          {"rate999.wav", 999, 2000, false},
                          {"rate384001.wav", 384001, 2000, false}};
    // In these tests the first argument is 1 where onsets are to be detected, and the second is
    // the number of instances. Detection is on here so that isAnalysing can show that a refused
    // file never started it.
    OnFrame f(1, 1);
    f.deliverAll();
    for (const Case& c : cases) {
        const std::string path = folder.path + "/" + c.name;
        if (c.aiff)
            writeAiff(path, sine(c.frames), c.rate);
        else
            writeWav(path, sine(c.frames), c.rate);
        // A new capture for each file makes the count of one error line hold per file and not for
        // the whole loop.
        tessiv::test::LogCapture log;
        f.view->loadFiles({path});
        EXPECT_FALSE(f.view->getLoadSucceeded()) << c.name;
        EXPECT_FALSE(f.view->isAnalysing()) << c.name;
        EXPECT_EQ(f.waves[0].u32(32), 0u) << c.name;
        EXPECT_EQ(log.count("E:"), 1) << c.name << "\n" << log.text();
        EXPECT_EQ(log.count("sample rate of " + std::to_string(c.rate) + " Hz"), 1) << c.name;
    }
    // The bounds themselves load.
    for (uint32_t rate : {1000u, 384000u}) {
        const std::string path = folder.path + "/edge" + std::to_string(rate) + ".wav";
        writeWav(path, sine(3000), rate);
        f.view->loadFiles({path});
        EXPECT_TRUE(f.view->getLoadSucceeded()) << rate;
        EXPECT_EQ(f.waves[0].u32(36), rate);
    }
}

// Waits (bounded) until the view's detection has come in or was dropped.
bool detectionSettles(Editor* view)
{
    // The worker's result reaches the view only when takeDetectedOnsets is called, so this loop
    // has to collect it as well as wait. 6,000 rounds of 10 ms limit the wait to about a minute.
    for (int i = 0; i < 6000 && view->isAnalysing(); ++i) {
        if (view->takeDetectedOnsets())
            return true;
        usleep(10000);
    }
    // False means that the time ran out. A detection that was dropped rather than delivered also
    // ends the loop and counts as settled.
    return !view->isAnalysing();
}

std::vector<int64_t> onsetMarkers(Block& b)
{
    std::vector<int64_t> out;
    // The positions come in slot order, which need not be the order along the wave.
    for (uint32_t i = 0; i < kMarkerSlots; ++i)
        if (b.kind(i) == MarkerOnset)
            out.push_back(b.value(i));
    return out;
}

TEST_F(WaveLoad, SlicingDetectsOnTheWorkerAndOnlyTheNewestLoadIsApplied)
{
    const std::string longPath = folder.path + "/long.wav", trainPath = folder.path + "/train.wav";
    writeWav(longPath, bursts(11)); // 5.8 s: still being analysed when the next load comes
    const std::vector<int16_t> train = bursts(4);
    writeWav(trainPath, train);
    std::vector<OnsetPoint> expected;
    // The same detector run directly on the same frames gives the reference, so the test does not
    // depend on particular onset positions.
    detectOnsetsInt16(train.data(), train.size(), expected, 44100.0f);
    ASSERT_FALSE(expected.empty());

    OnFrame f(1, 1);
    f.deliverAll();
    f.view->loadFiles({longPath});
    EXPECT_TRUE(f.view->getLoadSucceeded());
    EXPECT_TRUE(f.view->isAnalysing()) << "the load returns before the detection";
    EXPECT_EQ(f.waves[0].u32(32), uint32_t(bursts(11).size()));
    // The frames are in the block at once, while the onset markers follow only when a result is
    // taken.
    EXPECT_TRUE(onsetMarkers(f.waves[0]).empty());
    EXPECT_NE(f.view->describe().find(" analysing=1"), std::string::npos);

    f.view->loadFiles({trainPath});
    ASSERT_TRUE(detectionSettles(f.view));
    EXPECT_FALSE(f.view->isAnalysing());
    // Only the train's onsets: those of the first file never came in.
    std::vector<int64_t> want;
    for (const OnsetPoint& p : expected)
        want.push_back(p.position);
    std::vector<int64_t> got;
    for (const Editor::Onset& o : f.view->getOnsets())
        got.push_back(o.position);
    // Sorting makes the comparison independent of the order in which the view keeps its onsets.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    const std::vector<int64_t> markers = onsetMarkers(f.waves[0]);
    EXPECT_FALSE(markers.empty());
    // The markers need only be among the detected positions; the test does not ask for all of
    // them, since an onset may be disabled.
    for (int64_t m : markers)
        EXPECT_NE(std::find(want.begin(), want.end(), m), want.end()) << m;
    EXPECT_EQ(f.waves[0].server.masks().back(), -1) << "the onsets are announced";

    // Selecting away drops a running detection; the view's end waits for none.
    f.view->loadFiles({longPath});
    EXPECT_TRUE(f.view->isAnalysing());
    f.view->unloadInstance(0);
    EXPECT_FALSE(f.view->isAnalysing());
    EXPECT_FALSE(f.view->takeDetectedOnsets());
    // This detection is left running on purpose of the check: the view is destroyed at the end of
    // the test while the worker is still busy.
    f.view->loadFiles({longPath});
}

TEST_F(WaveLoad, FilesSlicedIntoSeveralInstancesEachGetTheirOnsets)
{
    // The view moves on to the next instance before the first file's onsets are in.
    const std::string a = folder.path + "/a.wav", b = folder.path + "/b.wav";
    const std::vector<int16_t> shortTrain = bursts(3), longTrain = bursts(5);
    // The longer file goes to instance 0, so its detection has more to do while the view already
    // turns to instance 1.
    writeWav(a, longTrain);
    writeWav(b, shortTrain);
    const auto positions = [](const std::vector<int16_t>& frames) {
        std::vector<OnsetPoint> found;
        detectOnsetsInt16(frames.data(), frames.size(), found, 44100.0f);
        std::vector<int64_t> out;
        for (const OnsetPoint& p : found)
            out.push_back(p.position);
        return out;
    };
    OnFrame f(1, 2);
    f.deliverAll();
    f.view->loadFiles({a, b});
    ASSERT_EQ(f.waves[0].u32(32), uint32_t(longTrain.size()));
    ASSERT_EQ(f.waves[1].u32(32), uint32_t(shortTrain.size()));
    // Both blocks are watched, since one result coming in says nothing about the other instance.
    // The rounds are limited, so a lost result ends in a failed check and not in a hang.
    for (int i = 0; i < 6000 && (onsetMarkers(f.waves[0]).empty() || onsetMarkers(f.waves[1]).empty()); ++i) {
        f.view->takeDetectedOnsets();
        usleep(10000);
    }
    const std::vector<int64_t> wantA = positions(longTrain), wantB = positions(shortTrain);
    ASSERT_FALSE(wantA.empty());
    // Each block is held against the positions of its own file, computed from that file's frames.
    for (const auto& [block, want] : {std::pair{0, wantA}, std::pair{1, wantB}}) {
        const std::vector<int64_t> got = onsetMarkers(f.waves[size_t(block)]);
        EXPECT_FALSE(got.empty()) << block;
        for (int64_t m : got)
            EXPECT_NE(std::find(want.begin(), want.end(), m), want.end()) << block << ": " << m;
    }
    EXPECT_FALSE(f.view->isAnalysing());
}

TEST_F(WaveLoad, SeveralFilesFillConsecutiveInstances)
{
    std::set<std::string> paths;
    for (const char* name : {"a", "b", "c", "d"}) {
        const std::string p = folder.path + "/" + name + ".wav";
        // The lengths tell the files apart in the blocks: a has 1,000 frames, b 1,100, c 1,200 and
        // d 1,300.
        writeWav(p, sine(1000 + 100 * uint32_t(name[0] - 'a')));
        paths.insert(p);
    }
    OnFrame f;
    f.deliverAll();
    // Filling starts at the selected instance, so a, b and c go to 1, 2 and 3 while instance 0
    // stays empty. The set hands the paths over in alphabetical order.
    f.view->selectInstance(1, false);
    f.state.server.calls.clear();
    f.view->loadFiles(paths);
    EXPECT_EQ(f.waves[0].u32(32), 0u);
    EXPECT_EQ(f.waves[1].u32(32), 1000u);
    EXPECT_EQ(f.waves[2].u32(32), 1100u);
    EXPECT_EQ(f.waves[3].u32(32), 1200u) << "d has no instance left";
    const auto map = f.state.map();
    EXPECT_EQ(map.at(1).at("filename"), "a");
    EXPECT_EQ(map.at(3).at("filename"), "c");
    EXPECT_EQ(f.view->getCurrentInstance(), 3);
    // i + 1 is compared instead of subtracting 1 from the size, which would wrap round to a huge
    // number if there were no calls.
    for (size_t i = 0; i + 1 < f.state.server.calls.size(); ++i)
        EXPECT_NE(f.state.server.calls[i].argument, -1) << "the entries are announced once, at the end";
    EXPECT_EQ(f.state.server.calls.back().argument, -1);
}

TEST_F(WaveLoad, UnloadAndMoveCarryFramesMarkersAndStateEntries)
{
    const std::string path = folder.path + "/kick.wav";
    writeWav(path, sine(2000));
    OnFrame f;
    f.deliverAll();
    f.container->assignmentCommand("load", 2, path, "pool");
    // A user parameter and the carried word are set by hand after the load, so their arrival in
    // instance 3 shows that the move takes the block's own contents and does not load the file
    // again.
    writeMarker(f.waves[2].get(), userParamKind(1), 7);
    writeU32(f.waves[2].get(), kCarriedWordOffset, 0xABCD);

    f.container->assignmentRowsCommand("move", {2}, {3}, "", "pool");
    EXPECT_EQ(f.waves[2].get()->size, 32);
    EXPECT_EQ(f.waves[3].u32(32), 2000u);
    EXPECT_EQ(f.waves[3].u32(kCarriedWordOffset), 0xABCDu);
    EXPECT_TRUE(hasMarker(f.waves[3].get(), userParamKind(1)));
    EXPECT_EQ(f.waves[3].frame(100), sine(2000)[100]);
    auto map = f.state.map();
    EXPECT_EQ(map.count(2), 0u);
    EXPECT_EQ(map.at(3).at("filename"), "kick");
    // The view follows the sample to its new instance, which is why the frame count read next is
    // that of instance 3.
    EXPECT_EQ(f.view->getCurrentInstance(), 3);
    EXPECT_EQ(f.view->getFrameCount(), 2000u);

    f.state.server.calls.clear();
    f.container->assignmentCommand("unload", 3, "", "pool");
    EXPECT_EQ(f.waves[3].get()->size, 32);
    EXPECT_EQ(f.waves[3].server.calls.back().argument, -1);
    EXPECT_FALSE(f.view->hasFrames());
    EXPECT_TRUE(f.state.map().empty());
    EXPECT_EQ(f.state.server.masks(), (std::vector<int32_t>{-1}));
}

// One instance's unload puts the user-parameter controls back to their defaults; the
// clear-all keeps them. Both write the state map back once.
TEST(WaveEditorInstances, UnloadOneOrAllEmptiesBlocksAndEntries)
{
    // The blocks hold 100, 200 and 300 frames, so the list of what remains tells which of them
    // were emptied.
    struct Case {
        const char* command;
        std::vector<uint32_t> framesAfter;
        float knobAfter;
    } cases[] = {
        {"unload", {0, 200, 300}, 5.0f},
        {"unloadAll", {0, 0, 0}, 42.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        OnFrame f(0, 3);
        Plain knob(CRect(0, 0, 10, 10));
        knob.setMax(100);
        knob.setDefaultValue(5);
        f.container->bindRoleControl("userparam_3", &knob);
        for (uint32_t i = 0; i < 3; ++i)
            f.waves[i].fill(100 * (i + 1));
        // The marker has to be in the block before the delivery, which is what sets the knob to
        // 42. Its default of 5 differs from that, so a reset can be told from a value that was
        // kept.
        writeMarker(f.waves[0].get(), userParamKind(3), 42);
        tessiv::Vexa::writeNestedMap(f.state.get(), {{0, {{"filename", "a"}}}, {1, {{"filename", "b"}}}});
        f.deliverAll();
        ASSERT_EQ(knob.getValue(), 42.0f);
        f.state.server.calls.clear();

        f.container->assignmentCommand(c.command, 0, "", "pool");
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(f.waves[i].u32(kFrameCountOffset), c.framesAfter[i]) << i;
        EXPECT_FALSE(f.view->hasFrames());
        EXPECT_EQ(knob.getValue(), c.knobAfter);
        const auto map = f.state.map();
        EXPECT_EQ(map.count(0), 0u);
        // Instance 1 keeps its entry exactly when it keeps its frames; instance 2 never had an
        // entry.
        EXPECT_EQ(map.count(1), c.framesAfter[1] ? 1u : 0u);
        EXPECT_EQ(f.state.server.masks(), (std::vector<int32_t>{-1}));
    }
}

// ---- panel ----

TEST(WaveEditorPanel, InstanceLabelFormatsAreCheckedAndCut)
{
    // The label is the start index plus the instance, put through the format: 65 + 0 with %c gives
    // A, 0 + 7 with #%02d gives #07. The text is cut to three characters, so 12345 becomes 123. A
    // format that does not take one whole number is replaced by the plain number, 1 + 2 = 3, with
    // one warning; used as it stands, %s would read the number as an address.
    struct Case {
        const char* format;
        int32_t start;
        int32_t instance;
        const char* text;
        int warnings;
    } cases[] = {
        {"%c", 65, 0, "A", 0}, {"%d", 1, 0, "1", 0}, {"#%02d", 0, 7, "#07", 0},
        {"%d", 0, 12345, "123", 0}, {"%s", 0, 2, "2", 1}, {"%s%n", 1, 2, "3", 1},
    };
    for (const Case& c : cases) {
        // The capture starts before the panel is made, so a warning given while the settings are
        // taken in is counted too.
        tessiv::test::LogCapture log;
        KV01WaveEditorContainerSettings s;
        s.instanceLabelFormat = c.format;
        s.instanceLabelStartIndex = c.start;
        KV01WaveEditor panel(s, nullptr);
        EXPECT_EQ(panel.instanceLabelText(c.instance), c.text) << c.format;
        EXPECT_EQ(log.count("W:"), c.warnings) << c.format;
    }
}

TEST(WaveEditorPanel, ReadoutKeysStepTheHoveredLoopPointWithinItsBounds)
{
    KV01WaveEditorContainerSettings c;
    c.loopInRect = CRect(1010, 30, 1090, 50);
    c.loopOutRect = CRect(1010, 60, 1090, 80);
    OnFrame f(0, 1, viewSettings(), c);
    // The loop starts at frame 0 and ends at 999, the last frame, so each end already rests on its
    // outer bound and one key press outwards tests the limit.
    f.waves[0].fill(1000, {{MarkerLoopStart, 0}, {MarkerLoopEnd, 999}, {MarkerSampleStart, 0}});
    f.deliverAll();
    EXPECT_EQ(f.container->loopInText(), "In: 0");
    EXPECT_EQ(f.container->loopOutText(), "Out: 999");
    CPoint over(1050, 40);
    // The keys act on the read-out under the mouse, so the hover has to come first; (1050, 40)
    // lies inside loopInRect and gives index 0.
    f.container->onMouseMoved(over, 0);
    ASSERT_EQ(f.container->getHoveredReadout(), 0);
    f.waves[0].server.calls.clear();
    CKeyCode left;
    left.virt = 11;
    // The key counts as used even when the point cannot move, so it is not passed on as unhandled;
    // the empty call list shows that nothing was announced either.
    EXPECT_EQ(f.container->onKeyDown(left), 1) << "consumed";
    EXPECT_TRUE(f.waves[0].server.calls.empty()) << "loop start already at the sample start";
    CKeyCode right;
    right.virt = 13;
    EXPECT_EQ(f.container->onKeyDown(right), 1);
    EXPECT_EQ(f.container->loopInText(), "In: 1");
    // A step that does move the point is announced once, with the same mask for both loop ends
    // that the loop switch uses.
    EXPECT_EQ(f.waves[0].server.masks(), (std::vector<int32_t>{24}));

    CPoint out(1050, 70);
    f.container->onMouseMoved(out, 0);
    ASSERT_EQ(f.container->getHoveredReadout(), 1);
    EXPECT_EQ(f.container->onKeyDown(right), 1);
    EXPECT_EQ(f.container->loopOutText(), "Out: 999") << "the end stays within the sample";
    EXPECT_EQ(f.container->onKeyDown(left), 1);
    EXPECT_EQ(f.container->loopOutText(), "Out: 998");
    CPoint away(500, 200);
    f.container->onMouseMoved(away, 0);
    EXPECT_EQ(f.container->getHoveredReadout(), -1);
}

TEST(WaveEditorPanel, CommandsWithoutAViewOrOfOtherNamesChangeNothing)
{
    KV01WaveEditorContainerSettings s;
    // Without a createEditingView call the panel has no view, so each command has to check for one
    // before handing anything on.
    KV01WaveEditor bare(s, nullptr);
    bare.assignmentCommand("load", 0, "/nonexistent.wav", "pool");
    bare.assignmentRowsCommand("move", {0}, {1}, "", "pool");
    bare.loadItem("load", "/nonexistent.wav", "browser");
    EXPECT_EQ(bare.getCurrentMulti(), 0);

    OnFrame f;
    f.waves[1].fill(100);
    f.deliverAll();
    // "copy" and "load_multi" resemble commands but are not among them: the first must not even
    // select instance 1, and the second must not start a multi load, which takes the full
    // "load_multi_start".
    f.container->assignmentCommand("copy", 1, "", "pool");
    f.container->assignmentBatch("load_multi", "pool");
    EXPECT_EQ(f.view->getCurrentInstance(), 0);
    EXPECT_FALSE(f.view->getMultiLoadActive());
    f.container->assignmentBatch("load_multi_start", "pool");
    EXPECT_TRUE(f.view->getMultiLoadActive());
    f.state.server.calls.clear();
    f.container->assignmentBatch("load_multi_stop", "pool");
    // Ending the multi load writes the instance state back in one announcement.
    EXPECT_EQ(f.state.server.masks(), (std::vector<int32_t>{-1}));
}

TEST(WaveEditorPanel, AnInstanceStateOfManyLinesIsReadWithoutHarm)
{
    OnFrame f;
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "size=" + std::to_string(i) + "\n";
    // The 10,000 lines come to 98,890 bytes and are cut at 32,000, so the text may break off in
    // the middle of a line, which the reader has to accept.
    text.resize(std::min<size_t>(text.size(), 32000));
    std::memcpy(f.state.get()->payload(), text.data(), text.size());
    // The size counts the 32 header bytes in front of the payload too; without them the last 32
    // bytes of text would lie outside the block.
    f.state.get()->size = int32_t(text.size() + 32);
    f.deliverAll();
    f.waves[3].fill(10);
    f.deliver(3);
    // A loud selection reads the block and announces the instance while the overlong state is in
    // place, and it still has to arrive at instance 3.
    f.view->selectInstance(3, true);
    EXPECT_EQ(f.view->getCurrentInstance(), 3);
}

} // namespace
