// Shared by the curve editor tests: a curve block with a recording owner, the
// fixture's view settings, and a container with its view on an off-screen frame.
#pragma once

#include "CFrame.h"
#include "CurveSegmentList.h"
#include "GuiTestSupport.h"
#include "KV01CurveEditor.h"
#include "KV01CurveEditorEditor.h"
#include "OffscreenPlatformFrame.h"

#include <cairo.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace curvetest {

using tessiv::Vexa::CustomData;
using Editor = KV01CurveEditor::KV01CurveEditorEditor;

// Records the announcements that reach a block's owner.
struct RecordingServer : tessiv::Vexa::CustomDataServer {
    struct Call {
        tessiv::Vexa::CustomDataClient* sender;
        uint32_t kind;
        int32_t argument;
    };
    void notifyClients(tessiv::Vexa::CustomDataClient* sender, CustomData*, uint32_t kind, int32_t argument) override
    {
        calls.push_back({sender, kind, argument});
    }
    std::vector<Call> calls;
};

// A zeroed 32,768-byte curve block, new (flag 0x01) as the provider makes it.
class Block {
public:
    Block() : m_words(tessiv::Vexa::kCustomDataSize / 8, 0)
    {
        get()->type = curveblock::kType;
        get()->flags = tessiv::Vexa::CDClaimed;
        get()->owner = &server;
    }
    CustomData* get() { return reinterpret_cast<CustomData*>(m_words.data()); }
    uint32_t count() { return curveblock::rawCount(get()); }
    tessiv::Vexa::CurveSegmentDef& at(uint32_t i) { return *curveblock::point(get(), i); }
    // Points (time, level, curve, type); the count written is theirs unless given.
    void set(const std::vector<tessiv::Vexa::CurveSegmentDef>& points, int64_t count = -1)
    {
        for (size_t i = 0; i < points.size() && i < curveblock::kMaxPoints; ++i)
            curveblock::writePoint(get(), uint32_t(i), points[i].time, points[i].level, points[i].curve,
                                   points[i].type);
        const uint32_t n = count < 0 ? uint32_t(points.size()) : uint32_t(count);
        std::memcpy(curveblock::bytes(get()) + curveblock::kCountOffset, &n, sizeof n);
        get()->size = curveblock::sizeFor(std::min<uint32_t>(n, 256));
        get()->flags = tessiv::Vexa::CDToBeSaved;
    }
    RecordingServer server;

private:
    std::vector<uint64_t> m_words;
};

inline tessiv::Vexa::CurveSegmentDef def(float time, float level, float curve = 0.0f, uint8_t type = 10)
{
    tessiv::Vexa::CurveSegmentDef d;
    d.time = time;
    d.level = level;
    d.curve = curve;
    d.type = type;
    return d;
}

// The curves-steps fixture's view: 400 x 200, curve area the whole view, 4 s wide,
// adding and moving on.
inline KV01CurveEditorSettings fixtureSettings()
{
    KV01CurveEditorSettings s;
    s.viewRect = CRect(0, 0, 400, 200);
    s.curveArea = s.viewRect;
    s.timeWidthDefault = 4;
    s.pointsAddingEnabled = s.pointsMovingEnabled = true;
    s.backgroundColor = {0x20, 0x28, 0x30, 255};
    s.curveColor = {0x40, 0xE0, 0x40, 255};
    s.handleColor = {0xF0, 0xC0, 0x00, 255};
    s.handle = CRect(0, 0, 8, 8);
    s.textEditRect = CRect(-20, -24, 40, -6);
    return s;
}

struct Listener : CControlListener {
    void valueChanged(CControl* c) override { changed.push_back(c); }
    void controlBeginEdit(CControl* c) override { begins.push_back(c); }
    void controlEndEdit(CControl* c) override { ends.push_back(c); }
    std::vector<CControl*> changed, begins, ends;
};

struct Plain : CControl {
    using CControl::CControl;
    void draw(CDrawContext*) override {}
};

// A container at the frame's origin whose view is the fixture's (or the given) one.
class OnFrame {
public:
    explicit OnFrame(const KV01CurveEditorSettings& settings = fixtureSettings(), int width = 400, int height = 240)
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, width, height), std::make_unique<OffscreenPlatformFrame>(width, height));
        KV01CurveEditorContainerSettings c;
        c.rect = CRect(0, 0, width, height);
        c.frame = frame;
        container = new KV01CurveEditor(c, &listener);
        frame->addView(container);
        container->setEditorSettings(settings);
        view = container->getEditingView();
    }
    ~OnFrame() { frame->dropReference(); }
    OnFrame(const OnFrame&) = delete;
    OnFrame& operator=(const OnFrame&) = delete;

    void deliver(Block& block)
    {
        tessiv::Vexa::CustomDataKey key;
        key.type = curveblock::kType;
        key.block = block.get();
        container->onCustomData(key, 2, -1);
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
    CMouseResult down(double x, double y, CMouseButtons buttons)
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
    void doubleClick(double x, double y, CMouseButtons extra = 0)
    {
        down(x, y, kLButton | kDoubleClick | extra);
        up(x, y);
    }

    Listener listener;
    CFrame* frame = nullptr;
    KV01CurveEditor* container = nullptr;
    Editor* view = nullptr;
};

// The fixture's default curve, as the container fills a new block.
inline void fillDefault(Block& block) { KV01CurveEditor::fillDefaultCurve(block.get()); }

} // namespace curvetest
