/*
 * Reads and writes whole files, refusing folders, FIFOs, devices and other things that are not
 * regular files. Reading rests on openRegularFile, which checks the path and hands out a
 * descriptor; the stream, whole-file, line and key-value readers are layered on top of it.
 * Refusals on that side go through refuse, which logs them and fills the caller's reason, while
 * the general readers first ask absent, so that a missing file gives a quiet false or null.
 * Writing goes through a temporary file in the same folder that is renamed over the target as the
 * last step.
 */
#include <TVK/Files.h>

#include <TVK/Log.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <x86intrin.h>

namespace fs = std::filesystem;

namespace {

vktstring trimmed(const vktstring& text)
{
    vktstring out;
    trimWhitespace(text, out);
    return out;
}

// The mode a newly created file would get: 0666 less the umask. Read from /proc,
// since setting the umask to learn it would race other threads.
mode_t newFileMode()
{
    // Used when /proc cannot be read or has no such line; it gives new files mode 0644.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    vktstring line;
    while (readLine(status, line))
        if (line.rfind("Umask:", 0) == 0) {
            // Skips the six characters of "Umask:"; strtoul passes over the blank after them and
            // reads octal. A value of 0027 gives 0666 & ~027 = 0640.
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    return 0666 & ~mask;
}

// Loops because write may take only part of the data, and starts again when a signal interrupts
// it. A length of 0 succeeds without touching bytes, which may then be null.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// 268,435,456 bytes. The line readers hold the whole file in memory, so this bounds what one call
// can take.
constexpr std::uint64_t kMaxLineFileBytes = 256ull << 20;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Why a path that is there is not a regular file; "" when it is one.
std::string notRegularReason(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                                        : "a special file";
    return std::string("is ") + kind + ", not a regular file";
}

// Why the path could not be opened, after open or stat failed with `error`.
std::string openFailureReason(const vktstring& path, int error)
{
    struct stat st;
    // stat follows links and lstat does not, so a "not found" from the first and a success from
    // the second mean that the link is there and its target is not.
    if (error == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "is a link to a missing file";
    return std::strerror(error);
}

// Returns false in all cases, so that callers can report and leave in one statement. The text is
// logged before it is moved into reason.
bool refuse(const vktstring& path, const char* what, std::string* reason, std::string text)
{
    logError("Cannot open ", what ? what : "file", " ", path, ": ", text);
    if (reason)
        *reason = std::move(text);
    return false;
}

// Nothing at all at the path, not even a link: the general readers below answer
// that quietly, as callers probe for optional files with them.
bool absent(const vktstring& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Line-oriented readers take the whole file first, so a FIFO is refused like anywhere else.
bool readLinesOf(const vktstring& path, std::istringstream& in)
{
    std::string bytes;
    if (absent(path) || !readRegularFile(path, bytes, kMaxLineFileBytes, "file"))
        return false;
    in.str(std::move(bytes));
    return true;
}

// Serves both string and vector. While reading, bytes.size() is the room available and done the
// number of bytes really read; the resize at the end brings them together. After a failure bytes
// is empty, never half filled.
template <typename Bytes>
bool readRegular(const vktstring& path, Bytes& bytes, std::uint64_t maxBytes, const char* what, std::string* reason)
{
    bytes.clear();
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, what, reason, &size);
    if (fd < 0)
        return false;
    // Read to the end rather than to the length fstat gave: files under /proc say 0,
    // and a file may grow while it is read.
    std::size_t done = 0;
    int error = 0;
    // A file whose stated size is already over the limit is refused without reading or allocating
    // for it.
    bool tooLarge = size > maxBytes;
    try {
        if (!tooLarge)
            bytes.resize(static_cast<std::size_t>(size));
        while (!tooLarge) {
            // A 10-byte file fills its buffer, this extra read returns 0 and the loop ends with no
            // growth. A /proc file that states 0 comes here at once, and the byte it yields starts
            // the growth.
            if (done == bytes.size()) {
                // Most files end at the length they stated: one more byte decides
                // before the buffer grows (and a grown buffer would keep its room).
                char extra;
                ssize_t n;
                while ((n = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {
                }
                if (n <= 0) {
                    error = n < 0 ? errno : 0;
                    break;
                }
                // A byte beyond the limit exists, so the file is too large. One of exactly
                // maxBytes has ended above and is accepted.
                if (done >= maxBytes) {
                    tooLarge = true;
                    break;
                }
                // Doubles the room, with at least 4096 bytes more and maxBytes as the ceiling: 0
                // becomes 4096, 5000 becomes 10000. As done is below maxBytes here, the new size
                // always exceeds done and the next store is in range.
                bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, done + std::max<std::size_t>(done, 4096))));
                bytes[done++] = static_cast<typename Bytes::value_type>(extra);
                continue;
            }
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A count of 0 here means the file is shorter than it stated; that is a normal end,
            // and the final resize drops the unused room.
            if (n <= 0) {
                error = n < 0 ? errno : 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    } catch (const std::exception&) {
        ::close(fd);
        bytes.clear();
        return refuse(path, what, reason, "not enough memory to read it");
    }
    ::close(fd);
    bytes.resize(done);
    if (tooLarge || error) {
        bytes.clear();
        return refuse(path, what, reason, tooLarge ? "is larger than " + std::to_string(maxBytes) + " bytes"
                                                   : std::string("read failed: ") + std::strerror(error));
    }
    return true;
}

} // namespace

// Finds out by really creating and removing a file, so a read-only mount is noticed where
// permission bits alone would not tell.
bool isFolderWritable(const vktstring& folder)
{
    if (folder.empty())
        return false;
    // O_EXCL|O_NOFOLLOW: never write through a link or into a file someone planted.
    for (int attempt = 0; attempt < 8; ++attempt) {
        vktstring probe = folder + "/ vkt" + std::to_string(__rdtsc()) + ".tmp";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        // Only a name that is already taken is worth another try with a new counter value. Other
        // errors mean the folder does not accept the file.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool deleteFile(const vktstring& path) { return ::unlink(path.c_str()) == 0; }

// Returns 0 when the path exists or was created, along with missing parents, and 2 when creating
// it failed.
int createFolder(const vktstring& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return 0;
    std::error_code ec;
    fs::create_directories(path, ec);
    return ec ? 2 : 0;
}

// Returns 0 for success and 1 for an error. Without overwrite an existing target is left as it is,
// and that still counts as success.
int copyFile(const vktstring& from, const vktstring& to, bool overwrite)
{
    std::error_code ec;
    fs::copy_file(from, to, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing, ec);
    if (ec) {
        std::fprintf(stderr, "Error copying file: %s\n", ec.message().c_str());
        return 1;
    }
    return 0;
}

// Readers of the path see the old content or the complete new one, since the data reaches it by
// rename. A failure goes into reason when the caller passes one and to the log otherwise, not to
// both.
bool writeFile(const vktstring& path, const void* data, std::size_t length, std::string* reason)
{
    auto fail = [&](std::string cause) {
        if (reason)
            *reason = std::move(cause);
        else
            logError("Could not write ", path, ": ", cause);
        return false;
    };
    if (path.empty())
        return fail("no file name");
    // Null data is accepted with a length of 0, which writes an empty file.
    if (length > 0 && !data)
        return fail("no data");

    // Replace a link's target, not the link.
    vktstring target = path;
    struct stat st;
    bool exists = ::lstat(path.c_str(), &st) == 0;
    // realpath resolves a whole chain of links. For a link whose target is missing it returns
    // null: target stays the link's own path, and exists becomes false.
    if (exists && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }
    // Needed because rename would put a regular file in the place of a FIFO or device node.
    if (exists && !S_ISREG(st.st_mode))
        return fail(notRegularReason(st.st_mode));

    vktstring folder = getParentFolder(target);
    if (folder.empty())
        folder = "/";
    // Hidden and shortened so that even a name near the length limit gets a sibling.
    vktstring temp = folder + "/." + getFileName(target).substr(0, 200) + ".XXXXXX";
    // Fills in the six X characters in place, so temp holds the real name afterwards. The file
    // sits beside the target because rename cannot cross file systems.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(std::string("cannot create a file beside it: ") + std::strerror(errno));
    // Each step keeps the first error: a full disk may show only in fsync or close.
    const char* step = nullptr;
    int error = 0;
    // The system call is evaluated as an argument, right before the body runs, so errno still
    // belongs to it.
    auto check = [&](bool done, const char* what) {
        if (!done && !step) {
            step = what;
            error = errno;
        }
    };
    // mkostemp creates the file with mode 0600. A replaced file passes on its permission bits, the
    // mask removing the file type: 0100644 becomes 0644.
    check(::fchmod(fd, exists ? (st.st_mode & 07777) : newFileMode()) == 0, "cannot set its mode");
    if (!step)
        check(writeAll(fd, static_cast<const std::uint8_t*>(data), length), "write failed");
    if (!step)
        check(::fsync(fd) == 0, "flush failed");
    // Not guarded by step, so the descriptor is released after an earlier failure too.
    check(::close(fd) == 0, "close failed");
    if (!step)
        check(::rename(temp.c_str(), target.c_str()) == 0, "cannot replace it");
    if (!step) {
        // The rename lives in the folder: until the folder is flushed a crash may
        // bring back the old file, or none for a new one. The new file is in place
        // either way, so a failed flush is said, not answered as a failed write.
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // EINVAL is how a file system says that it cannot flush a folder, so it earns no warning.
        if (folderFd < 0 || (::fsync(folderFd) != 0 && errno != EINVAL))
            logWarning("Wrote ", path, " but could not flush its folder: ", std::strerror(errno));
        if (folderFd >= 0)
            ::close(folderFd);
        return true;
    }
    ::unlink(temp.c_str());
    // The target has not been touched on this path. The message uses the saved error, as close and
    // unlink may have changed errno since.
    return fail(std::string(step) + ": " + std::strerror(error));
}

// On entry padding is the least number of spare bytes wanted after the content; on success it
// becomes the number really there. The caller owns the buffer and releases it with freeFileBuffer.
// Size and buffer are meaningful only when the result is not null; an empty file gives a non-null
// buffer and size 0.
std::uint8_t* binFileInternalize(const vktstring& path, std::size_t& size, std::size_t& padding)
{
    size = 0;
    std::unique_ptr<FILE, FileCloser> file(absent(path) ? nullptr : openRegularStream(path, "file"));
    if (!file)
        return nullptr;
    if (::fseeko(file.get(), 0, SEEK_END) != 0) {
        std::fprintf(stderr, "binFileInternalize %s SEEK_END fail\n", path.c_str());
        return nullptr;
    }
    off_t end = ::ftello(file.get());
    if (::fseeko(file.get(), 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "binFileInternalize %s SEEK_SET 0 fail\n", path.c_str());
        return nullptr;
    }
    // A folder reports 2^63 - 1 as its length; that and a capacity that would wrap
    // around are refused rather than attempted.
    if (end < 0 || end >= static_cast<off_t>(LLONG_MAX))
        return nullptr;
    size = static_cast<std::size_t>(end);
    // Checked in two steps so that neither the subtraction nor the sum below can wrap around.
    if (padding > SIZE_MAX - 15 || size > SIZE_MAX - 15 - padding)
        return nullptr;
    // Rounds up to a multiple of 16: size 10 with padding 4 gives 29, cut down to 16, and padding
    // is returned as 6. These spare bytes are zero, because allocFileBuffer clears the block.
    std::size_t capacity = (size + padding + 15) & ~static_cast<std::size_t>(15);
    std::uint8_t* buffer = allocFileBuffer(capacity);
    if (!buffer)
        return nullptr;
    if (std::fread(buffer, 1, size, file.get()) != size) {
        freeFileBuffer(buffer);
        return nullptr;
    }
    padding = capacity - size;
    return buffer;
}

// Sizes data to exactly the file's length, with no padding. After a short read data has already
// been resized, so its content counts only when the result is true.
bool binFileInternalize(const vktstring& path, std::vector<std::uint8_t>& data)
{
    std::unique_ptr<FILE, FileCloser> file(absent(path) ? nullptr : openRegularStream(path, "file"));
    if (!file)
        return false;
    if (::fseeko(file.get(), 0, SEEK_END) != 0) {
        std::fprintf(stderr, "binFileInternalize %s SEEK_END fail\n", path.c_str());
        return false;
    }
    off_t length = ::ftello(file.get());
    if (::fseeko(file.get(), 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "binFileInternalize %s SEEK_SET 0 fail\n", path.c_str());
        return false;
    }
    if (length < 0 || length >= static_cast<off_t>(LLONG_MAX))
        return false;
    try {
        data.reserve(static_cast<std::size_t>(length));
        data.resize(static_cast<std::size_t>(length));
    } catch (const std::exception&) {
        return false;
    }
    return std::fread(data.data(), 1, data.size(), file.get()) == data.size();
}

// The trailing parentheses zero the array, and nothrow turns a failed allocation into null. Memory
// from here must go back through freeFileBuffer, which uses the matching array delete.
std::uint8_t* allocFileBuffer(std::size_t size) { return new (std::nothrow) std::uint8_t[size](); }

void freeFileBuffer(std::uint8_t* buffer) { delete[] buffer; }

// Accepts "\n", "\r\n" and a lone "\r" as line ends and strips them. Returns false once the input
// ends with nothing collected, so "a\n\nb" yields "a", an empty line and "b", and a final "\n"
// adds no further line.
bool readLine(std::istream& in, vktstring& line)
{
    line.clear();
    for (;;) {
        int c = in.get();
        if (c == std::char_traits<char>::eof())
            break;
        if (c == '\n')
            break;
        if (c == '\r') {
            if (in.peek() == '\n')
                in.get();
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty() || !in.eof();
}

// Appends to lines without clearing it, so several files can be gathered in one vector.
bool readLines(const vktstring& path, std::vector<vktstring>& lines)
{
    std::istringstream in;
    if (!readLinesOf(path, in))
        return false;
    vktstring line;
    while (readLine(in, line))
        lines.push_back(line);
    return true;
}

// Appends to text and ends each line with "\n", whatever the file used: "a\r\nb" is added as
// "a\nb\n".
bool readTextFile(const vktstring& path, vktstring& text)
{
    std::istringstream in;
    if (!readLinesOf(path, in))
        return false;
    vktstring line;
    while (readLine(in, line)) {
        text += line;
        text += '\n';
    }
    return true;
}

// Splits at the first separator and trims both sides, so with "=" the line "a = b=c" stores "b=c"
// under "a". A repeated key takes the later value, and entries already in the map stay unless the
// file names them.
bool readKeyValueFile(const vktstring& path, std::map<vktstring, vktstring>& values,
                      const vktstring& separator, bool skipComments)
{
    std::istringstream in;
    if (!readLinesOf(path, in))
        return false;
    vktstring line;
    while (readLine(in, line)) {
        if (line.empty())
            continue;
        // Looks at the first column only; an indented "#" line is treated like any other.
        if (skipComments && (line[0] == '/' || line[0] == '#'))
            continue;
        std::size_t at = line.find(separator);
        // An empty separator is found at position 0 and would file each line under an empty key,
        // so it yields no entries.
        if (at == vktstring::npos || separator.empty())
            continue;
        values[trimmed(line.substr(0, at))] = trimmed(line.substr(at + separator.size()));
    }
    return true;
}

// Returns a descriptor that the caller must close, or -1 after reporting why. The size is what
// fstat stated at opening; readRegular treats it as a hint, not as the end.
int openRegularFile(const vktstring& path, const char* what, std::string* reason, std::uint64_t* size)
{
    if (size)
        *size = 0;
    auto fail = [&](std::string text) {
        refuse(path, what, reason, std::move(text));
        return -1;
    };
    if (path.empty())
        return fail("no path given");
    // A look first, so that not even a device is opened; the descriptor is checked
    // again since the path may change in between.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return fail(openFailureReason(path, errno));
    if (!S_ISREG(st.st_mode))
        return fail(notRegularReason(st.st_mode));
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the path since the
    // stat; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(openFailureReason(path, errno));
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else
        why = notRegularReason(st.st_mode);
    if (why.empty()) {
        // Non-blocking mode was wanted for the open alone, so callers get a descriptor with
        // ordinary blocking reads.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            why = std::strerror(errno);
    }
    if (!why.empty()) {
        ::close(fd);
        return fail(why);
    }
    if (size)
        *size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return fd;
}

// On success the stream owns the descriptor, and fclose releases both. If fdopen fails the
// descriptor is still ours to close, with errno saved first because close may change it.
FILE* openRegularStream(const vktstring& path, const char* what, std::string* reason)
{
    const int fd = openRegularFile(path, what, reason);
    if (fd < 0)
        return nullptr;
    FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        refuse(path, what, reason, std::strerror(error));
    }
    return stream;
}

bool readRegularFile(const vktstring& path, std::string& bytes, std::uint64_t maxBytes, const char* what,
                     std::string* reason)
{
    return readRegular(path, bytes, maxBytes, what, reason);
}

bool readRegularFile(const vktstring& path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes,
                     const char* what, std::string* reason)
{
    return readRegular(path, bytes, maxBytes, what, reason);
}

// Opens the file instead of just looking, so one that cannot be read is refused too. An empty
// path, or a link to a missing file, does not count as absent and is reported by openRegularFile.
bool isRegularFileOrAbsent(const vktstring& path, const char* what, std::string* reason)
{
    if (!path.empty() && absent(path))
        return true;
    const int fd = openRegularFile(path, what, reason);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
