#include "Reader.h"

#include "FrameworkConfig.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

namespace VGM {

namespace {

bool isScheduled(const tessiv::QuantumManager& manager, const tessiv::QuantumTimer* timer)
{
    for (const auto& e : manager.entries())
        if (e.timer == timer)
            return true;
    return false;
}

} // namespace

Reader::Reader(MediaCallback* callback, PixelCanvas* canvas, VisualSource* source)
    : m_callback(callback), m_source(source), m_canvas(canvas)
{
}

Reader::~Reader() { unschedule(); }

void Reader::unschedule()
{
    if (!m_scheduledIn)
        return;
    for (auto& s : m_streamers)
        m_scheduledIn->removeTimer(s.get());
    m_scheduledIn = nullptr;
}

void Reader::dropStreamers()
{
    unschedule();
    m_streamers.clear();
}

std::string Reader::oneLine(const std::string& log)
{
    std::string line = log;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    std::replace(line.begin(), line.end(), '\n', ';');
    return line;
}

std::string Reader::firstCause(const std::string& log)
{
    // The parser's trace lines start at the offset they are about ("0000004C UNKNOWN
    // OPCODE ..."); they are counted, not shown. Its closing remarks say nothing more.
    static const std::string kDataEnd = "GetPos() >= fileEndOffset";
    size_t unknown = 0;
    bool noChip = false;
    std::string cause;
    for (size_t start = 0; start < log.size() && cause.empty();) {
        const size_t end = std::min(log.find('\n', start), log.size());
        std::string line = log.substr(start, end - start);
        start = end + 1;
        const bool trace = line.size() > 9 && line[8] == ' ' &&
                           std::all_of(line.begin(), line.begin() + 8, [](char c) { return std::isxdigit(uint8_t(c)); });
        if (line.compare(0, kDataEnd.size(), kDataEnd) == 0)
            line.erase(0, kDataEnd.size());
        if (trace)
            ++unknown;
        else if (line == "no chips used?")
            noChip = true;
        else if (!line.empty() && line != "Treating this last opcode as the end")
            cause = line;
    }
    if (cause.empty() && noChip && unknown == 0)
        return "it writes to no chip the player knows";
    if (cause.empty() && unknown != 0)
        return "its data is damaged or not chip music: " + std::to_string(unknown) +
               (unknown == 1 ? " command" : " commands") + " the player does not know";
    return cause;
}

bool Reader::open(const std::string& path)
{
    DocumentLines lines("chip-music file", path);
    openError.clear();
    refusal.clear();
    // Looked at before the current song goes: a file that cannot be read keeps it.
    std::string reason;
    const int fd = openRegularFile(path, "chip-music file", &reason);
    if (fd < 0) {
        if (fileExists(path)) {
            openError = "Media player: cannot open " + getFileName(path) + ": " + reason;
            refusal = (reason.compare(0, 3, "is ") == 0 ? "it " : "") + reason;
        }
        return false;
    }
    ::close(fd);
    close();
    try {
        m_model = std::make_unique<VGMX>();
        if (!m_model->openMediaByExtension(path)) {
            // The reader's own words are the only account of what was wrong with the file:
            // the log line has them all, the refusal the first cause.
            const std::string cause = firstCause(m_model->parseLog);
            refusal = cause.empty() ? std::string("no reader takes this file") : cause;
            openError = "Media player: cannot open " + getFileName(path) + ": " +
                        (cause.empty() ? refusal : oneLine(m_model->parseLog));
            m_model.reset();
            return false;
        }
    } catch (const std::bad_alloc&) {
        m_model.reset();
        return false;
    }
    loaded = true;
    return m_model->songCount() > 0;
}

const SongData* Reader::loadSong(uint64_t index)
{
    songError.clear();
    refusal.clear();
    if (!m_model || index >= m_model->songCount())
        return nullptr;
    DocumentLines lines("chip-music file", m_model->path);
    const size_t logged = m_model->parseLog.size();
    const SongData& song = m_model->archive ? m_model->loadArchiveSong(index) : m_model->song;
    if (song.loaded && hasChipData(song))
        return &song;
    refuseSong(index, logged);
    return nullptr;
}

void Reader::refuseSong(uint64_t index, size_t logged)
{
    // What this selection added to the log: all of it for the log line, its first cause
    // for the refusal.
    const std::string added = m_model->parseLog.substr(std::min(logged, m_model->parseLog.size()));
    std::string reason = oneLine(added);
    std::string cause = firstCause(added);
    if (cause.empty())
        cause = reason = "it holds no chip data";
    std::string which = index == 0 ? std::string("its first song") : "its song " + std::to_string(index + 1);
    if (m_model->archive && index < m_model->playlist.size())
        which += ", " + m_model->playlist[index].name + ",";
    refusal = which + " has nothing to play: " + cause;
    songError = "Media player: nothing to play in song " + std::to_string(index + 1) + " of " +
                getFileName(m_model->path) + ": " + reason;
}

bool Reader::songPlayable(uint64_t index)
{
    if (!m_model || !m_model->archive || index >= m_model->songCount())
        return loadSong(index) != nullptr;
    // An archive's songs load into one: the next is read on its own, so the playing
    // one plays on whatever the next holds.
    songError.clear();
    refusal.clear();
    DocumentLines lines("chip-music file", m_model->path);
    const size_t logged = m_model->parseLog.size();
    if (m_model->archiveSongPlayable(index))
        return true;
    refuseSong(index, logged);
    return false;
}

bool Reader::selectSong(uint64_t index)
{
    // The old streamers point into the song that is about to be replaced, and a
    // failed selection must leave nothing to play.
    dropStreamers();
    const SongData* loaded = loadSong(index);
    if (!loaded) {
        // An archive's song is loaded into the model's one song.
        if (m_model && index < m_model->songCount() && !m_model->song.dataBlocks.empty() && m_callback)
            m_callback->onDataBlocks(&m_model->song.dataBlocks);
        return false;
    }
    const SongData& song = *loaded;
    std::vector<MediaCallback*> receivers;
    if (m_callback) {
        receivers.push_back(m_callback);
        m_callback->onSongSelected(index);
        m_callback->onDataBlocks(&song.dataBlocks);
    }
    bool usable = true;
    m_visualizer.reset();
    if (m_canvas) {
        m_visualizer = std::make_unique<Visualizer>(m_canvas, m_source);
        m_visualizer->setPage(page);
        const auto count = static_cast<int32_t>(std::min<uint64_t>(m_model->songCount(), INT32_MAX));
        usable = m_visualizer->showSongInfo(static_cast<int32_t>(index + 1), count, song);
        receivers.push_back(m_visualizer.get());
    }
    m_title = song.gameName + " - " + (usable ? song.trackName : std::string(Visualizer::kNoData));
    m_hasTitle = true;

    for (const auto& [id, chip] : song.chips) {
        // A chip without commands has nothing to play.
        if (chip.commands.empty())
            continue;
        std::unique_ptr<ChipStreamer> streamer;
        if (id >= kFirstDACChannel)
            streamer = std::make_unique<DACStreamer>();
        else
            streamer = std::make_unique<ChipStreamer>();
        streamer->setup(chip, song, receivers);
        streamer->setTickLength(chip.rate > 0 ? 1.0 / (chip.rate * speed) : 1.0);
        for (MediaCallback* r : receivers) {
            r->onChip(static_cast<uint32_t>(id), static_cast<uint32_t>(chip.variant), static_cast<uint32_t>(chip.rate));
            r->onChipClock(static_cast<uint32_t>(id), chip.clock);
        }
        m_streamers.push_back(std::move(streamer));
    }
    return !m_streamers.empty();
}

void Reader::rewind(double position)
{
    if (position != 0.0)
        return;
    for (auto& s : m_streamers)
        s->rewind();
}

void Reader::close()
{
    // Deleting the streamers keeps a later play from scheduling chips of no file.
    dropStreamers();
    m_visualizer.reset();
    m_model.reset();
    m_hasTitle = false;
    songIndex = 0;
    playing = false;
    tempoSource = nullptr;
    speed = 1.0;
}

void Reader::setSpeed(double factor)
{
    // NaN and infinity would make every wait zero or undefined.
    if (!std::isfinite(factor) || factor <= 0.001)
        return;
    speed = factor;
    for (auto& s : m_streamers) {
        const ChipRecord* chip = s->chip();
        if (chip && chip->rate > 0)
            s->setTickLength(1.0 / (chip->rate * factor));
    }
}

void Reader::setPage(int32_t newPage)
{
    page = newPage;
    if (m_visualizer)
        m_visualizer->setPage(newPage);
}

uint64_t Reader::songCount() const { return m_model ? m_model->songCount() : 0; }

const char* Reader::title(uint64_t) const { return m_model && m_hasTitle ? m_title.c_str() : nullptr; }

void Reader::pause(tessiv::QuantumManager& manager)
{
    // A streamer not in the manager has nothing left to add.
    for (auto& s : m_streamers)
        if (isScheduled(manager, s.get()))
            s->addPausedFrames(manager.removeTimer(s.get()));
    if (m_scheduledIn == &manager)
        m_scheduledIn = nullptr;
}

void Reader::resume(tessiv::QuantumManager& manager)
{
    if (m_scheduledIn && m_scheduledIn != &manager)
        unschedule();
    for (auto& s : m_streamers)
        if (!isScheduled(manager, s.get()))
            manager.addTimer(s.get(), QSB::kMediaTimerTag);
    m_scheduledIn = &manager;
}

const uint8_t* Reader::imageBytes() const
{
    return m_model && !m_model->archivePicture.empty() ? m_model->archivePicture.data() : nullptr;
}

uint64_t Reader::imageLength() const { return m_model ? m_model->archivePicture.size() : 0; }

} // namespace VGM
