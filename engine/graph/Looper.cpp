/*
 * Turns a path posted in a custom-data block into a looping voice and renders it into two outputs.
 * onCustomData() extracts the path and calls loadFile(), which fetches the source from the shared
 * manager without holding m_mutex, then takes it to replace region, voice and source together.
 * process() stores pitch changes in an atomic and renders when it gets the mutex. The unit keeps
 * one manager reference for the file it plays, and releaseFile() returns it.
 */
#include "Looper.h"

#include "SFZFileSource.h"
#include "SourceManager.h"

#include <TVK/Files.h>
#include <TVK/Log.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace tessiv::Vexa {

namespace {
// 1200 / log10(2): cents from a ratio through log10.
constexpr double kCentsPerDecade = 3986.313713864835;
constexpr double kOctavesPerCent = 1.0 / 1200.0;

// Cuts after the last slash or backslash: "/a/b.wav" gives "b.wav", a bare name comes back whole,
// and a trailing separator gives an empty string.
std::string fileNamePart(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
} // namespace

AudioFileLooper::AudioFileLooper() = default;

// Takes no lock, so no other thread may still be inside process() or loadFile().
AudioFileLooper::~AudioFileLooper() { releaseFile(); }

void AudioFileLooper::joinFileReference(CustomDataProvider* provider)
{
    if (!provider)
        return;
    CustomDataKey key;
    key.type = FILEREF_TYPE;
    key.name = "com.Tessiv.AudioFile.Looper";
    m_fileBlock = provider->getCustomData(this, key);
}

void AudioFileLooper::onCustomData(const CustomDataKey& key, uint32_t, int32_t)
{
    // A notice without a block pointer falls back to the block joined earlier, provided its type
    // matches.
    CustomData* block = key.block;
    if (!block && key.type == FILEREF_TYPE)
        block = m_fileBlock;
    if (!block || block->type != FILEREF_TYPE || !(block->flags & CDFilled))
        return;
    const char* field = reinterpret_cast<const char*>(block->payload() + kResolvedPathOffset);
    // strnlen() returns the full field size when it finds no terminator, so the longest accepted
    // path is 511 bytes.
    const size_t length = strnlen(field, kResolvedPathSize);
    if (length == kResolvedPathSize)
        logError("AudioFileLooper: file reference path is not terminated, ignored");
    else
        loadFile(std::string(field, length));
    // Cleared even when the path was rejected or the load failed, so the same content is not tried
    // again until the flag is set anew.
    block->flags &= ~static_cast<uint32_t>(CDFilled);
}

bool AudioFileLooper::loadFile(const std::string& path)
{
    // Only regular files: a FIFO or device named by a session would hang or flood
    // the loader.
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, "loop file", nullptr, &size);
    if (fd < 0)
        return false;
    ::close(fd);
    if (size > std::uint64_t(kMaxFileBytes)) {
        logError("AudioFileLooper::loadFile file too large:", path, " (", size, " bytes)");
        return false;
    }

    // Only the settings pointer is copied under the lock. Loading then runs unlocked, so process()
    // keeps rendering the old file meanwhile.
    m_mutex.lock();
    const EngineSettings* settings = m_settings;
    m_mutex.unlock();
    SourceFileSet set;
    set.path = fileNamePart(path);
    set.m_uniqueFiles[path] = SourceFileInfo{1, kMaxPitch, std::string()};
    set.settings = settings;
    SourceRefList refs;
    SourceManager* manager = SourceManager::instance();
    manager->addRefs(set, refs);

    // The cast gives null both for a missing source and for one of another kind. Nothing of the
    // old voice has been touched yet, so it plays on.
    auto* source = dynamic_cast<SFZAudioFile*>(manager->find(path, 1));
    if (!source) {
        // Only a '*' name could resolve to another kind; give such a reference back.
        manager->removeRefs(refs.names);
        return false;
    }

    m_mutex.lock();
    m_region.loop_mode = SFZ_LOOP_CONTINUOUS;
    m_region.loop_type = SFZ_LOOP_FORWARD;
    m_region.loop_start = 0;
    m_region.loop_end = source->frameCount();
    m_region.end = static_cast<double>(source->frameCount());
    std::string complaints;
    source->checkRegion(&m_region, complaints);
    if (!complaints.empty())
        logWarning("AudioFileLooper::loadFile ", complaints);
    // The old voice must go back before the memset wipes its state, and before m_fileName changes,
    // because releaseFile() builds the reference name from it.
    releaseFile();
    std::memset(static_cast<void*>(&m_voice), 0, sizeof m_voice);
    source->startVoice(m_voice, &m_region, m_settings);
    // The unit has two outputs.
    if (m_voice.channels > 2)
        m_voice.channels = 2;
    m_voice.outputRate = m_settings ? m_settings->sampleRate : 44100.0;
    m_voice.pitchRatio = 1.0; // the render writes the unit's ratio
    m_voice.readPosition = 0;
    m_voice.endPosition = m_region.end;
    m_fileName = path;
    m_source = source;
    m_mutex.unlock();
    return true;
}

// Does not lock: loadFile() calls it with m_mutex held. Does nothing without a source, so repeated
// calls are harmless.
void AudioFileLooper::releaseFile()
{
    if (!m_source)
        return;
    m_source->releaseVoice(m_voice);
    std::vector<SourceName> names{SourceName{m_fileName, 1}};
    SourceManager::instance()->removeRefs(names);
    m_source = nullptr;
}

void AudioFileLooper::getParameterEvents(EngineEventList& out)
{
    EngineEvent e;
    e.type = EngineEvent::Controller;
    e.number = parameterOffset;
    // Inverse of the conversion in process(): a ratio of 2 gives 0.30103 * 3986.31 = 1200 cents.
    e.value = static_cast<float>(std::log10(pitchRatio()) * kCentsPerDecade);
    out.push_back(e);
}

void AudioFileLooper::setSettings(const EngineSettings* settings)
{
    m_mutex.lock();
    m_settings = settings;
    if (settings)
        m_voice.outputRate = settings->sampleRate;
    m_mutex.unlock();
}

uint32_t AudioFileLooper::process(const EngineEventList& in, EngineEventList&, float** audio, int frames,
                                  const HostTimeInfo*)
{
    uint32_t flags = 0;
    for (const EngineEvent& e : in) {
        if (e.type != EngineEvent::Controller)
            continue;
        flags = ProcessConsumedController;
        // Stored before the try-lock, so a pitch change arriving during a swap still applies to
        // the next rendered block. 1200 cents give 2.0, -1200 give 0.5.
        if (e.number == parameterOffset)
            m_pitchRatio.store(std::pow(2.0, static_cast<double>(e.value) * kOctavesPerCent),
                               std::memory_order_relaxed);
    }
    if (frames <= 0 || !audio || !m_mutex.tryLock())
        return flags;
    if (m_source) {
        m_voice.pitchRatio = pitchRatio();
        m_voice.outputs[0] = audio[0];
        m_voice.outputs[1] = audio[1];
        flags |= 0x02; // wrote audio
        m_source->render(m_voice, frames);
    }
    m_mutex.unlock();
    return flags;
}

} // namespace tessiv::Vexa
