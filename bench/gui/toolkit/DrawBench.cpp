// Full repaints of a busy container and text measuring, into an image surface.
#include "CBitmap.h"
#include "CFontDesc.h"
#include "CViewContainer.h"
#include "OffscreenCanvas.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A picture with a caption, as most controls of an editor are.
class LabelledPicture : public CView {
public:
    LabelledPicture(const CRect& r, CBitmap* picture, std::string caption) : CView(r), m_caption(std::move(caption))
    {
        setBackground(picture);
    }
    void draw(CDrawContext* context) override
    {
        // The base class goes first so that the caption lands on top of whatever it paints.
        CView::draw(context);
        context->setFont(kFont12);
        context->setFontColor({0, 0, 0, 255});
        CRect label = m_size;
        // Caption strip along the bottom 14 units: a view from y = 40 to 102 gets its text between
        // 88 and 102.
        label.top = label.bottom - 14;
        context->drawString(m_caption.c_str(), label, 1);
    }

private:
    std::string m_caption;
};

std::string makePicture()
{
    // The process id keeps runs at the same time from overwriting each other's picture.
    const std::string path = "/tmp/draw_bench_" + std::to_string(getpid()) + ".png";
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 0.9);
    cairo_arc(cr, 24, 24, 20, 0, 6.283);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The surface must outlive the drawing context, as it is written out only after the context is
    // gone.
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return path;
}

void BM_FullRepaint(benchmark::State& state)
{
    acquireFontSystem();
    const std::string path = makePicture();
    auto* picture = new CBitmap(path);
    auto* root = new CViewContainer(CRect(0, 0, 1000, 600));
    root->setBackgroundColor({240, 240, 240, 255});
    for (int i = 0; i < 300; ++i) {
        // Grid of 20 columns by 15 rows: i = 47 lands in column 7, row 2, at (350, 80). Views are
        // 62 high on a pitch of 40, so each overlaps the row below by 22, and the last row runs
        // past the canvas bottom.
        const double x = (i % 20) * 50, y = (i / 20) * 40;
        auto* view = new LabelledPicture(CRect(x, y, x + 48, y + 62), picture, "Knob " + std::to_string(i));
        root->addView(view); // with our reference: the container drops both
    }
    {
        OffscreenCanvas canvas(1000, 600);
        for (auto _ : state)
            root->drawRect(canvas.context, CRect(0, 0, 1000, 600));
    }
    // The views go first, then this function's own reference to the picture they share.
    root->dropReference();
    picture->dropReference();
    std::remove(path.c_str());
    releaseFontSystem();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

void BM_StringWidth(benchmark::State& state)
{
    const bool cached = state.range(0) != 0;
    acquireFontSystem();
    {
        CFontDesc font("Arial", 12, 0);
        for (auto _ : state) {
            // Clearing happens inside the timed loop, so the cached:0 figure includes the clearing
            // as well as the measuring without a cache.
            if (!cached)
                font.clearPlatformFontCache();
            // Keeps the compiler from discarding the unused width.
            benchmark::DoNotOptimize(font.getStringWidth("Filter cutoff", 1.0));
        }
    }
    releaseFontSystem();
}
BENCHMARK(BM_StringWidth)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

} // namespace
