// tessiv-svg-draw: draws SVG files for the editor, in a process of its own, so that
// the image library's failures (a panic ends the process) and its slow paths end here
// and not in the host.
//
//   tessiv-svg-draw <memory-MiB>
//
// Standard input and output are one socket to the editor. Each request is a line
//   "D <scale> <cpu-seconds> <file>\n"
// and is answered with
//   "E <words>\n"              the file cannot be drawn, and why;
//   "S <width> <height>\n"     its size in pixels at scale 1, then one byte is read:
//                              'g' draws it, anything else passes to the next request;
//   "P <width> <height> <stride>\n" and the rows of premultiplied ARGB32 pixels.
// The program ends at the end of its input. Past a request's processor time the
// kernel ends it (SIGPROF); past the memory its allocations fail.
#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(const void* data, std::size_t length)
{
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

int say(const std::string& line)
{
    writeAll(line.data(), line.size());
    return 0;
}

int fail(const std::string& words)
{
    std::string line = "E " + words;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return say(line + "\n");
}

void limit(int resource, rlim_t value)
{
    const struct rlimit bound{value, value};
    ::setrlimit(resource, &bound);
}

} // namespace

namespace {

void setProcessorBound(long seconds)
{
    struct itimerval timer{};
    timer.it_value.tv_sec = seconds;
    ::setitimer(ITIMER_PROF, &timer, nullptr);
}

int draw(const char* path, double scale, FILE* in)
{
    struct stat st{};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("cannot be read: not a regular file");
    gchar* bytes = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(path, &bytes, &length, &error)) {
        const std::string words = std::string("cannot be read: ") + (error ? error->message : "");
        if (error)
            g_error_free(error);
        return fail(words);
    }
    // The file itself is the base, so librsvg's rule holds: references only beside or below it.
    GFile* base = g_file_new_for_path(path);
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
    RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    g_object_unref(base);
    if (!handle) {
        const std::string words =
            std::string("not an image: ") + (error && error->message ? error->message : "no SVG document");
        if (error)
            g_error_free(error);
        return fail(words);
    }
    if (error)
        g_error_free(error);

    double w = 0, h = 0;
    rsvg_handle_set_dpi(handle, 96.0);
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        g_object_unref(handle);
        return fail("no size in pixels: its width and height are missing or relative");
    }
    char line[128];
    std::snprintf(line, sizeof line, "S %.17g %.17g\n", w, h);
    say(line);
    if (std::fgetc(in) != 'g') {
        g_object_unref(handle);
        return 0;
    }

    const int width = static_cast<int>(w * scale), height = static_cast<int>(h * scale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        return fail(std::string("cannot be drawn: ") + cairo_status_to_string(status));
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    if (scale > 0) {
        cairo_scale(cr, scale, scale);
        const RsvgRectangle viewport{0, 0, w, h};
        rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    g_object_unref(handle);
    const int stride = cairo_image_surface_get_stride(surface);
    std::snprintf(line, sizeof line, "P %d %d %d\n", width, height, stride);
    say(line);
    writeAll(cairo_image_surface_get_data(surface), std::size_t(stride) * std::size_t(height));
    cairo_surface_destroy(surface);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: tessiv-svg-draw <memory-MiB>\n"
                        "Draws SVG files for the editor: requests on standard input, pixels on standard output.\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Descriptors a host left open without close-on-exec are not this program's to hold.
    ::close_range(3, ~0u, 0);
    const long memory = std::strtol(argv[1], nullptr, 10);
    if (memory > 0)
        limit(RLIMIT_AS, rlim_t(memory) << 20);
    limit(RLIMIT_CORE, 0);
    FILE* in = ::fdopen(STDIN_FILENO, "r");
    if (!in)
        return 1;
    char* request = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&request, &capacity, in)) > 0) {
        if (request[length - 1] == '\n')
            request[length - 1] = '\0';
        double scale = 0;
        long seconds = 0;
        int consumed = 0;
        if (std::sscanf(request, "D %lf %ld %n", &scale, &seconds, &consumed) < 2 || consumed <= 0) {
            fail("not a request");
            continue;
        }
        setProcessorBound(seconds);
        draw(request + consumed, scale, in);
        setProcessorBound(0);
    }
    std::free(request);
    return 0;
}
