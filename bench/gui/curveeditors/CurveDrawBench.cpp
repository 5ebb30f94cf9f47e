// One full off-screen draw of a curve view holding 256 breakpoints across a curve
// area of 1000 pixels (every segment rendered by CurveSegment at 4 samples per
// pixel), unscrolled and scrolled half-way along a curve twice as long as the view.
#include "CFontDesc.h"
#include "OffscreenCanvas.h"
#include "CurveSegmentList.h"
#include "KV01CurveEditor.h"
#include "KV01CurveEditorEditor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kWidth = 1000, kHeight = 200;

// 256 breakpoints of 10 ms, alternating levels, bent both ways.
void fillBlock(tessiv::Vexa::CustomData* block)
{
    block->type = curveblock::kType;
    block->flags = tessiv::Vexa::CDToBeSaved;
    curveblock::writePoint(block, 0, 0.0f, 0.0f, 0.0f, tessiv::Vexa::kCurveHold);
    for (uint32_t i = 1; i < 256; ++i)
        curveblock::writePoint(block, i, 0.01f, (i % 2) ? 0.9f : 0.2f, (i % 3) ? -6.0f : 4.0f,
                               tessiv::Vexa::kCurveExp10);
    curveblock::setCount(block, 256);
}

void BM_CurveDraw(benchmark::State& state)
{
    acquireFontSystem();
    {
        std::vector<uint64_t> memory(tessiv::Vexa::kCustomDataSize / 8, 0);
        auto* block = reinterpret_cast<tessiv::Vexa::CustomData*>(memory.data());
        fillBlock(block);
        KV01CurveEditorSettings s;
        s.viewRect = s.curveArea = CRect(0, 0, kWidth, kHeight);
        s.useScrollbar = true;
        // Scrolled: the view shows half the curve, the other half hidden to its left.
        s.timeWidthDefault = state.range(0) ? 1.28 : 2.6;
        s.backgroundColor = CColor{32, 40, 48, 255};
        s.curveColor = CColor{64, 224, 64, 255};
        s.handleColor = CColor{240, 192, 0, 255};
        s.verticalLineColor = CColor{80, 96, 112, 255};
        s.handle = CRect(0, 0, 8, 8);
        KV01CurveEditorContainerSettings c;
        c.rect = s.viewRect;
        auto* container = new KV01CurveEditor(c, nullptr);
        container->setEditorSettings(s);
        KV01CurveEditor::KV01CurveEditorEditor* view = container->getEditingView();
        view->setSegmentList(block);
        if (state.range(0)) {
            view->zoom(true);
            view->zoom(false);
            view->makeRectVisible(CRect(kWidth, 0, 2 * kWidth, 10));
        }
        OffscreenCanvas canvas(kWidth, kHeight);
        for (auto _ : state)
            view->drawRect(canvas.context, view->getViewSize());
        container->dropReference();
    }
    releaseFontSystem();
}
BENCHMARK(BM_CurveDraw)->Arg(0)->Arg(1)->ArgName("scrolled")->Unit(benchmark::kMicrosecond);

} // namespace
