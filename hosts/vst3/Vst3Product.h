// What the VST3 module tells hosts and the engine about its one product, and the
// fixed sizes of its processing.
#pragma once

#include "ProductDescriptor.h"

#include <BoundaryRecords.h>

#include <pluginterfaces/base/funknown.h>

#include <cstdint>

namespace vst3module {

inline constexpr const char* kProductName = "quorvella Daskell";
inline constexpr const char* kControllerName = "quorvella DaskellController";
inline constexpr const char* kClassVersion = "2.1.2.3";
inline constexpr const char* kSdkVersionText = "VST 3.7.9";
inline constexpr const char* kVendorUrl = "https://www.tessiv.com";
inline constexpr const char* kVendorEmail = "mailto:support@tessiv.com";
// Four characters of the earlier VST 2 version of the plug-in.
inline constexpr uint32_t kVst2Id = ('T' << 24) | ('K' << 16) | ('V' << 8) | '0';

// Parameters the client caches; engine parameter ids are 0 to this - 1.
inline constexpr uint32_t kParameterCount = 128;
// The module's own parameter ids.
inline constexpr uint32_t kBypassId = 9000;
inline constexpr uint32_t kAftertouchFirstChannelId = 9001;
inline constexpr uint32_t kPitchBendFirstChannelId = 9002;
inline constexpr uint32_t kControllerBase = 10000;    // + 128 x channel + controller
inline constexpr uint32_t kChannelPressureBase = 12048; // + channel
inline constexpr uint32_t kPitchBendBase = 12064;     // + channel
inline constexpr uint32_t kProgramChangeBase = 12080; // + channel
inline constexpr uint32_t kProgramChangeEnd = 12096;

// Engine events handed over per call: the engine's own room.
inline constexpr uint32_t kMaxListEvents = kMaxCallEvents;
// Events of each kind (parameter points, host events) collected per call before
// sorting. A call with more than the list holds takes its room and carries the rest
// (EventThinning.h); one with more than these is walked again to do so.
inline constexpr uint32_t kMaxPendingEvents = 2 * kMaxCallEvents;
// Engine callback kinds: the controller's (slots, parameters, latency, view) and
// the processor's placeholder during start-up.
inline constexpr int32_t kControllerCallbackKinds = 0xF0;
inline constexpr int32_t kProcessorCallbackKinds = 0x70;

// Class ids, four words each.
inline const Steinberg::FUID kProcessorUID(0x5C5CA796, 0x82FC437A, 0xB6539BA2, 0x24BAB349);
inline const Steinberg::FUID kControllerUID(0x3B57678B, 0x49484734, 0xA76756FC, 0xF0F5EDA8);
inline const Steinberg::FUID kCompatibilityUID(0x110032BA, 0xA42342B5, 0xA4DDD983, 0xBE57D55A);

// The product record the client loads the engine for.
const ProductDescriptor& vst3Product();

} // namespace vst3module
