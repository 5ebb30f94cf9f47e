// The editor view against the fake engine: platform type, size, the engine
// editor's descriptor and timers on the host's run loop, and clean removal.
#include "Vst3Fixture.h"

namespace vst3host {
namespace {

using namespace Steinberg::Vst;

// Shared ground for the editor tests. A run loop reaches the view in one of two ways: through the
// frame, set up by openView, or through the factory's host context, set up by giveFactoryRunLoop.
// The pointers stay null until a helper or a test fills them, and TearDown drops the references
// that are left.
class vst3_editor : public Vst3Test {
protected:
    // The order matters: the view lets go of its frame and is released first, while frame, loop
    // and instance still exist. The controller is not released here, since it is only a copy of
    // the instance's pointer.
    void TearDown() override
    {
        if (view) {
            view->setFrame(nullptr);
            view->release();
        }
        if (frame)
            frame->release();
        // The module hands out one factory object, so a context left on it would still be there
        // for the next test in the process.
        if (hostFactory) {
            hostFactory->setHostContext(nullptr);
            hostFactory->release();
        }
        if (hostContext)
            hostContext->release();
        if (loop)
            loop->release();
        Vst3Test::TearDown();
    }

    // The view of a started instance, framed; the frame answers IRunLoop when asked.
    void openView(bool frameIsRunLoop)
    {
        // Made even when the frame will not offer it, so a test can check that nothing was
        // registered on it.
        loop = new RunLoop;
        Instance& instance = makeInstance();
        controller = instance.controller;
        view = controller->createView("editor");
        ASSERT_NE(view, nullptr);
        frame = new PlugFrame(frameIsRunLoop ? loop : nullptr);
        ASSERT_EQ(view->setFrame(frame), kResultOk);
    }

    // Hands the factory a host context with the run loop, as hosts may.
    void giveFactoryRunLoop()
    {
        // The test calls this before makeInstance, so the context is already in place when the
        // instance is created.
        loop = new RunLoop;
        hostContext = new HostApp("Test Host", loop);
        hostFactory = factory();
        ASSERT_NE(hostFactory, nullptr);
        ASSERT_EQ(hostFactory->setHostContext(static_cast<IHostApplication*>(hostContext)), kResultOk);
    }

    // The argument is a length taken earlier from moduleLogText().size(); substr throws if the log
    // has become shorter than that.
    std::string logSince(size_t before) { return moduleLogText().substr(before); }

    IEditController* controller = nullptr;
    IPlugView* view = nullptr;
    PlugFrame* frame = nullptr;
    RunLoop* loop = nullptr;
    HostApp* hostContext = nullptr;
    IPluginFactory3* hostFactory = nullptr;
};

TEST_F(vst3_editor, EmbedsTheEngineEditorAndReportsItsSize)
{
    openView(true);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    // The same letters in lower case are refused: the platform type is compared with case.
    EXPECT_EQ(view->isPlatformTypeSupported("x11embedwindowid"), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    // createView alone has already made the engine editor, exactly one, before any window is
    // attached.
    const std::vector<std::string> created = fake->lines("23 ");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_NE(created[0].find("/Product.xml"), std::string::npos) << created[0];

    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 640);
    EXPECT_EQ(size.getHeight(), 480);
    // A request of 100x100 comes back as 640x480, even though canResize answers true.
    ViewRect asked{0, 0, 100, 100};
    ASSERT_EQ(view->checkSizeConstraint(&asked), kResultOk);
    EXPECT_EQ(asked.getWidth(), 640);
    EXPECT_EQ(asked.getHeight(), 480);
    EXPECT_EQ(view->canResize(), kResultTrue);

    fake->clearLog();
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x5A), kPlatformTypeX11EmbedWindowID), kResultOk);
    const std::vector<std::string> ops = opcodeLines(*fake);
    ASSERT_GE(ops.size(), 2u);
    EXPECT_NE(ops[0].find("25 view="), std::string::npos);
    EXPECT_NE(ops[0].find("window=0x5A extra1=0 extra2=8"), std::string::npos) << ops[0];
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. 25
    // has to come first and 21 last; other opcodes may stand between them.
    EXPECT_EQ(ops.back().rfind("21 ", 0), 0u) << ops.back();

    // The engine's descriptor turns readable: the run loop hands it back (43).
    fake->clearLog();
    ASSERT_TRUE(fake->pokeView());
    loop->run(30);
    EXPECT_FALSE(fake->lines("43 ").empty());

    fake->clearLog();
    EXPECT_EQ(view->removed(), kResultOk);
    const std::vector<std::string> closing = opcodeLines(*fake);
    ASSERT_GE(closing.size(), 2u);
    EXPECT_EQ(closing[0].rfind("22 ", 0), 0u);
    EXPECT_EQ(closing[1].rfind("24 ", 0), 0u);
    // removed alone has to clear the loop: the view object is still held and is released only in
    // TearDown.
    EXPECT_EQ(loop->handlerCount(), 0u);
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(vst3_editor, TimersRunOnTheFactoryRunLoop)
{
    giveFactoryRunLoop();
    Instance& instance = makeInstance();
    view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    // This frame offers no run loop, so the timers below can come only from the factory's context.
    frame = new PlugFrame(nullptr);
    view->setFrame(frame);
    const size_t before = moduleLogText().size();
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x5A), kPlatformTypeX11EmbedWindowID), kResultOk);
    // The map goes from interval to number of timers: one at 40 and one at 100.
    EXPECT_EQ(loop->timerIntervals(), (std::map<uint64_t, int>{{40, 1}, {100, 1}}));
    EXPECT_EQ(logSince(before).find("No host context"), std::string::npos);
    fake->clearLog();
    loop->run(130);
    EXPECT_FALSE(fake->lines("44 view=").empty());
    // A second request for an id already present keeps the first timer.
    fake->raise(nullptr, 0x200E, nullptr, nullptr, 1998, 40, 0, 0.0f);
    // 1998 is already running at 40, so the count stays at 2 instead of rising to 3.
    EXPECT_EQ(loop->timerCount(), 2u);
    view->removed();
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST_F(vst3_editor, FallsBackToTheFrameRunLoop)
{
    openView(true);
    const size_t before = moduleLogText().size();
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x5A), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(logSince(before).find("No host context to create timers attempting workaround"), std::string::npos);
    EXPECT_EQ(loop->timerIntervals(), (std::map<uint64_t, int>{{40, 1}, {100, 1}}));
    fake->clearLog();
    // 70 lies between the two intervals, long enough for a tick of the timer at 40 and too short
    // for the one at 100.
    loop->run(70);
    bool fast = false;
    for (const std::string& line : fake->lines("44 "))
        fast = fast || line.find("timer=1998") != std::string::npos;
    EXPECT_TRUE(fast);

    // Interval 0 cannot run; removing the fast timer stops its ticks.
    const size_t mark = moduleLogText().size();
    fake->raise(nullptr, 0x200E, nullptr, nullptr, 7, 0, 0, 0.0f);
    EXPECT_NE(logSince(mark).find("Timer init failed this won't work!!"), std::string::npos);
    fake->raise(nullptr, 0x200F, nullptr, nullptr, 1998, 0, 0, 0.0f);
    fake->raise(nullptr, 0x200F, nullptr, nullptr, 12345, 0, 0, 0.0f);
    // Id 7 with interval 0 was not added, 1998 is gone, and removing the unknown id 12345 changed
    // nothing.
    EXPECT_EQ(loop->timerIntervals(), (std::map<uint64_t, int>{{100, 1}}));
    fake->clearLog();
    // 60 is longer than 40, so the fast timer would tick in this stretch if it were still
    // registered. Ticks of the other timer are allowed.
    loop->run(60);
    for (const std::string& line : fake->lines("44 "))
        EXPECT_EQ(line.find("timer=1998"), std::string::npos);
    view->removed();
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(loop->handlerCount(), 0u);
}

TEST_F(vst3_editor, FrameWithoutRunLoopGetsNoTimers)
{
    openView(false);
    const size_t before = moduleLogText().size();
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x5A), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(logSince(before).find("Frame is not a runloop this won't work!!"), std::string::npos);
    // Attaching still succeeds; the loop exists, but the view has no way to reach it.
    EXPECT_EQ(loop->timerCount(), 0u);
    view->removed();
}

TEST_F(vst3_editor, RefusingRunLoopIsNeverAskedToUnregister)
{
    openView(true);
    // Set before attached, so that the registrations made there fail. attached has to return
    // kResultOk all the same.
    loop->refuse = true;
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x5A), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(loop->handlerCount(), 0u);
    fake->raise(nullptr, 0x200F, nullptr, nullptr, 1998, 0, 0, 0.0f);
    fake->raise(nullptr, 0x200D, nullptr, nullptr, 0, 0, 0, 0.0f);
    view->removed();
    // Neither the two engine requests nor removed may unregister something the loop did not
    // accept.
    EXPECT_EQ(loop->strayUnregisters, 0);
}

TEST_F(vst3_editor, ViewReleasedWhileAttachedLeavesNothingBehind)
{
    openView(true);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x5A), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_GT(loop->timerCount(), 0u);
    fake->clearLog();
    // removed is left out on purpose: releasing the view has to do the whole cleanup by itself.
    view->setFrame(nullptr);
    view->release();
    // TearDown tests this pointer and would release the view a second time if it stayed set.
    view = nullptr;
    EXPECT_EQ(fake->lines("24 ").size(), 1u) << "the engine editor must close with the view";
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(loop->handlerCount(), 0u);
    // Gives a handler or timer left on the loop the chance to fire after the view is gone.
    loop->run(50);
    // Engine requests after the view is gone are answered and ignored.
    EXPECT_EQ(fake->raise(nullptr, 0x200E, nullptr, nullptr, 3, 40, 0, 0.0f), 1);
    EXPECT_EQ(loop->timerCount(), 0u);
}

} // namespace
} // namespace vst3host
