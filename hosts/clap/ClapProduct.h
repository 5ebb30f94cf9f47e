// What the module tells hosts and the engine about its one product.
#pragma once

#include <BoundaryRecords.h>

#include <cstdint>

namespace clapmodule {

inline constexpr const char* kVendorName = "Tessiv Klangwerk, Inc";
inline constexpr const char* kProductName = "quorvella Daskell";
inline constexpr const char* kProductVersion = "2.1.2.4";
inline constexpr const char* kProductDescription = "Vintage 'portable' FM synthesizer";
inline constexpr const char* kHelpUrl = "https://www.tessiv.com/products/quorvella-daskell/help";
inline constexpr const char* kManualUrl = "https://www.tessiv.com/downloads/quorvella-daskell-manual.pdf";

// Parameters the client caches and the module offers to hosts.
inline constexpr uint32_t kParameterCount = 128;
// Engine events handed over per block: the engine's own room. What a block brings
// beyond it waits for the next blocks (EventThinning.h).
inline constexpr uint32_t kMaxListEvents = kMaxCallEvents;
// Note bookkeeping: sounding notes and ended notes still to be reported. Fixed so
// that the audio thread never allocates; notes beyond these go unreported.
inline constexpr uint32_t kMaxHeldNotes = 512;
inline constexpr uint32_t kMaxEndedNotes = 512;
// Gesture and value records waiting for the host's output queue.
inline constexpr uint32_t kMaxPendingHostEvents = 1024;
// The engine's largest polyphony; voice_count is kept within 1..kVoiceCapacity.
inline constexpr uint32_t kVoiceCapacity = 9;
// A state larger than this is refused instead of read into memory.
inline constexpr uint64_t kMaxStateBytes = 64ull << 20;
// The engine callback kinds the module answers: slots, parameters, latency, view.
inline constexpr int32_t kCallbackKinds = 0xF0;

} // namespace clapmodule
