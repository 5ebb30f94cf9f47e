// The component state: the processor writes its own layout (LE32 bypass, LE32
// chunk length, engine chunk) and reads three: its own, a VST 2 wrapper header
// ("VstW" + "CcnK", 176 bytes, bypass word at 12, chunk to the end) and a VST 2
// bank header alone ("CcnK", 160 bytes, BE chunk length at 156).
#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <cstdint>

namespace vst3module {

inline constexpr int64_t kWrapperHeaderBytes = 176;
inline constexpr int64_t kBankHeaderBytes = 160;

enum class StateLayout { Own, Wrapper, Bank };

// Where the stream's chunk is, once its header was read.
struct StateHeader {
    StateLayout layout = StateLayout::Own;
    bool hasBypass = false;   // the bank layout carries none
    bool bypassed = false;
    bool complete = false;    // false: the header came up short
    uint32_t chunkLength = 0;
    int64_t bytesLeft = 0;    // after the header; -1 when the stream cannot tell
};

// Reads the header of whichever layout the stream holds, leaving the stream at
// the chunk. [main thread]
StateHeader readStateHeader(Steinberg::IBStream* stream);

} // namespace vst3module
