// Window and drawing calls belong to the thread that made the frame; a host's audio
// thread must never reach the X server. Checked in release builds too.
#pragma once

#include <thread>

namespace tessiv {

// True on the owner thread; otherwise false, logged once per process.
bool onUiThread(std::thread::id owner);

} // namespace tessiv
