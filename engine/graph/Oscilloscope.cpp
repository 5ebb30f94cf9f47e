/*
 * Draws one audio channel as a picture in a memory block shared with the editor. process stores
 * controllers and, once onCustomData has bound a block, passes the chosen channel to capture.
 * capture keeps its sweep in members, so a sweep can span many audio blocks: it filters, scales
 * and clips each sample, decides on a restart, widens the current column's extremes and writes
 * finished columns to the back picture. resetCapture clears that sweep state and leaves the shared
 * block alone.
 */
#include "Oscilloscope.h"

#include "RelaxedValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tessiv::Vexa {

namespace {

constexpr float kInitialValues[Oscilloscope::kParameterCount] = {0.5f, 0.0f, 0.5f, 0.5f, 0.3f,
                                                                 0.55f, 1.0f, 0.0f, 1.0f, 0.0f};
// Both limits lie outside the clipped range of -1 to 1, so the first sample of a column replaces
// them.
constexpr float kNoMaximum = -150000.0f;
constexpr float kNoMinimum = 150000.0f;

// Parameters are stored as received, so a derived count can be anything: keep the
// conversion defined (NaN counts as 0).
int32_t toInt32(double value)
{
    if (!(value == value))
        return 0;
    // Converting a double beyond the int32 range is undefined in C++, so both ends saturate.
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The editor's view reads and writes the block in place while the audio thread runs.
uint32_t readU32(const uint8_t* block, size_t at) { return relaxedLoadAt<uint32_t>(block, at); }
void writeU32(uint8_t* block, size_t at, uint32_t v) { relaxedStoreAt(block, at, v); }
void writeI32(uint8_t* block, size_t at, int32_t v) { relaxedStoreAt(block, at, v); }
float readFloat(const uint8_t* block, size_t at) { return relaxedLoadAt<float>(block, at); }
void writeFloat(uint8_t* block, size_t at, float v) { relaxedStoreAt(block, at, v); }

// Point i of a picture: x at +0, y at +4.
size_t pointAt(size_t picture, uint32_t i) { return picture + size_t(i) * 8; }

} // namespace

// Keeps capture off if a block is bound before initEx has filled in the parameters.
Oscilloscope::Oscilloscope() { m_p[8] = 1.0f; }

bool Oscilloscope::setIOChannels(const IOConfig* config)
{
    return config && config->inputs == m_channels && config->outputs == m_channels && config->reserved0 == 1;
}

bool Oscilloscope::getIOChannels(IOConfig* config)
{
    if (!config)
        return false;
    config->inputs = 2;
    config->outputs = 2;
    config->reserved0 = 1;
    return true;
}

// The copies to the block do nothing until one is bound; onCustomData then writes them all.
// m_defaults holds the initial values, so getParameterEvents reports those and not later changes.
int Oscilloscope::initEx(int)
{
    m_defaults.clear();
    for (int i = 0; i < kParameterCount; ++i) {
        m_defaults.push_back(EngineEvent::parameter(parameterOffset + i, kInitialValues[i]));
        m_p[i] = kInitialValues[i];
        writeParameterCopy(i);
    }
    return 1;
}

void Oscilloscope::getParameterEvents(EngineEventList& out) { out = m_defaults; }

void Oscilloscope::setSettings(const EngineSettings* settings)
{
    if (settings && settings->sampleRate > 0.0)
        m_sampleRate = settings->sampleRate;
}

void Oscilloscope::setSize(uint32_t width, uint32_t height)
{
    m_width = width > kMaxWidth ? kMaxWidth : width;
    m_height = height > kMaxHeight ? kMaxHeight : height;
}

void Oscilloscope::writeParameterCopy(int index)
{
    if (m_block)
        writeFloat(m_block, kParameters + size_t(index) * 4, m_p[index]);
}

void Oscilloscope::resetCapture()
{
    m_column = 0;
    // With the phase at 1, the very next sample completes a column.
    m_phase = 1.0;
    m_max = kNoMaximum;
    m_min = kNoMinimum;
    m_previous = 0.0f;
    m_accumulator = 0.0;
    m_hold = 0;
    m_dcOut = 0.0;
    m_dcIn = 0.0;
}

void Oscilloscope::resetPictures()
{
    const auto centre = static_cast<int32_t>(m_height / 2 - 1); // height 0 gives -1
    // Column k owns points 2k and 2k + 1, which share x = k. capture computes new y values only,
    // so this has to run whenever the width changes. A height of 640 puts the centre row at 319.
    for (uint32_t i = 0; i < 2 * m_width; ++i) {
        for (size_t picture : {kFrontPicture, kBackPicture}) {
            writeI32(m_block, pointAt(picture, i), static_cast<int32_t>(i / 2));
            writeI32(m_block, pointAt(picture, i) + 4, centre);
        }
    }
}

void Oscilloscope::onCustomData(const CustomDataKey& key, uint32_t, int32_t)
{
    if (!key.block)
        return;
    m_block = reinterpret_cast<uint8_t*>(key.block);
    // capture takes the size found in the block as the wanted one, so the members' size has to be
    // there before the first capture.
    writeU32(m_block, kWidth, m_width);
    writeU32(m_block, kHeight, m_height);
    for (int i = 0; i < kParameterCount; ++i)
        writeParameterCopy(i);
    resetPictures();
    writeU32(m_block, kUpdateCounter, 1);
}

uint32_t Oscilloscope::process(const EngineEventList& in, EngineEventList&, float** audio, int frames,
                               const HostTimeInfo*)
{
    uint32_t flags = 0;
    for (const EngineEvent& event : in) {
        if (event.type != EngineEvent::Controller)
            continue;
        // Controllers are taken and mirrored before the checks below, so none is lost in a call
        // without frames or audio.
        flags |= ProcessConsumedController;
        const int32_t index = event.number - static_cast<int32_t>(parameterOffset);
        if (index >= 0 && index < kParameterCount) {
            m_p[index] = event.value;
            writeParameterCopy(index);
        }
    }
    if (frames <= 0 || !m_block || !audio)
        return flags;
    const float* source = (m_channels > 1 && m_p[7] > 0.5f) ? audio[1] : audio[0];
    if (!source)
        return flags;
    capture(source, frames);
    return flags | 0x01;
}

void Oscilloscope::capture(const float* samples, int frames)
{
    uint8_t* block = m_block;
    const uint32_t blockWidth = readU32(block, kWidth);
    const uint32_t blockHeight = readU32(block, kHeight);
    // The clamped size is written back; otherwise a requested width of 1000 would differ from the
    // stored 640 in every block and clear the picture each time.
    if (blockWidth != m_width || blockHeight != m_height) {
        setSize(blockWidth, blockHeight);
        writeU32(block, kWidth, m_width);
        writeU32(block, kHeight, m_height);
        resetPictures();
        writeU32(block, kUpdateCounter, readU32(block, kUpdateCounter) + 1);
    }
    if (readFloat(block, kParameters + 8 * 4) > 0.5f) {
        // Repeated for every block while capture is off, so switching it on begins a new sweep at
        // column 0.
        resetCapture();
        return;
    }

    // Parameter 5 at 0 gives a gain of 0.001, at 0.5 a gain of 1 and at 1 a gain of 1000.
    const float gain = powf(10.0f, 6.0f * m_p[5] - 3.0f);
    const double level = 2.0 * double(m_p[2]) - 1.0;
    // Smallest distance between triggered restarts in samples: 0 gives 1, 0.5 gives 100, 1 gives
    // 10000.
    const int32_t holdOff = toInt32(std::pow(10.0, 4.0 * double(m_p[3])));
    // Part of a free-running period per sample: 0.5 gives about 0.000178, a restart roughly every
    // 5623 samples.
    const double rate = std::pow(10.0, 2.5 * double(m_p[0]) - 5.0);
    // Columns per sample: 0.3 gives 1, and 0.5 gives 0.1, which is ten samples to a column.
    const double step = std::pow(10.0, 1.5 - 5.0 * double(m_p[4]));
    // The small addend keeps a quarter step that was rounded low from falling into the mode below.
    // 0.25 gives 1 and 0.75 gives 3; 1 gives 4, which has no case and so does not restart.
    const int32_t mode = toInt32(4.0 * double(m_p[1]) + 0.0001);
    const double dcK = 1.0 - 250.0 / m_sampleRate;
    const bool filtered = m_p[9] > 0.5f;
    writeU32(block, kUpdateCounter, readU32(block, kUpdateCounter) + 1);

    const uint32_t width = m_width;
    const auto centre = static_cast<int32_t>(m_height / 2 - 1);
    const double rows = double(m_height) + 1.0;
    for (int i = 0; i < frames; ++i) {
        float s = samples[i];
        // A one-pole high-pass that removes DC. It runs with the filter switched off too, so
        // switching it on finds a settled state.
        m_dcOut = m_dcOut * dcK + (double(s) - m_dcIn);
        m_dcIn = s;
        // Stops the decaying tail from sinking into denormal numbers, which are slow on many
        // processors.
        if (std::fabs(m_dcOut) < 1e-10)
            m_dcOut = 0.0;
        if (filtered)
            s = static_cast<float>(m_dcOut);
        s *= gain;
        if (s > 1.0f)
            s = 1.0f;
        else if (s < -1.0f)
            s = -1.0f;

        bool restart = false;
        // m_hold is 0 for the sample after a restart, so a hold-off of 100 allows the next one 100
        // samples later at the earliest. The 64-bit sum cannot overflow when m_hold is at its
        // limit.
        const bool holdDone = int64_t(m_hold) + 1 >= int64_t(holdOff);
        switch (mode) {
        case 0:
            restart = m_column >= width;
            break;
        case 1:
            restart = s >= level && m_previous < level && holdDone;
            break;
        case 2:
            restart = s <= level && m_previous > level && holdDone;
            break;
        case 3:
            m_accumulator += rate;
            if (m_accumulator >= 1.0) {
                // Keeping the remainder holds the average period true to the rate.
                m_accumulator -= 1.0;
                restart = true;
            }
            break;
        default:
            break;
        }
        if (restart) {
            // Columns this sweep did not reach still show an older one, so they are flattened to
            // the centre row.
            for (uint32_t p = 2 * m_column; p < 2 * width; ++p)
                writeI32(block, pointAt(kBackPicture, p) + 4, centre);
            // Field by field: the view reads the front picture meanwhile.
            for (size_t at = 0; at < size_t(2) * width * 8; at += 4)
                writeI32(block, kFrontPicture + at, relaxedLoadAt<int32_t>(block, kBackPicture + at));
            // The sample that caused the restart carries on below and becomes column 0 of the new
            // sweep.
            m_max = kNoMaximum;
            m_min = kNoMinimum;
            m_column = 0;
            m_hold = 0;
            m_phase = 1.0;
        } else if (m_hold < std::numeric_limits<int32_t>::max()) {
            ++m_hold;
        }

        // m_lastWasMax remembers which of the two extremes was set later.
        if (s > m_max) {
            m_max = s;
            m_lastWasMax = true;
        }
        if (s < m_min) {
            m_min = s;
            m_lastWasMax = false;
        }

        m_phase += step;
        if (m_phase >= 1.0) {
            // A full sweep draws nothing more while the trigger keeps watching. The test also
            // covers a width that shrank in mid-sweep.
            if (m_column < width) {
                // Rows grow downward. With a height of 640, a sample of 0 gives trunc(320.5) - 1 =
                // 319, the centre row, and 0.5 gives trunc(160.25) - 1 = 159.
                const int32_t yMax = toInt32(std::trunc(rows / 2.0 - rows * (double(m_max) / 2.0)) - 1.0);
                const int32_t yMin = toInt32(std::trunc(rows / 2.0 - rows * (double(m_min) / 2.0)) - 1.0);
                const uint32_t p = 2 * m_column;
                // The earlier extreme goes first, so the line follows the signal in time and leads
                // on to the next column.
                writeI32(block, pointAt(kBackPicture, p) + 4, m_lastWasMax ? yMin : yMax);
                writeI32(block, pointAt(kBackPicture, p + 1) + 4, m_lastWasMax ? yMax : yMin);
                ++m_column;
            }
            m_max = kNoMaximum;
            m_min = kNoMinimum;
            m_phase -= 1.0;
        }
        m_previous = s;
    }
    if (customDataProvider)
        customDataProvider->notifyClients(this, reinterpret_cast<CustomData*>(block), 2, 0);
}

} // namespace tessiv::Vexa
