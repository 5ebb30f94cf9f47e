/*
 * Drives the HostCallbackManager singleton with host records and checks which callbacks run, in
 * what order and with what arguments. Each test keys its registrations by the address of a local
 * int that stands for an engine. The manager outlives the tests, so every test takes its own
 * records out again before those locals go away. Recorder stores what arrives for checking
 * afterwards, while the last test uses a bare blocking callback to check removal across threads.
 */
#include "AsyncShares.h"
#include "HostCallbackManager.h"

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Call {
    uint32_t code;
    std::string subject;
    int32_t a;
    int32_t goOn;
};

// The record carries the recorder's own address as user data, so a recorder must stay alive and in
// place until its record is removed.
struct Recorder {
    std::vector<Call> calls;
    int32_t answerGoOn = 1;

    static int32_t callback(uint32_t code, const void* subject, void* detail, int32_t a, int32_t, int32_t, float,
                            void* user)
    {
        auto* self = static_cast<Recorder*>(user);
        Call call{code, subject ? static_cast<const char*>(subject) : "", a, 0};
        // For this code the detail is an in-out flag: keep the value that came in, then write the
        // answer the sender reads back.
        if (code == 0x1002) {
            call.goOn = *static_cast<int32_t*>(detail);
            *static_cast<int32_t*>(detail) = self->answerGoOn;
        }
        self->calls.push_back(call);
        return 0;
    }
    // Records built here share callback and user data and differ only in mask, so record(-1) can
    // remove what another mask added.
    HostCallbackRecord record(int32_t mask) { return HostCallbackRecord{1, 0, &Recorder::callback, this, mask, 0}; }
};

} // namespace

TEST(HostCallbacks, RemovalByMaskLogsOnlyWhenTheHighestKindMissed)
{
    HostCallbackManager& manager = *HostCallbackManager::instance();
    int engine = 0;
    Recorder r;
    tessiv::test::LogCapture log;

    manager.add(r.record(0x01), &engine);
    manager.remove(r.record(0x03), &engine); // found under Banks, missed under Progress
    EXPECT_EQ(log.count("removeHostCallback failed, enginesettings"), 1);
    // The miss does not undo the hit: the callback found under the first bit is gone.
    manager.invoke(&engine, 0x2000, nullptr, nullptr, 0, 0, 0, 0.0f);
    EXPECT_TRUE(r.calls.empty());

    // Matching is by callback and user data: another user data stays registered.
    Recorder other;
    HostCallbackRecord foreign = r.record(0x80);
    foreign.userData = &other;
    manager.add(foreign, &engine);
    manager.remove(r.record(-1), &engine);
    manager.invoke(&engine, 0x2006, nullptr, nullptr, 0, 0, 0, 0.0f);
    EXPECT_EQ(other.calls.size(), 1u);
    EXPECT_EQ(log.count("removeHostCallback failed"), 1); // -1 never logs
    manager.remove(foreign, &engine);
    EXPECT_FALSE(manager.hasCallback(0x03));
}

TEST(HostCallbacks, ProgressStepsCountAndTheHostCanStopThem)
{
    HostCallbackManager& manager = *HostCallbackManager::instance();
    int engine = 0;
    // With no listener the last argument decides: false gives no dialog, true gives one all the
    // same.
    EXPECT_EQ(manager.createProgressDialog("nobody", 5, &engine, false), nullptr);
    tessiv::PxProgressDialogBase* logOnly = manager.createProgressDialog("log", 5, &engine, true);
    ASSERT_NE(logOnly, nullptr);
    HostCallbackManager::destroyProgressDialog(logOnly);

    Recorder r;
    manager.add(r.record(HostCallbackManager::KindProgress), &engine);
    tessiv::PxProgressDialogBase* dialog = manager.createProgressDialog("preparing regions", 600, &engine, false);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->step("a"));
    EXPECT_TRUE(dialog->stepNoText());
    // The answer counts for the very step that asks, so step("c") is reported and returns false.
    r.answerGoOn = 0;
    EXPECT_FALSE(dialog->step("c"));
    HostCallbackManager::destroyProgressDialog(dialog);
    // Removed only after the dialog is destroyed, since destroying it sends the closing 0x1003
    // call.
    manager.remove(r.record(-1), &engine);

    // One opening call, three steps and one closing call.
    ASSERT_EQ(r.calls.size(), 5u);
    EXPECT_EQ(r.calls[0].code, 0x1001u);
    EXPECT_EQ(r.calls[0].subject, "preparing regions");
    EXPECT_EQ(r.calls[0].a, 600);
    EXPECT_EQ(r.calls[2].subject, "dummy");
    EXPECT_EQ(r.calls[3].a, 2); // third step: two done before it
    // The flag arrived as 1; the recorder's 0 was written over it afterwards.
    EXPECT_EQ(r.calls[3].goOn, 1);
    EXPECT_EQ(r.calls[4].code, 0x1003u);
}

TEST(HostCallbacks, MessageDialogUsesOnlyTheSendersListener)
{
    HostCallbackManager& manager = *HostCallbackManager::instance();
    int listening = 0, silent = 0;
    Recorder r;
    manager.add(r.record(HostCallbackManager::KindMessages), &listening);
    tessiv::Vexa::AsyncMessageShare share;
    registerMessageShare(&silent, &share);
    tessiv::test::LogCapture log;

    // Another engine's host listens: this one's message is queued for its own views.
    messageDialog(&silent, "Title", "Queued", false);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(log.count("messageDialog"), 0);
    EXPECT_EQ(share.takeErrors(), "Title\nQueued");

    // A modal message without a listener goes to the log instead of the share.
    messageDialog(&silent, "Castine Engine", "Modal", true);
    EXPECT_EQ(log.count("messageDialog: main app dismissed modal title:Castine Engine message:Modal"), 1);

    messageDialog(&listening, "T", "M", true);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].code, 0x1000u);
    EXPECT_EQ(log.count("messageDialog: listener dismissed title:T message:M"), 1);

    // The share is a local registered by address, so it is unregistered before it goes out of
    // scope.
    unregisterMessageShare(&silent);
    manager.remove(r.record(-1), &listening);
}

TEST(HostCallbacks, RemoveWaitsForACallbackStillRunning)
{
    HostCallbackManager& manager = *HostCallbackManager::instance();
    int engine = 0;
    // Static, so the lambda needs no capture and still converts to a plain function pointer.
    static std::atomic<int> state{0}; // 1 inside the callback, 2 released
    static std::atomic<bool> finished{false};
    HostCallbackRecord record{1, 0,
                              [](uint32_t, const void*, void*, int32_t, int32_t, int32_t, float, void*) -> int32_t {
                                  state = 1;
                                  while (state.load() != 2)
                                      std::this_thread::yield();
                                  finished = true;
                                  return 0;
                              },
                              nullptr, HostCallbackManager::KindParam, 0};
    manager.add(record, &engine);
    std::thread audio([&] { manager.invoke(&engine, 0x2003, nullptr, nullptr, 0, 1, 1, 0.5f); });
    // Without this wait, remove could run before the callback starts and the test would prove
    // nothing.
    while (state.load() != 1)
        std::this_thread::yield();
    // The release needs a thread of its own, because this one is blocked inside remove until the
    // callback ends.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = 2;
    });
    manager.remove(record, &engine);
    EXPECT_TRUE(finished.load()) << "remove returned while the callback still ran";
    audio.join();
    releaser.join();
}
