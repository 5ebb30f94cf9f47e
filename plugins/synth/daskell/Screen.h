// The media player's visualiser screen: an 8-bit palette-indexed picture with its
// own 256-colour palette, and the built-in 8 x 8 font that draws on it.
//
// The picture reaches the editor through a PixelCanvas, a record the plug-in fills
// with pointers into a data block it shares with the engine. EmuScreen draws into
// its own buffer; present() copies the pixels (and, while the canvas asks for it,
// the palette) into the canvas and tells the canvas's listener, which publishes the
// block.
//
// Coordinates are (row, column) with row 0 at the top. Drawing never writes outside
// the screen: out-of-range pixels and text are clipped.
//
// Runs on the thread that runs the media player; takes no lock.
#pragma once

#include <cstdint>
#include <memory>

class PixelCanvasListener {
public:
    virtual ~PixelCanvasListener() = default;
    virtual void onCanvasChanged() = 0;
};

// Owned by the plug-in; field order and widths are shared with it.
struct PixelCanvas {
    uint8_t* red = nullptr;    // 256 entries
    uint8_t* green = nullptr;  // 256 entries
    uint8_t* blue = nullptr;   // 256 entries
    uint64_t paletteLoaded = 0; // while 0, every presentation copies the palette
    uint8_t* pixels = nullptr;  // rows x columns, row after row
    uint64_t rows = 0;
    uint64_t columns = 0;
    uint64_t reserved = 0;
    PixelCanvasListener* listener = nullptr;
};
static_assert(sizeof(PixelCanvas) == 72);

class EmuScreen {
public:
    EmuScreen() = default;
    virtual ~EmuScreen() = default;
    EmuScreen(const EmuScreen&) = delete;
    EmuScreen& operator=(const EmuScreen&) = delete;

    // Keeps the canvas and takes its size; the pixel buffer is replaced by a zeroed
    // one of that size. A null canvas leaves an empty screen.
    virtual void attach(PixelCanvas* canvas);

    void clear(uint8_t colour);
    // Pixels outside the screen are ignored.
    void setPixel(int64_t row, int64_t column, uint8_t colour);
    // (row - row origin, column - column origin), clipped to the screen.
    void setPixelClipped(int32_t row, int32_t column, uint8_t colour);
    // When drawn since the last presentation: copy to the canvas and notify it.
    void present();

    void setOrigin(int32_t row, int32_t column)
    {
        m_rowOrigin = row;
        m_columnOrigin = column;
    }
    void markDirty() { m_dirty = true; }

    uint64_t rows() const { return m_rows; }
    uint64_t columns() const { return m_columns; }
    uint64_t pixelCount() const { return m_pixelCount; }
    bool dirty() const { return m_dirty; }
    uint8_t* pixels() { return m_pixels.get(); }
    const uint8_t* pixels() const { return m_pixels.get(); }
    PixelCanvas* canvas() const { return m_canvas; }

    // Palette, filled by the owner; zero at construction.
    uint8_t red[256] = {};
    uint8_t green[256] = {};
    uint8_t blue[256] = {};

private:
    uint64_t m_columns = 0;
    uint64_t m_rows = 0;
    uint64_t m_pixelCount = 0;
    bool m_dirty = false;
    int32_t m_columnOrigin = 0;
    int32_t m_rowOrigin = 0;
    PixelCanvas* m_canvas = nullptr;
    std::unique_ptr<uint8_t[]> m_pixels;
};

// A 1-bit bitmap font: glyphs side by side, glyphsPerRow = bitmapWidth / glyphWidth
// of them per bitmap row, one byte per glyph row with the leftmost pixel in bit 7.
// Glyph g starts at byte (g mod P) + glyphHeight x P x (g div P); its row j is at
// that start + j x P.
struct EmuScreenFont {
    uint32_t glyphWidth = 8;
    uint32_t glyphHeight = 8;
    uint32_t bitmapWidth = 256;
    const uint8_t* charMap = nullptr; // 256 entries: character code -> glyph
    const uint8_t* bitmap = nullptr;
    uint64_t bitmapSize = 0;

    // The built-in font: glyphs 0-94 are the characters 33-127 in code order and
    // glyph 95 is blank; Windows-1252 letters fold onto their ASCII base letters.
    static EmuScreenFont builtIn();

    // Draws length bytes of text with its top-left corner at pixel (x, y) of a
    // destination of rows lines of stride bytes. Character i starts at column
    // x + i x glyph width x scale; each glyph pixel becomes scale pixels of its row,
    // and glyph rows are lineStep lines apart (lines between are untouched). Set
    // bits take the colour; clear bits become 0 when opaque and are left alone when
    // transparent. Anything outside the destination is clipped.
    void drawText(bool transparent, uint8_t* destination, uint64_t stride, uint64_t rows, const char* text,
                  uint64_t length, int64_t x, int64_t y, int32_t scale, int32_t lineStep, uint8_t colour) const;
};
