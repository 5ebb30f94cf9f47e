// The "*com.Tessiv.AudioFile.Looper" unit: plays one audio file as an endless
// forward loop, from frame 0, as soon as the file is loaded.
//
// The file comes from the slot's file-reference block (type 0xF113): when the
// provider rewrites it, the unit loads the resolved path whole into memory through
// the shared source cache and swaps it in under its mutex. The audio thread only
// try-locks that mutex; a block that meets a swap is left untouched. The pitch (one
// parameter, in cents) lives in the unit and reaches the voice only inside the
// locked render, so the two threads never write the voice at the same time.
#pragma once

#include "Processor.h"
#include "SFZRegion.h"
#include "SFZSource.h"

#include <TVK/Mutex.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace tessiv::Vexa {

class SFZAudioFile;

class AudioFileLooper : public Processor {
public:
    // Playback-ratio allowance the unit asks of its file.
    static constexpr double kMaxPitch = 8.0;
    // Files larger than this on disk are refused: a session must not make us read
    // anything it names whole.
    static constexpr int64_t kMaxFileBytes = int64_t{512} << 20;
    // Payload offset of the resolved absolute path in a file-reference block, and
    // its field size.
    static constexpr size_t kResolvedPathOffset = 512;
    static constexpr size_t kResolvedPathSize = 512;

    AudioFileLooper();
    ~AudioFileLooper() override;

    // Joins the slot's file-reference block ("com.Tessiv.AudioFile.Looper") as a client.
    void joinFileReference(CustomDataProvider* provider);
    void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument) override;
    void getParameterEvents(EngineEventList& out) override;
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig*) override { return true; }
    bool getIOChannels(IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    // Keeps the pointer; the running voice takes the new output rate at once.
    void setSettings(const EngineSettings* settings) override;
    void resume() override {}
    void suspend() override {}

    // Loads and starts a file; false (the old file playing on) when it cannot.
    bool loadFile(const std::string& path);
    // Gives the file's cache reference back.
    void releaseFile();

    const std::string& fileName() const { return m_fileName; }
    double pitchRatio() const { return m_pitchRatio.load(std::memory_order_relaxed); }

private:
    tessiv::Mutex m_mutex{"AudioFileLooper"};
    SFZAudioFile* m_source = nullptr;
    CustomData* m_fileBlock = nullptr; // the joined block; notices may name it only by key
    std::string m_fileName;
    SFZRegion m_region;
    const EngineSettings* m_settings = nullptr;
    std::atomic<double> m_pitchRatio{1.0};
    SFZSourceState m_voice{};
};

} // namespace tessiv::Vexa
