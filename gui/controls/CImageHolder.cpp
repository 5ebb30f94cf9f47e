/*
 * Holds one bitmap from the shared cache and swaps it when a custom-data block names another
 * usable file. The path is checked first, then the old reference goes back, then the new bitmap is
 * loaded and a redraw requested. Drawing does no loading of its own.
 */
#include "CImageHolder.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "XMLGUIBitmapLoader.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace ImagePathData;

CImageHolder::CImageHolder(const CRect& size, CControlListener* listener, std::int64_t tag, const std::string& key)
    : CControl(size, listener, tag, nullptr), m_key(key)
{
}

CImageHolder::~CImageHolder()
{
    // Gives back the one reference taken from the cache in load().
    if (m_bitmap)
        XMLGUIBitmapLoader::shared().releaseBitmap(m_bitmap);
}

bool CImageHolder::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CImageHolder") == 0 || CControl::isTypeOf(className);
}

CMouseResult CImageHolder::onMouseDown(CPoint&, const CMouseButtons&) { return kMouseEventNotHandled; }
CMouseResult CImageHolder::onMouseUp(CPoint&, const CMouseButtons&) { return kMouseEventNotHandled; }
CMouseResult CImageHolder::onMouseMoved(CPoint&, const CMouseButtons&) { return kMouseEventNotHandled; }

// A slot change only asks for a redraw; the picture stays until a new path arrives.
void CImageHolder::slotChanged(EditorSlotState*) { invalid(); }

void CImageHolder::onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t, std::int32_t)
{
    const auto* block = key.block;
    // The path offset has a meaning only in a block of this type, so the test comes before any
    // read of the field.
    if (!block || block->type != kBlockType)
        return;
    // The path field is 512 bytes: a path without its 0 ends there.
    const char* field = reinterpret_cast<const char*>(block) + kPath;
    const std::string path(field, strnlen(field, kPathBytes));
    // An empty path or a missing file leaves the present picture in place.
    if (path.empty() || !fileExists(path))
        return;
    // A FIFO or device would block the UI thread in the decoder: refused, logged.
    const int fd = openRegularFile(path, "image");
    if (fd < 0)
        return;
    ::close(fd);
    // load() overwrites the pointer without releasing it, so the old reference has to go back
    // before the call.
    if (m_bitmap) {
        XMLGUIBitmapLoader::shared().releaseBitmap(m_bitmap);
        m_bitmap = nullptr;
    }
    load(path);
    setDirty(true);
}

void CImageHolder::load(const std::string& path)
{
    std::string file = path;
    double scale = 1.0;
    bool own = false; // the zoom's own file was found
    const double zoom = getFrame() ? getFrame()->getZoomFactor() : 1.0;
    if (zoom != 1.0) {
        const std::string extension = getFileExtension(path);
        char factor[16];
        std::snprintf(factor, sizeof factor, "%d", int(zoom));
        const std::string candidate = removeFileExtension(path) + "@" + factor + "x." + extension;
        if (fileExists(candidate)) {
            file = candidate;
            scale = zoom;
            own = true;
        } else if (extension == "svg") {
            // An SVG without a file for the zoom keeps its own file and is scaled instead; other
            // formats stay at scale 1.
            scale = zoom;
        }
    }
    XMLGUIBitmapLoader& cache = XMLGUIBitmapLoader::shared();
    m_bitmap = cache.getBitmap(file, 0, own ? zoom : 1.0);
    if (scale != 1.0)
        m_bitmap->setScale(scale);
    // An image without width or height is given back at once, and the holder then draws nothing.
    if (m_bitmap->getWidth() / m_bitmap->getScale() == 0 || m_bitmap->getHeight() / m_bitmap->getScale() == 0) {
        cache.releaseBitmap(m_bitmap);
        m_bitmap = nullptr;
    }
}

void CImageHolder::draw(CDrawContext* context)
{
    if (m_bitmap)
        m_bitmap->draw(context, getViewSize(), CPoint(0, 0));
    setDirty(false);
}
