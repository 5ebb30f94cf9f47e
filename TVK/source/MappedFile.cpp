#include <TVK/MappedFile.h>

#include <TVK/Files.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

struct Mapping {
    int descriptor;
    std::uint64_t length;
};

// Every live mapping, so unmapFile knows its length and descriptor.
struct Registry {
    std::mutex lock;
    std::map<const void*, Mapping> mappings;
};

Registry& registry()
{
    static Registry* instance = new Registry; // never destroyed: mappings may outlive statics
    return *instance;
}

constexpr std::uint64_t kMaxMappedLength = 0xFFFFFFFFull; // 2^32 - 1 and above are refused

} // namespace

const void* mapFile(const vktstring& path, std::uint64_t& size)
{
    size = 0;
    std::uint64_t length = 0;
    const int fd = openRegularFile(path, "file", nullptr, &length);
    if (fd < 0)
        return nullptr;
    if (length == 0 || length >= kMaxMappedLength) {
        ::close(fd);
        return nullptr;
    }
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.mappings[address] = Mapping{fd, length};
    }
    size = length;
    return address;
}

void unmapFile(const void* address)
{
    if (!address)
        return;
    Mapping mapping{};
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.mappings.find(address);
        if (it == r.mappings.end())
            return;
        mapping = it->second;
        r.mappings.erase(it);
    }
    ::munmap(const_cast<void*>(address), mapping.length);
    ::close(mapping.descriptor);
}
