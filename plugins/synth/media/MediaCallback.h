// What the chip-music player tells its receivers: the synth's chip controller first,
// then the visualiser. Every operation but onWrite does nothing by default, so a
// receiver overrides only what it needs.
#pragma once

#include <cstdint>

class MediaCallback {
public:
    virtual ~MediaCallback() = default;

    virtual void reset() {}
    // chipId 101 means every chip.
    virtual void silence(uint32_t /*chipId*/) {}
    virtual void onLoop(uint32_t /*chipId*/) {}
    virtual void onEnd(uint32_t /*chipId*/, uint32_t /*unused*/) {}
    virtual void onChip(uint32_t /*chipId*/, uint32_t /*variant*/, uint32_t /*tickRate*/) {}
    // delta: ticks at the chip's rate since its previous command.
    virtual void onWrite(uint32_t chipId, uint32_t delta, uint32_t port, uint32_t reg, uint32_t value) = 0;
    virtual void onDACSample(uint32_t /*chipId*/, uint32_t /*source*/, int32_t /*left*/, int32_t /*right*/) {}
    // The clock the song names for the chip, in Hz (0 when it names none); told right
    // after onChip.
    virtual void onChipClock(uint32_t /*chipId*/, uint32_t /*clock*/) {}
    virtual uint32_t reserved9() { return 255; }
    virtual uint32_t reserved10() { return 255; }
    virtual void reserved11() {}
    virtual void reserved12() {}
    virtual void reserved13() {}
    virtual void onDataBlocks(const void* /*blocks*/) {}
    virtual void onSongSelected(uint64_t /*index*/) {}
    virtual void onStart() {}
    virtual void onFrame(uint64_t /*elapsedTicks*/) {}
    virtual void onStop() {}
    virtual void setTime(double /*seconds*/) {}
    virtual void reserved20() {}
    virtual void reserved21() {}
    virtual void reserved22() {}
};
