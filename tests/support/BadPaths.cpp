/*
 * Builds five paths that look like ordinary file names but lead to something else, and runs a
 * reader against such paths under a time limit. The reader works on its own thread, so the test
 * can report a hang, try to free the reader through the FIFO and, failing that, end the process.
 */
#include "BadPaths.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace tessiv::test {

std::vector<BadPath> makeBadPaths(const std::string& name)
{
    const std::string base = testDir() + "/bad";
    // The code below picks entries by index, so this order must match the calls that create each
    // one.
    std::vector<BadPath> paths{{"FIFO", base + "/fifo/" + name},
                               {"folder", base + "/folder/" + name},
                               {"socket", base + "/socket/" + name},
                               {"/dev/zero", base + "/zero/" + name},
                               {"dangling link", base + "/dangling/" + name}};
    // Only the parents are made here; the last part of each path must stay free for the FIFO,
    // socket or link.
    for (const BadPath& p : paths)
        std::filesystem::create_directories(std::filesystem::path(p.path).parent_path());
    EXPECT_EQ(::mkfifo(paths[0].path.c_str(), 0600), 0) << std::strerror(errno);
    std::filesystem::create_directories(paths[1].path);
    // Bound through the folder's descriptor: the full path may not fit a socket
    // address. The socket file stays when its descriptor is closed.
    const int folder = ::open(std::filesystem::path(paths[2].path).parent_path().c_str(), O_PATH | O_CLOEXEC);
    // Resolves through the open descriptor, so the folder must not be closed before bind.
    const std::string shortPath = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(shortPath.size(), sizeof address.sun_path) << shortPath;
    std::strncpy(address.sun_path, shortPath.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(sock);
    ::close(folder);
    EXPECT_EQ(::symlink("/dev/zero", paths[3].path.c_str()), 0);
    // Nothing here creates the folder "missing", so the link has no target.
    EXPECT_EQ(::symlink((base + "/missing/" + name).c_str(), paths[4].path.c_str()), 0);
    return paths;
}

bool readsWithoutBlocking(const std::function<bool()>& read, const std::vector<BadPath>& paths,
                          const std::string& label, int seconds)
{
    std::packaged_task<bool()> task(read);
    std::future<bool> result = task.get_future();
    std::thread reader(std::move(task));
    if (result.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) {
        reader.join();
        // An exception thrown by read is kept in the future and comes out here, on the caller's
        // thread.
        return result.get();
    }
    ADD_FAILURE() << label << ": still reading after " << seconds << " s";
    for (const BadPath& p : paths)
        if (p.kind == "FIFO") {
            // With O_NONBLOCK the open fails at once when nobody has the FIFO open for reading, so
            // this thread cannot get stuck as well.
            const int fd = ::open(p.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "%s: blocked for good, giving up\n", label.c_str());
        // A blocked thread cannot be joined, and destroying a joinable std::thread would call
        // std::terminate.
        std::_Exit(1);
    }
    reader.join();
    return false;
}

} // namespace tessiv::test
