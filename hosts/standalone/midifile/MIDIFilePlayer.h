// Plays one standard MIDI file into the instrument, block by block.
//
// The user-interface thread loads, plays, stops and seeks; the block thread asks
// processBlock for the block's events and takes them with takeEvents. load and
// seek hold playerLock; the block thread only tries it and outputs nothing for a
// block that meets them. Notes the player started are tracked, so stop, seek and
// the end of the file release them (once). The block thread neither waits nor
// allocates: the event list and the note sets have fixed room.
#pragma once

#include "Module.h"
#include "midifile/MIDIFile.h"

#include <TVK/Mutex.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tessiv {

class MIDINoteMonitor {
public:
    static constexpr size_t kChannels = 16;
    static constexpr size_t kPairsPerSet = 128;

    explicit MIDINoteMonitor(bool perChannel);
    virtual ~MIDINoteMonitor() = default;

    void track(const HostMIDIEventList& events);
    // Appends a velocity-0 note-on per sounding note, then forgets them all.
    void releaseAll(HostMIDIEventList& list, uint32_t frameOffset);
    size_t sounding() const;

private:
    struct Pair {
        uint8_t key;
        uint32_t tag; // the event's last word
    };
    struct Set {
        std::array<Pair, kPairsPerSet> pairs;
        size_t count = 0;
    };
    Set& setFor(uint8_t status) { return m_sets[m_perChannel ? (status & 0x0F) : 0]; }

    bool m_perChannel;
    std::array<Set, kChannels> m_sets;
};

class MIDIFilePlayer : public Module {
public:
    // Events one block can carry; the rest wait for the next block.
    static constexpr size_t kMaxBlockEvents = 4096;

    MIDIFilePlayer();
    ~MIDIFilePlayer() override;

    void initialize() override;

    // User-interface thread.
    bool load(const vktstring& path);
    bool play();
    // Module::stop (audio stopping) leaves playback alone; this stops playback.
    bool stopPlayback();
    bool isPlaying() const { return playing.load(std::memory_order_acquire); }
    void seek(double fraction);
    // position ÷ length; 0 without a file, 1.0 at the end. Any thread.
    double getPosition() const;
    double getTempo() const { return tempo.load(std::memory_order_relaxed); }

    // Block thread.
    void processBlock();
    void takeEvents(HostMIDIEventList& list);
    const HostMIDIEventList& pendingEvents() const { return outEvents; }

private:
    void renderBlock();
    void releaseEverything();
    void append(const HostMIDIEvent& e);

    std::atomic<bool> playing{false};
    bool wasPlaying = false;
    std::atomic<float> tempo{120.0f};
    std::atomic<double> position{0.0};
    Mutex playerLock{"BMFP"};
    MIDIFile* file = nullptr;
    uint64_t barCursor = 0;
    HostMIDIEventList outEvents;
    bool seekPending = false;
    MIDINoteMonitor* noteMonitor;

    // The file's length, readable while a load replaces the file.
    std::atomic<double> fileLength{0.0};
    // The next event to send; events before position that a full block left
    // behind go out first in the next block.
    Kmds_eventMap::const_iterator nextEvent;
    HostMIDIEventList allNotesOff;
};

} // namespace tessiv
