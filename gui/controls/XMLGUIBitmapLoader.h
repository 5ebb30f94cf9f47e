// The bitmap cache the editors of a process share: one CBitmap per file, handed out
// with one reference per request and forgotten when its last reference goes. Plain
// bitmaps and lightness-shifted ones (hover images, a non-zero luminance) live in two
// maps keyed by path. A file that cannot be shown (missing, no regular file, empty,
// too large, not an image) gives an empty bitmap, cached like any other, and one "E:"
// line naming the file and the cause. The engine makes the loader with the first editor view and drops it with
// the last; instance() makes a fresh one on the next use.
#pragma once

#include "CBitmap.h"

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>

#include <cstdint>
#include <map>
#include <string>

class XMLGUIBitmapLoader : public Singleton<XMLGUIBitmapLoader>, public BitmapListener {
public:
    XMLGUIBitmapLoader();
    ~XMLGUIBitmapLoader() override;

    // The live loader (made on first use).
    static XMLGUIBitmapLoader& shared() { return *instance(); }

    // Never null; each answer is one reference. resourceScale is the file's own scale
    // (2 for an "@2x" file), used when the bitmap is made.
    CBitmap* getBitmap(const std::string& path, double luminance, double resourceScale = 1.0);
    CBitmap* getBitmap(const char* path, double luminance);
    void releaseBitmap(CBitmap* bitmap);
    void releaseScaledBitmap(CBitmap* bitmap);
    void releaseBitmaps(CBitmap* bitmap, std::uint64_t count);
    void releaseScaledBitmaps(CBitmap* bitmap, std::uint64_t count);
    // Every plain bitmap renders (or shares) its variant for the zoom factor.
    void acquireScaledVariants(double zoom);

    // A bitmap of the cache (its tag is its id) is being released.
    void bitmapReleased(std::int32_t id) override;

    size_t entryCount() const;
    // The reference count of the cached bitmap of path; 0 when none is cached.
    int referenceCount(const std::string& path, double luminance = 0) const;

private:
    using Map = std::map<std::string, CBitmap*>;
    void release(Map& map, CBitmap* bitmap, std::uint64_t count);

    Map m_bitmaps;
    Map m_scaledBitmaps;
    mutable tessiv::Mutex m_mutex{"bitmapLoaderMutex"};
    std::int32_t m_nextId = 0;
    std::map<std::int32_t, std::string> m_idToName;
};
