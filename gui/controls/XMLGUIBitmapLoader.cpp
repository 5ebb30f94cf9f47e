#include "XMLGUIBitmapLoader.h"

#include "CBitmap.h"
#include "ImageSurfaces.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy of the file's image with every pixel's lightness shifted (alpha kept);
// renderings at other scales are shifted too.
class LightnessShiftedBitmap : public CBitmap {
public:
    LightnessShiftedBitmap(const std::string& path, double resourceScale, double delta)
        : CBitmap(path, resourceScale), m_delta(delta)
    {
        shift(m_surface);
    }

    _cairo_surface* renderSVG(const std::string& path, double* width, double* height, double scale) override
    {
        _cairo_surface* surface = CBitmap::renderSVG(path, width, height, scale);
        shift(surface);
        return surface;
    }

private:
    void shift(_cairo_surface* surface) const
    {
        transformSurfacePixels(surface, [delta = m_delta](std::uint8_t rgba[4]) {
            CColor c{rgba[0], rgba[1], rgba[2], rgba[3]};
            adjustColorLightness(c, delta);
            rgba[0] = c.red;
            rgba[1] = c.green;
            rgba[2] = c.blue;
        });
    }

    double m_delta;
};

} // namespace

XMLGUIBitmapLoader::~XMLGUIBitmapLoader()
{
    for (auto& [key, entry] : m_entries)
        entry.bitmap->dropReference();
}

XMLGUIBitmapLoader& XMLGUIBitmapLoader::shared()
{
    static XMLGUIBitmapLoader loader;
    return loader;
}

CBitmap* XMLGUIBitmapLoader::getBitmap(const std::string& path, double luminance, double resourceScale)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Key key{path, luminance};
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        // A FIFO or device would block the host's UI thread in the decoder; a
        // missing image is the caller's to report.
        if (path.empty() || (!fileExists(path) && isRegularFileOrAbsent(path, "image")))
            return nullptr;
        const int fd = openRegularFile(path, "image");
        if (fd < 0)
            return nullptr;
        ::close(fd);
        CBitmap* bitmap = luminance != 0 ? new LightnessShiftedBitmap(path, resourceScale, luminance)
                                         : new CBitmap(path, resourceScale);
        if (!bitmap->getSurface()) {
            bitmap->dropReference();
            return nullptr;
        }
        found = m_entries.emplace(key, Entry{bitmap, 0}).first;
    }
    ++found->second.references;
    return found->second.bitmap;
}

void XMLGUIBitmapLoader::releaseBitmaps(const std::string& path, double luminance, int count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(Key{path, luminance});
    if (found == m_entries.end())
        return;
    found->second.references -= count;
    if (found->second.references <= 0) {
        found->second.bitmap->dropReference();
        m_entries.erase(found);
    }
}

size_t XMLGUIBitmapLoader::entryCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}

int XMLGUIBitmapLoader::referenceCount(const std::string& path, double luminance) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(Key{path, luminance});
    return found == m_entries.end() ? 0 : found->second.references;
}
