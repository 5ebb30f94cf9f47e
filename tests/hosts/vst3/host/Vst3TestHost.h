// A small VST3 host for the module's tests: it loads the bundle with the dynamic
// loader, walks the factory, offers IHostApplication (with a chosen name), a
// connection proxy between the two components, a component handler that records
// every call with its thread, parameter-change and event lists, memory streams,
// an IPlugFrame, and a poll/timerfd run loop; process runs on an audio thread of
// its own.
#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <public.sdk/source/common/memorystream.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vst3host {

using namespace Steinberg;

// The bundle under test, loaded once per process (ModuleEntry called); unloaded
// with ModuleExit and dlclose when the process ends.
struct Module {
    void* handle = nullptr;
    bool (*moduleEntry)(void*) = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;
};
const char* bundlePath();
Module& module();
// A fresh reference to the factory (the caller releases it).
IPluginFactory3* factory();

// Reference counting for the host's objects.
template <class Self, class... Interfaces>
class HostObject : public Interfaces... {
public:
    virtual ~HostObject() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid.toTUID())) {
            *obj = static_cast<FUnknown*>(static_cast<typename First<Interfaces...>::type*>(this));
        } else {
            (tryInterface<Interfaces>(iid, obj) || ...);
        }
        if (*obj == nullptr)
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++m_refs; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --m_refs;
        if (left == 0)
            delete static_cast<Self*>(this);
        return left;
    }
    uint32 refs() const { return m_refs; }

private:
    template <class T, class...>
    struct First { using type = T; };
    template <class I>
    bool tryInterface(const TUID iid, void** obj)
    {
        if (!FUnknownPrivate::iidEqual(iid, I::iid.toTUID()))
            return false;
        *obj = static_cast<I*>(this);
        return true;
    }
    std::atomic<uint32> m_refs{1};
};

// IHostApplication with a chosen name; creates SDK host messages. With a run
// loop it also answers IRunLoop (the factory's host context).
class HostApp : public HostObject<HostApp, Vst::IHostApplication, Linux::IRunLoop> {
public:
    explicit HostApp(std::string name, Linux::IRunLoop* runLoop = nullptr);
    ~HostApp() override;
    tresult PLUGIN_API getName(Vst::String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override;
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override;

private:
    std::string m_name;
    Linux::IRunLoop* m_runLoop;
};

// Delivers messages of one side to the other side's notify, on the caller's thread.
class ConnectionProxy : public HostObject<ConnectionProxy, Vst::IConnectionPoint> {
public:
    explicit ConnectionProxy(Vst::IConnectionPoint* destination) : m_destination(destination) {}
    tresult PLUGIN_API connect(Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(Vst::IMessage* message) override;
    // The other side is gone; messages to it are dropped.
    void detach() { m_destination = nullptr; }
    std::atomic<int> delivered{0};

private:
    Vst::IConnectionPoint* m_destination;
};

// One recorded call of the component handler.
struct HandlerCall {
    std::string what; // "begin", "perform", "end", "restart", "dirty", "group"
    int64_t value = 0; // parameter id, flags or dirty state
    double normalized = 0.0;
    std::thread::id thread;
};

class ComponentHandler : public HostObject<ComponentHandler, Vst::IComponentHandler, Vst::IComponentHandler2> {
public:
    tresult PLUGIN_API beginEdit(Vst::ParamID id) override { return record("begin", id); }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue v) override { return record("perform", id, v); }
    tresult PLUGIN_API endEdit(Vst::ParamID id) override { return record("end", id); }
    tresult PLUGIN_API restartComponent(int32 flags) override { return record("restart", flags); }
    tresult PLUGIN_API setDirty(TBool state) override { return record("dirty", state); }
    tresult PLUGIN_API requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult PLUGIN_API startGroupEdit() override { return record("group", 1); }
    tresult PLUGIN_API finishGroupEdit() override { return record("group", 0); }

    std::vector<HandlerCall> calls();
    // "begin 5", "perform 5 0.5", "end 5", "restart 20", "dirty 1"
    std::vector<std::string> texts();
    void clear();

private:
    tresult record(const char* what, int64_t value, double normalized = 0.0);
    std::mutex m_mutex;
    std::vector<HandlerCall> m_calls;
};

class ParamQueue : public HostObject<ParamQueue, Vst::IParamValueQueue> {
public:
    explicit ParamQueue(Vst::ParamID id) : m_id(id) {}
    Vst::ParamID PLUGIN_API getParameterId() override { return m_id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(m_points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint(int32 offset, Vst::ParamValue value, int32& index) override;

private:
    Vst::ParamID m_id;
    std::vector<std::pair<int32, double>> m_points;
};

class ParamChanges : public HostObject<ParamChanges, Vst::IParameterChanges> {
public:
    ~ParamChanges() override;
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(m_queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID& id, int32& index) override;
    // Adds one point to the queue of id (made when missing).
    void add(Vst::ParamID id, int32 offset, double value);
    void clear();

private:
    std::vector<ParamQueue*> m_queues;
};

class EventList : public HostObject<EventList, Vst::IEventList> {
public:
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 index, Vst::Event& e) override;
    tresult PLUGIN_API addEvent(Vst::Event& e) override;
    std::vector<Vst::Event> events;
};

Vst::Event noteOn(int32 offset, int16 pitch, float velocity, int32 noteId, int16 channel = 0);
Vst::Event noteOff(int32 offset, int16 pitch, float velocity, int32 noteId, int16 channel = 0);

// A run loop on poll() and timerfd; run() serves handlers on the calling thread.
class RunLoop : public HostObject<RunLoop, Linux::IRunLoop> {
public:
    ~RunLoop() override;
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override;
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override;
    // Serves ready descriptors and expired timers for about ms milliseconds.
    void run(int ms);
    size_t handlerCount() const { return m_handlers.size(); }
    size_t timerCount() const { return m_timers.size(); }
    std::map<uint64_t, int> timerIntervals() const; // interval -> count
    // Set: every registration is refused, as a loop without a free slot may.
    bool refuse = false;
    // Unregister calls for a handler the loop does not hold.
    int strayUnregisters = 0;

private:
    struct Timer {
        Linux::ITimerHandler* handler;
        int fd;
        uint64_t ms;
    };
    std::vector<std::pair<Linux::IEventHandler*, int>> m_handlers;
    std::vector<Timer> m_timers;
};

// IPlugFrame, optionally also the run loop (as hosts on Linux offer it).
class PlugFrame : public HostObject<PlugFrame, IPlugFrame, Linux::IRunLoop> {
public:
    explicit PlugFrame(RunLoop* runLoop) : m_runLoop(runLoop) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override;
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override
    {
        return m_runLoop->registerEventHandler(h, fd);
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override
    {
        return m_runLoop->unregisterEventHandler(h);
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override
    {
        return m_runLoop->registerTimer(h, ms);
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override { return m_runLoop->unregisterTimer(h); }
    std::vector<ViewRect> resizes;

private:
    RunLoop* m_runLoop; // null: a frame that is no run loop
};

// Runs functions on one thread of its own, waiting for each.
class AudioThread {
public:
    AudioThread();
    ~AudioThread();
    void run(const std::function<void()>& fn);
    std::thread::id id() const { return m_thread.get_id(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::function<void()> m_job;
    bool m_done = false;
    bool m_quit = false;
    std::thread m_thread;
};

// A processor and controller made, initialised and connected as a host does.
struct Instance {
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    ConnectionProxy* toController = nullptr;
    ConnectionProxy* toProcessor = nullptr;
    ComponentHandler* handler = nullptr;
    HostApp* app = nullptr;
    bool connected = false;

    // Creates and initialises both; connects them when connect is set.
    bool create(const std::string& hostName, bool connect = true);
    void connect();
    void disconnect();
    // setupProcessing (realtime unless offline), activate, processing on.
    bool start(double rate, int32 maxBlock, bool offline = false);
    void stop();
    // Terminates and releases both (processor first when processorFirst).
    void destroy(bool processorFirst = true);
    template <class I>
    I* controllerAs()
    {
        void* obj = nullptr;
        if (controller && controller->queryInterface(I::iid.toTUID(), &obj) == kResultOk) {
            static_cast<I*>(obj)->release(); // the controller lives as long as the instance
            return static_cast<I*>(obj);
        }
        return nullptr;
    }
};

// One process call of frames on a stereo output (buffers made by the caller).
struct Block {
    std::vector<float> left, right;
    float* channels[2];
    Vst::AudioBusBuffers out{};
    Vst::ProcessData data{};
    ParamChanges* changes = nullptr;
    EventList* events = nullptr;
    Vst::ProcessContext context{};

    explicit Block(int32 frames);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

} // namespace vst3host
