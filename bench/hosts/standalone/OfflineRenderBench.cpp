// offline_render_bench: real-time factor of the standalone's offline rendering of
// the first 60 s of Out_There.mid with the real engine, through the engine requests.
// Uses the staged quorvella Daskell system folder unless TESSIV_SYSTEM_ROOT is set,
// with a scratch HOME.
#include <DeviceManager.h>
#include <EngineManager.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// Settings, offline mode, instrument, song and play are all sent before audio start, and the clock
// is read just ahead of that last request, so setup and song loading stay out of the figure. From
// then on this thread only polls a frame counter.
int main()
{
    // The environment is set before the first engine request. A caller who sets the root also
    // keeps their own HOME. setenv copies its strings, so the local pattern buffer may go out of
    // scope.
    if (std::getenv("TESSIV_SYSTEM_ROOT") == nullptr) {
        setenv("TESSIV_SYSTEM_ROOT", TESSIV_STAGE_DIR, 1);
        char pattern[] = "/tmp/offline-render-bench-XXXXXX";
        if (const char* home = mkdtemp(pattern))
            setenv("HOME", home, 1);
    }
    std::string song = "/usr/share/yoshimi/examples/Out_There.mid";
    const auto send = [](int32_t op, void* ptr = nullptr, int32_t value = 0, int32_t index = 0) {
        return sendEngineOpcode(op, ptr, nullptr, value, index, 0, 0.0f);
    };
    constexpr int32_t kRate = 44100;
    constexpr double kSeconds = 60.0;
    send(KE_ENGINE_INITIALIZE);
    send(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, kRate, 512);
    send(KE_ENGINE_OFFLINE_SET, nullptr, 1);
    // The short circuit keeps the song from being loaded unless the instrument request returned 3.
    if (send(KE_ENGINE_INSTRUMENT_ADD) != 3 || send(KE_ENGINE_MIDI_LOAD, song.data()) != 0) {
        std::printf("the instrument or the song is missing\n");
        send(KE_ENGINE_SHUTDOWN);
        return 1;
    }
    send(KE_ENGINE_MIDI_PLAY);
    tessiv::Instance* instance = tessiv::EngineManager::instance()->getInstance();
    tessiv::DeviceManager* devices = tessiv::DeviceManager::instance();
    const auto start = std::chrono::steady_clock::now();
    send(KE_ENGINE_AUDIO_START);
    // The target is 60 x 44100 = 2,646,000 frames, checked about once a millisecond.
    while (double(devices->getProcessedFrames(instance)) < kSeconds * kRate)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Rendering can run past the target between polls, so the factor uses the frames counted now
    // rather than a flat 60 s.
    const double rendered = double(devices->getProcessedFrames(instance)) / kRate;
    send(KE_ENGINE_AUDIO_STOP);
    send(KE_ENGINE_SHUTDOWN);
    std::printf("rendered_seconds=%.3f wall_seconds=%.3f realtime_factor=%.1f\n", rendered, elapsed,
                rendered / elapsed);
    return 0;
}
