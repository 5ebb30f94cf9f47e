// Lists and extracts archive members as key=value lines.
#include "MetaContainer.h"

#include <TVK/Files.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: media-dump ls FILE [--memory]\n"
                         "       media-dump extract FILE INDEX OUT [--memory]\n");
    return 2;
}

int fail(const char* message)
{
    std::fprintf(stderr, "media-dump: %s\n", message);
    return 1;
}

const char* kindName(int kind)
{
    switch (kind) {
    case tessiv::MetaContainer::Zip: return "zip";
    case tessiv::MetaContainer::Gzip: return "gzip";
    case tessiv::MetaContainer::SevenZip: return "7z";
    default: return "none";
    }
}

// The memory copy outlives the container that reads it.
struct Opened {
    std::vector<uint8_t> bytes;
    std::unique_ptr<tessiv::MetaContainer> container;
};

bool openSource(const std::string& file, bool memory, Opened& out)
{
    if (memory) {
        if (!binFileInternalize(file, out.bytes))
            return false;
        out.container = std::make_unique<tessiv::MetaContainer>(out.bytes.data(), out.bytes.size());
    } else {
        out.container = std::make_unique<tessiv::MetaContainer>(file);
    }
    return out.container->open();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool memory = false;
    if (!args.empty() && args.back() == "--memory") {
        memory = true;
        args.pop_back();
    }
    if (args.size() == 2 && args[0] == "ls") {
        Opened o;
        if (!openSource(args[1], memory, o))
            return fail("not a readable gzip, zip or 7z source");
        std::printf("kind=%s\n", kindName(o.container->kind));
        for (const auto& e : o.container->entries)
            std::printf("entry=%llu size=%llu encoding=%u name=%s\n", (unsigned long long)e.index,
                        (unsigned long long)e.size, e.encoding, e.name.c_str());
        return 0;
    }
    if (args.size() == 4 && args[0] == "extract") {
        char* end = nullptr;
        const unsigned long long index = std::strtoull(args[2].c_str(), &end, 10);
        if (args[2].empty() || *end)
            return usage();
        Opened o;
        if (!openSource(args[1], memory, o))
            return fail("not a readable gzip, zip or 7z source");
        for (const auto& e : o.container->entries) {
            if (e.index != index)
                continue;
            std::vector<uint8_t> bytes;
            if (!o.container->extractToVector(e, bytes))
                return fail("extraction failed");
            if (!writeFile(args[3], bytes.data(), bytes.size()))
                return fail("cannot write the output file");
            std::printf("size=%zu\n", bytes.size());
            return 0;
        }
        return fail("no such entry");
    }
    return usage();
}
