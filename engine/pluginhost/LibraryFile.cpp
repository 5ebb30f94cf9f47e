/*
 * Compares the extents that a library's ELF headers declare with the size fstat reports, fetching
 * bytes through readAt and judging ranges with fits, without mapping anything.
 */
#include "LibraryFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace tessiv {

namespace {

// pread may deliver less than asked, so the loop goes on until size is used up; reaching the end
// of the file earlier counts as failure.
bool readAt(int fd, void* out, size_t size, uint64_t offset)
{
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, off_t(offset));
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// Subtracting after the first test avoids a sum that could overflow: in a 100-byte file, offset 90
// with length 20 fails because only 10 bytes remain.
bool fits(uint64_t offset, uint64_t length, uint64_t fileSize)
{
    return offset <= fileSize && length <= fileSize - offset;
}

} // namespace

bool libraryFileIsComplete(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return true;
    struct stat st {};
    bool complete = true;
    Elf64_Ehdr header{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const uint64_t size = uint64_t(st.st_size);
        unsigned char ident[EI_NIDENT] = {};
        const bool isElf = readAt(fd, ident, sizeof ident, 0) && std::memcmp(ident, ELFMAG, SELFMAG) == 0;
        // Only the 64-bit form can load into this process; dlopen words the rest.
        if (isElf && ident[EI_CLASS] == ELFCLASS64) {
            complete = readAt(fd, &header, sizeof header, 0) && header.e_phentsize == sizeof(Elf64_Phdr) &&
                       fits(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr), size);
            for (uint16_t i = 0; complete && i < header.e_phnum; ++i) {
                Elf64_Phdr segment{};
                complete = readAt(fd, &segment, sizeof segment, header.e_phoff + uint64_t(i) * sizeof segment);
                if (complete && segment.p_type == PT_LOAD)
                    complete = fits(segment.p_offset, segment.p_filesz, size);
            }
        } else if (isElf) {
            complete = true;
        }
    }
    close(fd);
    return complete;
}

} // namespace tessiv
