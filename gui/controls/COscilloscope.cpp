/*
 * Draws the trace that the engine leaves in a shared block and reports the view's size back to it.
 * onCustomData adopts the block and writes the size, draw then reads the points and settings from
 * it, and the destructor raises the closed flag. Until a block has arrived, only the background is
 * drawn.
 */
#include "COscilloscope.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "ControlMath.h"
#include "RelaxedValue.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>

using namespace OscilloscopeData;

namespace {

// The engine's unit writes the block in place on the audio thread.
template <typename T>
T readField(const std::uint8_t* data, size_t offset)
{
    // Each field is loaded on its own, so several reads in a row are no common snapshot of the
    // block.
    return relaxedLoadAt<T>(data, offset);
}

template <typename T>
void writeField(std::uint8_t* data, size_t offset, T value)
{
    relaxedStoreAt(data, offset, value);
}

} // namespace

COscilloscope::COscilloscope(const CRect& size, std::int64_t tag, const std::string& key, CBitmap* background,
                             const CColor& zeroColor, const CColor& waveColor, const CColor& wave2Color)
    : CControl(size, nullptr, tag, background), m_zeroColor(zeroColor), m_waveColor(waveColor),
      m_wave2Color(wave2Color), m_key(key)
{
    // Value and previous value stay 0: only the dirty flag asks for drawing.
    setOldValue(0);
}

COscilloscope::~COscilloscope()
{
    // Tells the engine that nobody reads the trace any more.
    if (m_data)
        writeField(m_data, kViewClosed, 1.0f);
}

bool COscilloscope::isTypeOf(const char* className) const
{
    return std::strcmp(className, "COscilloscope") == 0 || CControl::isTypeOf(className);
}

void COscilloscope::slotChanged(EditorSlotState*) { setDirty(true); }

void COscilloscope::onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t, std::int32_t)
{
    auto* block = key.block;
    // A missing block or one of another type leaves the block in use untouched.
    if (!block || block->type != kBlockType)
        return;
    auto* data = reinterpret_cast<std::uint8_t*>(block);
    const CRect r = getViewSize();
    // The buffers hold two points per column of at most 640 columns: a wider view
    // asks for no more, and the trace covers its left part.
    const auto width = std::int32_t(controls::clampToInt(std::trunc(r.right - r.left), 0, kMaxWidth));
    // Takes back the closed flag, which the destructor of an earlier view may have left in the
    // block.
    writeField(data, kViewClosed, 0.0f);
    writeField(data, kWidth, width);
    writeField(data, kHeight, std::int32_t(controls::clampToInt(std::trunc(r.bottom - r.top), 0, INT32_MAX)));
    m_data = data;
    setDirty(true);
}

void COscilloscope::draw(CDrawContext* context)
{
    const CRect r = getViewSize();
    context->setLineWidth(getScaleFactor());
    if (CBitmap* background = getBackground())
        background->draw(context, r, CPoint(0, 0));
    if (!m_data) {
        setDirty(false);
        return;
    }
    const float levelMode = readField<float>(m_data, kLevelMode);
    const float level = readField<float>(m_data, kLevel);
    // The setting comes in quarters: 0.25 gives 1 and 0.5 gives 2. The small addend lifts a
    // product that lands just under a whole number. NaN and infinity count as mode 0, since they
    // can't be converted to int.
    const int mode = std::isfinite(levelMode) ? int(std::trunc(4.0 * levelMode + 0.0001)) : 0;
    if ((mode == 1 || mode == 2) && std::isfinite(level)) {
        // Level 1 lies one pixel below the top and level 0 one pixel above the bottom edge. In a
        // view 102 high, level 0.5 gives trunc(100 * 0.5) + 1 = 51.
        const double y = std::trunc((r.bottom - r.top - 2.0) * (1.0 - level)) + 1;
        context->setFrameColor(CColor{229, 229, 229, 255});
        context->moveTo(CPoint(r.left, r.top + y));
        context->lineTo(CPoint(r.right - 1.0, r.top + y));
    }
    const double middle = (r.bottom - r.top) * 0.5 - 1.0 + r.top;
    context->setFrameColor(m_zeroColor);
    context->moveTo(CPoint(r.left, middle));
    context->lineTo(CPoint(r.right - 1.0, middle));

    const size_t buffer = readField<float>(m_data, kUseBufferA) > 0.5f ? kPointsA : kPointsB;
    // The engine may write any width: never read past the buffer's 1280 points.
    const std::int32_t n = std::clamp(readField<std::int32_t>(m_data, kWidth), 0, kMaxWidth);
    // t is the number of buffer point pairs per pixel column. It reaches 1 at a zoom of 0.3; from
    // there up the points are drawn as stored, below that they are stretched. A NaN zoom meets
    // neither condition and leaves the polygon empty.
    const double t = std::pow(10.0, 5.0 * readField<float>(m_data, kZoom) - 1.5);
    auto pointX = [&](size_t i) { return double(readField<std::int32_t>(m_data, buffer + i * 8)); };
    auto pointY = [&](size_t i) { return double(readField<std::int32_t>(m_data, buffer + i * 8 + 4)); };
    m_points.clear();
    if (n > 0 && t >= 1.0) {
        context->setFrameColor(m_waveColor);
        for (size_t i = 0; i < size_t(2 * n); ++i)
            m_points.emplace_back(r.left + pointX(i), r.top + pointY(i));
    } else if (n > 0 && t < 1.0) {
        context->setFrameColor(m_wave2Color);
        m_points.emplace_back(r.left + pointX(0), r.top + pointY(0));
        double p = 0;
        // Column i reads at pair position i * t and blends the first points of two neighbouring
        // pairs. With t = 0.25, column 6 stands at 1.5: points 2 and 4 count half each. The x
        // coordinate is the column itself, not the one in the buffer.
        for (std::int32_t i = 1; i < n; ++i) {
            p += t;
            const double j = std::trunc(p);
            const double f = p - j;
            const size_t a = std::min(size_t(2 * j), kPointCount - 1);
            const size_t b = std::min(size_t(2 * j + 2), kPointCount - 1);
            const double y = std::trunc(pointY(a) * (1 - f) + pointY(b) * f);
            m_points.emplace_back(r.left + i, r.top + y);
        }
    }
    context->drawPolygon(m_points);
    setDirty(false);
}
