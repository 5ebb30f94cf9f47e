#include <TVK/Paths.h>

#include <TVK/Files.h>
#include <TVK/Log.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <x86intrin.h>

namespace {

const char* const kDefaultSystemFolder = "/opt/Tessiv/Castine";
const char* const kEngineDomain = "Tessiv/Castine";

// An environment folder is only used when absolute; "" otherwise.
vktstring absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return value;
}

// Any fast, increasing counter serves; the names are also made unique by mkstemps.
unsigned long long stampCounter() { return __rdtsc(); }

// Only '/' separates folders here: a backslash is a byte of a name like any other
// (back\slash.castinex is one file). Paths written with backslashes by other
// systems are turned to slashes where they are read.
std::size_t lastSeparator(const vktstring& path) { return path.rfind('/'); }

// This process's private 0700 folder for temporary files. Made again when the
// temporary folder changes or the old one vanished; removed at exit when empty.
class PrivateTempFolder {
public:
    ~PrivateTempFolder()
    {
        if (!m_folder.empty())
            ::rmdir(m_folder.c_str());
    }

    vktstring get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        vktstring base = getTempFolder();
        if (base != m_base || !stillOurs()) {
            if (!m_folder.empty())
                ::rmdir(m_folder.c_str());
            m_folder.clear();
            m_base = base;
            vktstring pattern = base + "/vkt" + std::to_string(::getpid()) + "-XXXXXX";
            if (!::mkdtemp(pattern.data())) {
                logError("Could not create a temporary folder in ", base, ": ", std::strerror(errno));
                return {};
            }
            m_folder = pattern;
        }
        return m_folder;
    }

private:
    bool stillOurs() const
    {
        struct stat st;
        return !m_folder.empty() && ::lstat(m_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    }

    std::mutex m_mutex;
    vktstring m_base;
    vktstring m_folder;
};

PrivateTempFolder g_tempFolder;

} // namespace

bool fileExists(const vktstring& path, bool)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool folderExists(const vktstring& path) { return fileExists(path, true); }

std::int64_t getFileModificationTime(const vktstring& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_mtime);
}

std::uint64_t getFileSize(const vktstring& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool isRelativePath(const vktstring& path) { return path.empty() || path[0] != '/'; }

vktstring getFileExtension(const vktstring& path)
{
    std::size_t dot = path.rfind('.');
    return dot == vktstring::npos ? vktstring() : path.substr(dot + 1);
}

vktstring removeFileExtension(const vktstring& path)
{
    std::size_t dot = path.rfind('.');
    return dot == vktstring::npos ? path : path.substr(0, dot);
}

vktstring getFileName(const vktstring& path)
{
    std::size_t sep = lastSeparator(path);
    return sep == vktstring::npos ? path : path.substr(sep + 1);
}

vktstring getParentFolder(const vktstring& path)
{
    if (path.empty())
        return {};
    std::size_t sep = lastSeparator(path);
    return sep == vktstring::npos ? vktstring(".") : path.substr(0, sep);
}

vktstring toNativePath(const vktstring& path) { return path; }

bool isSafePathName(const vktstring& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool isSafeDomain(const vktstring& domain)
{
    std::size_t slash = domain.find('/');
    if (slash == vktstring::npos)
        return false;
    return isSafePathName(domain.substr(0, slash)) && isSafePathName(domain.substr(slash + 1));
}

vktstring getTempFolder()
{
    vktstring tmp = absoluteEnv("TMPDIR");
    return tmp.empty() ? vktstring("/tmp") : tmp;
}

vktstring makeTempFilePath(const vktstring& suffix)
{
    vktstring folder = g_tempFolder.get();
    if (folder.empty())
        return {};
    if (suffix.find('/') != vktstring::npos) {
        logError("makeTempFilePath: suffix holds a separator: ", suffix);
        return {};
    }
    vktstring path = folder + "/vkt" + std::to_string(stampCounter()) + "XXXXXX" + suffix;
    int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        logError("Could not create a temporary file in ", folder, ": ", std::strerror(errno));
        return {};
    }
    ::close(fd);
    return path;
}

vktstring getHomeFolder() { return absoluteEnv("HOME"); }

vktstring getDesktopFolder()
{
    vktstring home = getHomeFolder();
    return home.empty() ? home : home + "/Desktop";
}

vktstring getUserName()
{
    const char* user = std::getenv("USER");
    return user ? vktstring(user) : vktstring("NO_USER");
}

vktstring getExecutablePath()
{
    // The link's length is not known in advance; grow until the target fits whole.
    for (std::size_t capacity = 256; capacity <= (1u << 20); capacity *= 4) {
        vktstring buffer(capacity, '\0');
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), capacity);
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < capacity) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
    }
    return {};
}

vktstring getUserDataFolder(const vktstring& maker, const vktstring& product)
{
    vktstring home = getHomeFolder();
    if (home.empty())
        return {};
    vktstring word = maker == kMakerFullName ? vktstring(kMakerShortName) : maker;
    if (!isSafePathName(word) || !isSafePathName(product))
        return {};
    vktstring path = home + "/.config/" + word + "/" + product;
    return createFolder(path) == 0 ? path : vktstring();
}

vktstring getPlatformFolderStub() { return "/NOCLUE"; }

int getSystemLanguages(std::vector<vktstring>&) { return 0; }

vktstring getSystemFolder()
{
    vktstring root = absoluteEnv("TESSIV_SYSTEM_ROOT");
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root.empty() ? vktstring(kDefaultSystemFolder) : root;
}

vktstring getSystemConfigPath(const vktstring& domain)
{
    if (!isSafeDomain(domain))
        return {};
    if (absoluteEnv("TESSIV_SYSTEM_ROOT").empty())
        return "/opt/" + domain + "/.config";
    vktstring root = getSystemFolder();
    if (root == "/")
        root.clear();
    if (domain == kEngineDomain)
        return root + "/.config";
    return root + "/" + domain + "/.config";
}

vktstring getUserConfigPath(const vktstring& domain)
{
    vktstring home = getHomeFolder();
    if (home.empty() || !isSafeDomain(domain))
        return {};
    return home + "/.config/" + domain + "/.config";
}
