// Whole-file reads and writes, line reading, folder creation, copying and deleting.
//
// Failures come back as false, null, 0/non-zero codes or empty results; only
// copyFile and binFileInternalize print, on standard error.
#pragma once

#include <TVK/Paths.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <map>
#include <string>
#include <vector>

// Files named from outside (by a user, a session, a product or a host) are opened
// only through these. A FIFO, a socket, a device or a folder at such a path must
// never block or feed a reader: the path is opened with O_NONBLOCK, checked on the
// descriptor, refused unless it is a regular file, and only then set back to
// blocking reads. Every failure is logged as "Cannot open <what> <path>: <reason>"
// and, when `reason` is given, the words after the colon go there too ("is a FIFO,
// not a regular file", "is a link to a missing file", "No such file or directory").

// A read-only, close-on-exec descriptor of the regular file, or -1. `size` (when
// given) gets the file's length.
int openRegularFile(const vktstring& path, const char* what, std::string* reason = nullptr,
                    std::uint64_t* size = nullptr);
// The same as a stream opened "rb"; null on failure.
FILE* openRegularStream(const vktstring& path, const char* what, std::string* reason = nullptr);
// The whole file when it is regular and at most `maxBytes` long; false otherwise
// (bytes empty).
bool readRegularFile(const vktstring& path, std::string& bytes, std::uint64_t maxBytes, const char* what,
                     std::string* reason = nullptr);
bool readRegularFile(const vktstring& path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes,
                     const char* what, std::string* reason = nullptr);
// For libraries that open the path themselves: true when a regular file is there or
// nothing at all (not even a link), so the library may create it; logged otherwise.
bool isRegularFileOrAbsent(const vktstring& path, const char* what, std::string* reason = nullptr);

// Creates and deletes a probe file in the folder; false for "" or when it cannot.
bool isFolderWritable(const vktstring& folder);
bool deleteFile(const vktstring& path); // unlink; true on success
// 0 when anything already exists at the path (a file too), else creates the
// folder and its parents: 0 when done, 2 when not.
int createFolder(const vktstring& path);
// 0 on success; an existing destination without `overwrite` is left alone and
// counts as success. 1 on failure, with "Error copying file: ..." on stderr.
int copyFile(const vktstring& from, const vktstring& to, bool overwrite);
// Replaces the file as a whole: the bytes go to a temporary file beside it, which
// is flushed to disk and renamed over the path only when every write, the flush and
// the close succeeded; the folder is flushed after the rename (a warning line when
// it cannot be, the answer stays true: the new file is in place). On false the old
// file is unchanged, the temporary file is gone and the cause is in `reason`; without
// `reason` it is logged as the error line "Could not write <path>: <cause>". Every
// file the product replaces goes through here.
bool writeFile(const vktstring& path, const void* data, std::size_t length, std::string* reason = nullptr);

// The whole file in a new buffer of capacity size + padding rounded up to a
// multiple of 16, zero behind the data. `size` gets the file length; `padding`
// (in: at least this many zero bytes) gets the zero bytes actually behind the
// data. Null on failure. Release with freeFileBuffer.
std::uint8_t* binFileInternalize(const vktstring& path, std::size_t& size, std::size_t& padding);
// The whole file into `data` (resized to its length); false on failure.
bool binFileInternalize(const vktstring& path, std::vector<std::uint8_t>& data);
std::uint8_t* allocFileBuffer(std::size_t size); // zero-filled; null when it cannot be had
void freeFileBuffer(std::uint8_t* buffer);

// One line without its end (LF, CR LF or a lone CR); false at the end of the
// stream with nothing read.
bool readLine(std::istream& in, vktstring& line);
// Appends every line of the file; false when it cannot be opened.
bool readLines(const vktstring& path, std::vector<vktstring>& lines);
// Appends every line followed by LF; false when the file cannot be opened.
bool readTextFile(const vktstring& path, vktstring& text);
// "key <separator> value" lines, both sides trimmed, the last occurrence of a key
// winning. Empty lines, lines without the separator and, with skipComments,
// lines starting with "/" or "#" are skipped. False only when it cannot be opened.
bool readKeyValueFile(const vktstring& path, std::map<vktstring, vktstring>& values,
                      const vktstring& separator, bool skipComments);
