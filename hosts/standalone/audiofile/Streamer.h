// The standalone's recording writer thread (not the engine's sample streamer).
//
// Files opened here register with the thread; it collects their full requests and
// close requests in order, writes them and finishes each WAV file on close. The
// incoming queue, the open-file list and the work queue are the hand-over points:
//   _requestsToAddMutex  incoming requests and the open-file list
//   _requestMutex        the work queue while it is drained (also an immediate close)
//   _wake                the thread's sleep; the thread tests for work under it
// Lock order: _wake or _requestMutex before _requestsToAddMutex.
#pragma once

#include "audiofile/AudioFile.h"
#include "audiofile/IORequest.h"

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/ThreadDetached.h>

#include <atomic>
#include <deque>
#include <vector>

// Its own namespace: the engine's sample streamer is a tessiv::Streamer singleton too,
// and a program may link both.
namespace tessiv::recording {

class Streamer : public Singleton<Streamer>, public ThreadDetached {
public:
    static constexpr double kSecondsPerRequest = 2.0;

    // Starts the thread.
    Streamer();
    ~Streamer() override;

    // Throws AudioFileException. The caller owns the file until closeFile.
    StreamedAudioFileWrite* openWriteFile(const vktstring& path, int32_t format, int32_t value, int32_t sampleRate,
                                          int32_t bits, int32_t channels,
                                          uint64_t maxFileBytes = WaveFileWriter::kMaxFileBytes);
    // Flushes and hands the file over. immediately (offline rendering): the file's
    // waiting requests are written in order and the file finished on this thread.
    // Otherwise the writer thread closes it behind its writes; that path neither
    // waits nor allocates, so the block thread may take it.
    void closeFile(StreamedAudioFileWrite* file, bool immediately);
    void addToRequestQueue(IORequest* request);

    // Sets the done flag once every queued request is written and the thread ends;
    // returns then. The caller forgets the singleton afterwards.
    void die(std::atomic<bool>& done);
    // die and forget for the existing writer, if any.
    static void shutdown();

    // Wakes the thread without waiting; a wake lost to a race costs at most one
    // wait period, which the file's spare requests cover.
    void wakeFromBlockThread();

    void* entry() override;
    void onExit() override;

private:
    // Moves incoming requests and the open files' full and close requests to the
    // work queue, each file's close behind its writes. Holds _requestMutex.
    void gather();
    bool workWaiting();
    void process(IORequest* request);
    // Holds _requestMutex: writes what is queued for the file, then finishes it.
    void doCloseFile(AudioFile* file);

    std::deque<IORequest*> _requests;
    std::deque<IORequest*> _requestsToAdd;
    std::vector<StreamedAudioFileWrite*> _openFiles;
    Mutex _requestMutex{"StreamerReqs"};
    Mutex _requestsToAddMutex{"StreamerReqsA"};
    Condition _wake{"StreamerWake"};
    std::atomic<bool> _die{false};
    std::atomic<bool>* m_out = nullptr;
};

} // namespace tessiv::recording
