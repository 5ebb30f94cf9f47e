// The engine's requests to the controller, the handshake that carries the
// processor's token, and a controller that outlives its processor.
#include "Vst3Fixture.h"

#include <TVK/ParameterInfo.h>

#include <public.sdk/source/vst/hosting/hostclasses.h>

namespace vst3host {
namespace {

using namespace Steinberg::Vst;

class vst3_requests : public Vst3Test {
protected:
    void SetUp() override
    {
        Vst3Test::SetUp();
        for (int i = 0; i < 10; ++i) {
            ::ParameterInfo descriptor("Level", 0, 0x03, 0, 0.0f, 10.0f, 0.0f);
            fake->setParameter(i, &descriptor);
        }
    }
    int32_t raise(uint32_t code, int32_t c, int32_t d, int32_t e = 0, float f = 0.0f, bool withInfo = false)
    {
        const ::ParameterInfo* info = withInfo ? fake->parameterInfo(d) : nullptr;
        return fake->raise(nullptr, code, info, nullptr, c, d, e, f);
    }
};

TEST_F(vst3_requests, ValueChangesAndGesturesReachTheHostOnItsThread)
{
    Instance& instance = makeInstance();
    ASSERT_EQ(instance.controller->getParameterCount(), 1 + 10 + 2080);
    instance.handler->clear();

    // Origin 2: one whole gesture, value packed to 0..1.
    EXPECT_EQ(raise(0x2003, 0, 5, 2, 2.5f, true), 1);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"begin 5", "perform 5 0.25", "end 5"}));
    for (const HandlerCall& call : instance.handler->calls())
        EXPECT_EQ(call.thread, std::this_thread::get_id());
    instance.handler->clear();

    // Begin 5, begin 6, end 5: the second begin closes the first gesture.
    raise(0x2007, 0, 5);
    raise(0x2007, 0, 6);
    raise(0x2008, 0, 5);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"begin 5", "end 5", "begin 6"}));
    raise(0x2008, 0, 6);
    instance.handler->clear();

    // Origin 1 on the audio thread: the host hears nothing, an open gesture stays open.
    raise(0x2007, 0, 5);
    audio.run([&] { raise(0x2003, 0, 6, 1, 7.5f, true); });
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"begin 5"}));
    raise(0x2008, 0, 5);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"begin 5", "end 5"}));
    instance.handler->clear();

    // A value for another parameter while c is not 0 is ignored; unknown codes answer 2.
    // Being a request on the UI thread, it lets the value that came from the audio
    // thread be told: once, as a restart.
    EXPECT_EQ(raise(0x2003, 1, 5, 2, 1.0f, true), 1);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"restart 4"}));
    for (const HandlerCall& call : instance.handler->calls())
        EXPECT_EQ(call.thread, std::this_thread::get_id());
    instance.handler->clear();
    EXPECT_EQ(raise(0x2003, 1, 5, 2, 1.0f, true), 1);
    EXPECT_TRUE(instance.handler->texts().empty());
    // Latency is no part of the session: a restart, but nothing to save.
    raise(0x2004, 0, 0);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"restart 8"}));
}

// Values the engine changed on its own (a program or preset load) reach the host as a
// restart, also when the host read one of them before the engine's notice came.
TEST_F(vst3_requests, LoadsTellTheHostOfTheValuesTheyChanged)
{
    Instance& instance = makeInstance();
    ASSERT_EQ(instance.controller->getParameterCount(), 1 + 10 + 2080);
    instance.handler->clear();

    // A program the host has not heard of that left every value: modified, no restart.
    raise(0x2002, 0, 0);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"dirty 1"}));
    instance.handler->clear();

    // The engine's own change, as a load makes it: behind the controller's back.
    auto changeInEngine = [&](ParamID id, double normalized) {
        Block block(64);
        block.changes->add(id, 0, normalized);
        audio.run([&] { instance.processor->process(block.data); });
    };
    changeInEngine(3, 0.5);
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(3), 0.5) << "a host polling in between";
    raise(0x2002, 0, 0);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"restart 4", "dirty 1"}));
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(3), 0.5);
    instance.handler->clear();

    // A program whose parameter has another range: the host re-reads the list.
    ::ParameterInfo wider("Level", 0, 0x03, 0, 0.0f, 20.0f, 0.0f);
    fake->setParameter(2, &wider);
    raise(0x2002, 0, 0);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"restart 16", "dirty 1"}));
    EXPECT_DOUBLE_EQ(instance.controller->normalizedParamToPlain(2, 0.5), 10.0);
    instance.handler->clear();

    // A state the host loads into the processor and then the controller.
    changeInEngine(4, 0.25);
    auto* stream = new MemoryStream();
    ASSERT_EQ(instance.component->getState(stream), kResultOk);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(instance.controller->setComponentState(stream), kResultOk);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"restart 4"}));
    instance.handler->clear();
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(instance.controller->setComponentState(stream), kResultOk);
    EXPECT_TRUE(instance.handler->texts().empty()) << "the same values again";
    stream->release();
    for (const HandlerCall& call : instance.handler->calls())
        EXPECT_EQ(call.thread, std::this_thread::get_id());
}

TEST_F(vst3_requests, SizeRequestResizesTheView)
{
    Instance& instance = makeInstance();
    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    auto* frame = new PlugFrame(nullptr);
    view->setFrame(frame);
    instance.handler->clear();
    raise(0x2006, 800, 600);
    ASSERT_EQ(frame->resizes.size(), 1u);
    EXPECT_EQ(frame->resizes[0].getWidth(), 800);
    EXPECT_EQ(frame->resizes[0].getHeight(), 600);
    EXPECT_EQ(instance.handler->texts(), (std::vector<std::string>{"dirty 1"}));
    // The size it already has (an editor opening asks for it) changes nothing kept.
    instance.handler->clear();
    raise(0x2006, 800, 600);
    EXPECT_TRUE(instance.handler->texts().empty());
    view->setFrame(nullptr);
    view->release();
    frame->release();
    // Without a view the request is answered and ignored.
    EXPECT_EQ(raise(0x2006, 100, 100), 1);
}

TEST_F(vst3_requests, ForgedHandleIsIgnoredAndReconnectRegistersAgain)
{
    Instance& instance = makeInstance("Test Host", false, 0.0);
    auto* message = new HostMessage;
    message->setMessageID("CastineHandle");
    message->getAttributes()->setInt("No", 0x1234567887654321ll);
    IConnectionPoint* point = nullptr;
    instance.controller->queryInterface(IConnectionPoint::iid.toTUID(), reinterpret_cast<void**>(&point));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->notify(message), kResultFalse);
    message->release();
    EXPECT_EQ(point->notify(nullptr), kInvalidArgument);
    EXPECT_EQ(instance.controller->getParameterCount(), 0);
    EXPECT_FALSE(hasLine(*fake, "30/0x10007 mask=0xF0"));

    instance.connect();
    EXPECT_EQ(fake->lines("30/0x10007 mask=0xF0").size(), 1u);
    fake->clearLog();
    instance.disconnect();
    EXPECT_EQ(fake->lines("34").size(), 1u);
    EXPECT_EQ(raise(0x2004, 0, 0), 0) << "no callback may stay registered";
    instance.connect();
    EXPECT_EQ(fake->lines("30/0x10007 mask=0xF0").size(), 1u);
    EXPECT_EQ(raise(0x2004, 0, 0), 1);
    point->release();
}

TEST_F(vst3_requests, ControllerOutlivesItsProcessor)
{
    Instance& instance = makeInstance();
    ASSERT_EQ(instance.controller->getParameterCount(), 1 + 10 + 2080);
    Block block(16);
    block.changes->add(3, 0, 0.5);
    audio.run([&] { instance.processor->process(block.data); });
    EXPECT_EQ(instance.controller->getParamNormalized(3), 0.5);
    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    // The host releases the processor first, without disconnecting the controller.
    instance.toProcessor->detach();
    instance.connected = false;
    instance.processor->release();
    instance.processor = nullptr;
    instance.component->terminate();
    instance.component->release();
    instance.component = nullptr;
    EXPECT_EQ(fake->engineCount(), 0);

    EXPECT_EQ(instance.controller->getParamNormalized(3), 0.0);
    EXPECT_EQ(instance.controller->createView("editor"), nullptr);
    ViewRect rect{1, 2, 3, 4};
    EXPECT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 0);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x42), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    EXPECT_EQ(instance.controller->getParameterCount(), 1 + 10 + 2080);
}

} // namespace
} // namespace vst3host
