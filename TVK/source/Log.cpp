#include <TVK/Log.h>

#include <TVK/Files.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <mutex>

std::atomic<std::ostream*> g_pluginStream{nullptr};

namespace {
std::mutex& logMutex()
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

// One whole line; the caller holds the log lock.
void writeLocked(std::ostream& out, char tag, const std::string& text)
{
    const auto cpu = static_cast<uint16_t>(sched_getcpu());
    const auto thread = static_cast<uint64_t>(pthread_self());
    const long clockNow = static_cast<long>(clock());
    out << tag << ':' << cpu << ':' << thread << ':' << clockNow << ':' << text << '\n';
    out.flush();
}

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
void setStream(std::ostream* stream)
{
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

void writeLine(char tag, const std::string& text)
{
    // Escaped before the lock: the lock is held only for the write itself.
    if (hasControl(text))
        writeLineAsComposed(tag, escapeControls(text));
    else
        writeLineAsComposed(tag, text);
}

void writeLineAsComposed(char tag, const std::string& text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    std::ostream* out = g_pluginStream.load(std::memory_order_acquire);
    if (out)
        writeLocked(*out, tag, text);
}
} // namespace tvklog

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
    return true;
}

ConsoleLogger::~ConsoleLogger()
{
    const std::string timeText = localTimeText();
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
