/* A stand-in library that exports every libsndfile name the binding resolves except
   the last one, so a test can see the binding refuse an incomplete library. None of
   these is ever called. */
#define EXPORT __attribute__((visibility("default")))

EXPORT void sf_open(void) {}
EXPORT void sf_open_fd(void) {}
EXPORT void sf_open_virtual(void) {}
EXPORT void sf_error(void) {}
EXPORT void sf_strerror(void) {}
EXPORT void sf_error_number(void) {}
EXPORT void sf_perror(void) {}
EXPORT void sf_error_str(void) {}
EXPORT void sf_command(void) {}
EXPORT void sf_format_check(void) {}
EXPORT void sf_seek(void) {}
EXPORT void sf_set_string(void) {}
EXPORT void sf_get_string(void) {}
EXPORT void sf_read_raw(void) {}
EXPORT void sf_write_raw(void) {}
EXPORT void sf_readf_short(void) {}
EXPORT void sf_writef_short(void) {}
EXPORT void sf_readf_int(void) {}
EXPORT void sf_writef_int(void) {}
EXPORT void sf_readf_float(void) {}
EXPORT void sf_writef_float(void) {}
EXPORT void sf_readf_double(void) {}
EXPORT void sf_writef_double(void) {}
EXPORT void sf_close(void) {}
