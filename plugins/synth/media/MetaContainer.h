// One way to read gzip, zip and 7z sources, from a file or from a memory block: the
// kind is recognised by the first four bytes, members are listed and one member is
// extracted into a buffer the caller provides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessiv {

struct ArchiveEntry {
    std::string name;        // UTF-8
    uint64_t size = 0;       // uncompressed bytes
    uint64_t index = 0;      // zip: listing position; 7z: header position; gzip: 0
    uint32_t encoding = 0;   // TextEncoding of the stored name: zip 0 or 13, 7z 2, gzip 0
    std::string storedName;  // zip: name bytes as stored; gzip: header name; 7z: empty
};

class MetaContainer {
public:
    enum Kind { None = 0, Zip = 1, Gzip = 2, SevenZip = 4 };
    // Larger members are listed but never extracted: their size comes from the archive.
    // A real song image stays far below: its command stream takes a few MiB, a long
    // one with sample data tens of MiB, and the largest sample ROM a VGM data block
    // loads into one of its chips spans 16 MiB. Each extracted byte costs about two
    // once the song is built.
    static constexpr uint64_t kMaxEntrySize = 64ull << 20;

    MetaContainer(const void* data, uint64_t size); // not copied: kept alive by the caller
    explicit MetaContainer(const std::string& path);
    virtual ~MetaContainer();
    MetaContainer(const MetaContainer&) = delete;
    MetaContainer& operator=(const MetaContainer&) = delete;

    bool open();
    // buffer holds entry.size bytes.
    bool extract(const ArchiveEntry& entry, void* buffer);
    bool extractToVector(const ArchiveEntry& entry, std::vector<uint8_t>& out);

    std::vector<ArchiveEntry> entries;
    unsigned source = 0; // 2 file, 3 memory
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    std::string path;
    void* handle = nullptr;
    int kind = None;
    uint32_t magic = 0;
    bool ownsTempFile = false; // never set: a zip in memory is read in place
    // Why the last open (zip) or extraction (gzip) failed, when the container can tell.
    std::string error;

private:
    bool openZip();
    bool openGzip();
    bool openSevenZip();
    bool extractZip(const ArchiveEntry& entry, void* buffer);
    bool extractGzip(const ArchiveEntry& entry, void* buffer);
    bool extractSevenZip(const ArchiveEntry& entry, void* buffer);
    void* openSevenZipReader();
    void closeReader();
};

} // namespace tessiv
