// Engines made and freed on one thread while a second thread changes their settings
// and shows editors on them, as a host's loader and user-interface threads do. Run
// under the thread sanitizer this proves the engine's locks are always taken in one
// order; under the address sanitizer, that no call reaches a freed engine.
#include "LoadedLibraries.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tessiv::test::EngineLibrary;

class engine_threads : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tessiv::test::realEngineStage().empty())
            GTEST_SKIP() << "no staged engine in this build";
        unsetenv("DISPLAY");
        namespace fs = std::filesystem;
        const std::string plugins = tessiv::test::testDir() + "/system/Plugins";
        std::error_code ec;
        fs::create_directories(plugins, ec);
        fs::copy_file(LIFECYCLE_PLUGIN_DIR "/ProbeSine.so", plugins + "/ProbeSine.so", ec);
        ASSERT_FALSE(ec) << ec.message();
        product = tessiv::test::fixturePath("products/probe-sine");
        ASSERT_TRUE(library.loaded()) << dlerror();
    }

    std::string product;
    EngineLibrary library;
};

// The engine the driving thread may use; the owner frees an engine only once the
// driver has let go of it.
struct Handover {
    std::mutex lock;
    std::condition_variable changed;
    void* offered = nullptr;
    void* inUse = nullptr;
    bool finished = false;
    int passes = 0;
    std::vector<std::string> failures;
};

// Settings at alternating rates, then an editor created, attached, idled, detached
// and freed: every call must answer 0.
void drive(const EngineLibrary& library, const std::string& product, void* engine, int pass,
           std::vector<std::string>& failures)
{
    auto expect = [&](int32_t rc, const char* what) {
        if (rc != 0)
            failures.push_back(std::string(what) + " answered " + std::to_string(rc));
    };
    const int32_t rate = pass % 2 ? 44100 : 48000;
    expect(library.call(engine, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, rate, 0.0f, 256 << (pass % 2)),
           "op 11");
    std::string description = product + "/Product.xml";
    void* view = nullptr;
    expect(library.call(engine, KSE_VIEW_CREATE, description.data(), &view, reinterpret_cast<intptr_t>(engine)),
           "op 23");
    if (!view)
        return;
    expect(library.call(engine, KSE_ENGINE_ADD_VIEW, view, nullptr, 0, 0, 1.0f), "op 21");
    expect(library.call(view, KSE_VIEW_IDLE), "op 26");
    expect(library.call(engine, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, 48000, 0.0f, 512), "op 11");
    expect(library.call(view, KSE_VIEW_IDLE), "op 26");
    expect(library.call(engine, KSE_ENGINE_REMOVE_VIEW, view), "op 22");
    expect(library.call(view, KSE_VIEW_DESTROY), "op 24");
}

TEST_F(engine_threads, CreateAndDestroyWhileAnotherThreadSetsAndShowsEditors)
{
    Handover h;
    std::thread driver([&] {
        std::vector<std::string> failures;
        for (int pass = 0;; ++pass) {
            void* engine = nullptr;
            {
                std::unique_lock<std::mutex> guard(h.lock);
                h.changed.wait(guard, [&] { return h.finished || h.offered; });
                if (h.finished)
                    break;
                engine = h.inUse = h.offered;
            }
            drive(library, product, engine, pass, failures);
            {
                std::lock_guard<std::mutex> guard(h.lock);
                h.inUse = nullptr;
                ++h.passes;
            }
            h.changed.notify_all();
        }
        std::lock_guard<std::mutex> guard(h.lock);
        h.failures = failures;
    });

    // Rounds for half a second after the library has started (the first engine
    // starts it), at least a few and at most kMaxRounds.
    constexpr int kMinRounds = 3;
    constexpr int kMaxRounds = 40;
    auto deadline = std::chrono::steady_clock::time_point::max();
    int rounds = 0;
    int refused = 0;
    while (rounds < kMaxRounds && (rounds < kMinRounds || std::chrono::steady_clock::now() < deadline)) {
        // Made while the driver works on the previous engine.
        void* engine = library.createEngine(product);
        refused += engine ? 0 : 1;
        void* previous = nullptr;
        {
            std::unique_lock<std::mutex> guard(h.lock);
            previous = h.offered;
            h.offered = engine;
            h.changed.notify_all();
            h.changed.wait(guard, [&] { return h.inUse != previous || !previous; });
        }
        // Freed while the driver works on the new one.
        if (previous) {
            EXPECT_EQ(library.call(previous, KSE_ENGINE_DESTROY), 0);
        }
        if (++rounds == 1)
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        if (!engine)
            break;
    }
    void* last = nullptr;
    {
        std::unique_lock<std::mutex> guard(h.lock);
        h.finished = true;
        h.changed.notify_all();
        h.changed.wait(guard, [&] { return !h.inUse; });
        last = h.offered;
        h.offered = nullptr;
    }
    driver.join();
    if (last) {
        EXPECT_EQ(library.call(last, KSE_ENGINE_DESTROY), 0);
    }

    EXPECT_EQ(refused, 0) << "an engine could not be made";
    EXPECT_GE(rounds, kMinRounds);
    EXPECT_GT(h.passes, 0) << "the driving thread never got an engine";
    EXPECT_TRUE(h.failures.empty()) << ::testing::PrintToString(h.failures);
}

} // namespace
