#include "ChipController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Track numbers and modes arrive as doubles from the host: NaN and negatives mean 0.
uint64_t toIndex(double value)
{
    if (!(value > 0.0))
        return 0;
    return value >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(value);
}

int32_t toMode(double value)
{
    if (!(value > 0.0))
        return 0;
    return value >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(value);
}

// Bound for a reader that keeps granting nothing, so rendering cannot stall.
constexpr int kMaxEmptyGrants = 1024;

} // namespace

ChipController::ChipController(const std::vector<ChipEmu*>* chips, ChipControllerListener* listener)
    : tessiv::QuantumManager(32), m_chips(chips), m_listener(listener)
{
}

ChipController::~ChipController() { closeReader(); }

void ChipController::closeReader()
{
    if (!m_reader)
        return;
    m_reader->pause(*this);
    m_reader.reset();
}

int ChipController::setRates(uint64_t clockIndex, double chipRate, double clock)
{
    m_clockIndex = clockIndex;
    m_clock = clock;
    setTimeScale(chipRate);
    return 1;
}

bool ChipController::nextSongPlays(uint64_t index)
{
    // Looked at before the playing song is touched: one that cannot play leaves it
    // playing, and says why.
    if (m_reader->songPlayable(index))
        return true;
    m_mediaError = m_reader->songError;
    m_mediaRefusal = m_reader->refusal;
    return false;
}

void ChipController::selectAndStart(uint64_t index)
{
    if (!nextSongPlays(index))
        return;
    silence(101);
    m_reader->pause(*this);
    const bool ok = m_reader->selectSong(index);
    m_reader->songIndex = index;
    m_reader->loaded = ok;
    if (ok) {
        m_reader->play();
        startTrack();
    }
}

void ChipController::setControl(uint32_t index, double value)
{
    if (index >= kControlCount)
        return;
    const bool positive = value > 0.0;
    MediaReader* reader = m_reader.get();
    switch (index) {
    case 0:
        if (positive)
            m_tempo = static_cast<float>(value);
        break;
    case 1: m_songPosition = static_cast<float>(value); break;
    case 2:
        if (positive && reader) {
            reader->pause(*this);
            if (reader->loaded) {
                reader->play();
                startTrack();
            }
        }
        break;
    case 3:
        if (positive && reader) {
            reader->pause(*this);
            reader->stop();
        }
        silence(101);
        onStop();
        break;
    case 4:
        if (reader && nextSongPlays(toIndex(value))) {
            silence(101);
            reader->pause(*this);
            const uint64_t track = toIndex(value);
            const bool ok = reader->selectSong(track);
            reader->songIndex = track;
            reader->loaded = ok;
            if (ok)
                startTrack();
        }
        break;
    case 5: {
        const double previous = m_speed;
        m_speed = value;
        if (reader) {
            if (value == previous) {
                reader->setSpeed(value);
            } else {
                reader->pause(*this);
                reader->setSpeed(value);
                reader->resume(*this);
            }
        }
        break;
    }
    case 6:
        if (reader)
            reader->rewind(value);
        break;
    case 7:
        if (positive && reader)
            selectAndStart(reader->songIndex == 0 ? 0 : reader->songIndex - 1);
        break;
    case 8:
        if (positive && reader) {
            const uint64_t next = reader->songIndex + 1;
            selectAndStart(next < reader->songCount() ? next : 0);
        }
        break;
    case 9:
        // A restart is a trigger: any value starts the song again.
        if (reader)
            selectAndStart(reader->songIndex);
        break;
    case 10:
        m_playerMode = toMode(value);
        if (reader)
            reader->setPage(m_playerMode);
        break;
    case 13:
        if (reader)
            reader->setTempoSource(positive ? &m_tempo : nullptr);
        break;
    case 15: m_barStart = static_cast<float>(value); break;
    case 16:
        // Paused first so that no streamer keeps running without a file.
        if (positive && reader) {
            reader->pause(*this);
            reader->close();
        }
        break;
    case 19: m_autoAdvance = value == 0.0; break;
    default: break;
    }
}

double ChipController::getControl(uint32_t index) const
{
    switch (index) {
    case 0: return m_tempo;
    case 5: return m_reader ? m_reader->speed : 1.0;
    case 18: return (m_reader && m_reader->songCount() == 1) ? 1.0 : 0.0;
    case 19: return m_autoAdvance ? 0.0 : 1.0;
    default: return 0.0;
    }
}

uint64_t ChipController::nextQuantum(uint64_t frames)
{
    // A track change waits for a frame of the advance grid rather than for the end
    // of the quantum it was raised in: quanta also end where the host's call does,
    // and the change would move with the block size.
    if (m_advancePending && (now() % kAdvanceGrid == 0 || readerGrantsFrames())) {
        m_advancePending = false;
        setControl(8, 1.0);
    }
    if (readerGrantsFrames()) {
        for (int i = 0; i < kMaxEmptyGrants; ++i) {
            uint64_t n = m_reader->grantFrames(frames, timeScale());
            if (n != 0)
                return std::min(n, frames);
        }
        return frames;
    }
    const uint64_t start = now();
    const uint64_t toGrid = kAdvanceGrid - start % kAdvanceGrid;
    const bool pending = m_advancePending;
    if (pending)
        frames = std::min(frames, toGrid);
    uint64_t n = 0;
    while (n == 0)
        n = advance(frames);
    n = std::min(n, frames);
    // A step at the start of this quantum raised the change: the quantum ends on the grid.
    if (!pending && m_advancePending && n > toGrid) {
        takeBack(n - toGrid);
        n = toGrid;
    }
    return n;
}

void ChipController::renderChips(int32_t** channels, uint32_t channelCount, int64_t frames)
{
    if (frames <= 0 || !m_chips)
        return;
    uint64_t remaining = static_cast<uint64_t>(frames);
    while (remaining > 0) {
        const uint64_t n = nextQuantum(remaining);
        for (size_t i = 0; i < m_chips->size(); ++i) {
            ChipEmu* chip = (*m_chips)[i];
            if (chip && m_chipEnabled[i & 15])
                chip->render(channels, n);
        }
        for (uint32_t c = 0; c < channelCount; ++c)
            channels[c] += n;
        remaining -= n;
    }
}

void ChipController::onStreamLooped(uint32_t stream)
{
    if (!m_autoAdvance)
        return;
    if (m_loopCounters[stream & 0xFF]++ == 1)
        m_advancePending = true;
}

void ChipController::onStreamEnded()
{
    if (m_autoAdvance)
        m_advancePending = true;
}

void ChipController::startTrack()
{
    std::memset(m_loopCounters, 0, sizeof m_loopCounters);
    onStart();
    if (!m_reader)
        return;
    m_reader->setSpeed(m_speed);
    if (m_listener)
        m_listener->setTextB(m_reader->title(m_reader->songIndex));
    if (m_reader->playing && m_reader->usesTimerManager())
        m_reader->resume(*this);
}

bool ChipController::openMedia(int64_t argument, const std::string& path)
{
    // The file is read before anything of the current song goes: one that cannot be
    // read leaves that song playing, its chips as they are and its title shown.
    std::unique_ptr<MediaReader> reader = createMediaReader(this, m_canvas, readerFlags());
    if (!reader)
        return false;
    m_mediaError.clear();
    m_mediaRefusal.clear();
    if (!reader->open(path)) {
        m_mediaError = reader->openError;
        m_mediaRefusal = reader->refusal;
        return false;
    }
    // An archive whose first song gives nothing to play (a junk, empty or damaged
    // member, one over the cap) is refused as the same file outside it would be,
    // and before the playing song is touched.
    if (!reader->songPlayable(0)) {
        m_mediaError = reader->songError;
        m_mediaRefusal = reader->refusal;
        return false;
    }
    prepareMedia(argument);
    closeReader();
    m_reader = std::move(reader);
    m_reader->setPage(m_playerMode);
    m_reader->loaded = m_reader->selectSong(0);
    if (!m_reader->loaded) {
        m_mediaError = m_reader->songError;
        m_mediaRefusal = m_reader->refusal;
        m_reader.reset();
        return false;
    }
    m_reader->songIndex = 0;
    if (m_listener) {
        m_listener->setTextB(m_reader->title(0));
        m_listener->reportControlValue(18, 0, m_reader->songCount() == 1 ? 1.0f : 0.0f);
        m_listener->publishImage(m_reader->imageBytes(), m_reader->imageLength());
    }
    m_reader->setSpeed(m_speed);
    return true;
}
