#include <TVK/Libraries.h>

#include <dlfcn.h>
#include <link.h>

namespace tessiv {

bool keepResidentIfUsingGLibTypes(void* handle)
{
    if (handle == nullptr)
        return false;
    // A handle's lookup covers the library and what it links, nothing else.
    if (dlsym(handle, "g_type_register_static") == nullptr) {
        dlerror();
        return false;
    }
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        dlerror();
        return false;
    }
    void* pinned = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (pinned == nullptr) {
        dlerror();
        return false;
    }
    // The mark stays with the library; this extra reference is not needed for it.
    dlclose(pinned);
    return true;
}

} // namespace tessiv
