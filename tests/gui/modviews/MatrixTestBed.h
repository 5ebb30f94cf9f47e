// The modulation matrix on an off-screen frame: a links container fed the lists and the
// links block of LinkBed, with helpers that paint, click, drag and type at cells.
#pragma once

#include "CFontDesc.h"
#include "CFrame.h"
#include "GuiTestSupport.h"
#include "KV01ModulationLinksContainer.h"
#include "LinkTestBed.h"
#include "OffscreenPlatformFrame.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace modtest {

using InnerView = KV01ModulationLinksContainer::KV01ModulationLinks::KV01ModulationLinksInnerView;

// The product matrix: SOURCE, DESTINATION, MATH, SOURCE_FUNC, OFFSET;AMOUNT range
// (-9..9), INV check box, delete, at the widths the fixture GUI gives them.
inline std::vector<KV01ModulationLinksColumn> productColumns()
{
    std::vector<KV01ModulationLinksColumn> columns = matrixColumns();
    static const double widths[] = {80, 90, 60, 70, 200, 30, 30};
    static const char* const names[] = {"SOURCE", "DESTINATION", "MATH", "FUNC", "AMOUNT", "INV", ""};
    for (std::size_t c = 0; c < columns.size(); ++c) {
        columns[c].rect = CRect(0, 0, widths[c], 20);
        columns[c].name = names[c];
    }
    // A destination chosen in the table brings its maths mode and source along.
    columns[kDestination].colChanged = {kMath, kSource};
    return columns;
}

// The matrix's look: rows 20 high (the first column's bottom), a cross to delete, the
// add button in the last column. The container sits at (10, 10), its rows start at
// (10, 30) in the frame.
inline KV01ModulationLinksSettings matrixSettings(std::vector<KV01ModulationLinksColumn> columns = productColumns())
{
    KV01ModulationLinksSettings s;
    s.rect = CRect(10, 10, 600, 150);
    s.links = CRect(0, 20, 590, 140);
    s.backgroundColor = CColor{30, 30, 38, 255};
    s.font = kFont10;
    s.textEditFont = kFont10;
    s.textColor = CColor{230, 230, 230, 255};
    s.textColorHL = CColor{255, 220, 0, 255};
    s.frameWidth = 1;
    s.frameColor = CColor{120, 120, 130, 255};
    s.drawFrame = true;
    s.fillColor = CColor{60, 60, 90, 255};
    s.fillColorHL = CColor{90, 90, 160, 255};
    s.drawFill = true;
    s.columns = std::move(columns);
    s.scrollbarColor = CColor{200, 200, 200, 255};
    s.scrollbarBackgroundColor = CColor{50, 50, 50, 255};
    s.deleteIconColor = CColor{220, 60, 60, 255};
    s.deleteIconColorHL = CColor{255, 120, 120, 255};
    s.deleteIconType = 1;
    s.textEditBackColor = CColor{255, 255, 200, 255};
    s.addIconRect = CRect(0, 0, 30, 20);
    s.addIconBackgroundColor = CColor{60, 140, 60, 255};
    s.addIconLineColor = CColor{240, 240, 240, 255};
    s.addIconBackgroundColorHL = CColor{90, 200, 90, 255};
    s.addIconLineColorHL = CColor{255, 255, 255, 255};
    s.addIconType = 1;
    s.addIconRoundedRatio = 0.2;
    s.addIconLineWidth = 2;
    s.token0 = ";";
    s.token1 = "=";
    s.dataTarget = "com.Tessiv.Emulator.OPLL|0|30D3|00";
    s.rangeSliderDisplayRect = CRect(2, 2, 44, 18);
    s.rangeSliderSpacing = 4;
    s.rangeSliderRect = CRect(0, 8, 100, 12);
    s.rangeSliderTrackColor = CColor{20, 20, 20, 255};
    s.rangeSliderFillColor = CColor{0, 160, 220, 255};
    s.rangeSliderFillColorHL = CColor{80, 200, 255, 255};
    s.rangeSliderKnobRect = CRect(0, 4, 6, 16);
    s.rangeSliderKnobColor = CColor{240, 240, 240, 255};
    s.rangeSliderKnobColorHL = CColor{255, 200, 0, 255};
    s.checkBoxRect = CRect(9, 4, 21, 16);
    s.checkBoxOffColor = CColor{80, 80, 80, 255};
    s.checkBoxOnColor = CColor{0, 200, 0, 255};
    return s;
}

class MatrixBed : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 620, 300), std::make_unique<OffscreenPlatformFrame>(620, 300));
    }
    void TearDown() override
    {
        if (frame)
            frame->dropReference();
    }

    // The container on the frame, fed the bed's lists.
    void build(const KV01ModulationLinksSettings& s = matrixSettings())
    {
        settings = s;
        container = new KV01ModulationLinksContainer(settings);
        frame->addView(container);
        container->setDestinationsDataSource(&lists.destinations);
        container->setSourcesDataSource(&lists.sources);
        container->setMathsDataSource(&lists.maths);
        container->setFuncsDataSource(&lists.funcs);
        container->setLayersDataSource(&lists.layers);
        lists.block.block()->owner = &lists.provider;
        inner = container->getScrollView()->getInnerView();
    }
    // The engine announces the links block with this text; then everything is painted.
    void announce(const std::string& text, std::uint32_t kind = 1)
    {
        lists.block.setText(text);
        container->onCustomData(lists.block.key(), kind, 0);
        paint();
    }
    void paint()
    {
        frame->invalid();
        frame->paintDirtyRects();
    }
    ModulationLinkList& links() { return inner->getLinks(); }
    ModulationLinkCell& cell(std::size_t row, std::size_t column) { return links().getRows().at(row).cells.at(column); }
    // The frame point at x pixels into the cell's column (its left edge + x), mid-row.
    CPoint at(std::int32_t row, std::int32_t column, double x = -1) const
    {
        const CRect extent = inner->getCellRects().at(column);
        CPoint p(extent.left + (x < 0 ? extent.getWidth() / 2 : x), row * 20 + 10.0);
        return origin() + p;
    }
    // The frame point of a range cell's part (0 low text, 1 track, 2 high text) at x
    // pixels into it.
    CPoint atPart(std::int32_t row, std::int32_t column, std::int32_t part, double x) const
    {
        const CRect extent = inner->getPartRects().at(column).at(part);
        return origin() + CPoint(extent.left + x, row * 20 + 10.0);
    }
    CPoint origin() const
    {
        CPoint p(inner->getViewSize().left, inner->getViewSize().top);
        return inner->localToFrame(p);
    }
    void press(CPoint p, CMouseButtons buttons = kLButton) { frame->onMouseDown(p, buttons); }
    void move(CPoint p, CMouseButtons buttons = kLButton) { frame->onMouseMoved(p, buttons); }
    void release(CPoint p, CMouseButtons buttons = kLButton) { frame->onMouseUp(p, buttons); }
    // The frame sends the first move into a view as an entry: hovering takes two.
    void hover(CPoint p)
    {
        frame->onMouseMoved(p, 0);
        frame->onMouseMoved(p, 0);
    }
    // A frame point in the inner view's parent coordinates, as its handlers take them.
    CPoint local(CPoint p) const { return p - origin() + inner->getViewSize().getTopLeft(); }
    void key(std::int32_t virt)
    {
        CKeyCode k{0, virt, 0};
        inner->onKeyDown(k);
    }
    // Replaces the text of the edit that has the keyboard and commits it with Return.
    void enter(const std::u32string& text)
    {
        CKeyCode start{1, 0, 0};
        frame->onKeyDown(start);
        CKeyCode all{U'a', 0, 8};
        frame->onKeyDown(all);
        CKeyCode erase{0, 22, 0};
        frame->onKeyDown(erase);
        for (char32_t c : text) {
            CKeyCode k{static_cast<std::int64_t>(c), 0, 0};
            frame->onKeyDown(k);
        }
        CKeyCode commit{0, 4, 0};
        frame->onKeyDown(commit);
    }
    CColor pixel(CPoint p)
    {
        cairo_surface_t* s = dynamic_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame())->getWindowImage();
        cairo_surface_flush(s);
        const unsigned char* d =
            cairo_image_surface_get_data(s) + int(p.y) * cairo_image_surface_get_stride(s) + int(p.x) * 4;
        return CColor{d[2], d[1], d[0], 255};
    }
    std::size_t sends() const { return lists.provider.calls.size(); }

    CFrame* frame = nullptr;
    LinkBed lists;
    KV01ModulationLinksSettings settings;
    KV01ModulationLinksContainer* container = nullptr;
    InnerView* inner = nullptr;
};

} // namespace modtest
