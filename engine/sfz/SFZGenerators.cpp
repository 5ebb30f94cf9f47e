/*
 * Turns lists of harmonics into wavetables and plays them, next to a table sine, noise and
 * silence. A built-in formula, a text file of amplitudes or one recorded cycle each become a
 * HarmonicSpectrum, and buildTables sums that spectrum into the ladder the oscillator reads.
 * Opening does the file work and the allocation; rendering allocates nothing. A voice start sets
 * the phase and increment in the voice's state, which render then reads and advances, so it has to
 * come first.
 */
#include "SFZGenerators.h"

#include "AudioFileFactory.h"
#include "SampleCoding.h"
#include "SFZRegion.h"
#include "SharedTables.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/TimeUtil.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tessiv::Vexa {

// The order must match BuiltinShape, since open passes the enum value as the index. The
// coefficients give 1/j on odd harmonics for the square, 1/(2j) on all harmonics for the sawtooth
// and 1/j^2 on odd harmonics for the triangle. The triangle's phase of 0.25 cycles makes its sines
// cosines.
const SpectrumDescriptor kBuiltinSpectra[3] = {
    {"square", 301, 2, 0.0, 0.0, {1, 0, 0, 0}, {0, 1, 0, 0}},
    {"sawtooth", 301, 1, 0.0, 0.0, {1, 0, 0, 0}, {0, 2, 0, 0}},
    {"triangle", 301, 2, 0.25, 0.0, {1, 0, 0, 0}, {0, 0, 1, 0}},
};

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// A harmonic file is read up to here.
constexpr int kHarmonicFileLines = 1024;
constexpr size_t kHarmonicFileBytes = 64 * 1024;

// Clears the first output only, as these sources are mono, and accepts a null buffer or a count of
// 0.
void zeroFirst(SFZSourceState& state, int frames)
{
    if (state.outputs[0] && frames > 0)
        std::memset(state.outputs[0], 0, sizeof(float) * static_cast<size_t>(frames));
}

// Phase kept in [0, period) with its fraction; a phase that is no longer finite
// starts again at 0.
double wrapPhase(double phase, double period)
{
    if (!std::isfinite(phase))
        return 0.0;
    // fmod keeps the sign of its first argument, so a negative remainder is moved up one period:
    // -1 with a period of 4096 becomes 4095.
    phase = std::fmod(phase, period);
    return phase < 0.0 ? phase + period : phase;
}

std::unique_ptr<WavetableSet> makeSet(int64_t count)
{
    auto set = std::make_unique<WavetableSet>();
    set->count = count;
    set->total = count * kWavetableLength;
    // The nothrow form reports a failed allocation as null, which travels up to open as code 3
    // instead of an exception. The trailing () zeroes the samples.
    set->samples.reset(new (std::nothrow) float[static_cast<size_t>(set->total)]());
    if (!set->samples)
        return nullptr;
    return set;
}

// In-place radix-2 transform of a power-of-two length, forward (e^-i).
void transform(std::vector<std::complex<double>>& x)
{
    // Reorders the input by reversed index bits, with j counting in reversed binary next to i: for
    // 8 points, i = 1, 2, 3 gives j = 4, 2, 6.
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Each pair comes up twice, once from either side; swapping only when i < j keeps the
        // second visit from undoing the first.
        if (i < j)
            std::swap(x[i], x[j]);
    }
    // Merges neighbouring transforms of len / 2 points into one of len points until a single one
    // covers the whole array.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -kTwoPi / static_cast<double>(len);
        for (size_t start = 0; start < n; start += len) {
            for (size_t k = 0; k < len / 2; ++k) {
                // Each factor is computed from its angle, not by repeated multiplication, so
                // rounding does not build up along the array.
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> a = x[start + k], b = x[start + k + len / 2] * w;
                x[start + k] = a + b;
                x[start + k + len / 2] = a - b;
            }
        }
    }
}

// The result includes the dot and keeps its case, so ".TAB" does not match the ".tab" test in
// open.
std::string extensionOf(const std::string& path)
{
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

} // namespace

HarmonicSpectrum buildSpectrum(const SpectrumDescriptor& d)
{
    logInfo("generating:", d.name);
    HarmonicSpectrum s;
    const auto n = static_cast<size_t>(d.harmonics);
    s.amplitude.assign(n, 0.0);
    s.phase.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double p = d.phase0 + static_cast<double>(i) * d.phaseStep;
        // Subtracting the floor keeps the phase in [0, 1) for negative values too: -0.25 becomes
        // 0.75.
        s.phase[i] = p - std::floor(p);
    }
    // A step below 1 is raised to 1, otherwise the loop would not advance. Harmonics the step
    // jumps over keep the amplitude 0 assigned above.
    for (size_t j = 1; j <= n; j += static_cast<size_t>(std::max(d.step, 1))) {
        const double x = static_cast<double>(j);
        // Both cubics are evaluated in nested form. For the triangle at j = 3 this gives 1 / 9.
        const double num = d.a[0] + x * (d.a[1] + x * (d.a[2] + x * d.a[3]));
        const double den = d.b[0] + x * (d.b[1] + x * (d.b[2] + x * d.b[3]));
        s.amplitude[j - 1] = num / den;
    }
    return s;
}

std::unique_ptr<WavetableSet> buildTables(const HarmonicSpectrum& spectrum, int64_t count)
{
    auto set = makeSet(count);
    if (!set)
        return nullptr;
    // The running sum is carried from table to table, so table k costs one added harmonic instead
    // of k + 1. It stays in double, and rounding to float happens only in each table's copy.
    std::vector<double> sum(static_cast<size_t>(kWavetableLength), 0.0);
    for (int64_t k = 0; k < count; ++k) {
        const auto h = static_cast<size_t>(k + 1);
        // With no harmonic to add, the table repeats the one before it: the built-in shapes have
        // 301 harmonics, so tables 301 to 399 equal table 300.
        if (h <= spectrum.size() && spectrum.amplitude[h - 1] != 0.0) {
            // Rotating a unit phasor in place of a sine call per sample.
            const double amp = spectrum.amplitude[h - 1];
            const double stepAngle = kTwoPi * static_cast<double>(h) / static_cast<double>(kWavetableLength);
            const double sc = std::cos(stepAngle), ss = std::sin(stepAngle);
            double c = std::cos(kTwoPi * spectrum.phase[h - 1]), s = std::sin(kTwoPi * spectrum.phase[h - 1]);
            for (double& v : sum) {
                v += amp * s;
                // The old c is still needed for the new s, so the new value waits in nc.
                const double nc = c * sc - s * ss;
                s = s * sc + c * ss;
                c = nc;
            }
        }
        float* table = set->samples.get() + k * kWavetableLength;
        for (int64_t i = 0; i < kWavetableLength; ++i)
            table[i] = static_cast<float>(sum[static_cast<size_t>(i)]);
    }
    return set;
}

std::unique_ptr<WavetableSet> buildBuiltinTables(int shape)
{
    // An index outside the descriptor array gives null, which open reports as 3.
    if (shape < 0 || shape > 2)
        return nullptr;
    return buildTables(buildSpectrum(kBuiltinSpectra[shape]), 400);
}

std::unique_ptr<WavetableSet> loadHarmonicFile(const std::string& path)
{
    const int fd = openRegularFile(path, "harmonic file");
    if (fd < 0)
        return nullptr;
    std::string text(kHarmonicFileBytes, '\0');
    size_t got = 0;
    while (got < text.size()) {
        // read may return less than asked, so it is repeated until the buffer is full. End of file
        // or an error stops it, and the text read so far is used.
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);

    HarmonicSpectrum spectrum;
    size_t at = 0;
    int lines = 0;
    while (at < text.size() && lines < kHarmonicFileLines) {
        size_t stop = text.find('\n', at);
        if (stop == std::string::npos)
            stop = text.size();
        std::string line = text.substr(at, stop - at);
        at = stop + 1;
        ++lines;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Skipped lines count towards the line limit but take no harmonic number.
        if (line.empty() || line[0] == '/')
            continue;
        // "3: 0.5" gives 0.5, and a line without a colon is read as a number from its start. Text
        // without a number gives 0, so the line still occupies its harmonic.
        const size_t colon = line.rfind(':');
        const std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
        const double amplitude = std::strtod(value.c_str(), nullptr);
        spectrum.amplitude.push_back(std::isfinite(amplitude) ? amplitude : 0.0);
        spectrum.phase.push_back(0.0);
        logInfo("amp:", spectrum.amplitude.back(), " phase:", 0.0);
    }
    // A file without usable lines still yields 200 tables, all silent, and not null.
    return buildTables(spectrum, 200);
}

// Reads exactly 4096 floats from cycle, so a shorter wave must be padded by the caller, as open
// does with its zeroed buffer.
std::unique_ptr<WavetableSet> tablesFromWave(const float* cycle)
{
    std::vector<std::complex<double>> bins(static_cast<size_t>(kWavetableLength));
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = std::complex<double>(cycle[i], 0.0);
    transform(bins);
    HarmonicSpectrum spectrum;
    const auto n = static_cast<double>(kWavetableLength);
    // Starts at bin 1, so a constant offset in the wave is dropped.
    for (size_t h = 1; h <= 200; ++h) {
        // A real signal splits each harmonic between two mirrored bins, hence the factor 2. A sine
        // of peak 0.5 gives a bin magnitude of 1024, and 2 x 1024 / 4096 is 0.5 again.
        spectrum.amplitude.push_back(2.0 * std::abs(bins[h]) / n);
        // The transform measures phase against a cosine while buildTables adds sines, a quarter
        // cycle apart. A pure sine has the argument -pi/2, or -0.25 cycles, and comes out as 0.
        spectrum.phase.push_back(std::arg(bins[h]) / kTwoPi + 0.25);
    }
    return buildTables(spectrum, 200);
}

void SFZSineSource::startVoice(SFZSourceState& state, const SFZRegion*, const EngineSettings*, float* const*)
{
    state.channels = 1;
    state.phase = 0.0;
    // Counted in table entries per frame: 441 Hz at an output rate of 44100 moves a hundredth of
    // the table each frame. A rate of 0 gives a standing phase, not a division by zero.
    state.phaseIncrement = state.outputRate > 0.0 ? kSineTableSize * state.frequency / state.outputRate : 0.0;
}

bool SFZSineSource::render(SFZSourceState& state, int frames)
{
    float* out = state.outputs[0];
    const double inc = state.phaseIncrement * state.pitchRatio;
    if (!out || frames <= 0)
        return true;
    // An infinite or NaN step gives silence and leaves the stored phase alone, so the voice can go
    // on once the pitch is finite again.
    if (!std::isfinite(inc)) {
        zeroFirst(state, frames);
        return true;
    }
    double phase = wrapPhase(state.phase, kSineTableSize);
    // Whole turns are removed from the step, so the phase stays near one period and its cast to an
    // integer stays in range.
    const double wrapInc = std::fmod(inc, kSineTableSize);
    for (int i = 0; i < frames; ++i) {
        const auto whole = static_cast<int64_t>(phase);
        const auto idx = static_cast<size_t>(whole & (kSineTableSize - 1));
        out[i] = sineTable[idx] + sineDeltaTable[idx] * static_cast<float>(phase - static_cast<double>(whole));
        phase += wrapInc;
        // A negative pitch ratio runs the phase backwards, so both ends are checked.
        if (phase >= kSineTableSize || phase < 0.0)
            phase = wrapPhase(phase, kSineTableSize);
    }
    state.phase = phase;
    return true;
}

// Neither noise nor silence reads a phase, so the channel count is all a voice needs.
void SFZFlatSource::startVoice(SFZSourceState& state, const SFZRegion*, const EngineSettings*, float* const*)
{
    state.channels = 1;
}

bool SFZNoiseSource::render(SFZSourceState& state, int frames)
{
    if (float* out = state.outputs[0])
        for (int i = 0; i < frames; ++i)
            out[i] = randomBipolarFloat();
    return true;
}

bool SFZSilenceSource::render(SFZSourceState& state, int frames)
{
    zeroFirst(state, frames);
    return true;
}

int SFZAsOSCSource::open(const SourceOpenParams&, int)
{
    // Only the part after the last slash is compared, so a generator name with a folder in front
    // of it is still recognised.
    const size_t slash = name().rfind('/');
    const std::string shape = slash == std::string::npos ? name() : name().substr(slash + 1);
    if (shape == "*square" || shape == "*saw" || shape == "*triangle" || shape == "*tri") {
        const int index = shape == "*square" ? ShapeSquare : shape == "*saw" ? ShapeSawtooth : ShapeTriangle;
        m_tables = buildBuiltinTables(index);
        m_gain = index == ShapeSquare ? 1.0599058803578243 : index == ShapeSawtooth ? 1.0705491917353602
                                                                                   : 0.8120640231275834;
        // The triangle's tables are built from cosines and begin at their peak. 3072 is three
        // quarters of 4096, where a cosine crosses zero going up, so a note starts without a jump.
        m_startPhase = index == ShapeTriangle ? 3072.0 : 0.0;
        return m_tables ? 1 : 3;
    }
    if (shape != "*oscillator") {
        logError("No such special generator: ", name(), "*", argument());
        return 3;
    }
    m_startPhase = 0.0;
    if (extensionOf(argument()) == ".tab") {
        const std::string path = toNativePath(argument());
        m_tables = loadHarmonicFile(path);
        if (!m_tables) {
            logInfo(path, " cannot be found!");
            return 3;
        }
        m_gain = 0.25;
        return 1;
    }
    // Only regular files: a device or pipe named here must not hang the load.
    const int fd = openRegularFile(argument(), "sample file");
    if (fd < 0)
        return 3;
    ::close(fd);
    // The descriptor above served only as a check and is closed by now; the factory opens the path
    // itself. From here each way out closes the handle it got.
    QUDA::Factory* factory = QUDA::Factory::instance();
    AudioFileInfo info;
    // Read frame by frame, as a stream: the factory's readers need a reading mode.
    AudioFileHandle* handle = factory->open(argument().c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
    if (!handle)
        return 3;
    if (info.channels != 1) {
        logError("SFZAsOSCSource: ", argument(), " not used: a wave cycle has one channel, it has ", info.channels);
        factory->close(handle);
        return 6;
    }
    // Zeroed first, so a file shorter than 4096 frames is followed by silence; a longer one is cut
    // there by the frame count below.
    std::vector<float> cycle(static_cast<size_t>(kWavetableLength), 0.0f);
    const int64_t read = handle->readFloatFrames(cycle.data(), std::min<int64_t>(info.frames, kWavetableLength));
    factory->close(handle);
    // The cycle's values become the tables' amplitudes as they stand.
    const size_t bad = firstImplausibleSample(cycle.data(), static_cast<size_t>(std::max<int64_t>(read, 0)));
    if (bad < static_cast<size_t>(std::max<int64_t>(read, 0))) {
        logError("SFZAsOSCSource: ", argument(), " not used: sample ", cycle[bad], " at frame ", bad,
                 " is beyond any recording (more than ", kMostPlausibleSample, " or not a number)");
        return 3;
    }
    m_tables = tablesFromWave(cycle.data());
    m_gain = 0.5;
    return m_tables ? 1 : 3;
}

void SFZAsOSCSource::startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings*, float* const*)
{
    state.channels = 1;
    // oscillator_phase below 0 picks a random start and above 0 adds degrees, so 90 adds 1024
    // samples. 0, or no region, keeps the shape's own start.
    const double p = region ? region->oscillator_phase : 0.0;
    double phase = m_startPhase;
    if (p < 0.0)
        phase += randomUnit() * kWavetableLength;
    else if (p > 0.0)
        phase += p / 360.0 * kWavetableLength;
    state.phase = wrapPhase(phase, kWavetableLength);
    // Counted in cycles per frame, unlike the sine source's table entries; render needs this unit
    // to work out how many harmonics fit.
    state.phaseIncrement = state.outputRate > 0.0 ? state.frequency / state.outputRate : 0.0;
}

bool SFZAsOSCSource::render(SFZSourceState& state, int frames)
{
    const double inc = state.phaseIncrement * state.pitchRatio;
    // The number of harmonics that fit below half the sample rate: at 441 Hz and 44100 the
    // increment is 0.01 and room is 50. The negated comparison below also catches NaN, and a
    // negative increment fails it as well.
    const double room = 0.5 / inc;
    if (!m_tables || !(room >= 1.0) || !std::isfinite(inc)) {
        zeroFirst(state, frames);
        return false;
    }
    float* out = state.outputs[0];
    if (!out || frames <= 0)
        return true;
    const int64_t last = m_tables->count - 1;
    const double above = room - 1.0;
    // Compared before the cast, because a zero increment makes room infinite. With room 50.4,
    // above is 49.4: table 49 with 50 harmonics plays at weight 0.6 and table 50 at 0.4. Past the
    // last table, w is 0 and both pointers name that table.
    const int64_t e = above >= static_cast<double>(last) ? last : static_cast<int64_t>(above);
    const double w = e < last ? above - static_cast<double>(e) : 0.0;
    const float* lo = m_tables->table(e);
    const float* hi = m_tables->table(std::min(e + 1, last));
    const auto gainLo = static_cast<float>(m_gain * (1.0 - w));
    const auto gainHi = static_cast<float>(m_gain * w);
    const double advance = kWavetableLength * inc;
    double phase = wrapPhase(state.phase, kWavetableLength);
    for (int i = 0; i < frames; ++i) {
        const auto whole = static_cast<int64_t>(phase);
        // The mask works as a modulo because the length is a power of two, and it makes the sample
        // after 4095 sample 0, so the cycle closes without a seam.
        const int64_t idx = whole & (kWavetableLength - 1);
        const int64_t next = (idx + 1) & (kWavetableLength - 1);
        const auto frac = static_cast<float>(phase - static_cast<double>(whole));
        const float a = lo[idx] + (lo[next] - lo[idx]) * frac;
        const float b = hi[idx] + (hi[next] - hi[idx]) * frac;
        out[i] = gainLo * a + gainHi * b;
        phase += advance;
        // One subtraction is enough: room of at least 1 limits inc to 0.5, so a step is at most
        // 2048 samples.
        if (phase >= kWavetableLength)
            phase -= kWavetableLength;
    }
    state.phase = phase;
    return true;
}

} // namespace tessiv::Vexa
