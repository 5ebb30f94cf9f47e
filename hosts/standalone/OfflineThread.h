// STAND-IN until T4
// The offline render thread's flags, without a thread: nothing is rendered.
#pragma once

#include <cstdint>

namespace tessiv {

class Instance;

class OfflineThread {
public:
    OfflineThread();

    int32_t start(Instance* instance);
    int32_t stop();
    bool isRunning() const { return m_running; }
    // Ends the object as the thread would: the owner drops its pointer first.
    void kill();

private:
    ~OfflineThread() = default;

    bool m_running = false;
    Instance* m_instance = nullptr;
};

} // namespace tessiv
