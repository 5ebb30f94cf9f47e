#include "audiofile/Streamer.h"

#include <TVK/Log.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tessiv::recording {

Streamer::Streamer() : ThreadDetached(false, nullptr)
{
    logInfo("Streamer::Streamer()");
    // A file-size limit (ulimit -f) must fail a write with EFBIG, as a full disk fails
    // it with ENOSPC, so the file is cut to what it holds and finished; by default
    // the kernel's SIGXFSZ ends the program and leaves a file without its header.
    std::signal(SIGXFSZ, SIG_IGN);
    setPriority(80);
    start();
}

Streamer::~Streamer() = default;

StreamedAudioFileWrite* Streamer::openWriteFile(const vktstring& path, int32_t format, int32_t value,
                                                int32_t sampleRate, int32_t bits, int32_t channels,
                                                uint64_t maxFileBytes)
{
    auto* file =
        new StreamedAudioFileWrite(path, format, value, sampleRate, bits, channels, kSecondsPerRequest, maxFileBytes);
    file->setStreamer(this);
    _requestsToAddMutex.lock();
    _openFiles.push_back(file);
    _requestsToAddMutex.unlock();
    return file;
}

void Streamer::closeFile(StreamedAudioFileWrite* file, bool immediately)
{
    if (!file)
        return;
    file->flush();
    if (immediately) {
        file->setClosing();
        if (!_requestMutex.lock())
            logError("Streamer::closeFile _requestMutex.Lock FAILED!");
        gather();
        doCloseFile(file);
        _requestMutex.unlock();
        return;
    }
    file->requestClose();
    wakeFromBlockThread();
}

void Streamer::addToRequestQueue(IORequest* request)
{
    if (!_requestsToAddMutex.lock())
        logError("Streamer::addToRequestQueue _requestsToAddMutex.Lock FAILED!");
    _requestsToAdd.push_back(request);
    _requestsToAddMutex.unlock();
    _wake.lock();
    _wake.signal();
    _wake.unlock();
}

void Streamer::wakeFromBlockThread()
{
    // Signalled under the lock when it is free, so the thread cannot be between
    // its test for work and its wait.
    const bool locked = _wake.tryLock();
    _wake.signal();
    if (locked)
        _wake.unlock();
}

void Streamer::gather()
{
    _requestsToAddMutex.lock();
    // Full requests before incoming ones: a close request always follows the
    // file's last flush.
    for (size_t i = 0; i < _openFiles.size();) {
        StreamedAudioFileWrite* file = _openFiles[i];
        // Read before draining: the close is requested after the last flush.
        const bool closing = file->closeRequested();
        IORequest* r = nullptr;
        while (file->takeFilled(r))
            _requests.push_back(r);
        if (closing) {
            _requests.push_back(IORequest::createCloseRequest(file));
            _openFiles.erase(_openFiles.begin() + long(i));
            continue;
        }
        ++i;
    }
    while (!_requestsToAdd.empty()) {
        _requests.push_back(_requestsToAdd.front());
        _requestsToAdd.pop_front();
    }
    _requestsToAddMutex.unlock();
}

bool Streamer::workWaiting()
{
    _requestsToAddMutex.lock();
    bool waiting = !_requestsToAdd.empty();
    for (StreamedAudioFileWrite* file : _openFiles)
        waiting = waiting || file->closeRequested() || file->hasFilled();
    _requestsToAddMutex.unlock();
    return waiting;
}

void Streamer::process(IORequest* request)
{
    AudioFile* file = request->getAudioFile();
    if (request->getIOOperation() == IO_CLOSE) {
        IORequest::recycle(request);
        doCloseFile(file);
        return;
    }
    file->applyIORequest(request);
    if (auto* streamed = dynamic_cast<StreamedAudioFileWrite*>(file))
        streamed->giveBack(request);
    else
        IORequest::recycle(request);
}

void Streamer::doCloseFile(AudioFile* file)
{
    logInfo("Streamer::doCloseFile:", file->getPath());
    // Whatever is still queued for the file is written first, in order.
    std::deque<IORequest*> others;
    while (!_requests.empty()) {
        IORequest* r = _requests.front();
        _requests.pop_front();
        if (r->getAudioFile() != file) {
            others.push_back(r);
        } else if (r->getIOOperation() == IO_WRITE) {
            file->applyIORequest(r);
            IORequest::recycle(r);
        } else {
            IORequest::recycle(r);
        }
    }
    _requests.swap(others);
    _requestsToAddMutex.lock();
    _openFiles.erase(std::remove(_openFiles.begin(), _openFiles.end(), file), _openFiles.end());
    _requestsToAddMutex.unlock();

    if (!file->getMutex().lock())
        logError("Streamer::doCloseFile af->getMutex().lock() FAILED!");
    file->prepareClose();
    file->getMutex().unlock();
    delete file;
}

void* Streamer::entry()
{
    logInfo("Streamer::entry() in");
    while (!_die.load()) {
        // The queue belongs to the request lock: an immediate close on another thread
        // may leave other files' requests in it.
        if (!_requestMutex.lock())
            logError("Streamer::Entry _requestMutex.Lock FAILED!");
        const bool queued = !_requests.empty();
        _requestMutex.unlock();
        _wake.lock();
        const bool idle = !queued && !workWaiting() && !_die.load();
        if (idle)
            _wake.timedWaitLocked(2000);
        _wake.unlock();
        if (_die.load()) {
            logInfo("Streamer::Entry() intercepted die signal");
            break;
        }
        if (!_requestMutex.lock())
            logError("Streamer::Entry _requestMutex.Lock FAILED!");
        gather();
        while (!_requests.empty()) {
            IORequest* r = _requests.front();
            _requests.pop_front();
            process(r);
            gather();
        }
        _requestMutex.unlock();
    }

    // die sets the flag and signals under _wake; passing through it here means die
    // has let go of the condition before this object can be deleted.
    _wake.lock();
    _wake.unlock();

    _requestMutex.lock();
    gather();
    while (!_requests.empty()) {
        logInfo("Streamer::Entry die set, finishing all requests NOW");
        IORequest* r = _requests.front();
        _requests.pop_front();
        process(r);
        gather();
    }
    _requestMutex.unlock();
    _requestsToAddMutex.lock();
    for (StreamedAudioFileWrite* file : _openFiles) {
        logWarning("Streamer ends with a recording file still open: ", file->getPath());
        file->setStreamer(nullptr);
    }
    _requestsToAddMutex.unlock();
    IORequest::drainPools();
    logInfo("Streamer::Entry() out");
    if (m_out)
        m_out->store(true);
    return nullptr;
}

void Streamer::onExit()
{
    logInfo("Streamer::onExit() in");
    logInfo("Streamer::onExit() out");
}

void Streamer::die(std::atomic<bool>& done)
{
    logInfo("Streamer::die() in");
    done.store(false);
    m_out = &done;
    _wake.lock();
    _die.store(true, std::memory_order_seq_cst);
    _wake.signal();
    _wake.unlock();
    while (!done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    logInfo("Streamer::die() out");
}

void Streamer::shutdown()
{
    Streamer* streamer = existing();
    if (!streamer)
        return;
    forget();
    std::atomic<bool> done{false};
    streamer->die(done);
}

} // namespace tessiv::recording
