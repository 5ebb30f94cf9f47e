// Shared by the wave view's drawing and mouse tests: a wave block with a recording
// owner, and a wave panel whose view lies at the frame's origin on an off-screen frame.
//
// Geometry of the default view: 1000 x 160, wave band y 20 ... 140 (waveArea 20 ... 150
// minus a 10-pixel scrollbar), the top strip above it; indicator shapes 8 wide from 0
// to 12 below the band's top. The start indicator is grabbed at (start x + 4, 26).
#pragma once

#include "CFrame.h"
#include "CustomData.h"
#include "GuiTestSupport.h"
#include "KV01WaveEditor.h"
#include "OffscreenPlatformFrame.h"
#include "WaveDataBlock.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace wavegesture {

using tessiv::Vexa::CustomData;
using View = KV01WaveEditor::KV01WaveEditorEditor;

struct RecordingServer : tessiv::Vexa::CustomDataServer {
    void notifyClients(tessiv::Vexa::CustomDataClient*, CustomData*, uint32_t kind, int32_t argument) override
    {
        masks.push_back(kind == 2 ? argument : 0);
    }
    std::vector<int32_t> masks;
};

// A 524,288-byte wave block holding the given frames.
class WaveBlock {
public:
    explicit WaveBlock(const std::vector<int16_t>& frames = {}) : m_words(wavedata::kBlockBytes / 8, 0)
    {
        get()->type = wavedata::kWaveBlockType;
        get()->flags = tessiv::Vexa::CDToBeSaved;
        get()->owner = &server;
        setFrames(frames);
    }
    CustomData* get() { return reinterpret_cast<CustomData*>(m_words.data()); }
    void setFrames(const std::vector<int16_t>& frames)
    {
        const uint32_t n = uint32_t(frames.size());
        wavedata::writeU32(get(), wavedata::kFrameCountOffset, n);
        if (n)
            std::memcpy(wavedata::frames(get()), frames.data(), frames.size() * 2);
        get()->size = n ? int32_t(wavedata::kFramesOffset + 2 * n) : 32;
    }
    void mark(uint8_t kind, uint32_t value) { wavedata::writeMarker(get(), kind, value); }
    // Slot by slot, as a table of several markers of one kind is laid out.
    void markSlot(uint32_t slot, uint8_t kind, uint32_t value)
    {
        wavedata::writeU32(get(), wavedata::kMarkerValuesOffset + 4 * slot, value);
        reinterpret_cast<uint8_t*>(get())[wavedata::kMarkerKindsOffset + slot] = kind;
    }
    // The first value of a kind, -1 when there is none.
    int64_t marker(uint8_t kind)
    {
        uint32_t v = 0;
        return wavedata::findMarker(get(), kind, v) ? int64_t(v) : -1;
    }
    std::vector<uint32_t> onsetMarkers()
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < wavedata::kMarkerSlots; ++i)
            if (wavedata::markerKind(get(), i) == wavedata::MarkerOnset)
                out.push_back(wavedata::markerValue(get(), i));
        return out;
    }
    RecordingServer server;

private:
    std::vector<uint64_t> m_words;
};

// Silence, or frames alternating -a, +a (every pair of frames spans -a ... +a).
inline std::vector<int16_t> alternating(uint32_t count, int16_t a)
{
    std::vector<int16_t> f(count);
    for (uint32_t i = 0; i < count; ++i)
        f[i] = int16_t(i % 2 ? a : -a);
    return f;
}

// A control that draws nothing, for the gain and xfade roles.
struct Plain : CControl {
    explicit Plain(const CRect& r) : CControl(r) {}
    void draw(CDrawContext*) override {}
};

inline KV01WaveEditorSettings viewSettings()
{
    KV01WaveEditorSettings s;
    s.rect = CRect(0, 0, 1000, 160);
    s.waveArea = CRect(0, 20, 1000, 150);
    s.scrollbarHeight = 10;
    s.defaultZoomFactor = 32;
    s.backgroundColor = {0, 0, 0, 255};
    s.curveColor = {0, 255, 0, 255};
    s.xAxisColor = {90, 90, 90, 255};
    s.loopingEnabled = true;
    s.loopingSectionColor = {0, 0, 255, 255};
    s.inactiveSectionColor = {255, 0, 0, 255};
    s.useLoopIndicators = true;
    s.loopIndicatorLineColor = {255, 255, 0, 255};
    s.activeIndicator = CRect(0, 0, 8, 12);
    s.activeIndicatorShape = 3;
    s.activeIndicatorFillColor = {255, 0, 255, 255};
    s.sectionIndicator = CRect(0, 0, 10, 10);
    s.sectionIndicatorShape = 1;
    s.sectionIndicatorLineWidth = 1;
    s.sectionIndicatorLineColor = {255, 255, 255, 255};
    return s;
}

class Panel {
public:
    explicit Panel(int32_t editorMode, const KV01WaveEditorSettings& s = viewSettings(),
                   CControl* xfade = nullptr)
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 1000, 220), std::make_unique<OffscreenPlatformFrame>(1000, 220));
        KV01WaveEditorContainerSettings c;
        c.rect = CRect(0, 0, 1000, 220);
        c.frame = frame;
        c.editorMode = editorMode;
        c.loopInRect = CRect(10, 180, 110, 200);
        c.loopOutRect = CRect(120, 180, 220, 200);
        container = new KV01WaveEditor(c, &listener);
        frame->addView(container);
        if (xfade) {
            container->addView(xfade);
            container->bindRoleControl("xfade", xfade);
        }
        container->createEditingView(s);
        view = container->getEditingView();
    }
    ~Panel() { frame->dropReference(); }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    void deliver(WaveBlock& block)
    {
        tessiv::Vexa::CustomDataKey key;
        key.type = wavedata::kWaveBlockType;
        key.block = block.get();
        container->onCustomData(key, 1, -1);
        paint();
    }
    void paint()
    {
        frame->invalid();
        frame->paintDirtyRects();
    }
    CColor pixel(int x, int y)
    {
        cairo_surface_t* s = dynamic_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame())->getWindowImage();
        cairo_surface_flush(s);
        const unsigned char* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
        return CColor{p[2], p[1], p[0], 255};
    }
    CMouseResult down(double x, double y, CMouseButtons buttons = kLButton)
    {
        CPoint p(x, y);
        return frame->onMouseDown(p, buttons);
    }
    CMouseResult move(double x, double y, CMouseButtons buttons = kLButton)
    {
        CPoint p(x, y);
        return frame->onMouseMoved(p, buttons);
    }
    CMouseResult up(double x, double y)
    {
        CPoint p(x, y);
        return frame->onMouseUp(p, kLButton);
    }
    // Press, moves in steps of at most one pixel, release; painted in between so that
    // the hit positions follow as on screen.
    void drag(double x0, double y0, double x1, double y1)
    {
        down(x0, y0);
        const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
        for (int i = 1; i <= steps; ++i)
            move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        up(x1, y1);
        paint();
    }
    void doubleClick(double x, double y)
    {
        down(x, y);
        up(x, y);
        down(x, y, kLButton | kDoubleClick);
        up(x, y);
        paint();
    }

    struct Listener : CControlListener {
        void valueChanged(CControl*) override {}
    } listener;
    CFrame* frame = nullptr;
    KV01WaveEditor* container = nullptr;
    View* view = nullptr;
};

} // namespace wavegesture
