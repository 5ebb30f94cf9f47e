// Ties the sound chips to time. Render requests are cut into quanta that end exactly
// where the next timer step is due, so envelope steps, tremolo ticks and media-player
// writes land on their exact chip sample. Also keeps the host transport (tempo, song
// position) for tempo-synced parts and drives the media reader through numbered
// controls.
//
// Runs on the plug-in's processing thread, or while the plug-in holds its own lock;
// takes no lock itself and allocates nothing while rendering.
#pragma once

#include "ChipControllerListener.h"
#include "MediaCallback.h"
#include "MediaReader.h"
#include "Providers.h"
#include "QuantumManager.h"

#include "ChipEmu.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PixelCanvas;

class ChipController : public QSB::SyncProvider, public MediaCallback, public tessiv::QuantumManager {
public:
    static constexpr uint32_t kControlCount = 20;
    // Chip frames, counted from the schedule's start, on whose multiples a pending
    // track change is carried out.
    static constexpr uint64_t kAdvanceGrid = 32;

    ChipController(const std::vector<ChipEmu*>* chips, ChipControllerListener* listener);
    ~ChipController() override;

    float syncBase() override { return m_syncBase; }
    float getTempo() override { return m_tempo; }
    float getSongPosition() override { return m_songPosition; }
    float getBarStart() override { return m_barStart; }

    virtual void prepareMedia(int64_t /*argument*/) {}
    virtual int setRates(uint64_t clockIndex, double chipRate, double clock);

    virtual void setControl(uint32_t index, double value);
    virtual double getControl(uint32_t index) const;

    // Frames that may be rendered before the next due timer step (1..frames).
    virtual uint64_t nextQuantum(uint64_t frames);
    // Renders enabled chips into channels[0..count), advancing the pointers.
    virtual void renderChips(int32_t** channels, uint32_t channelCount, int64_t frames);

    virtual void attachScreen(PixelCanvas* canvas) { m_canvas = canvas; }
    virtual uint32_t readerFlags() const { return 0; }
    virtual void startTrack();
    bool openMedia(int64_t argument, const std::string& path);
    // Why the last openMedia, track choice or Next failed, when the reader could tell.
    const std::string& mediaError() const { return m_mediaError; }
    // The same reason without the file's name, for a message that names it.
    const std::string& mediaRefusal() const { return m_mediaRefusal; }

    void onStreamLooped(uint32_t stream);
    void onStreamEnded();

    // MediaCallback: loops and ends feed auto-advance.
    void onLoop(uint32_t chipId) override { onStreamLooped(chipId); }
    void onEnd(uint32_t, uint32_t) override { onStreamEnded(); }
    void onWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    uint32_t reserved9() override { return 0; }

    void setChipEnabled(uint32_t index, bool on) { m_chipEnabled[index & 15] = on; }
    bool chipEnabled(uint32_t index) const { return m_chipEnabled[index & 15]; }
    MediaReader* mediaReader() const { return m_reader.get(); }
    bool advancePending() const { return m_advancePending; }
    double clock() const { return m_clock; }
    uint64_t clockIndex() const { return m_clockIndex; }
    void setPluginText(const std::string& text) { m_pluginText = text; }

protected:
    std::string m_mediaError;
    std::string m_mediaRefusal;
    void closeReader();
    bool readerGrantsFrames() const { return m_reader && m_reader->playing && !m_reader->usesTimerManager(); }
    // Whether the song at index can play; if not, the reason is kept and the
    // playing song is left as it is.
    bool nextSongPlays(uint64_t index);
    void selectAndStart(uint64_t index);

    const std::vector<ChipEmu*>* m_chips;
    ChipControllerListener* m_listener;
    std::string m_pluginText;
    double m_clock = 1000000.0;
    uint64_t m_clockIndex = 0;
    float m_syncBase = 125.0f;
    bool m_chipEnabled[16] = {};
    uint8_t m_loopCounters[256] = {};
    bool m_autoAdvance = true;
    bool m_advancePending = false;
    int32_t m_playerMode = 0;
    std::unique_ptr<MediaReader> m_reader;
    float m_tempo = 120.0f;
    float m_songPosition = 0.0f;
    float m_barStart = 0.0f;
    PixelCanvas* m_canvas = nullptr;
    double m_speed = 1.0;
};
