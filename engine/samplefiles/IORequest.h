// One request of the streamer's queue, copied by value: read a block, free a block,
// or close a file (the streamer then deletes it).
#pragma once

#include <cstdint>

namespace tessiv {

class AudioFile;
class StreamedAudioFileRead;

struct IORequest {
    enum Kind : uint32_t { READ = 0, FREE = 1, CLOSE = 3 };

    uint64_t index = 0; // block index (read and free)
    uint32_t flags = 0; // read flags
    AudioFile* file = nullptr;
    uint32_t kind = READ;

    // False, request untouched, when the file is already closing.
    static bool createReadRequest(IORequest& request, StreamedAudioFileRead* file, uint64_t index, uint32_t flags);
    static bool createFreeRequest(IORequest& request, StreamedAudioFileRead* file, uint64_t index, uint32_t flags);
    // Marks the file closing; always true.
    static bool createCloseRequest(IORequest& request, AudioFile* file);
};

} // namespace tessiv
