/*
 * Builds the streamer's queue requests: reads and frees go through one helper that refuses a
 * closing file before it writes any field, while a close marks the file first, so reads and frees
 * asked for afterwards are turned down.
 */
#include "IORequest.h"

#include "StreamedAudioFileRead.h"

namespace tessiv {

namespace {
bool fill(IORequest& request, StreamedAudioFileRead* file, uint64_t index, uint32_t flags, uint32_t kind)
{
    if (file->isClosing())
        return false;
    request.kind = kind;
    request.file = file;
    request.index = index;
    request.flags = flags;
    return true;
}
} // namespace

bool IORequest::createReadRequest(IORequest& request, StreamedAudioFileRead* file, uint64_t index, uint32_t flags)
{
    return fill(request, file, index, flags, READ);
}

bool IORequest::createFreeRequest(IORequest& request, StreamedAudioFileRead* file, uint64_t index, uint32_t flags)
{
    return fill(request, file, index, flags, FREE);
}

bool IORequest::createCloseRequest(IORequest& request, AudioFile* file)
{
    file->markClosing();
    request.kind = CLOSE;
    request.file = file;
    // A close concerns no block, so index and flags are cleared in case the caller reuses a
    // request object.
    request.index = 0;
    request.flags = 0;
    return true;
}

} // namespace tessiv
