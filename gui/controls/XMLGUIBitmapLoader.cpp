#include "XMLGUIBitmapLoader.h"

#include "ImageSurfaces.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <unistd.h>

namespace {

// A copy of the file's image with every pixel's lightness shifted (alpha kept);
// renderings at other scales are shifted too.
class LightnessShiftedBitmap : public CBitmap {
public:
    LightnessShiftedBitmap(const std::string& path, double resourceScale, double delta, std::string* failure)
        : CBitmap(path, resourceScale, failure), m_delta(delta)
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

// What a missing or unreadable file gives: named after it, nothing to draw, and no
// rendering at another scale (which would read the file again).
class EmptyBitmap : public CBitmap {
public:
    explicit EmptyBitmap(const std::string& path) { m_name = path; }
    _cairo_surface* renderSVG(const std::string&, double*, double*, double) override { return nullptr; }
};

// Only regular files with bytes in them reach the decoders: a FIFO or device would
// block the UI thread. Each refusal is one "E:" line naming the file and the cause.
bool readable(const std::string& path)
{
    if (path.empty())
        return false;
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, "image", nullptr, &size);
    if (fd < 0)
        return false;
    ::close(fd);
    if (size == 0)
        logError("Cannot open image ", path, ": it is empty");
    return size > 0;
}

// Locks for the scope; a lock that failed (logged by the mutex) is not unlocked.
class Held {
public:
    explicit Held(tessiv::Mutex& mutex) : m_mutex(mutex), m_locked(mutex.lock()) {}
    ~Held()
    {
        if (m_locked)
            m_mutex.unlock();
    }

private:
    tessiv::Mutex& m_mutex;
    bool m_locked;
};

} // namespace

XMLGUIBitmapLoader::XMLGUIBitmapLoader() = default;

XMLGUIBitmapLoader::~XMLGUIBitmapLoader()
{
    // Deleted outright whatever their counts: the editors that held them are gone.
    Held held(m_mutex);
    for (Map* map : {&m_bitmaps, &m_scaledBitmaps}) {
        for (auto& [path, bitmap] : *map)
            delete bitmap;
        map->clear();
    }
}

CBitmap* XMLGUIBitmapLoader::getBitmap(const std::string& path, double luminance, double resourceScale)
{
    Held held(m_mutex);
    const bool plain = luminance == 0;
    Map& map = plain ? m_bitmaps : m_scaledBitmaps;
    auto found = map.find(path);
    if (found != map.end()) {
        found->second->addReference();
        return found->second;
    }
    // The file's other entry (plain or shifted), when there is one, has said what
    // became of it.
    const Map& other = plain ? m_scaledBitmaps : m_bitmaps;
    const auto sibling = other.find(path);
    CBitmap* bitmap = nullptr;
    if (sibling != other.end() ? !sibling->second->getSurface() : !readable(path)) {
        bitmap = new EmptyBitmap(path);
    } else {
        std::string failure;
        if (plain)
            bitmap = new CBitmap(path, resourceScale, &failure);
        else
            bitmap = new LightnessShiftedBitmap(path, resourceScale, luminance, &failure);
        if (!bitmap->getSurface()) {
            if (!failure.empty() && sibling == other.end())
                logError("Cannot open image ", path, ": ", failure);
            delete bitmap;
            bitmap = new EmptyBitmap(path);
        }
    }
    map.emplace(path, bitmap);
    bitmap->addReleaseListener(this);
    bitmap->setTag(m_nextId);
    m_idToName[m_nextId] = path;
    ++m_nextId;
    return bitmap;
}

CBitmap* XMLGUIBitmapLoader::getBitmap(const char* path, double luminance)
{
    return getBitmap(std::string(path ? path : ""), luminance);
}

void XMLGUIBitmapLoader::release(Map& map, CBitmap* bitmap, std::uint64_t count)
{
    Held held(m_mutex);
    auto found = map.begin();
    while (found != map.end() && found->second != bitmap)
        ++found;
    if (found == map.end())
        return;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (bitmap->getNbReference() <= 1 && found != map.end()) {
            map.erase(found);
            found = map.end();
        }
        // Silently: a listener call would come back here for the held mutex.
        bitmap->dropReferenceSilently();
    }
}

void XMLGUIBitmapLoader::releaseBitmap(CBitmap* bitmap) { release(m_bitmaps, bitmap, 1); }
void XMLGUIBitmapLoader::releaseScaledBitmap(CBitmap* bitmap) { release(m_scaledBitmaps, bitmap, 1); }
void XMLGUIBitmapLoader::releaseBitmaps(CBitmap* bitmap, std::uint64_t count) { release(m_bitmaps, bitmap, count); }

void XMLGUIBitmapLoader::releaseScaledBitmaps(CBitmap* bitmap, std::uint64_t count)
{
    release(m_scaledBitmaps, bitmap, count);
}

void XMLGUIBitmapLoader::bitmapReleased(std::int32_t id)
{
    Held held(m_mutex);
    const std::string& path = m_idToName[id];
    // Both maps may hold the path: the entry is the one whose bitmap carries the id.
    for (Map* map : {&m_bitmaps, &m_scaledBitmaps}) {
        auto found = map->find(path);
        if (found == map->end() || found->second->getTag() != id)
            continue;
        if (found->second->getNbReference() <= 1)
            map->erase(found);
        return;
    }
}

void XMLGUIBitmapLoader::acquireScaledVariants(double zoom)
{
    Held held(m_mutex);
    for (auto& [path, bitmap] : m_bitmaps)
        bitmap->acquireScaledVariant(zoom);
}

size_t XMLGUIBitmapLoader::entryCount() const
{
    Held held(m_mutex);
    return m_bitmaps.size() + m_scaledBitmaps.size();
}

int XMLGUIBitmapLoader::referenceCount(const std::string& path, double luminance) const
{
    Held held(m_mutex);
    const Map& map = luminance == 0 ? m_bitmaps : m_scaledBitmaps;
    auto found = map.find(path);
    return found == map.end() ? 0 : found->second->getNbReference();
}
