/*
 * Supplies the request objects that carry samples or a close to the writer thread, and takes them
 * back for reuse. The get and create functions draw from one of two locked pools, or allocate when
 * it is empty; recycle returns a request to the pool of its operation, or deletes it when that
 * pool is full. A pooled request keeps its buffer, which reserve enlarges only when a file needs
 * more.
 */
#include "audiofile/IORequest.h"

#include "audiofile/AudioFile.h"

#include <TVK/Log.h>
#include <TVK/Mutex.h>

#include <cstdlib>
#include <cstring>
#include <deque>

namespace tessiv {

namespace {

struct Pool {
    explicit Pool(const char* name) : mutex(name) {}
    Mutex mutex;
    std::deque<IORequest*> spare;
};

// Made before main and never destroyed, so any thread may reach them at any time,
// a writer thread still ending during exit included.
Pool& g_writePool = *new Pool("IOReq.write");
Pool& g_closePool = *new Pool("IOReq.close");

// The oldest spare request of the pool, or null; a failed lock is logged with
// failText and the pool is read anyway.
IORequest* takeSpare(Pool& pool, const char* failText)
{
    const bool locked = pool.mutex.lock();
    if (!locked)
        logError(failText);
    IORequest* r = nullptr;
    if (!pool.spare.empty()) {
        r = pool.spare.front();
        pool.spare.pop_front();
    }
    if (locked)
        pool.mutex.unlock();
    return r;
}

} // namespace

// free matches the calloc and realloc in reserve; delete[] would not.
IORequest::~IORequest() { std::free(m_buffer); }

bool IORequest::reserve(uint64_t samples)
{
    const uint64_t bytes = samples * sizeof(float);
    if (!m_buffer) {
        m_buffer = std::calloc(size_t(samples), sizeof(float));
        m_capacity = m_buffer ? bytes : 0;
    } else if (m_capacity < bytes) {
        // A failed realloc leaves the old block valid and still owned by m_buffer, so the
        // destructor can free it.
        void* grown = std::realloc(m_buffer, size_t(bytes));
        if (!grown)
            return false;
        m_buffer = grown;
        m_capacity = bytes;
    }
    return m_buffer != nullptr;
}

IORequest* IORequest::getWriteRequest(AudioFile* file, uint64_t samples)
{
    if (!file || file->isClosing() || samples == 0)
        return nullptr;
    IORequest* r = takeSpare(g_writePool, "IORequest::getWriteRequest PxMutexLocker FAILED!");
    if (!r)
        r = new IORequest;
    if (!r->reserve(samples)) {
        delete r;
        return nullptr;
    }
    // A pooled request still has values from its last use, so each field is set anew. The samples
    // are not cleared.
    r->m_operation = IO_WRITE;
    r->m_value = 0;
    r->m_sampleCount = samples;
    r->m_file = file;
    return r;
}

IORequest* IORequest::createWriteRequest(AudioFile* file, const float* data, uint64_t samples)
{
    IORequest* r = getWriteRequest(file, samples);
    if (r)
        std::memcpy(r->m_buffer, data, size_t(samples) * sizeof(float));
    return r;
}

IORequest* IORequest::createCloseRequest(AudioFile* file)
{
    // Set before the request exists: from here on getWriteRequest gives null for this file.
    file->setClosing();
    IORequest* r = takeSpare(g_closePool, "IORequest::createCloseRequest MutexLocker FAILED!");
    if (!r)
        r = new IORequest;
    r->m_operation = IO_CLOSE;
    r->m_value = 0;
    r->m_sampleCount = 0;
    r->m_file = file;
    return r;
}

bool IORequest::release()
{
    const bool write = m_operation == IO_WRITE;
    // m_operation picks the pool, so it must not change between taking a request and releasing it.
    Pool& pool = write ? g_writePool : g_closePool;
    const bool locked = pool.mutex.lock();
    if (!locked)
        logError(write ? "IORequest::release _writeMutex.Lock FAILED!" : "IORequest::release _closeMutex.Lock FAILED!");
    bool kept = false;
    // Once pushed, the request may be taken by another thread, so a caller that gets true must not
    // touch it again. With 21 spares waiting, the next one is refused and stays with the caller.
    if (pool.spare.size() < kMaxPooled) {
        m_file = nullptr;
        pool.spare.push_back(this);
        kept = true;
    }
    if (locked)
        pool.mutex.unlock();
    return kept;
}

void IORequest::recycle(IORequest* request)
{
    if (request && !request->release())
        delete request;
}

size_t IORequest::pooledWriteRequests()
{
    // The count is a snapshot; other threads may change the pool as soon as the lock is released.
    g_writePool.mutex.lock();
    const size_t n = g_writePool.spare.size();
    g_writePool.mutex.unlock();
    return n;
}

size_t IORequest::pooledCloseRequests()
{
    g_closePool.mutex.lock();
    const size_t n = g_closePool.spare.size();
    g_closePool.mutex.unlock();
    return n;
}

void IORequest::drainPools()
{
    for (Pool* pool : {&g_writePool, &g_closePool}) {
        pool->mutex.lock();
        std::deque<IORequest*> doomed;
        // The list is swapped out under the lock and deleted after it, so other threads do not
        // wait while the buffers are freed.
        doomed.swap(pool->spare);
        pool->mutex.unlock();
        for (IORequest* r : doomed)
            delete r;
    }
}

} // namespace tessiv
