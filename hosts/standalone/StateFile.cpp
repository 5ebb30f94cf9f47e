#include "StateFile.h"

#include <TVK/Files.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessiv {

bool readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    return readRegularFile(path, bytes, kMaxStateFileSize, "state file", &error);
}

bool writeStateFile(const std::string& path, const void* data, uint32_t size, std::string& error)
{
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = std::string("cannot create: ") + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = std::string("write failed: ") + std::strerror(errno);
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (ok && ::fsync(fd) != 0) {
        error = std::string("sync failed: ") + std::strerror(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = std::string("close failed: ") + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::string("rename failed: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace tessiv
