// STAND-IN until E2: the session half of an engine — its slots, engine-wide settings
// and the editor's user settings. The session document writer and the loaders come
// with the session code. Units read the audio fields at the top through a plain
// pointer the engine hands to every slot; tests build and copy bare records, so
// everything here stays header-only and copyable (the engine keeps its buffers and
// its message share beside this part).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessiv::Vexa {
class ISlotDetails;
class ESlotDetails;
class View;

// The editor state an engine keeps across editor instances.
struct UserSettings {
    double zoomRatio = 1.0;
    double zoomRatioBeforeLoad = 1.0;
    std::map<std::string, bool> visibilityChangers;
    std::map<std::string, int32_t> waveEditors;
    std::map<std::string, std::vector<int32_t>> assignmentMaps;

    // Each reads or restores only with an editor; without one they change nothing
    // but readZoom's copy of the ratio.
    void readLayout(View* view);
    double readZoom(View* view);
    void read(View* view);
    void apply(View* view);
};
} // namespace tessiv::Vexa

struct EngineSettings {
    EngineSettings() = default;
    virtual ~EngineSettings() = default;
    EngineSettings(const EngineSettings&) = default;
    EngineSettings& operator=(const EngineSettings&) = default;

    // ---- Read by units (these names are kept) ----
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    uint32_t paddedBlockSize = 0; // the host's maximum rounded up to a multiple of 16
    int32_t liveMode = 0;         // non-zero while rendering for live playing
    int32_t streaming = 32;       // preload size for streamed sample files; <= 0 reads whole files
    int32_t quality = 1;          // > 0 selects cubic sample interpolation
    int32_t productId = -1;
    uint32_t maxPolyphony = 0;
    // Audio the instrument's effect chains pass when they prime units with 0 frames.
    float* primingBuffers[2] = {nullptr, nullptr};

    void setSampleRate(double rate)
    {
        sampleRate = rate;
        samplePeriod = rate > 0.0 ? 1.0 / rate : 0.0;
    }
    // The host's maximum block size, padded to a multiple of 16.
    void setMaxBlockSize(uint32_t frames) { paddedBlockSize = (frames + 15u) & ~15u; }

    // ---- The session's fields ----
    std::vector<tessiv::Vexa::ISlotDetails*> instrumentSlots; // owned
    std::vector<tessiv::Vexa::ESlotDetails*> effectSlots;     // owned
    std::set<int32_t> whitelistedBanks;
    std::set<int32_t> blacklistedBanks;
    std::map<std::string, std::string> userAttributes;
    uint32_t productVersion = 1;
    std::string sessionVersionText;
    std::string sessionProductVersionText;
    std::string scalaFile;
    uint8_t scalaCenter = 60;
    int32_t mtsActive = 0;
    int32_t globalPolyphony = 128;
    float globalTuning = 0.0f;
    int32_t midiOutMode = 1;
    int32_t automationSlot = 0;
    int32_t automationLevel = 0;
    bool verboseSerialize = false;
    tessiv::Vexa::UserSettings userSettings;

    // Process-wide limit of sample memory for streaming, in MB.
    static uint64_t maxStreamRAM() { return s_maxStreamRAM.load(std::memory_order_relaxed); }
    static void setMaxRAM(uint64_t megabytes) { s_maxStreamRAM.store(megabytes, std::memory_order_relaxed); }
    static inline std::atomic<uint64_t> s_maxStreamRAM{2048};

    // Operations the engine answers.
    virtual void beginLoad() {}
    virtual void endLoad() {}
    virtual void getSlotCounts(uint16_t& instruments, uint16_t& effects)
    {
        instruments = uint16_t(instrumentSlots.size());
        effects = uint16_t(effectSlots.size());
    }
    virtual float getStatistic(int32_t index) { (void)index; return 0.0f; }
};

namespace tessiv::Vexa {
using ::EngineSettings;
}
