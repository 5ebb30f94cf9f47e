// Scala scale files.
//
// Every pitch that reaches the table must be a finite interval above degree 0, and
// the table needs at least one pitch and a centre key inside 0..127: anything else
// would put NaN or infinite frequencies into the voices, so the load refuses it and
// names the line.
#include <TVK/ScalaFile.h>

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr double kCentsPerLog10 = 3986.313713864835; // 1200 / log10(2)
constexpr double kOctavesPerCent = 0.0008333333333333334;

enum class NumberRead { Ok, None, Overflow };

// Like "%d": leading blanks skipped, stops at the first character that is not part
// of the number; `value` is written only on success.
NumberRead readInt(const vktstring& text, int32_t& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(start, &end, 10);
    if (end == start)
        return NumberRead::None;
    if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return NumberRead::Overflow;
    value = static_cast<int32_t>(parsed);
    return NumberRead::Ok;
}

} // namespace

bool ScalaPitch::parse()
{
    cause = "";
    bool overflow = false;
    bool unread = false;
    const size_t slash = text.find('/');
    if (slash != vktstring::npos) {
        const NumberRead top = readInt(text.substr(0, slash), numerator);
        const NumberRead bottom = readInt(text.substr(slash + 1), denominator);
        overflow = top == NumberRead::Overflow || bottom == NumberRead::Overflow;
        ratio = static_cast<double>(numerator) / static_cast<double>(denominator);
        cents = std::log10(ratio) * kCentsPerLog10;
        if (!overflow && bottom == NumberRead::Ok && denominator == 0) {
            cause = "has a zero denominator";
            return false;
        }
    } else if (text.find('.') != vktstring::npos) {
        // A trailing comment is allowed: the number read so far counts.
        stringToDouble(text.c_str(), &cents);
        ratio = std::pow(2.0, cents * kOctavesPerCent);
    } else {
        const NumberRead read = readInt(text, numerator);
        overflow = read == NumberRead::Overflow;
        unread = read == NumberRead::None;
        denominator = 1;
        ratio = numerator;
        cents = std::log10(ratio) * kCentsPerLog10;
    }
    if (overflow)
        cause = "holds a number too large to read";
    else if (unread)
        cause = "is not a number";
    else if (!(ratio > 0.0))
        cause = "is not a ratio above zero";
    else if (!std::isfinite(ratio) || !std::isfinite(cents))
        cause = "is too large an interval";
    return *cause == 0;
}

namespace {

// Far above any real scale: a line per pitch.
constexpr std::uint64_t kMaxScalaFileBytes = 16u << 20;

} // namespace

ScalaFile::ScalaFile(const vktstring& path, int centreKey)
    : m_path(path),
      m_givenCentreKey(centreKey),
      m_centreKey(static_cast<uint8_t>(centreKey & 0xFF)),
      m_centreKeyValid(centreKey >= 0 && centreKey < kKeys)
{
}

bool ScalaFile::load()
{
    DocumentLines lines("Scala file " + m_path);
    m_description.clear();
    m_refusal.clear();
    m_pitches.clear();
    std::fill(std::begin(m_table), std::end(m_table), 0.0);

    // A missing file is the caller's to report; anything else says why here.
    if (!fileExists(m_path) && isRegularFileOrAbsent(m_path, "Scala file"))
        return false;
    std::string bytes;
    if (!readRegularFile(m_path, bytes, kMaxScalaFileBytes, "Scala file")) {
        m_refusal = "it cannot be read";
        return false;
    }
    TextEncoding encoding = UE_UTF8;
    int markLength = 0;
    if (bytes.size() < 4 || !detectByteOrderMark(bytes.data(), &encoding, &markLength))
        markLength = 0;
    std::istringstream in(std::move(bytes));
    const size_t lastSlash = m_path.rfind('/');
    m_folder = lastSlash == vktstring::npos ? vktstring() : m_path.substr(0, lastSlash + 1);

    if (!m_centreKeyValid)
        return refuse("its centre key " + std::to_string(m_givenCentreKey) + " is outside 0..127");

    bool haveDescription = false;
    bool haveCount = false;
    int32_t count = 0;
    vktstring line;
    for (int lineNumber = 1; readLine(in, line); ++lineNumber) {
        if (lineNumber == 1 && markLength > 0 && line.size() >= static_cast<size_t>(markLength))
            line.erase(0, static_cast<size_t>(markLength));
        // The description may be empty; blank lines elsewhere say nothing.
        if (!line.empty() && line[0] == '!')
            continue;
        if (line.empty() && haveDescription)
            continue;
        if (!haveDescription) {
            m_description = line;
            haveDescription = true;
        } else if (!haveCount) {
            if (readInt(line, count) != NumberRead::Ok || count < 0)
                return refuse("line " + std::to_string(lineNumber) + ": the pitch count '" + line +
                              "' is not a number of pitches");
            haveCount = true;
        } else {
            ScalaPitch pitch(line);
            if (!pitch.parse()) {
                m_pitches.clear();
                return refuse("line " + std::to_string(lineNumber) + ": the pitch '" + line + "' " + pitch.cause);
            }
            m_pitches.push_back(pitch);
        }
    }

    if (!haveCount)
        return refuse("it has no pitch count");
    if (count == 0)
        return refuse("the scale has no pitches");
    if (static_cast<int64_t>(m_pitches.size()) != count) {
        const size_t found = m_pitches.size();
        m_pitches.clear();
        return refuse("its count says " + std::to_string(count) + " pitches, the file has " + std::to_string(found));
    }
    return buildTable();
}

bool ScalaFile::refuse(const vktstring& cause)
{
    m_refusal = cause;
    m_pitches.clear();
    logError("Scala ", m_path, ": ", cause);
    return false;
}

bool ScalaFile::buildTable()
{
    if (m_pitches.empty() || !m_centreKeyValid)
        return false;
    const int n = static_cast<int>(m_pitches.size());
    const double period = m_pitches.back().cents;
    const int centre = m_centreKey;
    for (int key = 0; key < kKeys; ++key) {
        const int degree = key - centre;
        // Floor division: keys below the centre fall into lower periods.
        int q = degree / n;
        int j = degree % n;
        if (j < 0) {
            j += n;
            --q;
        }
        const double scalePitch = q * period + (j == 0 ? 0.0 : m_pitches[j - 1].cents);
        m_table[key] = scalePitch - 100.0 * degree;
    }
    logInfo("Scala ", m_path, " center:", centre);
    return true;
}

void ScalaFile::copyTable(double* destination) const
{
    std::memcpy(destination, m_table, sizeof m_table);
}
