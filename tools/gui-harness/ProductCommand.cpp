// `gui-harness product`: loads libCastine with castine-probe's code, opens the engine
// on a product, and shows its editor in a host window the way the plug-in hosts do:
// every host-callback request is logged, descriptor and timer requests are served by
// the host loop (ops 43/44), and an audio thread renders throughout.
#include "ProductCommand.h"

#include "BlockRecorder.h"
#include "EventScript.h"
#include "HostLoop.h"
#include "ProbeCommon.h"

#include <TVK/WaveFileWriter.h>
#include <TVK/XMLText.h>
#include <pthread.h>
#include <tinyxml.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace harness {
namespace {

std::string hexId(std::uint64_t id)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(id));
    return buffer;
}

class ProductSession {
public:
    ProductSession(HostLoop& host, probe::Report& report) : m_host(host), m_report(report) {}

    void* engine = nullptr;
    void* view = nullptr;
    std::string description;
    int32_t viewIndex = 0;
    double zoom = 1.0;

    static int32_t hostCallback(uint32_t code, const void* subject, void*, int32_t a, int32_t b, int32_t c, float f,
                                void* user)
    {
        return static_cast<ProductSession*>(user)->onHostRequest(code, subject, a, b, c, f);
    }

    // Ops 23, 27, 25 and 21; false when no editor is shown.
    bool openView()
    {
        if (view)
            return true;
        const int32_t rc23 = probe::call(engine, KSE_VIEW_CREATE, description.data(), &view,
                                         reinterpret_cast<intptr_t>(engine), viewIndex);
        m_report.rc("rc23", rc23);
        if (rc23 != 0 || !view) {
            view = nullptr;
            return false;
        }
        int32_t height = 0, width = 0;
        m_report.rc("rc27", probe::call(view, KSE_VIEW_GET_SIZE, &height, &width));
        m_report.integer("height", height);
        m_report.integer("width", width);
        // Without a host window op 25 still runs: how the engine refuses is checked too.
        if (!m_host.hostWindow() && !m_host.openHostWindow(std::max(width, 1), std::max(height, 1))) {
            m_report.line("host_error", m_host.error());
            m_report.failed = true;
        }
        std::uint64_t window = m_host.hostWindow();
        const int32_t flags = zoom != 1.0 ? 2 : 0;
        const int32_t rc25 = probe::call(view, KSE_VIEW_OPEN, &window, nullptr, 0, 0, static_cast<float>(zoom), 0, flags);
        m_report.rc("rc25", rc25);
        if (rc25 != 0) {
            m_report.rc("rc24", probe::call(view, KSE_VIEW_DESTROY));
            view = nullptr;
            dropLeftovers();
            return false;
        }
        m_report.rc("rc21", probe::call(engine, KSE_ENGINE_ADD_VIEW, view));
        // The zoom a user would choose in the editor; the editor's size request
        // resizes the host window.
        if (zoom != 1.0 && !m_zoomed) {
            std::ostringstream request;
            request << "zoom " << zoom;
            const std::string answer = ask(request.str());
            if (answer.rfind("ok", 0) == 0)
                m_zoomed = true;
            else
                m_report.line("zoom_error", answer.empty() ? "the editor did not answer" : answer.substr(0, answer.find('\n')));
        }
        return true;
    }

    // Ops 22 and 24; whatever the editor left registered is reported and dropped.
    void closeView()
    {
        if (!view)
            return;
        m_report.rc("rc22", probe::call(engine, KSE_ENGINE_REMOVE_VIEW, view));
        m_report.rc("rc24", probe::call(view, KSE_VIEW_DESTROY));
        view = nullptr;
        dropLeftovers();
    }

    void idle() { m_report.rc("rc26", view ? probe::call(view, KSE_VIEW_IDLE) : 1); }

    // The topmost child of the host window: the editor's own window.
    std::uint32_t editorWindow()
    {
        const std::vector<std::uint32_t> children = m_host.hostWindow() ? m_host.children(m_host.hostWindow())
                                                                        : std::vector<std::uint32_t>();
        return children.empty() ? 0 : children.back();
    }

    std::vector<std::string> takeLog()
    {
        std::lock_guard<std::mutex> lock(m_logLock);
        std::vector<std::string> lines;
        lines.swap(m_log);
        return lines;
    }

    // N, or a parameter's name looked up with op 35; -1 when unknown.
    int32_t parameterNumber(const std::string& key) const
    {
        char* end = nullptr;
        const long n = std::strtol(key.c_str(), &end, 10);
        if (!key.empty() && *end == '\0')
            return n >= 0 && n < 65536 ? static_cast<int32_t>(n) : -1;
        for (int32_t i = 0; i < 16384; ++i) {
            const char* name = nullptr;
            if (probe::call(engine, KSE_PARAM_GET_NAME, &name, nullptr, 0, i) == 0 && name && key == name)
                return i;
        }
        return -1;
    }

    float parameter(int32_t number) const
    {
        float value = 0.0f;
        probe::call(engine, KSE_PARAM_GET, &value, nullptr, 0, number);
        return value;
    }

    // The editor's test inbox: the request goes in as a file, one idle answers it.
    // Empty when no editor answered (a build without test aids, the generic editor).
    std::string ask(const std::string& request)
    {
        if (inbox.empty() || !view)
            return {};
        char name[32];
        std::snprintf(name, sizeof name, "%06d", ++m_requests);
        const std::string base = inbox + "/" + name;
        {
            std::ofstream out(base + ".part");
            out << request << "\n";
        }
        std::rename((base + ".part").c_str(), (base + ".req").c_str());
        // One idle answers, unless that idle did not look (a loaded machine's first
        // requests can find the editor still settling): an editor that answers (one
        // that writes its tree, a build with test aids) is idled again while the
        // request waits untaken, for up to about eight seconds. A loaded machine's
        // editor may not have written its tree yet: it is given about four seconds.
        idle();
        bool answering = false;
        for (int tries = 0; tries < 800 && !std::filesystem::exists(base + ".ans") &&
                            std::filesystem::exists(base + ".req");
             ++tries) {
            answering = answering || (!treeFile.empty() && std::filesystem::exists(treeFile));
            if (!answering && tries >= 400)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            idle();
        }
        std::ifstream in(base + ".ans");
        if (!in) {
            std::remove((base + ".req").c_str());
            return {};
        }
        std::ostringstream answer;
        answer << in.rdbuf();
        std::remove((base + ".ans").c_str());
        return answer.str();
    }

    std::string inbox;
    std::string treeFile;

private:
    int32_t onHostRequest(uint32_t code, const void* subject, int32_t a, int32_t b, int32_t c, float f)
    {
        std::ostringstream line;
        line << "0x" << std::uppercase << std::hex << code << std::dec << std::nouppercase << " a=" << a << " b=" << b
             << " c=" << c << " f=" << std::fixed << std::setprecision(6) << f;
        // Parameter requests carry the parameter's descriptor; its name pointer is at byte 32.
        if ((code == 0x2003 || code == 0x2007 || code == 0x2008) && subject) {
            const char* name = nullptr;
            std::memcpy(&name, static_cast<const char*>(subject) + 32, sizeof name);
            line << " name=\"" << (name ? name : "") << "\"";
        }
        const bool watchRequest = code >= 0x200C && code <= 0x200F;
        if (watchRequest && std::this_thread::get_id() != m_uiThread)
            line << " off-ui-thread";
        {
            std::lock_guard<std::mutex> lock(m_logLock);
            m_log.push_back(line.str());
        }
        // A new editor size: the host window follows, as a host's does.
        if (code == 0x2006 && std::this_thread::get_id() == m_uiThread) {
            m_host.resizeHostWindow(a, b);
            return 0;
        }
        if (!watchRequest)
            return code == 0x2003 || code == 0x2007 || code == 0x2008 ? 0 : 2;
        if (std::this_thread::get_id() != m_uiThread)
            return 2;
        switch (code) {
        case 0x200C:
            if (!m_watches.count(a))
                m_watches[a] = m_host.watch(a, [this, a] {
                    if (view)
                        probe::call(view, KSE_VIEW_FD_READY, nullptr, nullptr, 0, a);
                });
            break;
        case 0x200D:
            if (auto it = m_watches.find(a); it != m_watches.end()) {
                m_host.unwatch(it->second);
                m_watches.erase(it);
            }
            break;
        case 0x200E:
            if (auto it = m_timers.find(a); it != m_timers.end())
                m_host.removeTimer(it->second);
            m_timers[a] = m_host.addTimer(std::max(b, 1), [this, a] {
                if (view)
                    probe::call(view, KSE_VIEW_TIMER, nullptr, nullptr, 0, a);
            });
            break;
        case 0x200F:
            if (auto it = m_timers.find(a); it != m_timers.end()) {
                m_host.removeTimer(it->second);
                m_timers.erase(it);
            }
            break;
        }
        return 0;
    }

    void dropLeftovers()
    {
        m_report.integer("leftover_watches", static_cast<long long>(m_watches.size() + m_timers.size()));
        for (const auto& [fd, id] : m_watches)
            m_host.unwatch(id);
        for (const auto& [timer, id] : m_timers)
            m_host.removeTimer(id);
        m_watches.clear();
        m_timers.clear();
    }

    HostLoop& m_host;
    probe::Report& m_report;
    const std::thread::id m_uiThread = std::this_thread::get_id();
    std::mutex m_logLock;
    std::vector<std::string> m_log;
    std::map<int32_t, int> m_watches; // descriptor -> loop id
    std::map<int32_t, int> m_timers;  // editor's timer id -> loop id
    int m_requests = 0;
    bool m_zoomed = false; // a reopened editor takes the engine's remembered ratio
};

// Renders blocks for as long as it lives, as a host's audio thread would; events posted
// from the UI thread go into the next block. The block loop neither allocates nor
// locks: events come through a ring, and the recorder takes every block.
class AudioThread {
public:
    AudioThread(void* engine, int32_t frames, int32_t rate, BlockRecorder& recorder)
        : m_engine(engine), m_frames(frames), m_rate(rate), m_recorder(recorder), m_events(kMaxBlockEvents)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~AudioThread()
    {
        m_run = false;
        m_thread.join();
    }

    // One take rendered exactly: a lead-in, then the recorded frames, with the events
    // at their frames counted from the take's first (lead-in) frame. The UI thread
    // fills it, with the sample buffers sized, before render().
    struct Take {
        std::vector<ScriptEvent> events; // by frame
        std::int64_t lead = 0;
        std::int64_t frames = 0;
        std::vector<float> left, right; // frames each
    };

    int32_t rate() const { return m_rate; }

    // UI thread: the audio thread renders the take in its next blocks as fast as it
    // can, unpaced, and this waits until it has. A parameter event is set just before
    // the block holding its frame (the UI thread is waiting: nothing else sets one);
    // a MIDI event goes into that block at its frame. The take's blocks are not part
    // of a recording that is going. With fresh, the engine is suspended and resumed
    // first, between two blocks, as a host restarting its stream does: the take starts
    // from a new instance's running state (chip counters, phases) with the parameters
    // as they are.
    void render(Take& take, bool fresh)
    {
        m_take = &take;
        if (fresh) {
            m_takeState.store(kParkAsked, std::memory_order_release);
            awaitState(kParked);
            probe::call(m_engine, KSE_ENGINE_SUSPEND);
            EngineLatencyRecord latency;
            probe::call(m_engine, KSE_ENGINE_RESUME, &latency, nullptr, 0, 0);
        }
        m_takeState.store(kRenderAsked, std::memory_order_release);
        awaitState(kRendered);
        m_take = nullptr;
        m_takeState.store(kNoTake, std::memory_order_release);
    }

    // Waits (generously bounded) until a block has carried the event; false if none did.
    bool post(const ScriptEvent& event)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const std::size_t head = m_eventHead.load(std::memory_order_relaxed);
        while (head - m_eventTail.load(std::memory_order_acquire) >= m_events.size()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_events[head % m_events.size()] = event;
        m_eventHead.store(head + 1, std::memory_order_release);
        while (m_eventTail.load(std::memory_order_acquire) <= head) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    void run()
    {
        std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<std::size_t>(m_frames)));
        float* outputs[2] = {out[0].data(), out[1].data()};
        auto in = std::make_unique<EngineEventBlock>();
        auto events = std::make_unique<EngineEventBlock>();
        const auto period = std::chrono::microseconds(1000000LL * m_frames / std::max(m_rate, 1));
        auto next = std::chrono::steady_clock::now();
        while (m_run) {
            if (int state = m_takeState.load(std::memory_order_acquire); state != kNoTake) {
                // Parked, no block is rendered (a host's stream stopped) until the
                // take is asked for.
                if (state == kParkAsked)
                    m_takeState.store(kParked, std::memory_order_release);
                while ((state = m_takeState.load(std::memory_order_acquire)) == kParked)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (state == kRenderAsked) {
                    renderTake(*m_take, outputs, *in, *events);
                    m_takeState.store(kRendered, std::memory_order_release);
                }
                // Real time again from now, without catching up.
                next = std::chrono::steady_clock::now();
            }
            events->count = 0;
            const std::size_t tail = m_eventTail.load(std::memory_order_relaxed);
            const std::size_t taking =
                std::min<std::size_t>(m_eventHead.load(std::memory_order_acquire) - tail, kMaxBlockEvents);
            for (std::size_t i = 0; i < taking; ++i) {
                const ScriptEvent& e = m_events[(tail + i) % m_events.size()];
                HostMIDIEvent& h = in->events[i];
                h = HostMIDIEvent();
                h.status = e.status;
                h.data1 = e.data1;
                h.data2 = e.data2;
            }
            in->count = taking;
            EngineProcessRecord record;
            record.version = 1;
            record.inEvents = in.get();
            record.outEvents = events.get();
            record.outputs = outputs;
            record.frames = m_frames;
            probe::call(m_engine, KSE_ENGINE_PROCESS, &record);
            // Recorded before the events count as carried: a note's answer means its
            // block is in the recording.
            m_recorder.capture(outputs[0], outputs[1], m_frames);
            m_eventTail.store(tail + taking, std::memory_order_release);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    void renderTake(Take& take, float** outputs, EngineEventBlock& in, EngineEventBlock& out)
    {
        const std::int64_t end = take.lead + take.frames;
        std::size_t next = 0;
        for (std::int64_t at = 0; at < end; at += m_frames) {
            in.count = 0;
            for (; next < take.events.size() && take.events[next].frame < at + m_frames; ++next) {
                const ScriptEvent& e = take.events[next];
                if (e.isParam) {
                    probe::call(m_engine, KSE_PARAM_SET, nullptr, nullptr, 0, e.paramNumber, e.paramValue);
                } else if (in.count < kMaxBlockEvents) {
                    HostMIDIEvent& h = in.events[in.count++];
                    h = HostMIDIEvent();
                    h.status = e.status;
                    h.data1 = e.data1;
                    h.data2 = e.data2;
                    h.frame = static_cast<uint32_t>(std::max<std::int64_t>(e.frame - at, 0));
                }
            }
            out.count = 0;
            EngineProcessRecord record;
            record.version = 1;
            record.inEvents = &in;
            record.outEvents = &out;
            record.outputs = outputs;
            record.frames = m_frames;
            probe::call(m_engine, KSE_ENGINE_PROCESS, &record);
            // The block's frames that fall in the recorded part.
            const std::int64_t from = std::max(at, take.lead), to = std::min(at + m_frames, end);
            for (std::int64_t f = from; f < to; ++f) {
                take.left[static_cast<std::size_t>(f - take.lead)] = outputs[0][f - at];
                take.right[static_cast<std::size_t>(f - take.lead)] = outputs[1][f - at];
            }
        }
    }

    void* m_engine;
    int32_t m_frames;
    int32_t m_rate;
    BlockRecorder& m_recorder;
    void awaitState(int state)
    {
        while (m_takeState.load(std::memory_order_acquire) != state)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    // A take's steps: the UI thread asks, the audio thread answers.
    enum : int { kNoTake, kParkAsked, kParked, kRenderAsked, kRendered };
    Take* m_take = nullptr; // set before a take's first step
    std::atomic<int> m_takeState{kNoTake};
    std::atomic<bool> m_run{true};
    std::thread m_thread;
    std::vector<ScriptEvent> m_events; // written by the UI thread only between tail and head
    std::atomic<std::size_t> m_eventHead{0};
    std::atomic<std::size_t> m_eventTail{0};
};

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What op 23 opens: the product description for the product editor, the GUI file it
// names ("guiPath") for the generic one.
std::string viewDescription(const std::string& product, int viewIndex)
{
    const std::string description = product + "/Product.xml";
    if (viewIndex == 0)
        return description;
    TiXmlDocument document;
    if (TiXmlElement* setup = tessiv::parseXMLText(document, readText(description), description)
                                  ? document.FirstChildElement("Setup")
                                  : nullptr)
        for (TiXmlElement* p = setup->FirstChildElement("Property"); p; p = p->NextSiblingElement("Property"))
            if (const char* name = p->Attribute("name"); name && std::string(name) == "guiPath" && p->Attribute("value"))
                return product + "/" + p->Attribute("value");
    return description;
}

struct ParamRequest {
    bool given = false;
    std::string key;
    float value = 0.0f;
};

// Rendered before a take's onset and not recorded: the editor's changes made before
// it reach the synthesizer and settle.
constexpr long long kTakeLeadFrames = 16 * 256;

// How long stopping a recording waits for the block the audio thread is rendering.
constexpr int kRecordStopBoundMs = 2000;

// Ends the recording: "record_frames=", "record_dropped=" and "ok", or an error line
// when the file could not be written whole.
std::string stopRecording(BlockRecorder& recorder)
{
    BlockRecorder::Result result;
    const std::string path = recorder.path();
    if (!recorder.stop(result, kRecordStopBoundMs))
        return "error not recording\n";
    std::ostringstream out;
    out << "record_frames=" << result.frames << "\nrecord_dropped=" << result.dropped << "\n";
    if (result.written)
        out << "ok\n";
    else
        out << "error cannot write " << path << "\n";
    return out.str();
}

class Interactive {
public:
    Interactive(HostLoop& host, ProductSession& session, AudioThread& audio, BlockRecorder& recorder,
                const std::string& treeFile)
        : m_host(host), m_session(session), m_audio(audio), m_recorder(recorder), m_treeFile(treeFile)
    {
    }

    void command(const std::string& line, std::ostream& out)
    {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb.empty()) {
            out << "ok\n";
        } else if (verb == "pump") {
            m_host.runOnce(0);
            m_session.idle();
            out << "ok\n";
        } else if (verb == "wait") {
            int ms = 0;
            if (!(in >> ms) || ms < 0)
                out << "error wait needs milliseconds\n";
            else {
                m_host.runFor(ms);
                out << "ok\n";
            }
        } else if (verb == "screenshot") {
            std::string path, why;
            in >> std::quoted(path);
            const std::uint32_t window = m_session.editorWindow();
            if (path.empty())
                out << "error screenshot needs a file\n";
            else if (!window)
                out << "error no editor window\n";
            else if (!m_host.screenshot(window, path, why))
                out << "error " << why << "\n";
            else
                out << "ok\n";
        } else if (verb == "tree") {
            out << readText(m_treeFile) << "ok\n";
        } else if (verb == "texts") {
            out << readText(m_treeFile + ".texts") << "ok\n";
        } else if (verb == "hostlog") {
            for (const std::string& l : m_session.takeLog())
                out << l << "\n";
            out << "ok\n";
        } else if (verb == "get-param" || verb == "set-param") {
            std::string key;
            float value = 0.0f;
            const bool read = static_cast<bool>(in >> std::quoted(key)) && (verb == "get-param" || (in >> value));
            const int32_t number = read ? m_session.parameterNumber(key) : -1;
            if (!read)
                out << "error " << verb << " needs N|NAME" << (verb == "set-param" ? " V" : "") << "\n";
            else if (number < 0)
                out << "error no parameter " << key << "\n";
            else if (verb == "get-param")
                out << std::fixed << std::setprecision(6) << m_session.parameter(number) << "\nok\n";
            else
                out << "rc17=" << probe::call(m_session.engine, KSE_PARAM_SET, nullptr, nullptr, 0, number, value)
                    << "\nok\n";
        } else if (verb == "registry" || verb == "destinations" || verb == "add-link" || verb == "custom-data" || verb == "set-custom-data" || verb == "load-program" ||
                   verb == "drop-files" || verb == "drop-text") {
            const std::string answer = m_session.ask(line);
            out << (answer.empty() ? std::string("error the editor did not answer\n") : answer);
        } else if (verb == "note-on" || verb == "note-off") {
            // castine-probe's event line: "0 on N V [CH]" / "0 off N [CH]" (off velocity 0).
            std::vector<std::string> words;
            for (std::string word; in >> word;)
                words.push_back(word);
            const bool shaped = verb == "note-on" ? words.size() == 2 || words.size() == 3
                                                  : words.size() == 1 || words.size() == 2;
            std::string script = verb == "note-on" ? "0 on" : "0 off";
            if (verb == "note-off" && !words.empty())
                words.insert(words.begin() + 1, "0");
            for (const std::string& word : words)
                script += " " + word;
            std::vector<ScriptEvent> events;
            std::string why;
            if (!shaped || !parseEventScript(script, 48000.0, events, why) || events.size() != 1)
                out << "error " << verb << " needs N " << (verb == "note-on" ? "V " : "") << "[CH]\n";
            else if (!m_audio.post(events[0]))
                out << "error the audio thread took no block\n";
            else
                out << "ok\n";
        } else if (verb == "cc") {
            // A controller change through the same road as a note: "0 cc NUM VAL [CH]".
            std::vector<std::string> words;
            for (std::string word; in >> word;)
                words.push_back(word);
            std::string script = "0 cc";
            for (const std::string& word : words)
                script += " " + word;
            std::vector<ScriptEvent> events;
            std::string why;
            if ((words.size() != 2 && words.size() != 3) || !parseEventScript(script, 48000.0, events, why) ||
                events.size() != 1)
                out << "error cc needs NUM VAL [CH]\n";
            else if (!m_audio.post(events[0]))
                out << "error the audio thread took no block\n";
            else
                out << "ok\n";
        } else if (verb == "take") {
            out << take(in);
        } else if (verb == "save-chunk" || verb == "load-chunk") {
            std::string path;
            in >> std::quoted(path);
            if (path.empty())
                out << "error " << verb << " needs a file\n";
            else if (verb == "save-chunk")
                out << saveChunk(path) << "ok\n";
            else
                out << loadChunk(path) << "ok\n";
        } else if (verb == "close") {
            m_session.closeView();
            out << "ok\n";
        } else if (verb == "reopen") {
            m_session.closeView();
            if (m_session.openView())
                out << "editor=" << hexId(m_session.editorWindow()) << "\nok\n";
            else
                out << "error the editor did not open\n";
        } else if (verb == "record") {
            std::string path, why;
            in >> std::quoted(path);
            if (path.empty())
                out << "error record needs a file\n";
            else if (!m_recorder.start(path, why))
                out << "error " << why << "\n";
            else
                out << "ok\n";
        } else if (verb == "stop-record") {
            if (!m_recorder.recording())
                out << "error not recording\n";
            else
                out << stopRecording(m_recorder);
        } else if (verb == "quit") {
            // A recording ends with a complete file, as at stop-record.
            if (m_recorder.recording()) {
                const std::string stopped = stopRecording(m_recorder);
                out << stopped.substr(0, stopped.rfind("ok\n"));
            }
            m_host.quit();
            out << "ok\n";
        } else {
            out << "error unknown command " << verb << "\n";
        }
    }

private:
    // "take WAV NOTE VEL HOLD TAIL" or "take WAV param N|NAME HOLD TAIL": the key (or the
    // parameter, set to 1 and back to 0) goes down at frame 0 of a block after the
    // lead-in and up exactly HOLD frames later; the file holds HOLD + TAIL frames from
    // the onset.
    std::string take(std::istream& in)
    {
        std::string path, first, second, extra, more;
        long long hold = -1, tail = -1;
        in >> std::quoted(path) >> first >> std::quoted(second) >> hold >> tail;
        const bool shaped = static_cast<bool>(in);
        in >> extra >> more;
        const bool fresh = extra == "fresh";
        // Ten minutes at most: a bound on the buffers, far beyond any check's take.
        constexpr long long kMostFrames = 600LL * 48000;
        if (path.empty() || !shaped || !(extra.empty() || fresh) || !more.empty() || hold < 0 || tail < 0 ||
            hold + tail == 0 || hold + tail > kMostFrames)
            return "error take needs WAV NOTE VEL HOLD_FRAMES TAIL_FRAMES [fresh] or WAV param N|NAME HOLD_FRAMES "
                   "TAIL_FRAMES [fresh]\n";
        AudioThread::Take t;
        t.lead = kTakeLeadFrames;
        t.frames = hold + tail;
        if (first == "param") {
            const int32_t number = m_session.parameterNumber(second);
            if (number < 0)
                return "error no parameter " + second + "\n";
            for (const auto& [frame, value] : {std::pair<long long, float>{0, 1.0f}, {hold, 0.0f}}) {
                ScriptEvent e;
                e.frame = t.lead + frame;
                e.isParam = true;
                e.paramNumber = number;
                e.paramValue = value;
                t.events.push_back(e);
            }
        } else {
            std::vector<ScriptEvent> events;
            std::string why;
            if (!parseEventScript("0 on " + first + " " + second + "\n" + std::to_string(hold) + " off " + first + " 0\n",
                                  48000.0, events, why) ||
                events.size() != 2)
                return "error take needs a NOTE and a VEL (" + why + ")\n";
            for (ScriptEvent& e : events)
                e.frame += t.lead;
            t.events = events;
        }
        t.left.assign(static_cast<std::size_t>(t.frames), 0.0f);
        t.right.assign(static_cast<std::size_t>(t.frames), 0.0f);
        m_audio.render(t, fresh);
        WaveFileWriter writer(path.c_str());
        if (!writer.hasFile())
            return "error cannot write " + path + "\n";
        writer.beginData(m_audio.rate(), 2, 32, true);
        std::vector<float> frames(2 * t.left.size());
        for (std::size_t i = 0; i < t.left.size(); ++i) {
            frames[2 * i] = t.left[i];
            frames[2 * i + 1] = t.right[i];
        }
        const bool written = writer.writeData(frames.data(), frames.size() * sizeof(float));
        if (!writer.finish() || !written || writer.failed())
            return "error cannot write " + path + "\n";
        return "take_frames=" + std::to_string(t.frames) + "\nok\n";
    }

    // Op 18 into the file: "rc18=… chunk_size=…", or an error line.
    std::string saveChunk(const std::string& path)
    {
        const void* data = nullptr;
        int32_t size = 0;
        const int32_t rc = probe::call(m_session.engine, KSE_ENGINE_CHUNK_SAVE, &data, &size);
        std::ostringstream out;
        out << "rc18=" << rc << "\nchunk_size=" << size << "\n";
        std::ofstream file(path, std::ios::binary);
        if (rc == 0 && size > 0 && data)
            file.write(static_cast<const char*>(data), size);
        if (!file)
            out << "error cannot write " << path << "\n";
        return out.str();
    }

    // Op 19 with the file's bytes; the editor takes the session's GUI state at its next idle.
    std::string loadChunk(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return "error cannot read " + path + "\n";
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const int32_t rc = probe::call(m_session.engine, KSE_ENGINE_CHUNK_LOAD,
                                       bytes.empty() ? nullptr : const_cast<char*>(bytes.data()), nullptr, 0,
                                       static_cast<int32_t>(bytes.size()));
        return "rc19=" + std::to_string(rc) + "\n";
    }

    HostLoop& m_host;
    ProductSession& m_session;
    AudioThread& m_audio;
    BlockRecorder& m_recorder;
    std::string m_treeFile;
};

// Options of `product` and how many words follow each; anything else is refused.
const std::map<std::string, int> kProductOptions = {
    {"product", 1}, {"lib", 1},  {"view", 1}, {"zoom", 1}, {"idles", 1}, {"screenshot", 1}, {"get-param", 1},
    {"set-param", 2}, {"dump-tree", 0}, {"interactive", 0}, {"dump-registry", 0}, {"dump-custom-data", 1},
    {"set-custom-data", 2}, {"until", 1}, {"kind", 1}, {"ins", 1}, {"outs", 1}, {"sr", 1}, {"max-block", 1},
    {"chunk", 1}, {"load-chunk", 1}, {"save-chunk", 1}, {"import", 1}, {"import-slot", 1}, {"record", 1}};

// Prints the answer's "name=value" lines under prefix + name; false for an error answer.
bool reportAnswer(const std::string& answer, const std::string& prefix, const std::string& what)
{
    if (answer.empty() || answer.rfind("error", 0) == 0) {
        const std::string why = answer.empty() ? "the editor did not answer" : answer.substr(6);
        std::cout << prefix << "error=" << why.substr(0, why.find('\n')) << "\n";
        return false;
    }
    std::istringstream lines(answer);
    for (std::string line; std::getline(lines, line);) {
        if (line == "ok")
            std::cout << (what == "set" ? "set_custom_data=ok\n" : "");
        else if (what == "registry")
            std::cout << "registry: " << line << "\n";
        else if (line.rfind("data=", 0) == 0)
            std::cout << "custom_data=" << line.substr(5) << "\n";
        else
            std::cout << prefix << line << "\n";
    }
    return true;
}

// Idles until the editor's tree holds every word of the list: what the editor fills in
// later (lists from the database worker) is there for a screenshot or the tree dump,
// however loaded the machine. Then one idle more, for the paint of what arrived last.
void idleUntil(HostLoop& host, ProductSession& session, const std::string& treeFile, const std::string& words,
               probe::Report& report)
{
    std::vector<std::string> wanted;
    std::istringstream list(words);
    for (std::string word; list >> word;)
        wanted.push_back(word);
    // About three minutes of idles: far beyond a slow start, short of the test's bound.
    constexpr long long kMostIdles = 3600;
    std::string missing;
    for (long long i = 0; i <= kMostIdles; ++i) {
        const std::string tree = readText(treeFile);
        const auto absent = std::find_if(wanted.begin(), wanted.end(),
                                         [&tree](const std::string& w) { return tree.find(w) == std::string::npos; });
        if (absent == wanted.end()) {
            host.runFor(50);
            session.idle();
            report.integer("until_idles", i);
            return;
        }
        missing = *absent;
        host.runFor(50);
        session.idle();
    }
    report.line("until_error", "the tree never held " + missing);
    report.failed = true;
}

} // namespace

namespace {

int runProduct(int argc, char** argv);

} // namespace

// With --stack KB the whole run (the editor's build, paints, events and close) happens on a
// thread of that stack size, as on a host's small GUI thread; the rest as without it.
int productCommand(int argc, char** argv)
{
    std::vector<char*> args;
    long stackKB = 0;
    for (int i = 0; i < argc; ++i) {
        if (i >= 2 && std::strcmp(argv[i], "--stack") == 0) {
            char* end = nullptr;
            stackKB = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (i + 1 >= argc || *end || stackKB < 64 || stackKB > 65536) {
                std::cerr << "gui-harness: --stack wants kilobytes from 64 to 65536\n" << kProductUsage;
                return 2;
            }
            ++i;
            continue;
        }
        args.push_back(argv[i]);
    }
    if (stackKB == 0)
        return runProduct(argc, argv);
    struct Run {
        std::vector<char*> args;
        int code = 1;
    } run{args};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0 ||
        pthread_attr_setstacksize(&attributes, static_cast<std::size_t>(stackKB) * 1024) != 0) {
        std::cerr << "gui-harness: no thread of " << stackKB << " kB\n";
        return 1;
    }
    auto entry = [](void* argument) -> void* {
        auto* r = static_cast<Run*>(argument);
        r->code = runProduct(static_cast<int>(r->args.size()), r->args.data());
        return nullptr;
    };
    pthread_t thread;
    const bool made = pthread_create(&thread, &attributes, entry, &run) == 0;
    pthread_attr_destroy(&attributes);
    if (!made) {
        std::cerr << "gui-harness: no thread of " << stackKB << " kB\n";
        return 1;
    }
    pthread_join(thread, nullptr);
    return run.code;
}

namespace {

int runProduct(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0)
            continue;
        const auto known = kProductOptions.find(word.substr(2));
        if (known == kProductOptions.end()) {
            std::cerr << "gui-harness: unknown option " << word << "\n" << kProductUsage;
            return 2;
        }
        i += known->second;
    }
    // --set-param and --set-custom-data take two words; the rest are castine-probe's options.
    std::vector<char*> rest;
    ParamRequest setParam;
    std::string customKey, customFile;
    for (int i = 0; i < argc; ++i) {
        if (i >= 2 && std::strcmp(argv[i], "--set-custom-data") == 0) {
            if (i + 2 >= argc) {
                std::cerr << "gui-harness: --set-custom-data needs KEY FILE\n" << kProductUsage;
                return 2;
            }
            customKey = argv[i + 1];
            customFile = argv[i + 2];
            i += 2;
            continue;
        }
        if (i >= 2 && std::strcmp(argv[i], "--set-param") == 0) {
            if (i + 2 >= argc) {
                std::cerr << "gui-harness: --set-param needs N|NAME V\n" << kProductUsage;
                return 2;
            }
            setParam.given = true;
            setParam.key = argv[i + 1];
            char* end = nullptr;
            setParam.value = std::strtof(argv[i + 2], &end);
            if (*end) {
                std::cerr << "gui-harness: --set-param wants a number\n";
                return 2;
            }
            i += 2;
            continue;
        }
        rest.push_back(argv[i]);
    }
    try {
        const probe::Options o(static_cast<int>(rest.size()), rest.data(), 2,
                               {"dump-tree", "interactive", "dump-registry"});
        if (!o.positional().empty())
            probe::usage("unexpected argument " + o.positional()[0]);
        if (!o.has("product"))
            probe::usage("--product DIR is needed");
        const long long viewIndex = o.integer("view", 0);
        const long long idles = o.integer("idles", 1);
        const double zoom = o.number("zoom", 1.0);
        if (viewIndex != 0 && viewIndex != 1)
            probe::usage("--view is 0 or 1");
        if (idles < 0 || idles > 100000)
            probe::usage("--idles wants a count from 0 to 100000");
        if (!(zoom >= 0.25 && zoom <= 8))
            probe::usage("--zoom wants a number from 0.25 to 8");
        if (!probe::load(probe::libraryPath(o.text("lib", ""))))
            return 2;

        // The editor writes its tree where the environment says; without one a
        // temporary file serves --dump-tree and the tree command.
        std::string treeFile;
        bool ownTreeFile = false;
        if (const char* given = std::getenv("TESSIV_GUI_TREE_FILE"); given && *given) {
            treeFile = given;
        } else {
            const char* tmp = std::getenv("TMPDIR");
            treeFile = std::string(tmp && *tmp ? tmp : "/tmp") + "/gui-harness-tree-" + std::to_string(getpid()) + ".txt";
            ownTreeFile = true;
            setenv("TESSIV_GUI_TREE_FILE", treeFile.c_str(), 1);
        }
        // Likewise the editor's request folder.
        std::string inbox;
        bool ownInbox = false;
        if (const char* given = std::getenv("TESSIV_GUI_TEST_INBOX"); given && *given) {
            inbox = given;
        } else {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gui-harness-inbox-XXXXXX";
            if (mkdtemp(pattern.data())) {
                inbox = pattern;
                ownInbox = true;
                setenv("TESSIV_GUI_TEST_INBOX", inbox.c_str(), 1);
            }
        }

        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            std::snprintf(self, sizeof self, "%s", argv[0]);
        probe::EngineSetup setup(o, self);
        probe::SessionOptions sessionOptions(o);
        probe::Report report;
        void* engine = probe::createEngineReported(setup, report, sessionOptions.chunkPointer(),
                                                   sessionOptions.chunkSize());
        if (!engine)
            return 3;
        EngineLatencyRecord latency;
        report.rc("rc13", probe::call(engine, KSE_ENGINE_RESUME, &latency, nullptr, 0, 0));
        // The session's GUI state waits in the engine for the editor's first refresh.
        sessionOptions.afterResume(engine, report);

        HostLoop host;
        ProductSession session(host, report);
        session.engine = engine;
        session.description = viewDescription(setup.product, static_cast<int>(viewIndex));
        session.viewIndex = static_cast<int32_t>(viewIndex);
        session.zoom = zoom;
        session.inbox = inbox;
        session.treeFile = treeFile;
        report.rc("rc32", probe::call(engine, KSE_ENGINE_SET_HOST_CALLBACK,
                                      reinterpret_cast<void*>(&ProductSession::hostCallback), &session, 0, 0));
        {
            // Four seconds of blocks can wait for the UI thread, which writes them.
            constexpr int32_t kBlockFrames = 256;
            BlockRecorder recorder(kBlockFrames, setup.sampleRate,
                                   static_cast<std::size_t>(std::max(16, 4 * setup.sampleRate / kBlockFrames)));
            AudioThread audio(engine, kBlockFrames, setup.sampleRate, recorder);
            const int drainTimer = host.addTimer(20, [&recorder] { recorder.drain(); });
            const bool shown = session.openView();
            if (o.has("interactive")) {
                std::cout << "ready host=" << hexId(host.hostWindow()) << " editor=" << hexId(session.editorWindow())
                          << std::endl;
                Interactive commands(host, session, audio, recorder, treeFile);
                host.runCommands([&](const std::string& line, std::ostream& out) { commands.command(line, out); });
            } else {
                if (o.has("record")) {
                    std::string why;
                    if (recorder.start(o.text("record", ""), why))
                        report.line("record", o.text("record", ""));
                    else {
                        report.line("record_error", why);
                        report.failed = true;
                    }
                }
                if (!customKey.empty() && shown)
                    reportAnswer(session.ask("set-custom-data " + customKey + " 0 " + customFile), "set_custom_data_",
                                 "set");
                if (setParam.given) {
                    const int32_t number = session.parameterNumber(setParam.key);
                    report.integer("set_param_number", number);
                    if (number >= 0)
                        report.rc("rc17", probe::call(engine, KSE_PARAM_SET, nullptr, nullptr, 0, number, setParam.value));
                }
                for (long long i = 0; i < idles && shown; ++i) {
                    host.runFor(50);
                    session.idle();
                }
                if (o.has("until") && shown)
                    idleUntil(host, session, treeFile, o.text("until", ""), report);
                if (o.has("get-param")) {
                    const int32_t number = session.parameterNumber(o.text("get-param", ""));
                    report.integer("param_number", number);
                    if (number >= 0)
                        report.real("param_value", session.parameter(number));
                }
                if (o.has("dump-registry") && shown)
                    reportAnswer(session.ask("registry"), "registry_", "registry");
                if (o.has("dump-custom-data") && shown)
                    reportAnswer(session.ask("custom-data " + o.text("dump-custom-data", "")), "custom_data_", "data");
                if (o.has("dump-tree")) {
                    std::istringstream tree(readText(treeFile));
                    for (std::string line; std::getline(tree, line);)
                        std::cout << "tree: " << line << "\n";
                }
                if (o.has("screenshot")) {
                    std::string why;
                    const std::uint32_t window = session.editorWindow();
                    if (window && host.screenshot(window, o.text("screenshot", ""), why))
                        report.line("screenshot", o.text("screenshot", ""));
                    else
                        report.line("screenshot_error", window ? why : "no editor window");
                }
            }
            // A recording still going (the run's end, stdin closed) ends with a complete file.
            if (recorder.recording()) {
                std::istringstream lines(stopRecording(recorder));
                for (std::string line; std::getline(lines, line);) {
                    if (line.rfind("error ", 0) == 0) {
                        report.line("record_error", line.substr(6));
                        report.failed = true;
                    } else if (line != "ok") {
                        std::printf("%s\n", line.c_str());
                    }
                }
            }
            host.removeTimer(drainTimer);
            // The open editor writes its GUI state into the saved session.
            sessionOptions.beforeDestroy(engine, report);
            session.closeView();
        }
        report.rc("rc34", probe::call(engine, KSE_ENGINE_REMOVE_HOST_CALLBACK,
                                      reinterpret_cast<void*>(&ProductSession::hostCallback), &session));
        report.rc("rc10", probe::call(engine, KSE_ENGINE_DESTROY));
        for (const std::string& line : session.takeLog())
            std::cout << "host: " << line << "\n";
        if (ownTreeFile) {
            std::remove(treeFile.c_str());
            std::remove((treeFile + ".texts").c_str());
        }
        if (ownInbox) {
            std::error_code ignored;
            std::filesystem::remove_all(inbox, ignored);
        }
        std::cout.flush();
        return report.failed ? 3 : 0;
    } catch (const probe::Usage& u) {
        std::cerr << "gui-harness: " << u.text << "\n" << kProductUsage;
        return 2;
    }
}

} // namespace

} // namespace harness
