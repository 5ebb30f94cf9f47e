// Text conversions between the host's UTF-16 and the engine's 8-bit texts.
#pragma once

#include <pluginterfaces/vst/vsttypes.h>

#include <cstddef>
#include <string>

namespace vst3module {

// At most maxUnits units, up to the first zero. False (out empty) for unpaired
// surrogates.
bool utf16ToUtf8(const Steinberg::Vst::TChar* text, size_t maxUnits, std::string& out);
// UTF-8 to UTF-16, at most size - 1 units and a terminating zero; invalid bytes
// become U+FFFD.
void utf8ToUtf16(const char* text, Steinberg::Vst::TChar* out, size_t size);
// Each byte widened to one unit, at most size - 1 units and a terminating zero.
void widenBytes(const char* text, Steinberg::Vst::TChar* out, size_t size);

} // namespace vst3module
