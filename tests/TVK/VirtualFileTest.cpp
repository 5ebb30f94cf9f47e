/*
 * Runs the same reads and seeks on a disk file and on a memory block with equal contents, then
 * pins down where the two differ at the end. The fixture lists the disk file first and the block
 * second, and the end test picks them by that index. Closed, missing and empty sources are checked
 * separately and answer with zeros or failure values.
 */
#include <TVK/VirtualFile.h>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tessiv::VirtualFile;
using tessiv::VirtualRAMFile;
using tessiv::VKTFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// The byte at offset i holds i + 1, so a value read back shows where it came from.
const std::string kBytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10);

// The same bytes as a file on disk and as a memory block; both must read alike.
struct BothKinds : ::testing::Test {
    void SetUp() override
    {
        path = testDir() + "/ten.bin";
        ASSERT_TRUE(writeWholeFile(path, kBytes));
        files.emplace_back(std::make_unique<VKTFile>(path));
        files.emplace_back(std::make_unique<VirtualRAMFile>(kBytes.data(), kBytes.size(), "ram"));
    }
    std::string path;
    std::vector<std::unique_ptr<VirtualFile>> files;
};

TEST_F(BothKinds, ReadValuesInHostOrderAndStopAtTheEnd)
{
    for (auto& f : files) {
        SCOPED_TRACE(f->getName());
        ASSERT_TRUE(f->isOpen());
        EXPECT_EQ(f->getSize(), 10);
        EXPECT_TRUE(f->canSeekBackward());
        EXPECT_EQ(f->readU8(), 0x01);
        // Bytes 02 03 give 0x0302 on a little-endian host. The values start at the odd offsets 1
        // and 3, so reads must not depend on alignment.
        EXPECT_EQ(f->readU16(), 0x0302);
        EXPECT_EQ(f->readU32(), 0x07060504u);
        EXPECT_EQ(f->tell(), 7);
        char buffer[8] = {};
        // Eight bytes are asked for and three are left, so the count is short. From then on reads
        // return 0, which looks the same as a stored zero.
        EXPECT_EQ(f->read(buffer, sizeof(buffer)), 3u);
        EXPECT_EQ(std::string(buffer, 3), kBytes.substr(7));
        EXPECT_EQ(f->read(buffer, sizeof(buffer)), 0u);
        EXPECT_EQ(f->readU8(), 0);
        EXPECT_EQ(f->readU32(), 0u);

        ASSERT_TRUE(f->seek(2));
        // From 2 the skips lead to 5 and back to 1, where the byte is 0x02.
        EXPECT_TRUE(f->skip(3));
        EXPECT_EQ(f->tell(), 5);
        EXPECT_TRUE(f->skip(-4));
        EXPECT_EQ(f->readU8(), 0x02);
        EXPECT_TRUE(f->seek(9));
        EXPECT_EQ(f->readU8(), 0x0A);
    }
}

TEST_F(BothKinds, TheEndPositionAndBeyond)
{
    VirtualFile& disk = *files[0];
    VirtualFile& ram = *files[1];
    // A memory block's end cannot be reached by seek or skip; a file's can.
    EXPECT_TRUE(disk.seek(10));
    EXPECT_FALSE(ram.seek(10));
    EXPECT_FALSE(ram.seek(-1));
    ASSERT_TRUE(ram.seek(4));
    // From 4, these skips would land on 10 and on -1, and INT64_MAX would overflow if simply added
    // to the position. Each is refused and the position stays at 4.
    EXPECT_FALSE(ram.skip(6));
    EXPECT_FALSE(ram.skip(-5));
    EXPECT_FALSE(ram.skip(INT64_MAX));
    EXPECT_EQ(ram.tell(), 4);

    // A value that would pass the end gives 0 and leaves the position of the block.
    ASSERT_TRUE(ram.seek(8));
    EXPECT_EQ(ram.readU32(), 0u);
    EXPECT_EQ(ram.tell(), 8);
    // The refused 32-bit read used up nothing, so the last two bytes are still there.
    EXPECT_EQ(ram.readU16(), 0x0A09);
    // The file keeps the bytes of a partial read, the rest zero.
    ASSERT_TRUE(disk.seek(8));
    EXPECT_EQ(disk.readU32(), 0x0A09u);
}

TEST(VKTFile, NameAndClosedFiles)
{
    const std::string path = testDir() + "/some.dir/sound.wav";
    ASSERT_TRUE(writeWholeFile(path, "RIFF"));
    VKTFile file(path.c_str());
    EXPECT_EQ(file.getName(), "sound.wav");
    // 'R' is 0x52 and becomes the lowest byte.
    EXPECT_EQ(file.readU32(), 0x46464952u);
    file.close();
    file.close();

    VKTFile missing(testDir() + "/missing.wav");
    // A file closed twice and one that never opened must behave alike; even a seek or skip of 0
    // fails.
    for (VKTFile* f : {&file, &missing}) {
        EXPECT_FALSE(f->isOpen());
        char c = 0;
        EXPECT_EQ(f->read(&c, 1), 0u);
        EXPECT_EQ(f->readU16(), 0);
        EXPECT_FALSE(f->seek(0));
        EXPECT_FALSE(f->skip(0));
        EXPECT_EQ(f->tell(), -1);
    }
    EXPECT_EQ(missing.getName(), "");
    EXPECT_EQ(missing.getSize(), 0);
}

TEST(VirtualRAMFile, EmptyBlockIsNotOpen)
{
    // A null pointer with a size and a valid pointer with size 0 both count as not open.
    VirtualRAMFile none(nullptr, 10);
    VirtualRAMFile empty(kBytes.data(), 0);
    for (VirtualRAMFile* f : {&none, &empty}) {
        EXPECT_FALSE(f->isOpen());
        char c = 0;
        EXPECT_EQ(f->read(&c, 1), 0u);
        EXPECT_EQ(f->readU8(), 0);
    }
}

} // namespace
