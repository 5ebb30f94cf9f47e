/*
 * Binds libsndfile at run time and logs what it supports. attachLibrary opens the shared object,
 * fills the table of function pointers by name and sets m_attached once the whole table is
 * resolved; logFormats then calls through those same pointers. The static checks tie the engine's
 * own header layout to SF_INFO at build time. The result of the first attach, good or bad, stands
 * for the life of the object.
 */
#include "Sndfile.h"

#include "AudioFile.h"

#include <TVK/Log.h>

#include <dlfcn.h>

#include <cstddef>
#include <string>
#include <type_traits>

static_assert(sizeof(SF_INSTRUMENT) == 272, "libsndfile's instrument record is 272 bytes");
// A sndfile.h with other field offsets stops the build here instead of giving misread frame counts
// or rates at run time.
static_assert(offsetof(AudioFileHeader, frames) == offsetof(SF_INFO, frames) &&
                  offsetof(AudioFileHeader, samplerate) == offsetof(SF_INFO, samplerate) &&
                  offsetof(AudioFileHeader, channels) == offsetof(SF_INFO, channels) &&
                  offsetof(AudioFileHeader, format) == offsetof(SF_INFO, format) &&
                  offsetof(AudioFileHeader, sections) == offsetof(SF_INFO, sections) &&
                  offsetof(AudioFileHeader, seekable) == offsetof(SF_INFO, seekable),
              "AudioFileInfo must begin with SF_INFO");
static_assert(std::is_standard_layout_v<AudioFileHeader>, "the header is passed to C code");

namespace tessiv {

// Tests the handle rather than m_attached, because an attach that stopped at a missing symbol
// still leaves the library open. The function pointers must not be called after this.
Sndfile::~Sndfile()
{
    if (m_library)
        ::dlclose(m_library);
}

bool Sndfile::attachLibrary(const char* path)
{
    if (!m_attachPending)
        return m_attached;
    // Cleared before the load, so a failure is final too: a second call with another path answers
    // false without trying. The flags are plain bools, so calls must not overlap.
    m_attachPending = false;
    // RTLD_NOW makes a library with unresolved functions fail here rather than at a later call;
    // RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded afterwards.
    m_library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        logWarning("dlopen(", path ? path : "", ") failed!");
        return false;
    }

    // Resolved in a fixed order; the first missing one fails the attach.
    struct Entry {
        const char* name;
        void** slot;
    };
    const Entry entries[] = {
        {"sf_open", reinterpret_cast<void**>(&sf_open)},
        {"sf_open_fd", reinterpret_cast<void**>(&sf_open_fd)},
        {"sf_open_virtual", reinterpret_cast<void**>(&sf_open_virtual)},
        {"sf_error", reinterpret_cast<void**>(&sf_error)},
        {"sf_strerror", reinterpret_cast<void**>(&sf_strerror)},
        {"sf_error_number", reinterpret_cast<void**>(&sf_error_number)},
        {"sf_perror", reinterpret_cast<void**>(&sf_perror)},
        {"sf_error_str", reinterpret_cast<void**>(&sf_error_str)},
        {"sf_command", reinterpret_cast<void**>(&sf_command)},
        {"sf_format_check", reinterpret_cast<void**>(&sf_format_check)},
        {"sf_seek", reinterpret_cast<void**>(&sf_seek)},
        {"sf_set_string", reinterpret_cast<void**>(&sf_set_string)},
        {"sf_get_string", reinterpret_cast<void**>(&sf_get_string)},
        {"sf_read_raw", reinterpret_cast<void**>(&sf_read_raw)},
        {"sf_write_raw", reinterpret_cast<void**>(&sf_write_raw)},
        {"sf_readf_short", reinterpret_cast<void**>(&sf_readf_short)},
        {"sf_writef_short", reinterpret_cast<void**>(&sf_writef_short)},
        {"sf_readf_int", reinterpret_cast<void**>(&sf_readf_int)},
        {"sf_writef_int", reinterpret_cast<void**>(&sf_writef_int)},
        {"sf_readf_float", reinterpret_cast<void**>(&sf_readf_float)},
        {"sf_writef_float", reinterpret_cast<void**>(&sf_writef_float)},
        {"sf_readf_double", reinterpret_cast<void**>(&sf_readf_double)},
        {"sf_writef_double", reinterpret_cast<void**>(&sf_writef_double)},
        {"sf_close", reinterpret_cast<void**>(&sf_close)},
        {"sf_write_sync", reinterpret_cast<void**>(&sf_write_sync)},
    };
    for (const Entry& e : entries) {
        *e.slot = ::dlsym(m_library, e.name);
        // Slots filled before the missing name keep their addresses, so a non-null pointer does
        // not prove an attach; isAttached does.
        if (!*e.slot) {
            logError("dlsym failed for ", e.name);
            return false;
        }
    }

    char version[1024] = {};
    // The zeroed array and the size less one keep the text terminated whatever length the library
    // writes.
    sf_command(nullptr, SFC_GET_LIB_VERSION, version, sizeof version - 1);
    logInfo("Success attaching to ", version);
    m_attached = true;
    logFormats();
    return true;
}

// Tries every subtype against each major format with sf_format_check and logs one line per major,
// listing the subtypes the library accepts.
void Sndfile::logFormats()
{
    int majors = 0;
    int subtypes = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
    for (int m = 0; m < majors; ++m) {
        SF_FORMAT_INFO major{};
        // The field goes in as a list index and comes back as the format code, so it must be set
        // anew for each query.
        major.format = m;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major) != 0)
            continue;
        std::string line = std::string(major.name ? major.name : "") + "(" +
                           (major.extension ? major.extension : "") + ") :";
        for (int s = 0; s < subtypes; ++s) {
            SF_FORMAT_INFO subtype{};
            subtype.format = s;
            if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype) != 0)
                continue;
            SF_INFO probe{};
            probe.channels = 1;
            probe.samplerate = 0;
            // Joins container and coding bits, such as WAV 0x010000 with 16-bit PCM 0x0002 to
            // 0x010002; the byte order bits stay zero, which means the container's default.
            probe.format = (major.format & SF_FORMAT_TYPEMASK) | (subtype.format & SF_FORMAT_SUBMASK);
            if (sf_format_check(&probe) && subtype.name)
                line += std::string(subtype.name) + " ";
        }
        logInfo(line);
    }
}

} // namespace tessiv
