// Sizes and constants of the synth framework, each with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QSB {

// A part never plays more than nine voices: the chips have nine melodic channels.
constexpr size_t kMaxVoices = 9;
// Seven parts and seven layers: one per MIDI channel group the product offers.
constexpr size_t kPartCount = 7;
constexpr size_t kLayerCount = 7;
constexpr size_t kAutomSlotCount = 15;
constexpr size_t kMidiChannels = 16;
constexpr size_t kKeyCount = 128;

// 1/1200 as a float, so pitch math matches the chips' tuning tables bit for bit.
constexpr float kCentToOctave = 0.00083333335f;

// The layer clock runs 240 times a second; the float is used when counting a delay
// down, the double when converting the rate into frames.
constexpr float kLayerTickSecondsF = 0.004166667f;
constexpr double kLayerTickSeconds = 0.004166666883975267;
constexpr float kGlideFactor = 0.0098738f;

// Timer tags.
constexpr uint64_t kLayerTimerTag = 31310;
constexpr uint64_t kMediaTimerTag = 35607;
constexpr uint64_t kTremoloTimerTag = 0;
inline constexpr uint64_t modActionTag(uint64_t part, uint64_t slot) { return part * 256 + slot; }

} // namespace QSB
