/*
 * Turns the player's callbacks into an information page, a register page and a page drawn by an
 * optional VisualSource, each on its own EmuScreen over the one canvas. showSongInfo lays out the
 * information page and fixes the row of the time line; after that onWrite advances a clock per
 * chip and has drawTime redraw that line when a later second is reached. The same write goes on to
 * drawRegister if it changes the shadow copy of a mirrored register. Drawing fills a screen's
 * pixels and marks it dirty, and present is called for the page in m_page.
 */
#include "Visualizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

namespace VGM {

namespace {

// The 16-colour CGA palette of the information and register pages.
constexpr uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Indexes into kPalette: white for text, green, yellow and dark grey for the support level of a
// chip, red for the no-data line.
constexpr uint8_t kText = 15;
constexpr uint8_t kFull = 10;
constexpr uint8_t kPartial = 14;
constexpr uint8_t kUnsupported = 8;
constexpr uint8_t kNoDataColour = 4;
constexpr int kChipLines = 4;

bool fullySupported(const ChipRecord& c)
{
    static const std::set<std::string> names = {"YM2413", "YM2420",  "YM3526",   "YM3812",  "YM7116",   "YM7129",
                                                "SN76489", "Sega PSG", "SEGA GG", "AY-3-8910"};
    static const std::set<std::string> aliases = {"OPL", "OPL2", "OPK", "OPK2", "DCSG", "AY"};
    return names.count(c.name) || aliases.count(c.alias);
}

bool partlySupported(const ChipRecord& c)
{
    return c.name == "Y8950" || c.name == "YMF262" || c.alias == "MSX-AUDIO" || c.alias == "OPL3";
}

// Chips whose registers the register page mirrors.
bool mirrorsRegisters(uint32_t id) { return id == 4 || id == 5 || id == 30 || id == 62; }

// Formatted text in place: the time line and register cells are drawn while the
// song plays, where nothing may allocate.
struct Line {
    // view points into this object and must not outlive it; format(...).view() works as a call
    // argument because the temporary lasts until the call ends.
    char text[160];
    size_t length;
    std::string_view view() const { return {text, length}; }
};

Line format(const char* pattern, auto... values)
{
    Line line;
    const int n = std::snprintf(line.text, sizeof line.text, pattern, values...);
    // snprintf returns the length the whole text would need: 200 characters leave 159 in the
    // buffer, and an error gives an empty line.
    line.length = n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof line.text - 1);
    return line;
}

} // namespace

Visualizer::Visualizer(PixelCanvas* canvas, VisualSource* source)
    : m_canvas(canvas), m_font(EmuScreenFont::builtIn()), m_source(source)
{
    for (int32_t page = 0; page < 3; ++page) {
        auto screen = std::make_unique<EmuScreen>();
        screen->attach(canvas);
        // Page 2 gets no palette here; its VisualSource receives the colour arrays in draw.
        if (page < 2) {
            for (int i = 0; i < 16; ++i) {
                screen->red[i] = kPalette[i][0];
                screen->green[i] = kPalette[i][1];
                screen->blue[i] = kPalette[i][2];
            }
        }
        m_screens[page] = std::move(screen);
    }
}

EmuScreen* Visualizer::screen(int32_t page)
{
    auto it = m_screens.find(page);
    return it == m_screens.end() ? nullptr : it->second.get();
}

void Visualizer::reset()
{
    m_shownSecond = 0;
    m_clocks.fill(0.0);
}

void Visualizer::setTime(double seconds)
{
    // With the shown second back at 0, the next write with a delta can redraw the time even after
    // a jump backwards: setTime(90) leads to 1:30.
    m_shownSecond = 0;
    m_clocks.fill(seconds);
}

void Visualizer::onChip(uint32_t chipId, uint32_t, uint32_t tickRate)
{
    if (tickRate != 0)
        m_tickPeriod = 1.0 / tickRate;
    m_shownSecond = 0;
    if (chipId < m_clocks.size())
        m_clocks[chipId] = 0.0;
    // Shadow and cells are blanked together: onWrite skips a value equal to the shadow, so a first
    // write of 0 would leave an old chip's digits standing.
    for (auto& port : m_shadow)
        port.fill(0);
    if (chipId == 4 || chipId == 30) {
        for (uint32_t base : {0x00u, 0x10u, 0x20u, 0x30u}) {
            const uint32_t last = base == 0 ? 0x0F : base + 8;
            for (uint32_t r = base; r <= last; ++r)
                drawRegister(r, 0);
        }
    }
}

void Visualizer::onWrite(uint32_t chipId, uint32_t delta, uint32_t port, uint32_t reg, uint32_t value)
{
    if (chipId >= m_clocks.size())
        return;
    if (delta != 0) {
        double& clock = m_clocks[chipId];
        clock += delta * m_tickPeriod;
        // Rounded to the nearest second, so 1.5 shows as 2. Only a second later than the shown one
        // draws, so a chip whose clock lags can't turn the time back, and the upper bound keeps
        // the cast to int32_t defined.
        const double rounded = std::floor(clock + 0.5);
        if (m_page == 0 && rounded > m_shownSecond && rounded < 2147483647.0) {
            m_shownSecond = static_cast<int32_t>(rounded);
            drawTime(m_shownSecond);
        }
    }
    if (!mirrorsRegisters(chipId))
        return;
    uint8_t& shadow = m_shadow[port & 1][reg & 0xFF];
    if (shadow == static_cast<uint8_t>(value))
        return;
    shadow = static_cast<uint8_t>(value);
    drawRegister(reg & 0xFF, value & 0xFF);
}

void Visualizer::setPage(int32_t page)
{
    m_page = page;
    if (EmuScreen* s = screen(page)) {
        s->markDirty();
        s->present();
    }
}

void Visualizer::drawText(EmuScreen& s, std::string_view text, int64_t x, int64_t y, uint8_t colour,
                          bool transparent, int32_t lineStep)
{
    m_font.drawText(transparent, s.pixels(), s.columns(), s.rows(), text.data(), text.size(), x, y, 1, lineStep,
                    colour);
    s.markDirty();
}

int64_t Visualizer::drawWrapped(EmuScreen& s, std::string_view text, int64_t y, uint64_t perLine)
{
    if (perLine == 0)
        return y;
    const int64_t lastRow = int64_t(s.rows()) - int64_t(m_font.glyphHeight);
    for (size_t at = 0; at < text.size(); at += perLine) {
        if (y <= lastRow)
            drawText(s, text.substr(at, perLine), 8, y, kText);
        // y moves on for lines below the screen too, so the layout doesn't depend on the screen's
        // height: 70 bytes at 30 per line take 48 pixels.
        y += 16;
    }
    return y;
}

bool Visualizer::showSongInfo(int32_t songNumber, int32_t songCount, const SongData& song)
{
    EmuScreen* info = screen(0);
    if (!info)
        return false;
    for (auto& [page, s] : m_screens)
        s->clear(0);
    // Two glyph columns are left free: 640 pixels at 8 per glyph give 78. The max keeps the
    // unsigned subtraction from wrapping on a tiny screen.
    const uint64_t perLine = std::max<uint64_t>(info->columns() / m_font.glyphWidth, 2) - 2;
    const uint64_t textRows = info->rows() / m_font.glyphHeight;
    m_timeRow = static_cast<uint32_t>(textRows >= 2 ? textRows - 2 : 0);

    drawText(*info, m_banner, 8, 8, kText, true, 2);
    int64_t y = drawWrapped(*info, song.systemName, 40, perLine);

    bool usable = false;
    bool dacListed = false;
    int lines = 0;
    const int64_t lastRow = int64_t(info->rows()) - int64_t(m_font.glyphHeight);
    for (const auto& [id, chip] : song.chips) {
        if (lines == kChipLines)
            break;
        const bool dac = chip.name == "DAC";
        // Chips named DAC share one line, that of the first in id order, and are shown by alias.
        if (dac && dacListed)
            continue;
        dacListed = dacListed || dac;
        const std::string& name = dac ? chip.alias : chip.name;
        const bool full = fullySupported(chip);
        const bool part = !full && partlySupported(chip);
        const char* mark = full ? "" : part ? " -Partial-" : " -N/A-";
        const uint8_t colour = full ? kFull : part ? kPartial : kUnsupported;
        usable = usable || full || part;
        y += 16;
        // 3579545 prints as 3.58MHz and 32000 as 32.0kHz.
        const Line line = chip.clock > 99999
                              ? format("Stream %d:%9s (%2.2fMHz)%s", lines, name.c_str(), chip.clock / 1e6, mark)
                              : format("Stream %d:%9s (%3.1fkHz)%s", lines, name.c_str(), chip.clock / 1e3, mark);
        if (y <= lastRow)
            drawText(*info, line.view(), 8, y, colour);
        ++lines;
    }

    y += 32;
    y = drawWrapped(*info, song.gameName, y, perLine);
    if (y <= lastRow)
        drawText(*info, format("Song %2d / %2d", songNumber, songCount).view(), 8, y, kText);
    y += 16;
    y = drawWrapped(*info, song.trackName, y, perLine);
    y = drawWrapped(*info, song.author, y, perLine);

    if (!usable) {
        if (y + 32 <= lastRow)
            drawText(*info, kNoData, 8, y + 32, kNoDataColour);
        if (m_page == 0)
            info->present();
    } else if (m_page == 0) {
        drawTime(0);
    }
    return usable;
}

void Visualizer::drawTime(int32_t seconds)
{
    EmuScreen* info = screen(0);
    if (!info || !info->pixels())
        return;
    const Line line = format("Time:  %d:%02d", seconds / 60, seconds % 60);
    const std::string_view text = line.view();
    const uint64_t x = m_font.glyphWidth;
    const uint64_t y = uint64_t(m_timeRow) * m_font.glyphHeight;
    // The old text must be wiped because drawText is transparent here. The inner min stops the
    // subtraction from wrapping when x lies beyond the last column.
    const uint64_t width = std::min<uint64_t>(m_font.glyphWidth * text.size(), info->columns() - std::min(x, info->columns()));
    for (uint64_t row = y; row < y + m_font.glyphHeight && row < info->rows(); ++row)
        std::fill_n(info->pixels() + row * info->columns() + x, width, uint8_t(0));
    drawText(*info, text, int64_t(x), int64_t(y), kText);
    if (m_page == 0)
        info->present();
}

void Visualizer::drawRegister(uint32_t reg, uint32_t value)
{
    // Page 2 is redrawn whole by its source; the register and value play no part.
    if (m_page == 2 && m_source) {
        if (EmuScreen* s = screen(2)) {
            m_source->draw(s->pixels(), s->columns(), s->rows(), s->red, s->green, s->blue);
            s->markDirty();
            s->present();
        }
        return;
    }
    if (m_page != 1)
        return;
    EmuScreen* regs = screen(1);
    if (!regs)
        return;
    // Sixteen cells to a row, each two digits and a gap. With an 8 by 16 glyph, register 0x12
    // lands at x 48, y 32.
    const uint64_t x = 8 + 2 * (m_font.glyphWidth + 2) * (reg % 16);
    const uint64_t y = 8 + (m_font.glyphHeight + 8) * (reg / 16);
    // Cells below the screen are skipped, and a cell cut by the right edge keeps
    // only the digits that fit whole.
    if (y + m_font.glyphHeight > regs->rows() || x >= regs->columns())
        return;
    const uint64_t fit = std::min<uint64_t>(2, (regs->columns() - x) / m_font.glyphWidth);
    if (fit == 0)
        return;
    // Not transparent, so the new digits cover the old ones without a wipe.
    drawText(*regs, format("%02X", value & 0xFF).view().substr(0, fit), int64_t(x), int64_t(y), kText, false);
    regs->present();
}

} // namespace VGM
