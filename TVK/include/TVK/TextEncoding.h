// Ids of text encodings and the detection of the encoding of text of unknown origin.
// Included by <TVK/Strings.h>.
#pragma once

#include <cstddef>
#include <string>

// The values are stored and compared as plain integers; keep them fixed.
enum TextEncoding : int {
    UE_UTF8 = 0,
    UE_UTF16BE = 1,
    UE_UTF16LE = 2,
    UE_UTF32BE = 3,
    UE_UTF32LE = 4,
    UE_UTF7 = 5,
    UE_UTF1 = 6,
    UE_UTF_EBCDIC = 7,
    UE_SCSU = 8,
    UE_BOCU1 = 9,
    UE_UNKNOWN_8BIT = 10,
    UE_ASCII = 11,
    UE_WINDOWS_LATIN = 12,
    UE_OEM = 13,
};

// Indexed by the id's low four bits; ids 14 and 15 give "".
const char* textEncodingName(int id);

// Returns the encoding; *markLength = length of a recognised byte-order mark, else 0.
// Marks are only looked for in buffers longer than 4 bytes. When `report` is not null,
// diagnostic text is appended to it.
TextEncoding detectTextEncoding(const void* data, std::size_t length, int* markLength, std::string* report);

// True and both outputs set when `data` begins with one of the known marks; outputs
// untouched otherwise. At least four bytes must be readable.
bool detectByteOrderMark(const void* data, TextEncoding* id, int* markLength);

// The same on a file's first four bytes; false when it cannot be read or is shorter.
bool detectFileByteOrderMark(const std::string& path, TextEncoding* id, int* markLength);
