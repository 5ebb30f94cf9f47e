// Why audio did not start: kept by the device manager, handed to the user interface
// with the start request's failure, so that its message names the cause.
#pragma once

#include <cstdint>

namespace tessiv {

enum class AudioStartFailure : int32_t {
    None = 0,
    NoDevice = 1,    // no output device chosen, or the one stored is gone
    DeviceBusy = 2,  // another program holds it
    RateRefused = 3, // the device does not take the session's rate
    Other = 4,       // refused otherwise, or no audio came within the start time
};

} // namespace tessiv
