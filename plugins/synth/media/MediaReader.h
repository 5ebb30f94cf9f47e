// The chip-music file player as the synth's chip controller drives it. The reader
// renders nothing itself: while playing, its streamers run as timers of the
// controller's QuantumManager and hand register writes to the MediaCallback.
#pragma once

#include "MediaCallback.h"
#include "QuantumManager.h"

#include <cstdint>
#include <memory>
#include <string>

struct PixelCanvas;

class MediaReader : public tessiv::QuantumTimer {
public:
    ~MediaReader() override = default;

    virtual bool play() { playing = true; return true; }
    virtual bool stop() { playing = false; return true; }
    // False when no song can be had; openError then tells why, in the reader's words.
    virtual bool open(const std::string& path) = 0;
    virtual bool selectSong(uint64_t index) = 0;
    // Whether selectSong(index) would find something to play, told to nobody: a file
    // is looked at whole before the playing one goes. False sets songError and refusal.
    virtual bool songPlayable(uint64_t /*index*/) { return true; }
    // 0.0 rewinds every stream; other positions do nothing.
    virtual void rewind(double /*position*/) {}
    // Drops the file; the reader stays usable for another open.
    virtual void close() = 0;
    // Speeds at or below 0.001, NaN and infinity keep the old one.
    virtual void setSpeed(double factor) { if (factor > 0.001 && factor < 1e300) speed = factor; }
    virtual void setPage(int32_t page) { this->page = page; }
    virtual uint64_t songCount() const = 0;
    // The selected song's title, owned by the reader; null without one.
    virtual const char* title(uint64_t index) const = 0;
    virtual bool usesTimerManager() const { return true; }
    virtual void setTempoSource(const float* tempo) { tempoSource = tempo; }
    // Remove / add the stream timers (tag 35607).
    virtual void pause(tessiv::QuantumManager& manager) = 0;
    virtual void resume(tessiv::QuantumManager& manager) = 0;
    // The file's picture, if any; null and 0 otherwise.
    virtual const uint8_t* imageBytes() const { return nullptr; }
    virtual uint64_t imageLength() const { return 0; }

    bool playing = false;
    std::string openError;
    // Why the last selectSong found nothing to play, in the reader's words.
    std::string songError;
    // The last refusal's reason without the file's name, for a message that names it.
    std::string refusal;
    double speed = 1.0;
    const float* tempoSource = nullptr;
    bool loaded = false;
    uint64_t songIndex = 0;
    int32_t page = 0;
};

// Makes the reader for a controller: a VGM::Reader.
std::unique_ptr<MediaReader> createMediaReader(MediaCallback* callback, PixelCanvas* canvas, uint32_t flags);

// Lets tests put a scripted reader in place of the real one; null restores it.
using MediaReaderFactory = std::unique_ptr<MediaReader> (*)(MediaCallback*, PixelCanvas*, uint32_t);
void setMediaReaderFactory(MediaReaderFactory factory);
