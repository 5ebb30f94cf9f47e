// One off-screen draw of a KV01 and of a KV03 knob (rings, body, indicator, texts) at
// zoom 1 and 2, in microseconds.
#include "CFontDesc.h"
#include "OffscreenCanvas.h"
#include "KV01Knob.h"
#include "KV03Knob.h"

#include <benchmark/benchmark.h>

namespace {

void BM_KV01Knob(benchmark::State& state)
{
    // Taken before the knob exists and given back last: the inner block destroys the knob and its
    // canvas first, so neither outlives the font system.
    acquireFontSystem();
    const double zoom = double(state.range(0));
    KV01KnobSettings s;
    s.size = CRect(0, 0, 40, 40);
    s.trackWidth = 3;
    s.backColor = CColor{30, 30, 30, 255};
    s.modFillColor = CColor{255, 128, 0, 255};
    {
        KV01Knob knob(s, nullptr, 0);
        // Settings stay in unscaled units. Zoom reaches the knob here and the canvas through its
        // size, so Arg(2) draws the 40-unit view into 80 x 80 pixels. The int cast would cut a
        // fractional zoom: 1.33 gives 53.
        knob.setScaleFactor(zoom);
        knob.setValue(0.6f);
        knob.setModValueShown(true);
        knob.setModValue(0.8f);
        OffscreenCanvas canvas(int(40 * zoom), int(40 * zoom));
        for (auto _ : state)
            knob.draw(canvas.context);
    }
    releaseFontSystem();
}
BENCHMARK(BM_KV01Knob)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_KV03Knob(benchmark::State& state)
{
    acquireFontSystem();
    const double zoom = double(state.range(0));
    KV03KnobSettings s;
    s.size = CRect(0, 0, 48, 48);
    // Leaves 8 units free on each side of the 48-unit view; the label rectangle starts at y = 40,
    // just where the body ends.
    s.knobRect = CRect(8, 8, 40, 40);
    s.valueTrackWidth = s.modTrackWidth = 2;
    s.valueTrackMargin = s.modTrackMargin = 1;
    s.valueTrackColor = s.modTrackColor = CColor{90, 90, 90, 255};
    s.valueFillColor = CColor{0, 0, 255, 255};
    s.modFillColor = CColor{255, 0, 0, 255};
    s.valueTrackOrder = 0;
    s.modTrackOrder = 1;
    s.knobFillColor = CColor{40, 160, 40, 255};
    s.knobFrameColor = CColor{0, 0, 0, 255};
    s.knobFrameWidth = 1;
    s.knobDrawMode = 2;
    s.valueIndicatorWidth = s.valueIndicatorHeight = 4;
    s.valueIndicatorFillColor = CColor{255, 255, 0, 255};
    s.labelRect = CRect(0, 40, 48, 48);
    s.labelText = "Level";
    s.labelFontColor = CColor{0, 0, 0, 255};
    {
        KV03Knob knob(s, nullptr, 0);
        knob.setScaleFactor(zoom);
        knob.setValue(0.6f);
        knob.setModValueShown(true);
        // Modulation lies below the value here (0.3 against 0.6), while the KV01 run has it above
        // (0.8 against 0.6).
        knob.setModValue(0.3f);
        OffscreenCanvas canvas(int(48 * zoom), int(48 * zoom));
        for (auto _ : state)
            knob.draw(canvas.context);
    }
    releaseFontSystem();
}
BENCHMARK(BM_KV03Knob)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
