// The media player: opens a chip-music file into a song model and, for the selected
// song, makes one streamer per chip. Playing means the streamers are timers of the
// controller's QuantumManager (tag 35607); the reader itself is never due.
#pragma once

#include "ChipStreamer.h"
#include "MediaReader.h"
#include "SongModel.h"
#include "Visualizer.h"

#include <memory>
#include <string>
#include <vector>

namespace VGM {

class Reader final : public MediaReader {
public:
    Reader(MediaCallback* callback, PixelCanvas* canvas, VisualSource* source = nullptr);
    ~Reader() override;

    int64_t onQuantum(double) override { return kNever; }

    bool open(const std::string& path) override;
    bool selectSong(uint64_t index) override;
    bool songPlayable(uint64_t index) override;
    void rewind(double position) override;
    void close() override;
    void setSpeed(double factor) override;
    void setPage(int32_t page) override;
    uint64_t songCount() const override;
    const char* title(uint64_t index) const override;
    void pause(tessiv::QuantumManager& manager) override;
    void resume(tessiv::QuantumManager& manager) override;
    const uint8_t* imageBytes() const override;
    uint64_t imageLength() const override;

    VGMX* model() const { return m_model.get(); }
    Visualizer* visualizer() const { return m_visualizer.get(); }
    const std::vector<std::unique_ptr<ChipStreamer>>& streamers() const { return m_streamers; }

    // A reader's log on one line, for the log; its first cause in a listener's words, for
    // the refusal shown on screen.
    static std::string oneLine(const std::string& log);
    static std::string firstCause(const std::string& log);

private:
    // Takes the streamers out of the manager they were last scheduled in.
    void unschedule();
    void dropStreamers();
    // The song at index when it has something to play; else null, songError and
    // refusal saying why. Tells no receiver.
    const SongData* loadSong(uint64_t index);
    // songError and refusal for the song at index, from what its load added to the
    // model's account past `logged`.
    void refuseSong(uint64_t index, size_t logged);

    MediaCallback* m_callback;
    std::unique_ptr<VGMX> m_model;
    std::unique_ptr<Visualizer> m_visualizer;
    VisualSource* m_source;
    PixelCanvas* m_canvas;
    std::vector<std::unique_ptr<ChipStreamer>> m_streamers;
    std::string m_title;
    bool m_hasTitle = false;
    tessiv::QuantumManager* m_scheduledIn = nullptr;
};

} // namespace VGM
