/*
 * Checks mapFile and unmapFile against real files in the test directory. The cases cover the bytes
 * and size handed back, the release of descriptors and mappings, the inputs that are refused, and
 * releases of addresses that were never handed out. Leaks are counted by path through
 * /proc/self/fd and /proc/self/maps, which ties the cases to Linux.
 */
#include <TVK/MappedFile.h>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// Only this file's descriptors and mappings count: in a whole run other cases' threads
// and the allocator open and map things of their own meanwhile.
std::size_t openDescriptors(const std::string& path)
{
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor may close between the listing and this read. The error_code overload then
        // gives an empty path, which matches nothing, instead of throwing.
        if (fs::read_symlink(entry.path(), error) == fs::path(path))
            ++n;
    }
    return n;
}

// The kernel prints a mapped file's path last on its line, so comparing line endings is enough.
std::size_t mappingLines(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::size_t n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            ++n;
    return n;
}

TEST(MappedFile, MapsTheWholeFileReadOnly)
{
    const std::string path = testDir() + "/data.bin";
    // 10000 bytes span three 4096-byte pages, the last one partly filled, so the size must come
    // from the file and not from whole pages.
    std::string bytes(10000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(writeWholeFile(path, bytes));

    std::uint64_t size = 99;
    const void* data = mapFile(path, size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);
    unmapFile(data);
}

TEST(MappedFile, RepeatedCyclesLeaveNoDescriptorsOrMappings)
{
    const std::string path = testDir() + "/small.bin";
    ASSERT_TRUE(writeWholeFile(path, "0123456789"));
    unmapFile(nullptr);
    // The links under /proc hold resolved paths. With an unresolved one both counts would be 0
    // even if something leaked.
    const std::string real = fs::canonical(path).string();
    EXPECT_EQ(openDescriptors(real), 0u);
    EXPECT_EQ(mappingLines(real), 0u);
    for (int i = 0; i < 10000; ++i) {
        std::uint64_t size = 0;
        const void* data = mapFile(path, size);
        ASSERT_NE(data, nullptr);
        unmapFile(data);
        unmapFile(data); // a second release of the same address is ignored
    }
    EXPECT_EQ(openDescriptors(real), 0u);
    EXPECT_EQ(mappingLines(real), 0u);
}

TEST(MappedFile, RefusesWhatIsNoMappableRegularFile)
{
    const std::string dir = testDir();
    ASSERT_TRUE(writeWholeFile(dir + "/empty", ""));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // A FIFO without a writer would block a plain open for ever.
    for (const std::string& path : {dir + "/empty", dir + "/fifo", dir, dir + "/missing",
                                   std::string("/dev/zero")}) {
        // Starts non-zero so that a refusal has to write the 0 itself.
        std::uint64_t size = 5;
        EXPECT_EQ(mapFile(path, size), nullptr) << path;
        EXPECT_EQ(size, 0u) << path;
    }
}

TEST(MappedFile, UnknownAddressesAreIgnored)
{
    const std::string path = testDir() + "/kept.bin";
    ASSERT_TRUE(writeWholeFile(path, "still mapped"));
    std::uint64_t size = 0;
    const auto* data = static_cast<const char*>(mapFile(path, size));
    ASSERT_NE(data, nullptr);
    int local = 0;
    unmapFile(&local);
    unmapFile(data + 1); // inside the mapping, but not its address
    // Reading here would fault if either call above had removed the mapping.
    EXPECT_EQ(std::string(data, size), "still mapped");
    unmapFile(data);
}

} // namespace
