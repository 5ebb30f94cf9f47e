#include "audiofile/AudioFile.h"

#include "audiofile/Streamer.h"

#include <TVK/Log.h>

#include <cmath>
#include <cstring>

namespace tessiv {

AudioFile::AudioFile(const vktstring& path, int32_t format, int32_t, int32_t sampleRate, int32_t bits,
                     int32_t channels, double secondsPerRequest, uint64_t maxFileBytes)
    : m_mutex(path), m_path(path)
{
    if (bits != 32 || format != 0)
        throw AudioFileException("Only supporting 32bit FLOAT WAVES thanks!");
    if (sampleRate <= 0 || channels <= 0 || !(secondsPerRequest > 0.0))
        throw AudioFileException("Invalid recording format for : " + path);
    m_writer = new WaveFileWriter(path, maxFileBytes);
    if (!m_writer->hasFile()) {
        delete m_writer;
        m_writer = nullptr;
        const std::string text = "Can not open file for writing : " + path;
        logError(text);
        throw AudioFileException(text);
    }
    m_writer->beginData(sampleRate, channels, 32, true);
    m_fileBytes.store(m_writer->fileBytes(), std::memory_order_relaxed);
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_requestCapacity = uint64_t(std::llround(secondsPerRequest * sampleRate)) * uint64_t(channels);
}

AudioFile::~AudioFile()
{
    // Finishes the header; a failure is logged by the writer.
    delete m_writer;
}

void AudioFile::writeSamples(const float* samples, uint64_t count)
{
    if (!m_writer || isFull())
        return;
    m_mutex.lock();
    if (!m_writer->writeData(samples, count * m_bytesPerSample) && m_writer->limitReached())
        m_full.store(true, std::memory_order_release);
    m_fileBytes.store(m_writer->fileBytes(), std::memory_order_relaxed);
    m_mutex.unlock();
}

StreamedAudioFileWrite::StreamedAudioFileWrite(const vktstring& path, int32_t format, int32_t value,
                                               int32_t sampleRate, int32_t bits, int32_t channels,
                                               double secondsPerRequest, uint64_t maxFileBytes)
    : AudioFile(path, format, value, sampleRate, bits, channels, secondsPerRequest, maxFileBytes)
{
    m_currentRequest = IORequest::getWriteRequest(this, m_requestCapacity);
    for (int i = 1; i < kRequestsPerFile; ++i)
        if (IORequest* r = IORequest::getWriteRequest(this, m_requestCapacity))
            m_free.push(r);
}

StreamedAudioFileWrite::~StreamedAudioFileWrite()
{
    IORequest* r = nullptr;
    while (m_free.pop(r))
        IORequest::recycle(r);
    while (m_filled.pop(r))
        IORequest::recycle(r);
    IORequest::recycle(m_currentRequest);
    m_currentRequest = nullptr;
    if (const uint64_t dropped = droppedBlocks())
        logWarning("Recording dropped ", dropped, " blocks that found no free buffer: ", m_path);
}

void StreamedAudioFileWrite::giveBack(IORequest* request)
{
    if (isClosing() || !m_free.push(request))
        IORequest::recycle(request);
}

void StreamedAudioFileWrite::handOver()
{
    m_currentRequest->setSampleCount(m_pendingSamples);
    if (!m_filled.push(m_currentRequest))
        IORequest::recycle(m_currentRequest); // cannot happen: the rings hold every request of the file
    m_currentRequest = nullptr;
    m_pendingSamples = 0;
    if (recording::Streamer* streamer = m_streamer.load(std::memory_order_acquire))
        streamer->wakeFromBlockThread();
}

void StreamedAudioFileWrite::write(const float* samples, uint64_t count, bool direct)
{
    if (count == 0)
        return;
    if (direct) {
        writeSamples(samples, count);
        return;
    }
    if (isClosing() || count > m_requestCapacity) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (m_currentRequest && m_pendingSamples + count > m_requestCapacity)
        handOver();
    if (!m_currentRequest && !m_free.pop(m_currentRequest)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::memcpy(m_currentRequest->samples() + m_pendingSamples, samples, size_t(count) * sizeof(float));
    m_pendingSamples += count;
}

void StreamedAudioFileWrite::flush()
{
    if (m_currentRequest && m_pendingSamples != 0)
        handOver();
}

void StreamedAudioFileWrite::applyIORequest(IORequest* request)
{
    if (request->getIOOperation() != IO_WRITE)
        return;
    writeSamples(request->samples(), request->getSampleCount());
}

} // namespace tessiv
