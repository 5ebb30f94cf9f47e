// The parts of loading a file into the SFZ instrument that need no voice: opening
// and checking the file, sizing the outputs and the oversampling, the figures the
// slot shows, the keyswitch layout and the keyswitch a program brings back, and
// which of controllers 7 and 10 the instrument handles itself.
#pragma once

#include "EngineSettings.h"
#include "InstrumentBase.h"
#include "KeyboardStats.h"
#include "SFZFile.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tessiv::Vexa {

struct SourceRefList;

inline constexpr uint32_t kSFZMaxChannels = 32;
inline constexpr uint64_t kSFZRegionBytes = 5096;

// Globals, masters, groups, regions, effects, MIDI sections, curves, controls,
// samples, format level and text size: the slot's display order.
std::array<int64_t, 11> fileFigures(const SFZFileSummary& summary);

// One stereo pair per output bus up to the highest used, plus the extra channels of
// the widest source; never below one channel (a hint of 0 would leave voices
// mixing into nothing). May exceed kSFZMaxChannels: the load then fails.
uint32_t outputChannelCount(uint8_t hintMaxChannels, uint8_t highestOutput, uint8_t mostChannels);
// A mono instrument still writes outputs 0 and 1.
inline uint8_t declaredOutputs(uint32_t channelCount) { return uint8_t(channelCount < 2 ? 2 : channelCount); }

// log2 of the oversampling factor that lifts the rate to at least the minimum,
// 0 to 4 (factor 16 at most).
uint8_t oversamplingShift(uint64_t minSampleRate, int32_t sampleRate);
// The engine's settings at 2^shift times the rate and block size.
EngineAudioSettings renderSettings(const EngineAudioSettings& engine, uint8_t shift);

// True when the instrument handles the controller (7 volume, 10 pan) itself: the
// program asks for it, or the controllers the file names (else the program's own
// descriptions) leave it free.
bool handlesController(bool programFlag, const std::map<uint16_t, ControllerInfo>& fileControllers,
                       const std::map<uint16_t, ParameterInfo>& programControllers, uint16_t controller);

KeyswitchLayout keyswitchLayout(const SFZFileSummary& summary);

// The keyswitch a load brings back: the program's remembered key when the file
// still has it (else logged, 255), or the key of the remembered label; 255: none.
uint8_t keyswitchToRestore(const SlotProgramState& state, const KeyswitchTracker& tracker, const std::string& path,
                           const void* owner);

// Opens the file and checks it as the instrument needs it. The parse log and
// every message go to outText. On success `file` holds it and channelCount its
// output channels. A file without regions stays in `file` (the caller drops the
// instrument); a failed open leaves `file` null.
bool openInstrumentFile(std::unique_ptr<SFZFile>& file, SourceRefList& refs, const std::string& path,
                        const SFZDefines& defines, const EngineSettings* settings, int32_t bankId,
                        std::string& outText, uint32_t& channelCount, const void* owner);

} // namespace tessiv::Vexa
