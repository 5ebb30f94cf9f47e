// The engine's editor inside the host's window, with the host's event loop lent to
// it: the editor's X11 descriptor is watched by the host, and the editor's timers
// run as host timers. Everything here runs on the host's main thread.
#include "ClapPlugin.h"

#include <cstring>

using namespace clapmodule;

namespace {

my_plug_t* self(const clap_plugin_t* p) { return my_plug_t::from(p); }

bool isX11(const char* api) { return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

bool CLAP_ABI guiIsApiSupported(const clap_plugin_t*, const char* api, bool) { return isX11(api); }

bool CLAP_ABI guiPreferredApi(const clap_plugin_t*, const char** api, bool* floating)
{
    if (api)
        *api = CLAP_WINDOW_API_X11;
    if (floating)
        *floating = false;
    return true;
}

bool CLAP_ABI guiCreate(const clap_plugin_t* p, const char*, bool)
{
    // Make the engine's view now, so a host learns at once when there is no editor.
    my_plug_t* plug = self(p);
    if (plug->wrapper && plug->wrapper->createView())
        return true;
    if (!plug->editorRefusedLogged) {
        plug->editorRefusedLogged = true;
        plug->logLine("gui.create: the engine made no editor");
    }
    return false;
}

void CLAP_ABI guiDestroy(const clap_plugin_t* p)
{
    my_plug_t* plug = self(p);
    if (plug->wrapper)
        plug->wrapper->closeView(plug);
}

bool CLAP_ABI guiSetScale(const clap_plugin_t*, double) { return true; }

bool CLAP_ABI guiGetSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
    my_plug_t* plug = self(p);
    int32_t w = 0;
    int32_t h = 0;
    const bool ok = plug->wrapper && plug->wrapper->getViewSize(w, h);
    if (!ok)
        w = h = 0;
    if (width)
        *width = static_cast<uint32_t>(w < 0 ? 0 : w);
    if (height)
        *height = static_cast<uint32_t>(h < 0 ? 0 : h);
    return ok;
}

bool CLAP_ABI guiNo(const clap_plugin_t*) { return false; }
bool CLAP_ABI guiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
bool CLAP_ABI guiAdjustSize(const clap_plugin_t*, uint32_t*, uint32_t*) { return false; }
bool CLAP_ABI guiSetSize(const clap_plugin_t*, uint32_t, uint32_t) { return false; }

bool CLAP_ABI guiSetParent(const clap_plugin_t* p, const clap_window_t* window)
{
    my_plug_t* plug = self(p);
    if (!window || !plug->wrapper)
        return false;
    plug->window = *window;
    return plug->wrapper->openView(plug, static_cast<uint64_t>(plug->window.x11), false);
}

bool CLAP_ABI guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void CLAP_ABI guiSuggestTitle(const clap_plugin_t*, const char*) {}
bool CLAP_ABI guiShow(const clap_plugin_t*) { return true; }
bool CLAP_ABI guiHide(const clap_plugin_t*) { return true; }

void CLAP_ABI fdOnFd(const clap_plugin_t* p, int fd, clap_posix_fd_flags_t)
{
    my_plug_t* plug = self(p);
    if (plug->wrapper)
        plug->wrapper->onFdReady(fd);
}

void CLAP_ABI timerOnTimer(const clap_plugin_t* p, clap_id id)
{
    my_plug_t* plug = self(p);
    if (!plug->wrapper)
        return;
    const auto it = plug->hostTimers.find(id);
    if (it != plug->hostTimers.end())
        plug->wrapper->onTimer(it->second);
}

} // namespace

const clap_plugin_gui_t g_clapGui = {
    guiIsApiSupported, guiPreferredApi, guiCreate, guiDestroy,      guiSetScale, guiGetSize,      guiNo,
    guiResizeHints,    guiAdjustSize,   guiSetSize, guiSetParent,   guiSetTransient, guiSuggestTitle, guiShow,
    guiHide,
};
const clap_plugin_posix_fd_support_t g_clapFdSupport = {fdOnFd};
const clap_plugin_timer_support_t g_clapTimerSupport = {timerOnTimer};

void my_plug_t::onViewNotification(int32_t code, int32_t a, int32_t b)
{
    switch (code) {
    case 0x2006:
        if (hostGui && hostGui->request_resize)
            hostGui->request_resize(host, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        break;
    case 0x200C:
        // Read and error only: the X11 connection is almost always writable, and
        // watching for that would keep the host's loop spinning.
        if (hostFd && hostFd->register_fd &&
            hostFd->register_fd(host, a, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            hostFds.insert(a);
        break;
    case 0x200D:
        // A descriptor the host refused is not its to forget.
        if (hostFds.erase(a) != 0 && hostFd && hostFd->unregister_fd)
            hostFd->unregister_fd(host, a);
        break;
    case 0x200E:
        // A refused timer gets no id; the 0 left in it may be another timer's.
        if (hostTimerSupport && hostTimerSupport->register_timer) {
            clap_id id = 0;
            if (hostTimerSupport->register_timer(host, static_cast<uint32_t>(b < 0 ? 0 : b), &id))
                hostTimers.emplace(id, a);
        }
        break;
    case 0x200F:
        if (!hostTimerSupport)
            break;
        for (auto it = hostTimers.begin(); it != hostTimers.end(); ++it) {
            if (it->second == a) {
                if (hostTimerSupport->unregister_timer)
                    hostTimerSupport->unregister_timer(host, it->first);
                hostTimers.erase(it);
                break;
            }
        }
        break;
    default:
        break;
    }
}
