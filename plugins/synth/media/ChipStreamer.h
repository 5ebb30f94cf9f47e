// The per-chip timers of the media player. Each streamer walks one chip's command
// list of the selected song and, whenever the controller's QuantumManager finds it
// due, plays the next command and answers the frames until the following one.
// DACStreamer also steps through data-block samples between its commands.
//
// Runs on the render thread between quanta: no lock, no allocation while playing.
#pragma once

#include "MediaCallback.h"
#include "QuantumManager.h"
#include "SongModel.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace VGM {

class ChipStreamer : public virtual tessiv::QuantumTimer {
public:
    static constexpr uint64_t kNoThreshold = std::numeric_limits<uint64_t>::max();

    ChipStreamer() = default;
    ~ChipStreamer() override = default;
    ChipStreamer(const ChipStreamer&) = delete;
    ChipStreamer& operator=(const ChipStreamer&) = delete;

    int64_t onQuantum(double timeScale) override;

    // The chip record and song must outlive the streamer (or its next clear()).
    virtual void setup(const ChipRecord& chip, const SongData& song, const std::vector<MediaCallback*>& receivers);
    // A speed change: ticks last this many seconds from now on.
    void setTickLength(double seconds);
    // Frames the manager still had for this streamer when it was taken out.
    void addPausedFrames(int64_t frames);
    // Back to the first command at the next due frame.
    virtual void rewind();
    // Drops the chip: the streamer plays nothing any more.
    virtual void clear();

    const ChipRecord* chip() const { return m_chip; }
    uint64_t elapsedTicks() const { return m_elapsed; }
    uint64_t frameThreshold() const { return m_frameThreshold; }
    double pausedFrames() const { return m_paused; }
    bool loops() const { return m_loopEnd != -1; }

protected:
    // The paused remainder at the present speed, or kNever for a streamer that was
    // never due when it was taken out; -1 when there is none.
    int64_t takePausedFrames();
    // What a step answers before playing anything: the paused remainder, or kNever
    // without a chip; -1 when a command is to be played.
    int64_t answerWithoutCommand();
    // Rounds an interval to whole frames, carrying the fraction; saturates below kNever.
    int64_t toFrames(double frames);
    void notifyTime(double seconds) const;

    const std::vector<DataBlock>* m_blocks = nullptr;
    std::vector<MediaCallback*> m_receivers;
    const ChipRecord* m_chip = nullptr;
    int64_t m_loopStart = 0;
    int64_t m_loopEnd = -1;
    uint64_t m_elapsed = 0;
    double m_carry = 0.0;
    double m_paused = 0.0;
    double m_pausedTick = 1.0; // tick length when the remainder was taken
    bool m_pausedNever = false;
    double m_tick = 1.0;
    double m_previousTick = 1.0;
    CommandList::Cursor m_at; // the next command
    uint64_t m_frameThreshold = kNoThreshold;

private:
    void detectFrameThreshold();
};

// One sample-stream channel (chip ids 84-99).
class DACStreamer final : public ChipStreamer {
public:
    static constexpr double kNoSample = 9223372036854775808.0; // 2^63

    int64_t onQuantum(double timeScale) override;
    void setup(const ChipRecord& chip, const SongData& song, const std::vector<MediaCallback*>& receivers) override;
    void rewind() override;
    void clear() override;

    void writeRegister(const ChipCommand& command);
    void emitSample(double timeScale);

    bool runPlaying() const { return m_playing; }
    uint16_t bank() const { return m_bank; }
    int16_t leftVolume() const { return m_leftVolume; }
    int16_t rightVolume() const { return m_rightVolume; }
    uint32_t runLimit() const { return m_limit; }

private:
    void resetRun();
    void startAtOffset(uint8_t mode);
    void startBlock(uint32_t index);
    void startInBank();

    bool m_commandDue = true;
    bool m_playing = false;
    int16_t m_leftVolume = 0;
    int16_t m_rightVolume = 0;
    int32_t m_volumeShift = 0;
    uint32_t m_frequency = 0;
    double m_period = 1.0;
    double m_untilCommand = 0.0;
    double m_untilSample = kNoSample;
    uint16_t m_bank = 0; // 16 bits: a sample chip may use more than 256 blocks
    uint8_t m_source = 0;
    const int16_t* m_cursor = nullptr;
    uint64_t m_position = 0;
    uint64_t m_stepSize = 1;
    uint32_t m_length = 0;
    uint32_t m_limit = 0;
    uint8_t m_mode = 0;
    uint32_t m_startOffset = 0;
    uint8_t m_stepBase = 0;
};

} // namespace VGM
