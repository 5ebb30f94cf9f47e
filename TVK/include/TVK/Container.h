// VKT containers: a 32-byte header followed by a zlib stream, its 32-bit words
// optionally scrambled.
//
// Data that is no container passes the readers unchanged and is told apart by the
// header's version: 1 for plain data, 1000 for a container.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>

// 'TVKF' as a multi-character constant; stored little-endian the file starts "FKVT".
inline constexpr std::uint32_t kVKTContainerMagic = 0x54564B46u;
inline constexpr std::uint32_t kVKTContainerVersion = 1000;
inline constexpr std::uint32_t kVKTPlainDataVersion = 1;

// The first 32 bytes of a container file, in host byte order.
struct VKTContainerHeader {
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    std::uint32_t payloadPlain = 0; // 0: payload words scrambled
    std::uint32_t uncompressedSize = 0;
    char kindText[16] = {};         // up to 15 characters, zero-terminated
};
static_assert(sizeof(VKTContainerHeader) == 32, "the container header is 32 bytes on disk");

// The unpacked data of a container file, with one zero byte behind it, or the
// file's own bytes when it is no container (version 1, kind = its extension).
// Null on failure, with an error line for a damaged container. Release with
// releaseContainerData.
std::uint8_t* readContainer(const vktstring& path, VKTContainerHeader& header);

// The same for a block the caller holds; the block is never changed. For a
// container the result is a new buffer (release with releaseContainerData); for
// plain data it is `data` itself (version 1, kind = kindText) and must not be
// released.
std::uint8_t* unpackContainer(const void* data, std::uint32_t size, VKTContainerHeader& header,
                              const vktstring& kindText);

// Compresses the data into a container file; header.payloadPlain and
// header.kindText come from the caller, the other fields are set here. The file is
// replaced as a whole: on false the previous file is unchanged.
bool writeContainer(const vktstring& path, const void* data, std::uint32_t size,
                    VKTContainerHeader& header);

void releaseContainerData(std::uint8_t* buffer);
