#include "SlotTestSupport.h"

#include <LogCapture.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tessiv::Vexa;
using tessiv::test::SlotCase;

namespace {

using LiveReload = SlotCase;

TEST_F(LiveReload, SavingTheWatchedFileReloadsTheProgram)
{
    const std::string folder = installBank();
    auto slot = makeSlot();
    tessiv::test::LogCapture log;
    ASSERT_TRUE(load(*slot, folder + "/lone.sfz", -1));
    ASSERT_NE(slot->folderWatcher, nullptr);
    ASSERT_TRUE(tessiv::test::eventually([&] { return log.count("FolderWatcher start for") > 0; }));

    tessiv::test::writeWholeFile(folder + "/lone.sfz", "<region> sample=*sine key=61\n");
    EXPECT_TRUE(tessiv::test::eventually(
        [&] { return log.count("islot:0 lone.sfz was externally modified! Reloading...") > 0; }));
    EXPECT_TRUE(tessiv::test::eventually([&] { return log.count("ISlotDetails::reload()") > 0; }));
    EXPECT_TRUE(tessiv::test::eventually([&] { return slot->busy.load() == 0 && slot->isActive(); }));
    slot.reset();
}

TEST_F(LiveReload, ProductBankProgramsAreNeverWatched)
{
    installBank(1003);
    auto slot = makeSlot();
    tessiv::test::LogCapture log;
    ASSERT_TRUE(load(*slot, "Lone", 1003));
    EXPECT_EQ(slot->folderWatcher, nullptr);
    EXPECT_EQ(log.count("starting FolderWatcher"), 0);
}

// File edits racing empty and loads: the watcher is stopped before the slot mutex is
// taken and reloads run on the worker thread, so nothing waits on anything forever.
// The editor goes on past its 200 edits until a few reloads have really raced.
TEST_F(LiveReload, EditsRacingEmptyAndLoadsFinish)
{
    const std::string folder = installBank();
    const std::string file = folder + "/lone.sfz";
    auto slot = makeSlot();
    tessiv::test::LogCapture log;
    ASSERT_TRUE(load(*slot, file, -1));
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; i < 5000 && (i < 200 || log.count("ISlotDetails::reload()") < 3); ++i) {
            tessiv::test::writeWholeFile(file, "<region> sample=*sine key=" + std::to_string(40 + i % 40) + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    for (int i = 0; !done.load(); ++i) {
        // A load may read the file half written, and fail: only its finishing counts.
        if (i % 3 == 2)
            slot->empty(nullptr);
        else
            load(*slot, file, -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    editor.join();
    EXPECT_TRUE(load(*slot, file, -1));
    slot.reset(); // waits for a reload that may still run
    EXPECT_GE(log.count("ISlotDetails::reload()"), 1);
}

} // namespace
