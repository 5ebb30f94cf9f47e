#include "Commands.h"

#include <TVK/Config.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The store keeps integers and strings: a VALUE written as a JSON integer that
// fits 32 bits becomes a number, anything else stays text.
bool asInt32(const char* text, int32_t& out)
{
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (digits[0] < '0' || digits[0] > '9' || (digits[0] == '0' && digits[1] != '\0'))
        return false;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: tvk-cli config set DOMAIN KEY VALUE | config get DOMAIN KEY\n");
    return 2;
}
} // namespace

// The per-user configuration store of a domain.
int cmdConfig(int argc, char** argv)
{
    if (argc < 1)
        return usage();
    const bool set = std::strcmp(argv[0], "set") == 0;
    const bool get = std::strcmp(argv[0], "get") == 0;
    if ((!set && !get) || argc != (set ? 4 : 3))
        return usage();
    const vktstring domain = argv[1];
    const vktstring key = argv[2];
    if (getJSONPath(domain, tessiv::CONFIG_USER).empty()) {
        std::fprintf(stderr, "No configuration for domain \"%s\" (needs maker/product and a home folder)\n",
                     domain.c_str());
        return 1;
    }

    if (set) {
        int32_t number = 0;
        const bool ok = asInt32(argv[3], number) ? setConfigInt(domain, key, number, tessiv::CONFIG_USER)
                                                 : setConfigString(domain, key, argv[3], tessiv::CONFIG_USER);
        if (!ok) {
            std::fprintf(stderr, "Could not store \"%s\" in %s\n", key.c_str(),
                         getJSONPath(domain, tessiv::CONFIG_USER).c_str());
            return 1;
        }
        return 0;
    }

    vktstring text;
    int32_t number = 0;
    if (getConfigString(domain, key, text, tessiv::CONFIG_USER)) {
        std::printf("%s\n", text.c_str());
    } else if (getConfigInt(domain, key, number, tessiv::CONFIG_USER)) {
        std::printf("%d\n", number);
    } else {
        std::fprintf(stderr, "No text or integer \"%s\" in %s\n", key.c_str(),
                     getJSONPath(domain, tessiv::CONFIG_USER).c_str());
        return 1;
    }
    return 0;
}
