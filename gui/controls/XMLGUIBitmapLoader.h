// The bitmap cache the editors share: one CBitmap per file and luminance, handed out
// with a reference each time and dropped when its last user releases it. A non-zero
// luminance gives a copy whose every pixel is lightness-shifted by it (alpha kept),
// for hover images. A process holds one, made with the first editor.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class CBitmap;

class XMLGUIBitmapLoader {
public:
    XMLGUIBitmapLoader() = default;
    ~XMLGUIBitmapLoader();
    XMLGUIBitmapLoader(const XMLGUIBitmapLoader&) = delete;
    XMLGUIBitmapLoader& operator=(const XMLGUIBitmapLoader&) = delete;

    static XMLGUIBitmapLoader& shared();

    // The bitmap of a regular file, loaded at resourceScale (2 for "@2x" files); null
    // when the file is not a readable image. Each answer is one reference to release.
    CBitmap* getBitmap(const std::string& path, double luminance = 0, double resourceScale = 1.0);
    // Gives back count references taken with getBitmap.
    void releaseBitmaps(const std::string& path, double luminance, int count);

    size_t entryCount() const;
    int referenceCount(const std::string& path, double luminance = 0) const;

private:
    struct Entry {
        CBitmap* bitmap = nullptr;
        int references = 0;
    };
    using Key = std::pair<std::string, double>;
    mutable std::mutex m_lock;
    std::map<Key, Entry> m_entries;
};
