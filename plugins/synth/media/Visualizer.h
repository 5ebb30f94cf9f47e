// The chip screen of the media player: an information page (song texts, chips,
// elapsed time) and a register page mirroring OPLL-type registers as they are
// written. Learns everything as a MediaCallback receiver and draws with the
// synth's built-in font onto screens attached to the controller's canvas.
//
// Runs on the thread that drives the player; no lock.
#pragma once

#include "MediaCallback.h"
#include "Screen.h"
#include "SongModel.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace VGM {

// Draws page 2 when a host supplies one; the synth never does.
class VisualSource {
public:
    virtual ~VisualSource() = default;
    virtual void draw(uint8_t* pixels, uint64_t columns, uint64_t rows, uint8_t* red, uint8_t* green,
                      uint8_t* blue) = 0;
};

class Visualizer : public MediaCallback {
public:
    static constexpr const char* kDefaultBanner = "Tessiv VGM Player v1.123";
    static constexpr const char* kNoData = "* No suitable data found! *";

    Visualizer(PixelCanvas* canvas, VisualSource* source);
    ~Visualizer() override = default;
    Visualizer(const Visualizer&) = delete;
    Visualizer& operator=(const Visualizer&) = delete;

    void reset() override;
    void onChip(uint32_t chipId, uint32_t variant, uint32_t tickRate) override;
    void onWrite(uint32_t chipId, uint32_t delta, uint32_t port, uint32_t reg, uint32_t value) override;
    void setTime(double seconds) override;

    void setPage(int32_t page);
    void setBanner(const std::string& text) { m_banner = text; }
    // Draws the information page; true when a chip the synth plays was listed.
    bool showSongInfo(int32_t songNumber, int32_t songCount, const SongData& song);

    EmuScreen* screen(int32_t page);
    int32_t page() const { return m_page; }

private:
    void drawText(EmuScreen& screen, std::string_view text, int64_t x, int64_t y, uint8_t colour,
                  bool transparent = true, int32_t lineStep = 1);
    // Draws text cut into lines of `perLine` bytes from (8, y); returns the y below them.
    int64_t drawWrapped(EmuScreen& screen, std::string_view text, int64_t y, uint64_t perLine);
    void drawTime(int32_t seconds);
    void drawRegister(uint32_t reg, uint32_t value);
    bool shown(int32_t page) const { return m_page == page && m_screens.count(page) != 0; }

    std::map<int32_t, std::unique_ptr<EmuScreen>> m_screens;
    std::array<std::array<uint8_t, 256>, 2> m_shadow{};
    std::array<double, kChipIds> m_clocks{};
    PixelCanvas* m_canvas;
    int32_t m_page = 0;
    EmuScreenFont m_font;
    VisualSource* m_source;
    int32_t m_shownSecond = 0;
    double m_tickPeriod = 1.0;
    uint32_t m_timeRow = 24;
    std::string m_banner = kDefaultBanner;
};

} // namespace VGM
