/*
 * Runs a FolderWatcher on real folders and checks what reaches its callback. A Recorder, passed as
 * the callback's context, collects calls from the watcher's thread, while the test changes files
 * and blocks until the call count has grown past the last count it saw. The three forms covered
 * are a list of file names, an empty list for the folder itself, and a whole tree. Each watcher
 * ends through stop(), and the Recorder is declared first so that it outlives the callbacks.
 */
#include <TVK/FolderWatcher.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

using tessiv::FolderWatcher;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// Collects callbacks from the watcher's thread.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<void*> contexts;

    // Static, so that it fits a plain function pointer; the context brings the object back. The
    // name is copied into a string under the lock, so the Recorder never depends on how long the
    // caller's pointer stays valid.
    static void callback(const char* name, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->names.emplace_back(name);
        self->contexts.push_back(context);
        self->changed.notify_all();
    }

    // Waits (a generous deadline, not a measurement) for more than `seen` callbacks.
    std::size_t waitBeyond(std::size_t seen)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate tests the stored count, so a callback that came before the wait began
        // still counts and no wake-up can be missed. On a timeout the unchanged count is returned,
        // and the caller's comparison with `seen` fails.
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return names.size() > seen; });
        return names.size();
    }

    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return names;
    }
};

// The temporary stream closes at the end of the statement, so the text has left the stream's
// buffer before the caller starts waiting.
void append(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::app) << text;
}

void stop(FolderWatcher* watcher)
{
    // Neither 0 nor 1, so the check below passes only if die() itself wrote the 1 before
    // returning.
    int32_t done = 7;
    watcher->die(&done);
    EXPECT_EQ(done, 1);
}

TEST(FolderWatcher, FollowsTheWatchedFileThroughAppendsAndReplacement)
{
    const std::string dir = testDir() + "/w";
    const std::string file = dir + "/f.txt";
    ASSERT_TRUE(writeWholeFile(file, "a\n"));
    Recorder recorder;
    // "ignored.txt" is never created: a listed name without a file must not make the set-up fail.
    auto* watcher = new FolderWatcher(dir, {"f.txt", "ignored.txt"}, &Recorder::callback, &recorder);
    ASSERT_FALSE(watcher->hasFailed());

    append(file, "x\n");
    std::size_t seen = recorder.waitBeyond(0);
    ASSERT_GT(seen, 0u) << "no callback for an append";

    // Save by rename and replace, as editors do: the old file's watch ends.
    ASSERT_TRUE(writeWholeFile(dir + "/f.txt.tmp", "y\n"));
    ASSERT_EQ(std::rename((dir + "/f.txt.tmp").c_str(), file.c_str()), 0);
    const std::size_t beforeRename = seen;
    seen = recorder.waitBeyond(beforeRename);
    ASSERT_GT(seen, beforeRename) << "no callback for a replacement";

    // The replacement is watched in turn.
    const std::size_t beforeAppend = seen;
    append(file, "z\n");
    ASSERT_GT(recorder.waitBeyond(beforeAppend), beforeAppend) << "the new file is not watched";

    stop(watcher);
    for (const std::string& name : recorder.snapshot())
        EXPECT_EQ(name, "f.txt");
    // Read without the lock, unlike the names, which relies on no callback running once stop() has
    // returned.
    for (void* context : recorder.contexts)
        EXPECT_EQ(context, &recorder);
}

TEST(FolderWatcher, WatchesAFolderWithAnEmptyName)
{
    const std::string dir = testDir() + "/folder";
    ASSERT_TRUE(writeWholeFile(dir + "/existing", "1"));
    Recorder recorder;
    auto* watcher = new FolderWatcher(dir, {}, &Recorder::callback, &recorder);
    ASSERT_TRUE(writeWholeFile(dir + "/created", "2"));
    ASSERT_GT(recorder.waitBeyond(0), 0u);
    const std::size_t seen = recorder.snapshot().size();
    append(dir + "/existing", "3");
    ASSERT_GT(recorder.waitBeyond(seen), seen);
    stop(watcher);
    for (const std::string& name : recorder.snapshot())
        EXPECT_EQ(name, "");
}

// A tree watch sees what lands anywhere below its folder: a file in a folder that was
// there, a folder made later and a file in it, a removal and a rename.
TEST(FolderWatcher, TreeWatchFollowsEveryFolderBelow)
{
    namespace fs = std::filesystem;
    const std::string dir = testDir() + "/tree";
    ASSERT_TRUE(writeWholeFile(dir + "/a/b/old.txt", "1"));
    Recorder recorder;
    auto* watcher = new FolderWatcher(dir, &Recorder::callback, &recorder, FolderWatcher::Tree{});
    ASSERT_FALSE(watcher->hasFailed());
    std::size_t seen = 0;
    // Makes one change and demands at least one new callback for it. `seen` moves on even after a
    // failure, so later steps are still tried. An ASSERT inside a passed lambda leaves only that
    // lambda, not the test.
    const auto changes = [&](const char* what, const std::function<void()>& change) {
        SCOPED_TRACE(what);
        change();
        const std::size_t now = recorder.waitBeyond(seen);
        EXPECT_GT(now, seen);
        seen = now;
    };
    changes("a file in a deep folder", [&] { ASSERT_TRUE(writeWholeFile(dir + "/a/b/new.txt", "2")); });
    changes("a folder made later", [&] { fs::create_directories(dir + "/c/d"); });
    // The folder made a moment ago is watched by now: its making was seen.
    changes("a file in it", [&] { ASSERT_TRUE(writeWholeFile(dir + "/c/d/x.txt", "3")); });
    changes("a removal", [&] { fs::remove(dir + "/a/b/old.txt"); });
    changes("a rename", [&] { fs::rename(dir + "/a/b/new.txt", dir + "/a/b/renamed.txt"); });
    // The folder is built outside the tree and arrives by a single rename, already holding the
    // subfolder e. No creation of e happens inside the tree, so the next step passes only if the
    // watcher looks below a folder that moves in.
    changes("a folder moved in", [&] {
        ASSERT_TRUE(writeWholeFile(testDir() + "/outside/e/y.txt", "4"));
        fs::rename(testDir() + "/outside", dir + "/moved");
    });
    changes("a file in the moved folder", [&] { ASSERT_TRUE(writeWholeFile(dir + "/moved/e/z.txt", "5")); });
    stop(watcher);
    for (const std::string& name : recorder.snapshot())
        EXPECT_EQ(name, "");
}

TEST(FolderWatcher, StopsRightAwayAlsoAfterAFailedSetUp)
{
    const std::string missing = testDir() + "/missing";
    Recorder recorder;
    tessiv::test::LogCapture log;
    {
        auto* watcher = new FolderWatcher(missing, {"f.txt"}, &Recorder::callback, &recorder);
        EXPECT_TRUE(watcher->hasFailed());
        stop(watcher);
    }
    {
        // Stopped before its thread ever waited on an event.
        auto* watcher = new FolderWatcher(testDir(), {}, &Recorder::callback, &recorder);
        EXPECT_FALSE(watcher->hasFailed());
        stop(watcher);
    }
    EXPECT_TRUE(recorder.snapshot().empty());
    // One message for two watchers: only the missing folder may fail, while both must log their
    // die() and entry() exits.
    EXPECT_EQ(log.count("FolderWatcher inotify_add_watch failed"), 1) << log.text();
    EXPECT_EQ(log.count("FolderWatcher start for *" + missing + "*"), 1);
    EXPECT_EQ(log.count("FolderWatcher::die() out"), 2);
    EXPECT_EQ(log.count("FolderWatcher::entry() out"), 2);
}

} // namespace
