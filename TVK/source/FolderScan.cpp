/*
 * Collects the paths below a folder whose extension matches, adding them to the caller's set. The
 * public functions normalise the wanted extensions and hand walkFolder a test to apply to each
 * entry. False means that the stop flag ended the walk; a file system error is logged and still
 * gives true, with the paths found so far kept. The void overloads pass a default FolderScanStop
 * and drop the result.
 */
#include <TVK/FolderScan.h>

#include <TVK/Log.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// "" for texts too short to mean anything, else the text without a leading "*".
vktstring normaliseExtension(const vktstring& extension)
{
    // "*.txt" becomes ".txt" and "*.*" becomes ".*", while "*" alone becomes empty. A text without
    // a dot, such as "txt", stays as it is and matches nothing, because entry extensions include
    // their dot.
    if (extension.size() <= 1)
        return vktstring();
    if (extension[0] == '*')
        return extension.substr(1);
    return extension;
}

// Walks the folder without following directory symlinks; the iterator's increment
// throws as well as its construction, so the whole walk sits inside the try. False
// when a stop flag ended it.
template <typename Accept>
bool walkFolder(const vktstring& folder, std::set<vktstring>& paths, const FolderScanStop& stop,
                Accept accept)
{
    try {
        for (fs::recursive_directory_iterator it{fs::path(folder)}, end; it != end; ++it) {
            // Checked before each entry is tested; paths inserted earlier stay in the set.
            if (stop.requested())
                return false;
            const fs::path& path = it->path();
            // The last suffix counts: "a.tar.gz" has ".gz", and ".profile" has none. Folders are
            // tested like files, so a folder named "x.txt" can be listed.
            if (accept(path.filename().extension().native()))
                paths.insert(path.native());
        }
    } catch (const fs::filesystem_error& e) {
        logError("fs::filesystem_error ", e.what(), " on ", folder);
    } catch (...) {
        logError("FileLister exception on ", folder);
    }
    return true;
}

std::vector<vktstring> normaliseExtensions(const std::vector<vktstring>& extensions)
{
    std::vector<vktstring> wanted;
    for (const vktstring& extension : extensions) {
        vktstring normalised = normaliseExtension(extension);
        if (!normalised.empty())
            wanted.push_back(std::move(normalised));
    }
    return wanted;
}

} // namespace

bool scanFolderForExtension(const vktstring& folder, const vktstring& extension,
                            std::set<vktstring>& paths, const FolderScanStop& stop)
{
    const vktstring wanted = normaliseExtension(extension);
    if (wanted.empty())
        return true;
    // The wildcard accepts all entries, those without an extension included.
    const bool all = wanted == ".*";
    return walkFolder(folder, paths, stop,
                      [&](const vktstring& entryExtension) { return all || entryExtension == wanted; });
}

void scanFolderForExtension(const vktstring& folder, const vktstring& extension,
                            std::set<vktstring>& paths)
{
    // The fourth argument selects the overload that returns bool, so this does not call itself.
    scanFolderForExtension(folder, extension, paths, FolderScanStop{});
}

void findFilesWithExtension(const vktstring& folder, const vktstring& extension,
                            std::set<vktstring>& paths)
{
    scanFolderForExtension(folder, extension, paths);
}

bool listFilesWithExtension(const vktstring& folder, const std::vector<vktstring>& extensions,
                            std::set<vktstring>& paths, const FolderScanStop& stop)
{
    const std::vector<vktstring> wanted = normaliseExtensions(extensions);
    // With no usable extension the folder is not visited at all, and the scan counts as complete.
    if (wanted.empty())
        return true;
    return walkFolder(folder, paths, stop, [&](const vktstring& entryExtension) {
        for (const vktstring& w : wanted)
            if (w == ".*" || entryExtension == w)
                return true;
        return false;
    });
}

void listFilesWithExtension(const vktstring& folder, const std::vector<vktstring>& extensions,
                            std::set<vktstring>& paths)
{
    listFilesWithExtension(folder, extensions, paths, FolderScanStop{});
}
