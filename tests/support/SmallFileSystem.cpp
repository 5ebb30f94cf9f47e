#include "SmallFileSystem.h"

#include "TestEnv.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace tessiv::test {

namespace {

bool writeProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

// In the child: a private mount namespace with the tmpfs over the folder.
bool enterSmallFileSystem(const std::string& folder, std::size_t bytes)
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return false;
    }
    // Nothing mounted here may reach the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    return ::mount("tessiv-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

constexpr char kUnavailable[] = "\x01no mount namespace";
constexpr int kAnswerSeconds = 120;

} // namespace

namespace {

std::size_t threadCount()
{
    std::size_t n = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(tasks))
            n += e->d_name[0] != '.';
        ::closedir(tasks);
    }
    return n;
}

// A fork copies the forking thread only, and the locks other threads hold at that
// moment stay held in the child (the sanitizers' allocator takes no care of them): a
// thread that a test before this one let go may still be on its way out. Its end is
// waited for, briefly (2 s at most: a case may fork beside threads it keeps on
// purpose), so the fork copies a process of one thread.
void awaitOneThread()
{
    for (int i = 0; i < 2000 && threadCount() > 1; ++i)
        ::usleep(1000);
}

// Where each thread of a stuck child waits, for the failure's message.
std::string whereStuck(pid_t child)
{
    std::string where;
    const std::string folder = "/proc/" + std::to_string(child) + "/task";
    if (DIR* tasks = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(tasks)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string task = folder + "/" + e->d_name;
            std::string comm = readWholeFile(task + "/comm");
            if (!comm.empty() && comm.back() == '\n')
                comm.pop_back();
            where += "thread " + std::string(e->d_name) + " (" + comm + ") in " + readWholeFile(task + "/wchan") +
                     "\n" + readWholeFile(task + "/stack");
        }
        ::closedir(tasks);
    }
    return where;
}

std::optional<std::string> inChild(const std::function<bool()>& enter, const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return "no pipe: " + std::string(std::strerror(errno));
    awaitOneThread();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "no child: " + std::string(std::strerror(errno));
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string answer = kUnavailable;
        if (enter()) {
            try {
                answer = body();
            } catch (const std::exception& e) {
                answer = std::string("exception: ") + e.what();
            }
        }
        writeAll(fds[1], answer);
        ::_exit(0); // no leak check, no test teardown of the parent's state
    }
    ::close(fds[1]);
    // A stuck child is ended, not waited for, and its message says where it waited.
    std::string answer, where;
    char buffer[4096];
    bool stuck = false;
    for (;;) {
        pollfd ready{fds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, kAnswerSeconds * 1000);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0) {
            stuck = true;
            where = whereStuck(child);
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (stuck)
        return "child gave no answer within " + std::to_string(kAnswerSeconds) + " s after: " + answer + "\n" + where;
    if (WIFSIGNALED(status))
        return "child ended by signal " + std::to_string(WTERMSIG(status)) + " after: " + answer;
    if (answer == kUnavailable)
        return std::nullopt;
    return answer;
}

} // namespace

std::optional<std::string> inSmallFileSystem(const std::string& folder, std::size_t bytes,
                                             const std::function<std::string()>& body)
{
    ::mkdir(folder.c_str(), 0755);
    return inChild([&] { return enterSmallFileSystem(folder, bytes); }, body);
}

std::string inChildProcess(const std::function<std::string()>& body)
{
    return *inChild([] { return true; }, body);
}

bool fillFileSystem(const std::string& folder, std::size_t spare)
{
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'f');
    off_t size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n > 0) {
            size += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    const bool full = errno == ENOSPC;
    bool ok = full && (spare == 0 || ::ftruncate(fd, size > off_t(spare) ? size - off_t(spare) : 0) == 0);
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool makeReadOnly(const std::string& folder)
{
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

} // namespace tessiv::test
