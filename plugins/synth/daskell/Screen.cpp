/*
 * Drawing calls write palette indices into a private buffer and set a dirty flag, and present()
 * uses that flag to decide whether to copy the buffer to the canvas and notify its listener.
 */
#include "Screen.h"

#include <cstring>
#include <new>

void EmuScreen::attach(PixelCanvas* canvas)
{
    m_canvas = canvas;
    m_pixels.reset();
    // Zeroed before the checks, so every early return leaves a screen of no rows, on which
    // setPixel rejects each coordinate and never indexes the null buffer.
    m_rows = m_columns = m_pixelCount = 0;
    if (!canvas || canvas->rows == 0 || canvas->columns == 0)
        return;
    // A canvas is at most a few hundred pixels a side; refuse sizes that overflow.
    if (canvas->columns > UINT32_MAX || canvas->rows > UINT32_MAX)
        return;
    // Both factors are below 2^32, so the product fits 64 bits.
    const uint64_t count = canvas->rows * canvas->columns;
    m_pixels.reset(new (std::nothrow) uint8_t[count]());
    if (!m_pixels)
        return;
    m_rows = canvas->rows;
    m_columns = canvas->columns;
    m_pixelCount = count;
}

void EmuScreen::clear(uint8_t colour)
{
    if (m_pixels)
        std::memset(m_pixels.get(), colour, m_pixelCount);
    m_dirty = true;
}

void EmuScreen::setPixel(int64_t row, int64_t column, uint8_t colour)
{
    if (row < 0 || column < 0 || static_cast<uint64_t>(row) >= m_rows || static_cast<uint64_t>(column) >= m_columns)
        return;
    // Row-major index: with 256 columns, row 2, column 5 is byte 517.
    m_pixels[static_cast<uint64_t>(row) * m_columns + static_cast<uint64_t>(column)] = colour;
    m_dirty = true;
}

void EmuScreen::setPixelClipped(int32_t row, int32_t column, uint8_t colour)
{
    // Widened before subtracting, since INT32_MIN minus an origin of 1 would overflow 32 bits.
    setPixel(static_cast<int64_t>(row) - m_rowOrigin, static_cast<int64_t>(column) - m_columnOrigin, colour);
}

void EmuScreen::present()
{
    if (!m_dirty)
        return;
    if (m_canvas) {
        // The canvas may have been resized since attach; copy what both hold.
        if (m_canvas->pixels && m_pixels) {
            const uint64_t room = m_canvas->rows * m_canvas->columns;
            std::memcpy(m_canvas->pixels, m_pixels.get(), room < m_pixelCount ? room : m_pixelCount);
        }
        // Writing the palette arrays does not set the dirty flag; a palette-only change needs
        // markDirty() first.
        if (m_canvas->paletteLoaded == 0) {
            if (m_canvas->red)
                std::memcpy(m_canvas->red, red, sizeof red);
            if (m_canvas->green)
                std::memcpy(m_canvas->green, green, sizeof green);
            if (m_canvas->blue)
                std::memcpy(m_canvas->blue, blue, sizeof blue);
        }
        if (m_canvas->listener)
            m_canvas->listener->onCanvasChanged();
    }
    m_dirty = false;
}
