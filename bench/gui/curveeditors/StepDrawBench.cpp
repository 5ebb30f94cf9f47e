// One full draw of a step editing view showing a 128-step frame (values over -64..63,
// zero line, value lines, hint colours, loop indicators), at zoom 1 and 2, in
// microseconds; with filled bars and with the one-pixel outline.
#include "CFontDesc.h"
#include "OffscreenCanvas.h"
#include "KV01StepEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void BM_StepFrame128(benchmark::State& state)
{
    // The inner block below makes sure that editor and canvas are gone before the font system is
    // released.
    acquireFontSystem();
    const double zoom = double(state.range(0));
    const bool rects = state.range(1) != 0;
    {
        // The editor is handed a pointer into this memory, so it has to outlive the editor.
        std::vector<uint8_t> bytes(tessiv::Vexa::kCustomDataSize, 0);
        auto* block = reinterpret_cast<tessiv::Vexa::CustomData*>(bytes.data());
        block->type = stepblock::kType;
        block->flags = stepblock::kFlagNew;
        KV01StepEditorContainerSettings panel;
        panel.size = CRect(0, 0, 300, 200);
        KV01StepEditorSettings s;
        s.size = CRect(0, 0, 300, 200);
        // The 128 steps get 128 pixels for the outline, one each, and 256 for the bars, two each.
        s.stepsArea = CRect(10, 20, 138 + (rects ? 128 : 0), 170);
        s.numSteps = 128;
        s.vmin = -64;
        s.vmax = 63;
        s.drawRects = rects;
        s.fillColor = CColor{40, 200, 40, 255};
        s.fillColorHint = CColor{120, 255, 120, 255};
        s.loopingSectionFillColor = CColor{200, 200, 40, 255};
        s.stepDivisionHintCount = 16;
        s.xAxisColor = CColor{255, 255, 255, 255};
        s.valueLines = true;
        s.valueLinesColor = CColor{60, 60, 60, 255};
        s.useLoopIndicators = true;
        s.loopingEnabled = true;
        s.loopIndicatorLineColor = CColor{255, 0, 0, 255};
        auto* editor = new KV01StepEditor(panel, nullptr);
        editor->createEditor(s);
        tessiv::Vexa::CustomDataKey key;
        key.block = block;
        editor->onCustomData(key, 1, 0);
        for (int i = 0; i < 128; ++i)
            bytes[64 + size_t(i)] = uint8_t(int8_t(std::lround(63 * std::sin(i * 0.098))));
        editor->setScaleFactor(zoom);
        // The canvas grows with the zoom, to 600 x 400 at zoom 2, so the whole scaled view is
        // drawn.
        OffscreenCanvas canvas(int(300 * zoom), int(200 * zoom));
        KV01StepEditor::KV01StepEditorEditor* view = editor->getStepsView();
        for (auto _ : state)
            view->draw(canvas.context);
        editor->dropReference();
    }
    releaseFontSystem();
}
BENCHMARK(BM_StepFrame128)
    ->ArgNames({"zoom", "rects"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace
