#include <TVK/FolderWatcher.h>

#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tessiv {

namespace {
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY;
// A tree follows what lands in it: a file written and closed, not each write.
constexpr uint32_t kTreeMask = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Longest wait before the stop flag is seen, when no stop descriptor could be made.
constexpr int kPassMilliseconds = 100;
constexpr int kDiePollMilliseconds = 10;
} // namespace

FolderWatcher::FolderWatcher(const vktstring& folder, const std::vector<vktstring>& names,
                             Callback callback, void* context)
    : ThreadDetached(false, nullptr)
    , m_folder(folder)
    , m_names(names)
    , m_callback(callback)
    , m_context(context)
{
    setUp();
}

FolderWatcher::FolderWatcher(const vktstring& folder, Callback callback, void* context, Tree)
    : ThreadDetached(false, nullptr)
    , m_folder(folder)
    , m_callback(callback)
    , m_context(context)
    , m_tree(true)
{
    setUp();
}

void FolderWatcher::setUp()
{
    // The thread sleeps on its descriptors without a limit; die wakes it through this one.
    m_stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_stopFd < 0)
        logError("FolderWatcher eventfd failed");
    m_inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd < 0) {
        logError("FolderWatcher inotify_init1 failed");
        m_failed = true;
    } else if ((m_epollFd = epoll_create1(EPOLL_CLOEXEC)) < 0) {
        logError("FolderWatcher epoll_create1 failed");
        m_failed = true;
    } else {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = m_inotifyFd;
        if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_inotifyFd, &event) != 0) {
            logError("FolderWatcher epoll_ctl failed");
            m_failed = true;
        } else {
            epoll_event stop{};
            stop.events = EPOLLIN;
            stop.data.fd = m_stopFd;
            if (m_stopFd >= 0 && epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_stopFd, &stop) != 0) {
                logError("FolderWatcher epoll_ctl failed");
                ::close(m_stopFd);
                m_stopFd = -1;
            }
            m_watchedName = m_names.empty() ? vktstring() : m_names.front();
            m_watchedPath = m_names.empty() ? m_folder : m_folder + "/" + m_watchedName;
            if (m_tree)
                watchTree(m_folder);
            else
                m_watchDescriptor = inotify_add_watch(m_inotifyFd, m_watchedPath.c_str(), kWatchMask);
            if (m_tree ? m_treeFolders.empty() : m_watchDescriptor < 0) {
                logError("FolderWatcher inotify_add_watch failed");
                m_failed = true;
            }
        }
    }
    logInfo("FolderWatcher start for *", m_folder, "*");
    m_started = start();
}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::watchTree(const vktstring& folder)
{
    std::vector<vktstring> pending{folder};
    while (!pending.empty()) {
        const vktstring path = pending.back();
        pending.pop_back();
        const int descriptor = inotify_add_watch(m_inotifyFd, path.c_str(), kTreeMask);
        if (descriptor < 0) {
            if (!m_treeLimitLogged && errno != ENOENT && errno != ENOTDIR)
                logError("FolderWatcher cannot watch ", path, ": ", std::strerror(errno));
            m_treeLimitLogged = m_treeLimitLogged || (errno != ENOENT && errno != ENOTDIR);
            continue;
        }
        m_treeFolders[descriptor] = path;
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const vktstring name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const vktstring child = path + "/" + name;
            struct stat info {};
            // Links are not followed: a link to a parent would never end.
            if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                pending.push_back(child);
        }
        ::closedir(dir);
    }
}

bool FolderWatcher::readTreeEvents(char* buffer, std::size_t size)
{
    bool changed = false;
    for (;;) {
        const ssize_t got = ::read(m_inotifyFd, buffer, size);
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN)
                logError("FolderWatcher::entry error read: ", std::strerror(errno));
            return changed;
        }
        std::size_t at = 0;
        const auto end = static_cast<std::size_t>(got);
        while (at + sizeof(inotify_event) <= end) {
            inotify_event record;
            std::memcpy(&record, buffer + at, sizeof(record));
            const char* name = record.len > 0 ? buffer + at + sizeof(inotify_event) : "";
            at += sizeof(inotify_event) + record.len;
            if (record.mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            auto folder = m_treeFolders.find(record.wd);
            if (record.mask & IN_IGNORED) {
                if (folder != m_treeFolders.end())
                    m_treeFolders.erase(folder);
                continue;
            }
            if (folder == m_treeFolders.end())
                continue;
            changed = true;
            // A folder made or moved in is watched with what it already holds.
            if ((record.mask & IN_ISDIR) && (record.mask & (IN_CREATE | IN_MOVED_TO)) && *name)
                watchTree(folder->second + "/" + name);
        }
    }
}

void FolderWatcher::closeDescriptors()
{
    // Closing the inotify instance also removes its watch.
    if (m_epollFd >= 0)
        ::close(m_epollFd);
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_epollFd = -1;
    m_inotifyFd = -1;
    m_stopFd = -1;
}

void* FolderWatcher::entry()
{
    logInfo("FolderWatcher::entry() in");
    epoll_event events[4];
    // Aligned for the records that inotify writes into it.
    alignas(inotify_event) char buffer[4096];

    while (m_stopRequested.load(std::memory_order_acquire) == 0) {
        if (m_failed) {
            if (m_stopFd < 0) {
                sleepMilliseconds(kPassMilliseconds);
            } else {
                pollfd stop{m_stopFd, POLLIN, 0};
                ::poll(&stop, 1, -1);
            }
            continue;
        }
        const int count = epoll_wait(m_epollFd, events, 4, m_stopFd < 0 ? kPassMilliseconds : -1);
        for (int e = 0; e < count; ++e) {
            if (events[e].data.fd != m_inotifyFd)
                continue;
            if (m_tree) {
                if (readTreeEvents(buffer, sizeof(buffer)) && m_stopRequested.load(std::memory_order_acquire) == 0)
                    m_callback("", m_context);
                continue;
            }
            for (;;) {
                const ssize_t got = ::read(m_inotifyFd, buffer, sizeof(buffer));
                if (got < 0) {
                    if (errno != EAGAIN)
                        logError("FolderWatcher::entry error read: ", std::strerror(errno));
                    break;
                }
                if (got == 0)
                    break;
                std::size_t at = 0;
                const auto end = static_cast<std::size_t>(got);
                while (at + sizeof(inotify_event) <= end) {
                    inotify_event record;
                    std::memcpy(&record, buffer + at, sizeof(record));
                    at += sizeof(inotify_event) + record.len;
                    if (record.wd != m_watchDescriptor
                        || m_stopRequested.load(std::memory_order_acquire) != 0)
                        continue;
                    // A replaced file has a new identity; watch whatever the path holds
                    // now. This comes before the callback, so a replacement made while
                    // the callback runs ends the new watch and calls back again.
                    m_watchDescriptor = inotify_add_watch(m_inotifyFd, m_watchedPath.c_str(), kWatchMask);
                    m_callback(m_watchedName.c_str(), m_context);
                }
            }
        }
    }

    logInfo("FolderWatcher::entry() out");
    closeDescriptors();
    int32_t* done = m_doneFlag.load(std::memory_order_acquire);
    // From here on the watcher is no longer touched; the thread's end deletes it.
    std::atomic_ref<int32_t>(*done).store(1, std::memory_order_release);
    return nullptr;
}

void FolderWatcher::die(int32_t* done)
{
    logInfo("FolderWatcher::die() in");
    std::atomic_ref<int32_t>(*done).store(0, std::memory_order_relaxed);
    m_doneFlag.store(done, std::memory_order_release);
    if (!m_started) {
        // No thread ever ran: do its closing work here.
        closeDescriptors();
        logInfo("FolderWatcher::die() out");
        delete this;
        return;
    }
    // The thread owns the descriptors and removes the watch by closing them. The wake
    // goes out before the flag: the thread leaves (and closes the stop descriptor) only
    // once it sees the flag, so never before this write, and until the flag shows it
    // only finds the descriptor readable again.
    if (m_stopFd >= 0) {
        const uint64_t one = 1;
        if (::write(m_stopFd, &one, sizeof one) != ssize_t(sizeof one))
            logError("FolderWatcher stop write failed");
    }
    m_stopRequested.store(1, std::memory_order_release);
    while (std::atomic_ref<int32_t>(*done).load(std::memory_order_acquire) == 0)
        sleepMilliseconds(kDiePollMilliseconds);
    logInfo("FolderWatcher::die() out");
}

} // namespace tessiv
