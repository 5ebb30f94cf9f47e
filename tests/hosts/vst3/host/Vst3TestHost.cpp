/*
 * Loads a VST3 bundle once per process and plays the host to it: creates a component and its
 * controller, joins them through counting proxies and hands them blocks with notes and parameter
 * changes. An Instance goes through create, start, stop and destroy in that order, with process()
 * called between start and stop. Calls from the controller are kept in a log guarded by a mutex,
 * so they may come from other threads. Editor timers and descriptors are served only while
 * RunLoop::run is executing, on the thread that called it, whereas AudioThread runs jobs on a
 * thread of its own while the caller waits.
 */
#include "Vst3TestHost.h"

#include "ModuleOption.h"

#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace vst3host {

using namespace Steinberg::Vst;

// Command line, install check or the built module (ModuleOption.h).
const char* bundlePath()
{
    // The path is chosen at the first call and then fixed. The static string also keeps the
    // returned pointer valid for the rest of the process.
    static const std::string chosen = tessiv::test::chosenModule("TESSIV_TEST_VST3_MODULE", QUORVELLA_VST3_PATH);
    return chosen.c_str();
}

Module& module()
{
    // The initialiser runs once, so a failed load is not tried again. Callers tell success by
    // getFactory: it is set only when all three symbols were found and ModuleEntry returned true.
    static Module m = [] {
        // Message boxes of the client must never wait for a user.
        unsetenv("DISPLAY");
        Module mod;
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
        // RTLD_LOCAL keeps the bundle's symbols from satisfying lookups of libraries loaded later.
        mod.handle = dlopen(bundlePath(), RTLD_NOW | RTLD_LOCAL);
        if (!mod.handle)
            return mod;
        mod.moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(mod.handle, "ModuleEntry"));
        mod.moduleExit = reinterpret_cast<bool (*)()>(dlsym(mod.handle, "ModuleExit"));
        mod.getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(mod.handle, "GetPluginFactory"));
        if (!mod.moduleEntry || !mod.moduleExit || !mod.getFactory || !mod.moduleEntry(mod.handle)) {
            // Entry points may have been found although ModuleEntry failed, so the pointer is
            // cleared to mark the whole module as unusable.
            mod.getFactory = nullptr;
            return mod;
        }
        // Registered only after ModuleEntry succeeded, so ModuleExit is paired with it, and the
        // library is unmapped only once ModuleExit has returned.
        std::atexit([] {
            Module& loaded = module();
            if (loaded.moduleExit)
                loaded.moduleExit();
            dlclose(loaded.handle);
        });
        return mod;
    }();
    return m;
}

// The result carries a reference that the caller releases, as Instance::create does. Null means
// that the bundle did not load, gave no factory or has no IPluginFactory3.
IPluginFactory3* factory()
{
    if (!module().getFactory)
        return nullptr;
    IPluginFactory* f = module().getFactory();
    if (!f)
        return nullptr;
    void* f3 = nullptr;
    f->queryInterface(IPluginFactory3::iid.toTUID(), &f3);
    f->release();
    return static_cast<IPluginFactory3*>(f3);
}

// --- HostApp ------------------------------------------------------------------------

HostApp::HostApp(std::string name, Linux::IRunLoop* runLoop) : m_name(std::move(name)), m_runLoop(runLoop)
{
    // A run loop is optional. Without one the host does not offer IRunLoop at all, see
    // queryInterface.
    if (m_runLoop)
        m_runLoop->addRef();
}

HostApp::~HostApp()
{
    if (m_runLoop)
        m_runLoop->release();
}

tresult PLUGIN_API HostApp::getName(String128 name)
{
    std::memset(name, 0, sizeof(String128));
    // At most 127 characters are copied into the 128 zeroed ones, so a longer name is cut and
    // still ends in a zero.
    for (size_t i = 0; i < m_name.size() && i < 127; ++i)
        name[i] = static_cast<unsigned char>(m_name[i]);
    return kResultOk;
}

// The class id and the interface id must both name the same type, message or attribute list. Any
// other pair yields null and kResultFalse.
tresult PLUGIN_API HostApp::createInstance(TUID cid, TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(cid, IMessage::iid.toTUID()) &&
        FUnknownPrivate::iidEqual(iid, IMessage::iid.toTUID())) {
        *obj = new HostMessage;
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(cid, IAttributeList::iid.toTUID()) &&
        FUnknownPrivate::iidEqual(iid, IAttributeList::iid.toTUID())) {
        *obj = new HostAttributeList;
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API HostApp::queryInterface(const TUID iid, void** obj)
{
    // The four IRunLoop methods below use m_runLoop without a check. They rely on this refusal,
    // which keeps a plug-in from obtaining the interface when there is no loop behind it.
    if (!m_runLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid.toTUID())) {
        *obj = nullptr;
        return kNoInterface;
    }
    return HostObject::queryInterface(iid, obj);
}

tresult PLUGIN_API HostApp::registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd)
{
    return m_runLoop->registerEventHandler(h, fd);
}
tresult PLUGIN_API HostApp::unregisterEventHandler(Linux::IEventHandler* h)
{
    return m_runLoop->unregisterEventHandler(h);
}
tresult PLUGIN_API HostApp::registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms)
{
    return m_runLoop->registerTimer(h, ms);
}
tresult PLUGIN_API HostApp::unregisterTimer(Linux::ITimerHandler* h)
{
    return m_runLoop->unregisterTimer(h);
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message)
{
    // Counts attempts: a message is counted even when there is no destination and kResultFalse
    // goes back.
    ++delivered;
    return m_destination ? m_destination->notify(message) : kResultFalse;
}

// --- ComponentHandler ---------------------------------------------------------------

tresult ComponentHandler::record(const char* what, int64_t value, double normalized)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The calling thread's id is stored with the call, which lets a test find calls made off the
    // main thread.
    m_calls.push_back({what, value, normalized, std::this_thread::get_id()});
    return kResultOk;
}

// Returns a copy, so callers can walk the list without the lock while further calls are being
// recorded.
std::vector<HandlerCall> ComponentHandler::calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> ComponentHandler::texts()
{
    std::vector<std::string> out;
    // calls() takes the lock itself. Holding m_mutex here as well would deadlock, as std::mutex is
    // not recursive.
    for (const HandlerCall& c : calls()) {
        std::ostringstream s;
        s << c.what << " " << c.value;
        // Only "perform" has a normalised value to show: value 7 at 0.5 becomes "perform 7 0.5",
        // while a begin of the same parameter is "begin 7".
        if (c.what == "perform")
            s << " " << c.normalized;
        out.push_back(s.str());
    }
    return out;
}

void ComponentHandler::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

// --- Parameter changes and events -------------------------------------------------------

tresult PLUGIN_API ParamQueue::getPoint(int32 index, int32& offset, ParamValue& value)
{
    if (index < 0 || index >= static_cast<int32>(m_points.size()))
        return kResultFalse;
    offset = m_points[index].first;
    value = m_points[index].second;
    return kResultOk;
}

tresult PLUGIN_API ParamQueue::addPoint(int32 offset, ParamValue value, int32& index)
{
    // The index is the place of the new point, so the third point gets 2. Points are not sorted by
    // offset; getPoint returns them in the order they were added.
    index = static_cast<int32>(m_points.size());
    m_points.emplace_back(offset, value);
    return kResultOk;
}

ParamChanges::~ParamChanges() { clear(); }

IParamValueQueue* PLUGIN_API ParamChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= static_cast<int32>(m_queues.size()))
        return nullptr;
    return m_queues[index];
}

// Keeps one queue per parameter: a second call with the same id returns the existing queue and its
// index. The queue stays owned by this object, and the pointer holds until clear() unless the
// receiver adds a reference.
IParamValueQueue* PLUGIN_API ParamChanges::addParameterData(const ParamID& id, int32& index)
{
    for (size_t i = 0; i < m_queues.size(); ++i)
        if (m_queues[i]->getParameterId() == id) {
            index = static_cast<int32>(i);
            return m_queues[i];
        }
    index = static_cast<int32>(m_queues.size());
    m_queues.push_back(new ParamQueue(id));
    return m_queues.back();
}

void ParamChanges::add(ParamID id, int32 offset, double value)
{
    int32 index = 0;
    int32 point = 0;
    addParameterData(id, index)->addPoint(offset, value, point);
}

void ParamChanges::clear()
{
    // Gives up this object's own reference; a queue that someone else still references lives on.
    for (ParamQueue* q : m_queues)
        q->release();
    m_queues.clear();
}

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= static_cast<int32>(events.size()))
        return kResultFalse;
    e = events[index];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e)
{
    events.push_back(e);
    return kResultOk;
}

Event noteOn(int32 offset, int16 pitch, float velocity, int32 noteId, int16 channel)
{
    // Zeroes the fields not set below, such as the bus index, so the event goes to bus 0. A noteId
    // of -1 is VST3's value for a note without an id, matched by channel and pitch instead.
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    e.noteOn.noteId = noteId;
    return e;
}

Event noteOff(int32 offset, int16 pitch, float velocity, int32 noteId, int16 channel)
{
    Event e{};
    e.type = Event::kNoteOffEvent;
    e.sampleOffset = offset;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = velocity;
    e.noteOff.noteId = noteId;
    return e;
}

// --- RunLoop ----------------------------------------------------------------------------

RunLoop::~RunLoop()
{
    // Only the timer descriptors were opened here. Those of event handlers belong to whoever
    // registered them and stay open.
    for (Timer& t : m_timers)
        close(t.fd);
}

tresult PLUGIN_API RunLoop::registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd)
{
    if (!h)
        return kInvalidArgument;
    if (refuse)
        return kResultFalse;
    // A handler may register several descriptors; each pair gets an entry of its own.
    m_handlers.emplace_back(h, fd);
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(Linux::IEventHandler* h)
{
    bool found = false;
    // Removes every descriptor of this handler, unlike unregisterTimer, which takes away one timer
    // per call.
    for (auto it = m_handlers.begin(); it != m_handlers.end();) {
        if (it->first == h) {
            it = m_handlers.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    // An unregister that matches nothing is counted, so a test can notice one too many.
    if (!found)
        ++strayUnregisters;
    return found ? kResultOk : kResultFalse;
}

tresult PLUGIN_API RunLoop::registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms)
{
    // Zero is refused because an it_value of zero disarms a timerfd, so such a timer would never
    // fire.
    if (!h || ms == 0)
        return kInvalidArgument;
    if (refuse)
        return kResultFalse;
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return kResultFalse;
    itimerspec spec{};
    // Splits the interval into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns.
    spec.it_interval.tv_sec = static_cast<time_t>(ms / 1000);
    spec.it_interval.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    // The first tick comes after one full interval, not at once.
    spec.it_value = spec.it_interval;
    timerfd_settime(fd, 0, &spec, nullptr);
    m_timers.push_back({h, fd, ms});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(Linux::ITimerHandler* h)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
        if (it->handler == h) {
            close(it->fd);
            m_timers.erase(it);
            return kResultOk;
        }
    ++strayUnregisters;
    return kResultFalse;
}

// Counts timers by interval: two of 30 ms and one of 50 ms give {30: 2, 50: 1}.
std::map<uint64_t, int> RunLoop::timerIntervals() const
{
    std::map<uint64_t, int> out;
    for (const Timer& t : m_timers)
        ++out[t.ms];
    return out;
}

void RunLoop::run(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // Rebuilt on each pass, since callbacks of the pass before may have changed both lists.
        // owners[k] tells which list and index fds[k] came from; these indices hold only until the
        // first callback.
        std::vector<pollfd> fds;
        std::vector<std::pair<bool, size_t>> owners; // (is timer, index)
        for (size_t i = 0; i < m_handlers.size(); ++i) {
            fds.push_back({m_handlers[i].second, POLLIN, 0});
            owners.emplace_back(false, i);
        }
        for (size_t i = 0; i < m_timers.size(); ++i) {
            fds.push_back({m_timers[i].fd, POLLIN, 0});
            owners.emplace_back(true, i);
        }
        // Waiting at most 5 ms lets the deadline be checked even when nothing becomes ready. With
        // no descriptors at all this is a plain sleep.
        if (poll(fds.data(), fds.size(), 5) <= 0)
            continue;
        // Collect first: handlers may register or unregister while called.
        std::vector<Linux::IEventHandler*> readyHandlers;
        std::vector<std::pair<Linux::ITimerHandler*, int>> readyTimers;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & POLLIN))
                continue;
            if (owners[k].first) {
                uint64_t expirations = 0;
                // Reading resets the timer's descriptor; otherwise poll would report it again at
                // once. Ticks missed meanwhile arrive as one number, so three expirations still
                // lead to a single onTimer.
                if (read(fds[k].fd, &expirations, sizeof(expirations)) > 0)
                    readyTimers.emplace_back(m_timers[owners[k].second].handler, fds[k].fd);
            } else {
                readyHandlers.push_back(m_handlers[owners[k].second].first);
                fds[k].fd = m_handlers[owners[k].second].second;
            }
        }
        // Visits the descriptors in the same order and under the same condition as the collecting
        // loop, so h stays in step with readyHandlers.
        for (size_t k = 0, h = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & POLLIN) || owners[k].first)
                continue;
            Linux::IEventHandler* handler = readyHandlers[h++];
            bool still = false;
            for (auto& entry : m_handlers)
                still = still || entry.first == handler;
            // An earlier callback may have unregistered this handler and destroyed it, so the
            // pointer is only compared until it is found in the list.
            if (still)
                handler->onFDIsSet(fds[k].fd);
        }
        for (auto& [handler, fd] : readyTimers) {
            bool still = false;
            // The descriptor is compared too, because one handler may own several timers.
            for (Timer& t : m_timers)
                still = still || (t.handler == handler && t.fd == fd);
            if (still)
                handler->onTimer();
        }
    }
}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj)
{
    // As in HostApp: a frame without a run loop must not claim to have one.
    if (!m_runLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid.toTUID())) {
        *obj = nullptr;
        return kNoInterface;
    }
    return HostObject::queryInterface(iid, obj);
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView*, ViewRect* size)
{
    // The request is recorded and accepted; the view gets no onSize call from here.
    if (size)
        resizes.push_back(*size);
    return kResultOk;
}

// --- AudioThread --------------------------------------------------------------------------

AudioThread::AudioThread()
    : m_thread([this] {
          std::unique_lock<std::mutex> lock(m_mutex);
          for (;;) {
              // Both directions share one condition variable, so each side waits with a predicate
              // and ignores wake-ups meant for the other.
              m_cv.wait(lock, [this] { return m_quit || m_job; });
              if (m_quit)
                  return;
              auto job = std::move(m_job);
              // A moved-from std::function need not be empty. Without the reset the predicate
              // could hold again and start a job that is already taken.
              m_job = nullptr;
              // The job runs unlocked, so m_mutex is not held during process() calls.
              lock.unlock();
              job();
              lock.lock();
              m_done = true;
              m_cv.notify_all();
          }
      })
{
}

AudioThread::~AudioThread()
{
    {
        // The flag is set under the lock, so the worker cannot miss it between testing its
        // predicate and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

// Returns only when fn has finished, so fn may capture the caller's locals by reference. There is
// room for one job: a single caller at a time, and never from within a job, which would wait for
// itself.
void AudioThread::run(const std::function<void()>& fn)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done = false;
    m_job = fn;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_done; });
}

// --- Instance -----------------------------------------------------------------------------

bool Instance::create(const std::string& hostName, bool connectNow)
{
    // A failure returns at once and leaves what was already made in the members; the caller then
    // calls destroy(), which releases whatever is not null.
    IPluginFactory3* f = factory();
    if (!f)
        return false;
    app = new HostApp(hostName);
    TUID pid, cid;
    // These must be the ids under which the bundle registers its component and its controller.
    std::memcpy(pid, FUID(0x5C5CA796, 0x82FC437A, 0xB6539BA2, 0x24BAB349).toTUID(), sizeof(TUID));
    std::memcpy(cid, FUID(0x3B57678B, 0x49484734, 0xA76756FC, 0xF0F5EDA8).toTUID(), sizeof(TUID));
    f->createInstance(pid, IComponent::iid.toTUID(), reinterpret_cast<void**>(&component));
    f->createInstance(cid, IEditController::iid.toTUID(), reinterpret_cast<void**>(&controller));
    f->release();
    if (!component || !controller)
        return false;
    component->queryInterface(IAudioProcessor::iid.toTUID(), reinterpret_cast<void**>(&processor));
    if (!processor)
        return false;
    // HostApp implements several interfaces, so the cast settles which one is passed as the host
    // context.
    if (component->initialize(static_cast<IHostApplication*>(app)) != kResultOk)
        return false;
    if (controller->initialize(static_cast<IHostApplication*>(app)) != kResultOk)
        return false;
    handler = new ComponentHandler;
    controller->setComponentHandler(handler);
    if (connectNow)
        connect();
    return true;
}

void Instance::connect()
{
    IConnectionPoint* cpProcessor = nullptr;
    IConnectionPoint* cpController = nullptr;
    component->queryInterface(IConnectionPoint::iid.toTUID(), reinterpret_cast<void**>(&cpProcessor));
    controller->queryInterface(IConnectionPoint::iid.toTUID(), reinterpret_cast<void**>(&cpController));
    if (!cpProcessor || !cpController)
        return;
    // The proxies are made once and reused by a later connect(), so their delivered counts run on
    // across a reconnection.
    if (!toController) {
        toController = new ConnectionProxy(cpController);
        toProcessor = new ConnectionProxy(cpProcessor);
    }
    // Crosswise: the processor's side receives the proxy that leads to the controller, and the
    // other way round.
    cpProcessor->connect(toController);
    cpController->connect(toProcessor);
    cpProcessor->release();
    cpController->release();
    connected = true;
}

void Instance::disconnect()
{
    if (!connected)
        return;
    IConnectionPoint* cpProcessor = nullptr;
    IConnectionPoint* cpController = nullptr;
    component->queryInterface(IConnectionPoint::iid.toTUID(), reinterpret_cast<void**>(&cpProcessor));
    controller->queryInterface(IConnectionPoint::iid.toTUID(), reinterpret_cast<void**>(&cpController));
    // Each side is given the same proxy it was connected with, which it needs to recognise the
    // connection.
    cpController->disconnect(toProcessor);
    cpProcessor->disconnect(toController);
    cpProcessor->release();
    cpController->release();
    connected = false;
}

bool Instance::start(double rate, int32 maxBlock, bool offline)
{
    ProcessSetup setup{};
    setup.processMode = offline ? kOffline : kRealtime;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = maxBlock;
    setup.sampleRate = rate;
    // VST3 wants the set-up while the component is inactive, then activation, then processing.
    // maxBlock is the upper limit for numSamples in later process() calls.
    if (processor->setupProcessing(setup) != kResultOk)
        return false;
    if (component->setActive(true) != kResultOk)
        return false;
    return processor->setProcessing(true) == kResultOk;
}

void Instance::stop()
{
    // Undoes start() in reverse order. The processor must exist, so call this only after a
    // successful create().
    processor->setProcessing(false);
    component->setActive(false);
}

// Pointers are nulled as they are released, so this also works after a failed create() and does
// nothing when called twice. processorFirst picks which half ends first, as hosts differ in that
// order.
void Instance::destroy(bool processorFirst)
{
    // Has to come first, while both halves are still alive to be told.
    if (connected)
        disconnect();
    auto endProcessor = [&] {
        if (processor) {
            // A second interface of the component, with its own reference from queryInterface.
            processor->release();
            processor = nullptr;
        }
        if (component) {
            component->terminate();
            component->release();
            component = nullptr;
        }
    };
    auto endController = [&] {
        if (controller) {
            // Takes the handler away before terminate(), so the controller does not keep a pointer
            // to an object released further down.
            controller->setComponentHandler(nullptr);
            controller->terminate();
            controller->release();
            controller = nullptr;
        }
    };
    if (processorFirst) {
        endProcessor();
        endController();
    } else {
        endController();
        endProcessor();
    }
    // toProcessor is created together with toController, so one test covers both. They go after
    // the two halves, which may use them until they end.
    if (toController) {
        toController->release();
        toProcessor->release();
        toController = toProcessor = nullptr;
    }
    if (handler) {
        handler->release();
        handler = nullptr;
    }
    if (app) {
        app->release();
        app = nullptr;
    }
}

// Samples start at 99, far outside normal audio, so any that process() leaves unwritten stand out
// instead of passing for silence.
Block::Block(int32 frames) : left(frames, 99.0f), right(frames, 99.0f)
{
    // These point into the vectors' storage, so left and right must not be resized while the block
    // is in use.
    channels[0] = left.data();
    channels[1] = right.data();
    out.numChannels = 2;
    out.silenceFlags = 0;
    out.channelBuffers32 = channels;
    changes = new ParamChanges;
    events = new EventList;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    // A caller may lower numSamples for a shorter block, but never raise it above frames, the
    // length of the buffers.
    data.numSamples = frames;
    data.numInputs = 0;
    data.numOutputs = 1;
    data.inputs = nullptr;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    // The optional outputs and the process context are null, which a plug-in has to accept.
    data.outputParameterChanges = nullptr;
    data.inputEvents = events;
    data.outputEvents = nullptr;
    data.processContext = nullptr;
}

Block::~Block()
{
    // Drops the block's own references; data still points at both objects, so it must not be used
    // after this.
    changes->release();
    events->release();
}

} // namespace vst3host
