/*
 * Turns blocks of float samples into a WAV file on disk. The base class checks the path and
 * format, opens the writer and appends samples under the file's lock. The derived class puts a
 * stage of request buffers in front: write copies blocks into the current request, handOver queues
 * it and wakes the streamer, applyIORequest writes it out on the other side, and giveBack returns
 * the buffer for reuse. A direct write skips the buffers, so it does not wait for samples still
 * pending in them.
 */
#include "audiofile/AudioFile.h"

#include "audiofile/Streamer.h"

#include <TVK/Log.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>

namespace tessiv {

namespace {

// Why an existing path is no file to record into; "" for a regular file or nothing.
std::string notARecordingTarget(const vktstring& path)
{
    struct stat st;
    // A failed stat also gives "", which leaves it to the open to find and report the real error.
    // stat follows symbolic links, so a link to a folder is refused as a folder.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return "";
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                                              : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

[[noreturn]] void refuseToOpen(const vktstring& path, const std::string& cause)
{
    const std::string text = "Can not open file for writing : " + path + (cause.empty() ? "" : " (" + cause + ")");
    logError(text);
    throw AudioFileException(text);
}

} // namespace

AudioFile::AudioFile(const vktstring& path, int32_t format, int32_t, int32_t sampleRate, int32_t bits,
                     int32_t channels, double secondsPerRequest, uint64_t maxFileBytes)
    : m_mutex(path), m_path(path)
{
    if (bits != 32 || format != 0)
        throw AudioFileException("Only supporting 32bit FLOAT WAVES thanks!");
    if (sampleRate <= 0 || channels <= 0 || !(secondsPerRequest > 0.0))
        throw AudioFileException("Invalid recording format for : " + path);
    // Looked at first: a FIFO would take the samples away or, with no reader, block the open.
    if (const std::string cause = notARecordingTarget(path); !cause.empty())
        refuseToOpen(path, cause);
    m_writer = new WaveFileWriter(path, maxFileBytes);
    if (!m_writer->hasFile()) {
        // The cause is copied before the writer goes. The writer must be deleted here because a
        // constructor that throws never runs its own destructor.
        const std::string cause = m_writer->openError();
        delete m_writer;
        m_writer = nullptr;
        refuseToOpen(path, cause);
    }
    m_writer->beginData(sampleRate, channels, 32, true);
    m_fileBytes.store(m_writer->fileBytes(), std::memory_order_relaxed);
    m_sampleRate = sampleRate;
    m_channels = channels;
    // Rounded to whole frames before multiplying by the channels, so a request holds complete
    // frames: 2.0 s at 48000 Hz in stereo gives 96000 frames, or 192000 samples.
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
    // A write that meets the limit or fails sets m_full, so later calls return at the top instead
    // of trying, and logging, again for every request.
    if (!m_writer->writeData(samples, count * m_bytesPerSample)) {
        if (m_writer->failed())
            logError("Recording stopped: the file takes no more (", m_writer->errorText(), "): ", m_path);
        if (m_writer->limitReached() || m_writer->failed())
            m_full.store(true, std::memory_order_release);
    }
    m_fileBytes.store(m_writer->fileBytes(), std::memory_order_relaxed);
    m_mutex.unlock();
}

StreamedAudioFileWrite::StreamedAudioFileWrite(const vktstring& path, int32_t format, int32_t value,
                                               int32_t sampleRate, int32_t bits, int32_t channels,
                                               double secondsPerRequest, uint64_t maxFileBytes)
    : AudioFile(path, format, value, sampleRate, bits, channels, secondsPerRequest, maxFileBytes)
{
    // Needs m_requestCapacity, which the base constructor has set by now. The current request
    // counts as one of kRequestsPerFile, so the loop starts at 1 and puts the other three in
    // m_free.
    m_currentRequest = IORequest::getWriteRequest(this, m_requestCapacity);
    for (int i = 1; i < kRequestsPerFile; ++i)
        if (IORequest* r = IORequest::getWriteRequest(this, m_requestCapacity))
            m_free.push(r);
}

// Requests still in m_filled are recycled here without being written, so the streamer must apply
// them before it deletes the file.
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
    // A closing file takes no more blocks, so its buffers go to the shared pool for the next
    // recording.
    if (isClosing() || !m_free.push(request))
        IORequest::recycle(request);
}

void StreamedAudioFileWrite::handOver()
{
    // getWriteRequest set the count to the full capacity; without the real count, the writer would
    // append leftover floats from the buffer's earlier use.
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
    // A block is never split over two requests, so one larger than a whole request is dropped
    // entire.
    if (isClosing() || count > m_requestCapacity) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // With 192000 as capacity and 191488 samples pending, a block of 1024 does not fit: the
    // request goes out with 191488 and the block opens the next one.
    if (m_currentRequest && m_pendingSamples + count > m_requestCapacity)
        handOver();
    // A failed pop leaves the pointer null, so the next call tries again once the writer has given
    // a request back.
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
