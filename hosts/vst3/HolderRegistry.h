// Tokens for the processor's holder. The processor sends a random 64-bit token in
// "CastineHandle" rather than an address; the controller and its view resolve the
// token on every use and so never touch a holder that is gone. The registry keeps
// a shared owner of each holder, so a holder resolved on one thread outlives its
// processor until that use ends.
#pragma once

#include "VEXAWrapperHolder.h"

#include <EventThinning.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vst3module {

// The module's holder: the audio thread counts what it must not log itself, and
// the next main- or UI-thread call writes the line.
class Vst3Holder : public tessiv::VEXAWrapperHolder {
public:
    // Calls over the event room: one "Too many events!" line an episode.
    EventOverflowEpisodes eventOverflows;
    // What the processor's last setState did with the header's bypass word, for the
    // controller, which is handed the same stream but cannot tell whether the engine
    // took the chunk: kNoState before any, kRefusedState when the state was refused
    // (nothing taken), else the word it took (0 or 1).
    static constexpr int32_t kNoState = -2;
    static constexpr int32_t kRefusedState = -1;
    std::atomic<int32_t> stateBypass{kNoState};
    // Writes the lines of what is over; finish: of everything pending, as when
    // processing stops. [one non-audio thread at a time]
    void reportAudioProblems(bool finish = false);

private:
    std::mutex m_reportMutex;
};

using HolderRef = std::shared_ptr<tessiv::VEXAWrapperHolder>;

// Enters the holder under a fresh non-zero token. [main thread]
uint64_t registerHolder(const HolderRef& holder);
// Removes the token; later lookups give null. [main thread]
void unregisterHolder(uint64_t token);
// The holder of a registered token, or null. [any non-audio thread; takes a lock]
HolderRef resolveHolder(uint64_t token);

} // namespace vst3module
