// Opening any chip-music file: the reader is chosen by extension, VGM images come
// plain, gzip-compressed or from an archive, whose songs, texts and picture are listed.
#include "SongModel.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>
#include <TVK/VirtualFile.h>

#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace VGM {

namespace {

bool parseImage(VGMX& song, const std::vector<uint8_t>& bytes, const std::string& name)
{
    tessiv::VirtualRAMFile file(bytes.data(), bytes.size(), name);
    return parseVGMFile(song, file, true);
}

bool parseFirstMember(VGMX& song, tessiv::MetaContainer& container, const std::string& name)
{
    if (container.entries.empty())
        return false;
    std::vector<uint8_t> bytes;
    return extractMember(container, container.entries.front(), bytes, &song.parseLog) &&
           parseImage(song, bytes, name);
}

} // namespace

bool extractMember(tessiv::MetaContainer& container, const tessiv::ArchiveEntry& entry, std::vector<uint8_t>& out,
                   std::string* reason)
{
    out.clear();
    auto refuse = [&](const std::string& why) {
        // A gzip file's one member is named by the file's own path: its name is enough.
        if (reason)
            *reason += (container.kind == tessiv::MetaContainer::Gzip ? getFileName(entry.name) : entry.name) + ": " +
                       why + "\n";
        out.clear();
        return false;
    };
    // A gzip member's size is the trailer's claim; deflate cannot expand more than
    // 1032 times, so a larger claim is a file cut short or damaged, not a large song.
    if (container.kind == tessiv::MetaContainer::Gzip && entry.size / 1032 > container.size)
        return refuse("it is cut short or damaged (its end states " + std::to_string(entry.size) +
                      " bytes, more than its data can hold)");
    if (entry.size > tessiv::MetaContainer::kMaxEntrySize)
        return refuse("states " + std::to_string(entry.size) + " bytes, over the " +
                      std::to_string(tessiv::MetaContainer::kMaxEntrySize >> 20) + " MiB cap");
    out.resize(entry.size);
    if (entry.size == 0 || container.extract(entry, out.data()))
        return true;
    return refuse(container.error.empty() ? std::string("cannot be extracted") : container.error);
}

bool loadMediaFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes, std::string* reason)
{
    return readRegularFile(path, out, maxBytes, "chip-music file", reason);
}

bool VGMX::loadVGMFile(const std::string& target)
{
    path = target;
    std::vector<uint8_t> bytes;
    // The reader's reason (too large, unreadable) is the player's account of the refusal.
    std::string reason;
    if (!loadMediaFile(target, bytes, tessiv::MetaContainer::kMaxEntrySize, &reason)) {
        parseLog += (reason.compare(0, 3, "is ") == 0 ? "it " : "") + reason + "\n";
        return false;
    }
    return parseImage(*this, bytes, target);
}

bool VGMX::loadCompressedVGM(const std::string& target)
{
    path = target;
    tessiv::MetaContainer container(target);
    if (!container.open())
        return loadVGMFile(target);
    return parseFirstMember(*this, container, target);
}

bool VGMX::parseVGMMemory(const uint8_t* bytes, uint64_t size)
{
    tessiv::MetaContainer container(bytes, size);
    if (!container.open()) {
        tessiv::VirtualRAMFile file(bytes, size);
        return parseVGMFile(*this, file, true);
    }
    return parseFirstMember(*this, container, path);
}

bool VGMX::openArchive(const std::string& target)
{
    path = target;
    archive = std::make_unique<tessiv::MetaContainer>(target);
    if (!archive->open()) {
        // The player's only account of why nothing was imported.
        if (!archive->error.empty())
            parseLog += archive->error + "\n";
        else if (archive->kind == tessiv::MetaContainer::None)
            parseLog += "not a zip or 7z archive\n";
        else
            parseLog += "its members cannot be listed\n";
        return false;
    }
    for (const tessiv::ArchiveEntry& entry : archive->entries) {
        // As a file's own extension is: "X.VGM" is a song too.
        std::string extension;
        toLowerCase(getFileExtension(entry.name), extension);
        if (extension == "vgm" || extension == "vgz" || extension == "gz") {
            playlist.push_back(entry);
            continue;
        }
        std::vector<uint8_t>* buffer = extension == "txt"   ? &archiveText
                                       : extension == "m3u" ? &archivePlaylistText
                                       : extension == "png" ? &archivePicture
                                                            : nullptr;
        // Members over the size cap are skipped: their size is only what the archive claims.
        if (!buffer || entry.size > tessiv::MetaContainer::kMaxEntrySize)
            continue;
        std::vector<uint8_t> bytes;
        if (extractMember(*archive, entry, bytes))
            *buffer = std::move(bytes);
        else
            buffer->clear();
    }
    if (archive->entries.empty())
        parseLog += "it is an empty archive: it holds no song\n";
    else if (playlist.empty())
        parseLog += "none of its " + std::to_string(archive->entries.size()) +
                    " members is a song (.vgm, .vgz or .gz)\n";
    return !playlist.empty();
}

const SongData& VGMX::loadArchiveSong(uint64_t index)
{
    if (!archive || index >= playlist.size())
        return song;
    std::vector<uint8_t> bytes;
    if (!extractMember(*archive, playlist[index], bytes, &parseLog)) {
        song.loaded = false;
        return song;
    }
    song.loaded = parseVGMMemory(bytes.data(), bytes.size());
    return song;
}

bool VGMX::archiveSongPlayable(uint64_t index)
{
    if (!archive || index >= playlist.size())
        return false;
    std::vector<uint8_t> bytes;
    if (!extractMember(*archive, playlist[index], bytes, &parseLog))
        return false;
    VGMX side;
    const bool parsed = side.parseVGMMemory(bytes.data(), bytes.size());
    parseLog += side.parseLog;
    return parsed && side.song.loaded && hasChipData(side.song);
}

bool VGMX::openMediaByExtension(const std::string& target)
{
    // A folder, FIFO, device or unreadable file is refused here with its reason, so
    // no reader below can block on it or fail without a word.
    const int checked = openRegularFile(target, "chip-music file");
    if (checked < 0)
        return false;
    ::close(checked);
    std::string extension;
    toLowerCase(getFileExtension(target), extension);
    try {
        if (extension == "dro")
            return importDRO(target);
        if (extension == "ym")
            return importYM(target);
        if (extension == "vgmx" || extension == "vgx")
            return readVGMXFile(target);
        if (extension == "zip" || extension == "7z" || extension == "vgm7z" || extension == "rar")
            return openArchive(target);
        if (extension == "vgm" || extension == "vgz" || extension == "gz")
            return loadCompressedVGM(target);
        if (extension == "bin")
            return importOPK2Dump(target);
        return false;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Out of memory part-way: keep nothing of what was read.
    song = SongData();
    playlist.clear();
    archive.reset();
    archiveText.clear();
    archivePlaylistText.clear();
    archivePicture.clear();
    return false;
}

} // namespace VGM
