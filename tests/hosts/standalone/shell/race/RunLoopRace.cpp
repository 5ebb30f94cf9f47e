// A timer of the standalone's run loop and a thread of its own both write one counter
// with nothing ordering them. Run by runloop-race.sh in the thread-sanitizer build,
// which expects the report: the write runs inside GLib's main loop, a library built
// without the sanitizer, and a suppression of that whole library would hide it.
#include <RunLoop.h>

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

int g_ticks; // the raced counter

struct RacingTimer : tessiv::TimerListener {
    bool fired = false;
    __attribute__((noinline)) void onTimer(int) override
    {
        ++g_ticks;
        fired = true;
    }
};

} // namespace

int main()
{
    RacingTimer timer;
    // Relaxed on purpose: an acquire here would order the two writes.
    std::atomic<bool> written{false};
    const int id = tessiv::addRunLoopTimer(&timer, 1);
    std::thread other([&written] {
        ++g_ticks;
        written.store(true, std::memory_order_relaxed);
    });
    // Both writes happen, in either order; the timer keeps firing until they have.
    while (!timer.fired || !written.load(std::memory_order_relaxed))
        g_main_context_iteration(nullptr, TRUE);
    other.join();
    tessiv::removeRunLoopTimer(&timer, id);
    std::printf("ticks %d\n", g_ticks);
    return 0;
}
