// Children of dialogs and of the desktop opener.
//
// Hosts are multi-threaded, so children are started with posix_spawn: argv and the
// environment are built before, and nothing allocates between fork and exec. Both
// pipe ends are close-on-exec; only the copy made as the child's standard output
// survives the exec, so no other child inherits a pipe and keeps it open.
#include "DialogProcess.h"

#include <TVK/Log.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::mutex g_pathsMutex;
vktstring g_zenityPath;
vktstring g_kdialogPath;

// An empty path: looked up on PATH at each dialog, so a program put first on PATH
// (a test's fake, a user's wrapper) is the one that runs.
vktstring findOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    const std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = list.find(':', start);
        std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty element is the current folder, which is never searched for these.
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            struct stat st{};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

vktstring currentPath(std::int32_t choice)
{
    vktstring chosen;
    {
        std::lock_guard<std::mutex> lock(g_pathsMutex);
        chosen = choice == dialogs::kZenity ? g_zenityPath : g_kdialogPath;
    }
    if (!chosen.empty())
        return chosen;
    return findOnPath(choice == dialogs::kZenity ? "zenity" : "kdialog");
}

} // namespace

void setDialogProgramPaths(const vktstring& zenity, const vktstring& kdialog)
{
    std::lock_guard<std::mutex> lock(g_pathsMutex);
    g_zenityPath = zenity;
    g_kdialogPath = kdialog;
}

bool hasDialogProgram() { return dialogs::chooseProgram() != dialogs::kNoProgram; }

const char* noDialogProgramText() { return "Tessiv products require 'zenity' or 'kdialog' to interact with the user"; }

namespace dialogs {

std::int32_t chooseProgram()
{
    const vktstring zenity = currentPath(kZenity);
    if (!zenity.empty() && ::access(zenity.c_str(), X_OK) == 0)
        return kZenity;
    const vktstring kdialog = currentPath(kKdialog);
    if (!kdialog.empty() && ::access(kdialog.c_str(), X_OK) == 0)
        return kKdialog;
    return kNoProgram;
}

vktstring programPath(std::int32_t choice) { return currentPath(choice); }

std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0)
            env.emplace_back(*entry);
    return env;
}

void launch(ChildState& child, const std::vector<std::string>& argv, bool withPipe)
{
    release(child);
    child.output.clear();
    child.readFailed = false;
    child.status = -1;
    if (argv.empty())
        return;

    int fds[2] = {-1, -1};
    if (withPipe && ::pipe2(fds, O_CLOEXEC) != 0) {
        logError("Dialog: no pipe for ", argv[0], ": ", std::strerror(errno));
        child.status = 255;
        return;
    }

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> taken = child.environment.empty() ? childEnvironment() : child.environment;
    std::vector<char*> env;
    for (const std::string& entry : taken)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withPipe)
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);

    // A host may block or ignore signals on its threads; the child must still end
    // on SIGTERM, or reaping it would wait forever.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);

    if (withPipe)
        ::close(fds[1]);
    if (rc != 0) {
        logError("Dialog: cannot start ", argv[0], ": ", std::strerror(rc));
        if (withPipe)
            ::close(fds[0]);
        child.status = 255; // what a child that cannot run its program exits with
        return;
    }
    child.pid = pid;
    if (withPipe) {
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        child.pipe = fds[0];
    }
}

void drain(ChildState& child)
{
    if (child.pipe < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(child.pipe, buffer, sizeof buffer);
        if (n > 0) {
            child.output.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) { // every writer is gone
            ::close(child.pipe);
            child.pipe = -1;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            child.readFailed = true;
            ::close(child.pipe);
            child.pipe = -1;
        }
        return;
    }
}

bool childEnded(ChildState& child)
{
    if (child.pid <= 0)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return false;
    if (r == child.pid && WIFEXITED(status))
        child.status = WEXITSTATUS(status);
    // Otherwise a signal ended it (the stored status stays), or a host that
    // ignores SIGCHLD had it reaped already.
    child.pid = -1;
    return true;
}

void release(ChildState& child)
{
    if (child.pid > 0) {
        int status = 0;
        // Only a child that waitpid still reports as running is signalled: once
        // reaped elsewhere its number may belong to another process.
        pid_t r;
        while ((r = ::waitpid(child.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0) {
            ::kill(child.pid, SIGTERM);
            while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        child.pid = -1;
    }
    if (child.pipe >= 0) {
        ::close(child.pipe);
        child.pipe = -1;
    }
}

} // namespace dialogs
