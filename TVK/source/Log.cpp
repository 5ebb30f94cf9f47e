#include <TVK/Log.h>

#include <TVK/Files.h>

#include <pthread.h>
#include <semaphore.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

std::atomic<std::ostream*> g_pluginStream{nullptr};

namespace {
std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// How deep this thread is in AudioThreadScopes. Initial-exec: the mark sits in the
// thread's static TLS block, which the loader lays out as the thread starts (or as
// this library loads, for threads already running), so the first use on a host's new
// audio thread is one load off the thread pointer, with no call and no allocation.
[[gnu::tls_model("initial-exec")]] constinit thread_local uint32_t t_audioScopes = 0;

uint64_t selfId() { return static_cast<uint64_t>(pthread_self()); }

// A bounded queue of many producers and one consumer at a time (each cell's sequence
// number says whose turn it is): producers only compare-and-swap and copy. A cell
// keeps its sequence less its own index, so the queue starts zeroed: it is there
// before any code runs, and no first use on an audio thread constructs it.
struct QueuedLine {
    std::atomic<uint64_t> turn{0};
    char tag = 0;
    uint16_t cpu = 0;
    uint64_t thread = 0;
    long clock = 0;
    uint16_t size = 0;
    char text[tvklog::kQueuedTextRoom] = {};

    uint64_t sequence(uint64_t at) const
    {
        return turn.load(std::memory_order_acquire) + at % tvklog::kQueuedLines;
    }
    void setSequence(uint64_t at, uint64_t value)
    {
        turn.store(value - at % tvklog::kQueuedLines, std::memory_order_release);
    }
};

struct LineQueue {
    QueuedLine cells[tvklog::kQueuedLines];
    std::atomic<uint64_t> head{0}; // next to write
    std::atomic<uint64_t> tail{0}; // next to read, under the drain lock
    std::atomic<unsigned long long> dropped{0};
    std::atomic<unsigned long long> droppedTold{0};
};

constinit LineQueue g_lineQueue;

LineQueue& lineQueue() { return g_lineQueue; }

// Held while lines are taken off the queue and written, so two drains keep their order.
std::mutex& drainMutex()
{
    static std::mutex m;
    return m;
}

bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Bytes 0x80-0x9f are a C1 control read byte by byte, and the second or third byte
// of the UTF-8 forms of C1 controls and of U+2028/U+2029: readers split on those too.
bool mayBreakLines(unsigned char c) { return isControl(c) || (c >= 0x80 && c <= 0x9f); }

bool hasControl(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return mayBreakLines(static_cast<unsigned char>(c)); });
}

// The length of the well-formed UTF-8 sequence at `i` and its code point; 0 for none.
std::size_t utf8Sequence(const std::string& text, std::size_t i, uint32_t& codePoint)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || i + length > text.size())
        return 0;
    codePoint = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3f);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

// One whole line with the fields of the thread that raised it; the caller holds the log lock.
void writeLocked(std::ostream& out, char tag, uint16_t cpu, uint64_t thread, long clockNow, const std::string& text)
{
    out << tag << ':' << cpu << ':' << thread << ':' << clockNow << ':' << text << '\n';
    out.flush();
}

void writeLocked(std::ostream& out, char tag, const std::string& text)
{
    writeLocked(out, tag, static_cast<uint16_t>(sched_getcpu()), selfId(), static_cast<long>(clock()), text);
}

bool queueEmpty()
{
    LineQueue& q = lineQueue();
    return q.tail.load(std::memory_order_acquire) == q.head.load(std::memory_order_acquire);
}

// Takes the queued lines off and writes them; the caller holds the drain lock, not the log lock.
void drainLocked()
{
    LineQueue& q = lineQueue();
    std::string text;
    for (;;) {
        const uint64_t at = q.tail.load(std::memory_order_relaxed);
        QueuedLine& cell = q.cells[at % tvklog::kQueuedLines];
        if (cell.sequence(at) != at + 1)
            break;
        const char tag = cell.tag;
        const uint16_t cpu = cell.cpu;
        const uint64_t thread = cell.thread;
        const long clockThen = cell.clock;
        text.assign(cell.text, cell.size);
        cell.setSequence(at, at + tvklog::kQueuedLines);
        q.tail.store(at + 1, std::memory_order_release);
        text = tvklog::escapeControls(text);
        std::lock_guard<std::mutex> lock(logMutex());
        if (std::ostream* out = g_pluginStream.load(std::memory_order_acquire))
            writeLocked(*out, tag, cpu, thread, clockThen, text);
    }
    const unsigned long long dropped = q.dropped.load(std::memory_order_relaxed);
    const unsigned long long told = q.droppedTold.load(std::memory_order_relaxed);
    if (dropped != told) {
        q.droppedTold.store(dropped, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(logMutex());
        if (std::ostream* out = g_pluginStream.load(std::memory_order_acquire))
            writeLocked(*out, 'W', std::to_string(dropped - told) +
                                       " lines of an audio thread were dropped: their queue was full");
    }
}

// Posted by every queued line: sem_post takes no lock and allocates nothing, and wakes
// the log's thread only while it sleeps.
// Made as the library loads, before any audio thread can queue a line.
struct QueuedLineSignal {
    sem_t sem;
    QueuedLineSignal() { sem_init(&sem, 0, 0); }
};
QueuedLineSignal g_queuedLineSignal;

sem_t& queuedLineSignal() { return g_queuedLineSignal.sem; }

// The open log's thread that writes the queue out.
class Drainer {
public:
    // What it uses is made first, so it is gone last at exit.
    Drainer()
    {
        (void)logMutex();
        (void)drainMutex();
    }
    ~Drainer()
    {
        m_users = 1;
        stop();
    }

    // One start for each open log; the thread runs while one is.
    void start()
    {
        std::lock_guard<std::mutex> lock(m_control);
        if (m_users++ > 0)
            return;
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }

    // Ends the thread after a last drain when no open log is left.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_control);
            if (m_users == 0 || --m_users > 0 || !m_thread.joinable())
                return;
            m_stop = true;
        }
        m_wake.notify_all();
        sem_post(&queuedLineSignal());
        m_thread.join();
        tvklog::drainQueuedLines();
    }

    // Around a fork: the parent's thread and its state stay the parent's; the child has
    // no drainer until it opens a log of its own.
    void lockForFork() { m_control.lock(); }
    void unlockInParent() { m_control.unlock(); }
    void resetInChild()
    {
        // The handle names a thread the child does not have: dropped, never joined.
        new (&m_thread) std::thread();
        new (&m_wake) std::condition_variable();
        m_users = 0;
        m_stop = false;
        m_control.unlock();
    }

private:
    // Sleeps until an audio thread queues a line (or the stop), so an idle process has
    // no thread of the log's waking; then lets a tenth of a second's lines gather.
    void run()
    {
        for (;;) {
            while (sem_wait(&queuedLineSignal()) != 0 && errno == EINTR) {
            }
            {
                std::unique_lock<std::mutex> lock(m_control);
                m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop; });
            }
            while (sem_trywait(&queuedLineSignal()) == 0) {
            }
            // The stop's own post may have been taken just now; its last drain is stop()'s.
            {
                std::lock_guard<std::mutex> lock(m_control);
                if (m_stop)
                    return;
            }
            tvklog::drainQueuedLines();
        }
    }

    std::mutex m_control;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_users = 0;
    std::thread m_thread;
};

Drainer& drainer()
{
    static Drainer d;
    return d;
}

// A child forked while lines wait would write them a second time, beside the parent's
// drainer: it starts with an empty queue. The log's locks are taken across the fork,
// so none is left held by a thread the child does not have.
void prepareFork()
{
    drainMutex().lock();
    logMutex().lock();
    drainer().lockForFork();
}

void afterForkInParent()
{
    drainer().unlockInParent();
    logMutex().unlock();
    drainMutex().unlock();
}

void afterForkInChild()
{
    LineQueue& q = lineQueue();
    for (QueuedLine& cell : q.cells)
        cell.turn.store(0, std::memory_order_relaxed);
    q.head.store(0, std::memory_order_relaxed);
    q.tail.store(0, std::memory_order_relaxed);
    q.dropped.store(0, std::memory_order_relaxed);
    q.droppedTold.store(0, std::memory_order_relaxed);
    sem_init(&queuedLineSignal(), 0, 0);
    drainer().resetInChild();
    logMutex().unlock();
    drainMutex().unlock();
}

struct ForkHandlers {
    ForkHandlers()
    {
        (void)drainer();
        pthread_atfork(&prepareFork, &afterForkInParent, &afterForkInChild);
    }
};
ForkHandlers g_forkHandlers;

// asctime's 24 characters, without its newline.
std::string localTimeText()
{
    const time_t now = time(nullptr);
    struct tm parts{};
    char buf[64] = {};
    if (!localtime_r(&now, &parts) || !asctime_r(&parts, buf))
        return "";
    std::string text(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

const std::string kRule(79, '-');

bool endsInAt(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in || !in.seekg(-1, std::ios::end))
        return false;
    char last = 0;
    return in.get(last) && last == '@';
}
} // namespace

namespace tvklog {
AudioThreadScope::AudioThreadScope() { ++t_audioScopes; }

AudioThreadScope::~AudioThreadScope() { --t_audioScopes; }

bool onAudioThread() { return t_audioScopes != 0; }

void queueLine(char tag, const FixedText& text)
{
    LineQueue& q = lineQueue();
    uint64_t at = q.head.load(std::memory_order_relaxed);
    for (;;) {
        QueuedLine& cell = q.cells[at % kQueuedLines];
        const uint64_t sequence = cell.sequence(at);
        if (sequence == at) {
            if (!q.head.compare_exchange_weak(at, at + 1, std::memory_order_relaxed))
                continue;
            cell.tag = tag;
            cell.cpu = static_cast<uint16_t>(sched_getcpu());
            cell.thread = selfId();
            cell.clock = static_cast<long>(clock());
            cell.size = static_cast<uint16_t>(text.size());
            std::memcpy(cell.text, text.data(), text.size());
            cell.setSequence(at, at + 1);
            sem_post(&queuedLineSignal());
            return;
        }
        if (sequence < at) { // full: the cell still holds a line a lap behind
            q.dropped.fetch_add(1, std::memory_order_relaxed);
            sem_post(&queuedLineSignal());
            return;
        }
        at = q.head.load(std::memory_order_relaxed);
    }
}

void drainQueuedLines()
{
    LineQueue& q = lineQueue();
    if (queueEmpty() && q.dropped.load(std::memory_order_relaxed) == q.droppedTold.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(drainMutex());
    drainLocked();
}

unsigned long long droppedQueuedLines()
{
    LineQueue& q = lineQueue();
    return q.dropped.load(std::memory_order_relaxed);
}

void setStream(std::ostream* stream)
{
    // Lines queued for the old stream go there first.
    drainQueuedLines();
    std::lock_guard<std::mutex> lock(logMutex());
    g_pluginStream.store(stream, std::memory_order_release);
}

std::string escapeControls(const std::string& text)
{
    if (!hasControl(text))
        return text;
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        uint32_t codePoint = 0;
        const std::size_t length = byte >= 0x80 ? utf8Sequence(text, i, codePoint) : 0;
        if (length > 0) {
            if ((codePoint >= 0x80 && codePoint <= 0x9f) || codePoint == 0x2028 || codePoint == 0x2029)
                escaped += {'\\', 'u', kHex[codePoint >> 12], kHex[(codePoint >> 8) & 15], kHex[(codePoint >> 4) & 15],
                            kHex[codePoint & 15]};
            else
                escaped.append(text, i, length);
            i += length - 1;
        } else if (!isControl(byte) && !(byte >= 0x80 && byte <= 0x9f)) {
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return escaped;
}

namespace {
void writeUncounted(char tag, const std::string& text)
{
    if (onAudioThread()) {
        FixedText fixed;
        fixed.append(text.data(), text.size());
        queueLine(tag, fixed);
        return;
    }
    // Lines an audio thread raised before this one come first.
    drainQueuedLines();
    std::lock_guard<std::mutex> lock(logMutex());
    std::ostream* out = g_pluginStream.load(std::memory_order_acquire);
    if (out)
        writeLocked(*out, tag, text);
}
} // namespace

// An audio thread reads no document: its lines are never counted.
bool lineAdmitted(char tag) { return onAudioThread() || DocumentLines::admit(tag); }

void writeAdmittedLine(char tag, const std::string& text)
{
    // Escaped before the lock: the lock is held only for the write itself.
    if (hasControl(text))
        writeUncounted(tag, escapeControls(text));
    else
        writeUncounted(tag, text);
}

void writeLine(char tag, const std::string& text)
{
    if (lineAdmitted(tag))
        writeAdmittedLine(tag, text);
}

void writeLineAsComposed(char tag, const std::string& text)
{
    if (lineAdmitted(tag))
        writeUncounted(tag, text);
}
} // namespace tvklog

DocumentLines::DocumentLines(std::string document) : m_document(std::move(document)), m_outer(current())
{
    if (!m_outer)
        setCurrent(this);
}

DocumentLines::DocumentLines(const char* kind, const std::string& name) : m_kind(kind), m_name(&name), m_outer(current())
{
    if (!m_outer)
        setCurrent(this);
}

DocumentLines::~DocumentLines()
{
    if (m_outer)
        return;
    setCurrent(nullptr);
    const unsigned long long held = m_held[0] + m_held[1] + m_held[2];
    if (held == 0 || !g_pluginStream.load(std::memory_order_acquire))
        return;
    static const char kTags[] = {'E', 'W', 'I'};
    std::string counts;
    for (int k = 0; k < 3; ++k)
        if (m_held[k]) {
            counts += counts.empty() ? " (" : ", ";
            counts += std::to_string(m_held[k]) + " " + kTags[k] + ":";
        }
    const char tag = m_held[0] ? 'E' : m_held[1] ? 'W' : 'I';
    const std::string document = m_name ? std::string(m_kind) + " " + *m_name : m_document;
    tvklog::writeLine(tag, document + ": " + std::to_string(held) + " more lines not shown" + counts + ")");
}

bool DocumentLines::admit(char tag)
{
    DocumentLines* open = current();
    if (!open)
        return true;
    const int kind = tag == 'E' ? 0 : tag == 'W' ? 1 : 2;
    if (open->m_written[kind] < (kind == 2 ? kShownInfo : kShown)) {
        ++open->m_written[kind];
        return true;
    }
    ++open->m_held[kind];
    return false;
}

bool ConsoleLogger::open(const std::string& path)
{
    m_path = path;
    std::string timeText = localTimeText();
    for (char& c : timeText)
        if (c == ':')
            c = '_';

    // A log that does not end in "@" was not closed: keep it for support.
    if (getFileSize(path) > 0 && !endsInAt(path))
        copyFile(path, path + "_" + timeText + ".log", true);

    std::lock_guard<std::mutex> lock(logMutex());
    if (m_file.is_open())
        m_file.close();
    m_file.clear();
    m_file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    g_pluginStream.store(&m_file, std::memory_order_release);
    if (!m_file.good())
        return false;

    std::ostringstream pointer;
    pointer << "g_pluginStream:" << static_cast<const void*>(&m_file);
    writeLocked(m_file, 'I', pointer.str());
    writeLocked(m_file, 'I', tvklog::escapeControls(path) + " opened on: " + timeText + " BUILD:" + __DATE__);
    writeLocked(m_file, 'I', kRule);
    if (!m_drains)
        drainer().start();
    m_drains = true;
    return true;
}

ConsoleLogger::~ConsoleLogger()
{
    const std::string timeText = localTimeText();
    // The queue's lines land before the footer: the stop drains, and a forked child's
    // logger, which has no drainer, drains here.
    if (m_drains)
        drainer().stop();
    tvklog::drainQueuedLines();
    // Footer, "@" and the reset happen under the lock every line takes, so a thread
    // still logging either lands before the footer or is dropped.
    std::lock_guard<std::mutex> lock(logMutex());
    writeLocked(m_file, 'I', kRule);
    writeLocked(m_file, 'I', tvklog::escapeControls(m_path) + " closed on: " + timeText);
    m_file << '@';
    g_pluginStream.store(nullptr, std::memory_order_release);
    m_file.flush();
    m_file.close();
}
