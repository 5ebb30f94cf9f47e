#include "CPictureData.h"

#include "CDrawContext.h"
#include "CFrame.h"
#include "ImageSurfaces.h"

#include <TVK/Log.h>

#include <cstring>
#include <map>

using namespace PalettePicture;

namespace {

std::uint16_t readSize(const std::uint8_t* picture, size_t offset)
{
    std::uint16_t value;
    std::memcpy(&value, picture + offset, sizeof value);
    return value;
}

} // namespace

CPictureData::CPictureData(const PictureDataSettings& settings)
    : CView(settings.size), m_key(settings.key), m_skipWhenCovered(settings.skipWhenCovered)
{
    if (settings.frame)
        setParentFrame(settings.frame);
}

CPictureData::~CPictureData() { dropSurface(); }

bool CPictureData::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CPictureData") == 0 || CView::isTypeOf(className);
}

void CPictureData::dropSurface()
{
    destroyCairoSurface(m_surface);
    m_surface = nullptr;
    m_pixels.clear();
    m_surfaceWidth = m_surfaceHeight = 0;
}

bool CPictureData::covered() const
{
    CFrame* frame = getFrame();
    if (!m_skipWhenCovered || !frame)
        return false;
    std::map<CView*, CRect> overlays;
    frame->collectOverlayRects(overlays);
    const CRect r = getViewSize();
    for (const auto& [view, o] : overlays)
        if (r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom)
            return true;
    return false;
}

void CPictureData::slotChanged(EditorSlotState*) { setDirty(true); }

void CPictureData::onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t, std::int32_t)
{
    const auto* block = key.block;
    if (!block || block->type != kBlockType)
        return;
    const auto* picture = reinterpret_cast<const std::uint8_t*>(block);
    const std::uint32_t w = readSize(picture, kWidth), h = readSize(picture, kHeight);
    if (kIndices + size_t(w) * h > tessiv::Vexa::CustomData::allocationSize(block->type)) {
        // Indices beyond the block: not read, and the earlier picture is not drawn
        // from this block's new header either.
        if (w != m_refusedWidth || h != m_refusedHeight)
            logError("Picture ", m_key, " of ", w, " x ", h, " pixels does not fit its block: ignored");
        m_refusedWidth = w;
        m_refusedHeight = h;
        m_picture = nullptr;
        return;
    }
    m_refusedWidth = m_refusedHeight = 0;
    m_picture = picture;
    if (covered())
        return;
    setDirty(true);
    m_needsUpdate = true;
}

void CPictureData::draw(CDrawContext* context)
{
    if (covered()) {
        setDirty(false);
        return;
    }
    if (m_picture) {
        const int w = readSize(m_picture, kWidth), h = readSize(m_picture, kHeight);
        // A picture of another size gets pixels and a surface of its own size.
        if (m_surface && (w != m_surfaceWidth || h != m_surfaceHeight))
            dropSurface();
        if (!m_surface && w > 0 && h > 0) {
            m_pixels.assign(size_t(w) * size_t(h), 0);
            m_surface = createSurfaceForData(reinterpret_cast<unsigned char*>(m_pixels.data()), w, h);
            m_surfaceWidth = w;
            m_surfaceHeight = h;
            m_needsUpdate = true;
        }
    }
    if (!m_surface)
        return;
    if (m_needsUpdate && m_picture) {
        const std::uint8_t* red = m_picture + kRed;
        const std::uint8_t* green = m_picture + kGreen;
        const std::uint8_t* blue = m_picture + kBlue;
        const std::uint8_t* indices = m_picture + kIndices;
        for (size_t i = 0; i < m_pixels.size(); ++i) {
            const std::uint8_t c = indices[i];
            m_pixels[i] = 0xFF000000u | std::uint32_t(red[c]) << 16 | std::uint32_t(green[c]) << 8 | blue[c];
        }
        markSurfaceDirty(m_surface);
        m_needsUpdate = false;
    }
    context->drawBitmap(getViewSize(), CPoint(0, 0), m_surface, false, 0);
    setDirty(false);
}
