// The session half of an engine: its slots, engine-wide settings, the user
// attributes and the editor's user settings, written and read as one session
// document and packed into the state chunk hosts keep (EngineSession.cpp,
// EngineChunk.cpp). Units read the audio fields at the top through a plain pointer
// the engine hands to every slot; tests build and copy bare records, so
// construction stays header-only and every virtual here has an inline default that
// touches no XML code. The engine overrides the hooks and runs the session
// operations, which live out of line in the engine library.
#pragma once

#include "RenderBuffers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace tessiv::Vexa {
class ISlotDetails;
class ESlotDetails;
class View;

// The packed audio set-up every slot receives (its first 45 bytes are the plug-ins'
// process information).
#pragma pack(push, 1)
struct EngineAudioSettings {
    double sampleRate = 44100.0;
    int32_t sampleRateInt = 44100;
    double inverseSampleRate = 1.0 / 44100.0;
    int32_t blockSize = 256;
    double blockSeconds = 256.0 / 44100.0;
    double inverseBlockSize = 1.0 / 256.0;
    uint8_t flags[5] = {};
    double blockScale = 1024.0 / 44100.0;
    int32_t frames15ms = 660;
    double nyquist = 22050.0;

    // Sets the rate and block size and everything derived from them; flags stay.
    void setRate(double rate, int32_t block)
    {
        sampleRate = rate;
        sampleRateInt = int32_t(rate);
        inverseSampleRate = 1.0 / rate;
        blockSize = block;
        blockSeconds = double(block) / rate;
        inverseBlockSize = block > 0 ? 1.0 / double(block) : 0.0;
        blockScale = 1024.0 / rate;
        frames15ms = int32_t(int64_t(0.015 * rate) & ~int64_t(3));
        nyquist = 0.5 * rate;
    }
};
#pragma pack(pop)
static_assert(sizeof(EngineAudioSettings) == 65);

// Float buffers every sample voice of an engine fills and reads within one block:
// the amplitude envelope, 16 source channels, 24 dynamic source parameters and one
// spare. They are made with the settings so voices never allocate; a copy gets
// buffers of its own, since two engines may render at once.
class VoiceScratchBuffers {
public:
    static constexpr size_t kFrames = 4096; // 256 x 16: the largest oversampled block
    static constexpr int kSourceChannels = 16;
    static constexpr int kDynParams = 24;
    static constexpr int kBufferCount = 1 + kSourceChannels + kDynParams + 1;

    VoiceScratchBuffers() : m_data(allocate()) {}
    VoiceScratchBuffers(const VoiceScratchBuffers&) : m_data(allocate()) {}
    VoiceScratchBuffers& operator=(const VoiceScratchBuffers&) { return *this; }

    float* envelope() const { return buffer(0); }
    float* source(int channel) const { return buffer(1 + channel); }
    float* dynParam(int index) const { return buffer(1 + kSourceChannels + index); }
    float* extra() const { return buffer(kBufferCount - 1); }

private:
    struct Free {
        void operator()(float* p) const { ::operator delete[](p, std::align_val_t{16}); }
    };
    static float* allocate()
    {
        const size_t bytes = kFrames * kBufferCount * sizeof(float);
        auto* p = static_cast<float*>(::operator new[](bytes, std::align_val_t{16}));
        std::memset(p, 0, bytes);
        return p;
    }
    float* buffer(int i) const { return m_data.get() + size_t(i) * kFrames; }

    std::unique_ptr<float[], Free> m_data;
};

// The editor state an engine keeps across editor instances.
struct UserSettings {
    double zoomRatio = 1.0;
    double zoomRatioBeforeLoad = 1.0;
    std::map<std::string, bool> visibilityChangers;
    std::map<std::string, int32_t> waveEditors;
    std::map<std::string, std::vector<int32_t>> assignmentMaps;
    // The name of the MIDI input that plays this instance ("" none), and whether the
    // document loaded last named one (a document without user settings leaves it).
    std::string midiInput;
    bool midiInputRead = false;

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
    // Non-zero while the host renders offline: sample voices may then read their
    // blocks on the audio thread, which must never wait on a file in real time.
    int32_t offlineRendering = 0;
    int32_t productId = -1;
    uint32_t maxPolyphony = 0;
    // Audio the instrument's effect chains pass when they prime units with 0 frames.
    float* primingBuffers[2] = {nullptr, nullptr};
    // The engine keeps this copy current with its own; sample instruments copy it.
    tessiv::Vexa::EngineAudioSettings audio{};
    // Host doubles the sample instruments offer as modulation sources; no writer yet.
    double hostDoubles[2] = {0.0, 0.0};
    // Whether custom-data blocks are flagged after a load.
    bool flagCustomDataAfterLoad = false;
    // Sample instruments mix into these; they grow on the loading thread only.
    mutable tessiv::Vexa::RenderBuffers renderBuffers;
    // Shared by every sample voice of this engine within a block.
    tessiv::Vexa::VoiceScratchBuffers voiceScratch;
    // The engine's value cell id mod 32 (tempo, transport, signature, positions);
    // a bare settings record has none.
    virtual float hostValue(int32_t id) const { (void)id; return 0.0f; }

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
    // Why the last session load was refused, in words for the user ("its program … is
    // not in this instrument"); empty when it was not, or when no such words are known.
    std::string sessionRefusal;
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
    // The last chunk getChunk handed out; its address stays valid until the next
    // getChunk or the engine's end.
    std::vector<uint8_t> chunkBuffer;

    // Process-wide limit of sample memory for streaming, in MB.
    static uint64_t maxStreamRAM() { return s_maxStreamRAM.load(std::memory_order_relaxed); }
    static inline std::atomic<uint64_t> s_maxStreamRAM{2048};
    // Asks the sample memory pool first; a refused limit keeps the old one.
    void setMaxRAM(uint64_t megabytes);

    // ---- Session document (EngineSession.cpp) [user-interface thread] ----

    // Appends the declaration and the "Save" element; complete adds the tuning,
    // the user attributes and the user settings, and keeps session-only custom data.
    // tags: the session's Attribute elements (sound types, author) also in a partial
    // document, as a saved preset needs them to be found by its tags.
    // workOnly: without the values the instrument sets for itself (the slots'
    // kSerializeWorkOnly), for comparing the musician's work; never for a file.
    bool serializeSession(TiXmlDocument& document, bool complete, bool tags = false, bool workOnly = false);
    bool saveSessionFile(const std::string& path, bool complete, bool tags = false);
    // firstSlot: the instrument slot the document's slot 0 lands on. The document
    // form expects the caller to have run beginLoad; every form ends with endLoad.
    bool load_session(const TiXmlDocument& document, int32_t firstSlot);
    bool load_session(const std::string& path, int32_t firstSlot);
    bool load_session_xml_ram(const char* text, int32_t firstSlot);
    void writeUserSettings(TiXmlElement& element) const;
    void readUserSettings(const TiXmlElement& element);

    // How a load went: Refused changed nothing but the session version text;
    // Partial read the document but some slot failed.
    enum class SessionLoad { Refused, Partial, Read };
    // `name` names the document (file or chunk) in the line that says why it was refused.
    SessionLoad readSessionDocument(const TiXmlDocument& document, int32_t firstSlot,
                                    const std::string& name = "session document");
    SessionLoad readSessionText(std::string text, int32_t firstSlot, const std::string& name);
    void readSettingsElement(const TiXmlElement& element, int32_t firstSlot);

    // ---- State chunk (EngineChunk.cpp) ----

    // *out: the chunk (owned here) or null; answers its size, 0 on failure. workOnly
    // as serializeSession's.
    uint64_t getChunk(const void** out, bool workOnly = false);
    // False, nothing changed, for anything but a whole chunk whose document the
    // session reader accepts (a document with failed slots still counts).
    bool setChunk(const void* data, uint64_t size);
    bool setChunkFile(const std::string& path);

    // Operations the engine answers.
    virtual void beginLoad() {}
    virtual void endLoad() {}
    virtual bool keepGUIElement(const TiXmlElement* element) { (void)element; return false; }
    // Appends the views' "GUI" element under parent.
    virtual bool serializeView(TiXmlElement* parent, bool partial) { (void)parent, (void)partial; return false; }
    // False when the tuning file is refused.
    virtual bool loadScala(const std::string& fileName, uint8_t centre)
    {
        scalaFile = fileName, scalaCenter = centre;
        return true;
    }
    virtual void setMTSActive(bool on) { (void)on; }
    // Takes the editor's zoom ratio and visibility changers before a save.
    virtual void readEditorLayout() {}
    virtual void getSlotCounts(uint16_t& instruments, uint16_t& effects)
    {
        instruments = uint16_t(instrumentSlots.size());
        effects = uint16_t(effectSlots.size());
    }
    virtual float getStatistic(int32_t index) { (void)index; return 0.0f; }
};

namespace tessiv::Vexa {
using ::EngineSettings;

// Packs a session text (with its NUL, n = strlen + 1 bytes) into a state chunk in
// buffer, replacing what it held; null and size 0 when memory or zlib fails.
uint8_t* compressChunk(const char* text, uint64_t& size, std::vector<uint8_t>& buffer);
// A session number: "%d" for whole values inside int32, else 16 significant digits.
std::string sessionNumberText(double value);
}
