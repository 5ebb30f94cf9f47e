// STAND-IN until T4
// The standalone's internal request entry. Requests are only recorded here, so the
// device manager's hot-plug handlers can be followed.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t KE_ENGINE_MIDIDEVICE_ENABLE = 512;

// Records the request and answers 0.
int32_t sendEngineOpcode(int32_t opcode, void* ptr, void* out, int32_t value, int32_t index, int32_t extra,
                         float opt);

struct RecordedEngineRequest {
    int32_t opcode;
    int32_t value;
    int32_t index;
    int32_t extra;
};

// The requests recorded since the last call, oldest first.
std::vector<RecordedEngineRequest> takeRecordedEngineRequests();
