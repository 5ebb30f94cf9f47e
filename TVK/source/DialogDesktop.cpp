// Opening addresses and files with the desktop's default application.
//
// The targets come from product files, labels and editor commands. xdg-open runs
// executables and .desktop launchers and reads a leading "-" as an option, so only
// web and mail addresses and plain, non-executable files are passed on.
#include "DialogProcess.h"

#include <TVK/Desktop.h>

#include <TVK/Log.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace {

vktstring lowered(const vktstring& text)
{
    vktstring out;
    toLowerCase(text, out);
    return out;
}

// The scheme of "scheme:rest" (RFC 3986 letters), lower case; "" for a path.
vktstring schemeOf(const vktstring& target)
{
    if (target.empty() || !std::isalpha(static_cast<unsigned char>(target[0])))
        return {};
    for (std::size_t i = 1; i < target.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(target[i]);
        if (c == ':')
            return lowered(target.substr(0, i));
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLauncherName(const vktstring& path)
{
    const vktstring name = lowered(path);
    const vktstring tail = ".desktop";
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Empty when the file may be opened, else why not.
const char* fileRefusal(const vktstring& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "not an existing regular file";
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return "an executable file";
    if (isLauncherName(path))
        return "a desktop launcher";
    // A link with a harmless name may point at a launcher.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) && isLauncherName(resolved))
        return "a desktop launcher";
    return "";
}

const char* targetRefusal(const vktstring& target)
{
    if (target.empty())
        return "an empty target";
    if (target[0] == '-')
        return "it would be read as an option";
    const vktstring scheme = schemeOf(target);
    if (scheme.empty())
        return fileRefusal(target);
    if (scheme == "http" || scheme == "https") {
        const std::size_t rest = scheme.size() + 1;
        if (target.compare(rest, 2, "//") != 0 || target.size() <= rest + 2)
            return "not a web address";
        return "";
    }
    if (scheme == "mailto")
        return "";
    if (scheme == "file") {
        vktstring path;
        if (!localPathOfFileURL(target, path))
            return "not a local file address";
        return fileRefusal(path);
    }
    return "this kind of address is not opened";
}

// The last xdg-open child; reaped when the next target is opened and at exit.
class DesktopProcess {
public:
    ~DesktopProcess()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dialogs::release(m_child);
    }

    bool open(const vktstring& target)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dialogs::release(m_child);
        m_target = target;
        dialogs::launch(m_child, {"xdg-open", target}, false);
        return m_child.pid > 0;
    }

private:
    std::mutex m_mutex;
    dialogs::ChildState m_child;
    vktstring m_target;
};

DesktopProcess& desktopProcess()
{
    static DesktopProcess process;
    return process;
}

} // namespace

// The local path of a file: URL ("file:/p", "file:///p", "file://localhost/p"),
// percent-decoded; false for another host or a bad escape.
bool localPathOfFileURL(const vktstring& url, vktstring& path)
{
    vktstring rest = url.substr(5); // after "file:"
    if (rest.compare(0, 2, "//") == 0) {
        rest.erase(0, 2);
        const std::size_t slash = rest.find('/');
        if (slash == vktstring::npos)
            return false;
        const vktstring host = lowered(rest.substr(0, slash));
        if (!host.empty() && host != "localhost")
            return false;
        rest.erase(0, slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    path.clear();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(rest[i + 2]) : -1;
        if (lo < 0 || (hi == 0 && lo == 0))
            return false;
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool openWithDesktop(const vktstring& target)
{
    const char* refusal = targetRefusal(target);
    if (*refusal) {
        logError("openWithDesktop: refused '", target, "': ", refusal);
        return false;
    }
    return desktopProcess().open(target);
}
