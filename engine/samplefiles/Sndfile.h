// libsndfile, loaded at run time so that the engine runs with its internal reader
// alone where the library is missing. Every libsndfile call goes through these
// pointers; use them only after attachLibrary answered true.
#pragma once

#include <TVK/Singleton.h>

#include <sndfile.h>

namespace tessiv {

class Sndfile : public Singleton<Sndfile> {
public:
    Sndfile() = default;
    virtual ~Sndfile();

    // Loads and resolves once; later calls answer the first result.
    // [library start, before any file is opened]
    bool attachLibrary(const char* path);
    bool isAttached() const { return m_attached; }

    decltype(&::sf_open) sf_open = nullptr;
    decltype(&::sf_open_fd) sf_open_fd = nullptr;
    decltype(&::sf_open_virtual) sf_open_virtual = nullptr;
    decltype(&::sf_error) sf_error = nullptr;
    decltype(&::sf_strerror) sf_strerror = nullptr;
    decltype(&::sf_error_number) sf_error_number = nullptr;
    decltype(&::sf_perror) sf_perror = nullptr;
    decltype(&::sf_error_str) sf_error_str = nullptr;
    decltype(&::sf_command) sf_command = nullptr;
    decltype(&::sf_format_check) sf_format_check = nullptr;
    decltype(&::sf_seek) sf_seek = nullptr;
    decltype(&::sf_set_string) sf_set_string = nullptr;
    decltype(&::sf_get_string) sf_get_string = nullptr;
    decltype(&::sf_read_raw) sf_read_raw = nullptr;
    decltype(&::sf_write_raw) sf_write_raw = nullptr;
    decltype(&::sf_readf_short) sf_readf_short = nullptr;
    decltype(&::sf_writef_short) sf_writef_short = nullptr;
    decltype(&::sf_readf_int) sf_readf_int = nullptr;
    decltype(&::sf_writef_int) sf_writef_int = nullptr;
    decltype(&::sf_readf_float) sf_readf_float = nullptr;
    decltype(&::sf_writef_float) sf_writef_float = nullptr;
    decltype(&::sf_readf_double) sf_readf_double = nullptr;
    decltype(&::sf_writef_double) sf_writef_double = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
    decltype(&::sf_write_sync) sf_write_sync = nullptr;

private:
    void logFormats();

    bool m_attachPending = true;
    bool m_attached = false;
    void* m_library = nullptr;
};

} // namespace tessiv
